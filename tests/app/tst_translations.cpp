/*
 * Checks the texts a user meets, in Chinese under zh_TW and in English otherwise: the status line,
 * raised errors, the --help output and Qt's own strings. One run covers one language, since main
 * installs the translations before any test and the setup insists on the locale named in the
 * environment. The setup also writes the databases that the data rows search or fail to open.
 * Messages are reached by driving a window, a bare table or the search controller, and errors are
 * caught and compared as text.
 */
#include "MainWindow.h"
#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"
#include "search/EditAssistanctObj.h"
#include "ui/Application.h"
#include "ui/StatusLine.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {
// The controller's three messages, the same in every language.
const QString NotOpen = QStringLiteral("DBGrid裡沒有資料,無法啟動");
const QString NoDataSource = QStringLiteral("傳入的物件沒有DataSet屬性/元件類別還沒有實作");
const QString NoKeyPress = QStringLiteral("無法設定傳件的物件的OnKeyPress事件");

// Turns a raised Exception into its message, so that a test can compare it like any other string.
// An empty result means that the step raised nothing; exceptions of other types pass through to
// the caller.
QString raisedBy(const std::function<void()>& step)
{
    try {
        step();
    } catch (const Exception& error) {
        return error.Message();
    }
    return {};
}

// Publishes a DataSource but no OnKeyPress.
class NoKeyPressControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource MEMBER source)

public:
    // Has to be a published property of the right type, so that Attach gets beyond its DataSource
    // check and fails on the missing OnKeyPress.
    TDataSource* source = nullptr;
};
} // namespace

// The program in the language of the system locale it starts in, which CTest sets: zh_TW, whose
// translation the program carries, or en_US, the language its sources are written in.
class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void ownMessagesInTheLanguageOfTheLocale_data();
    void ownMessagesInTheLanguageOfTheLocale();
    void thrownMessagesInTheLanguageOfTheLocale_data();
    void thrownMessagesInTheLanguageOfTheLocale();
    void helpInTheLanguageOfTheLocale();
    void controllerMessagesStayExact();
    void qtsOwnTextsFollow();

private:
    // Matches the full locale name, so anything but zh_TW is held to the English texts.
    bool Chinese() const { return QLocale::system().name() == QLatin1String("zh_TW"); }

    std::unique_ptr<SqliteFixture> database_;
    QStringList errors_;
};

void TranslationTest::initTestCase()
{
    // Without this check a system lacking the locale could fall back to another one, and the tests
    // would then compare against the wrong language.
    const QString expected = qEnvironmentVariable("INCSEARCH_TEST_LOCALE");
    QVERIFY2(QLocale::system().name() == expected,
             qPrintable(QLocale::system().name() + " is not the locale CTest set"));
    database_ = std::make_unique<SqliteFixture>();
    database_->AddAlias("DBDEMOS", database_->Folder());
    // Row 1 is the single "Blue Lagoon"; the recursion adds 2 to 1205, which makes 1,204 companies
    // starting with "Smith". The expected counts "1 of 1" and "2 of 1,204" depend on these
    // numbers. Logo, Joined and Balance are there for the searches that must be refused because of
    // their column type.
    database_->Create("customer.db",
                      {"CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Company TEXT, "
                       "Logo BLOB, Joined DATETIME, Balance REAL)",
                       "INSERT INTO customer VALUES (1, 'Blue Lagoon', x'00', '2024-01-01', 1.5)",
                       "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n "
                       "WHERE i < 1205) INSERT INTO customer SELECT i, 'Smith ' || i, NULL, NULL, "
                       "NULL FROM n"});
    // Two tables and a view leave no single choice when a database is opened without naming a
    // table.
    database_->Create("shop.db", {"CREATE TABLE orders (Id INTEGER)",
                                  "CREATE TABLE stock (Id INTEGER)", "CREATE VIEW o AS SELECT 1"});
    // 300 lines of 14 bytes give 4,200 bytes of plain text under a database's file name. The file
    // is closed, and so written out, when the variable goes out of scope.
    QFile notes(database_->Folder() + "/notes.db");
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArray("shopping list\n").repeated(300));
    TApplication::SetErrorSink([this](const QString& message) { errors_ << message; });
}

void TranslationTest::cleanupTestCase()
{
    // The sink captured this object, which main destroys before the application, so it must not
    // stay installed.
    TApplication::SetErrorSink({});
}

void TranslationTest::ownMessagesInTheLanguageOfTheLocale_data()
{
    // Selects the branch of the test that brings the message about; the other two columns hold the
    // whole expected text, compared exactly.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("the status line, search off") << "off"
                                                 << "Search is off. Ctrl+F switches it on."
                                                 << "搜尋已關閉。按 Ctrl+F 開啟。";
    QTest::newRow("the status line, no match") << "no match"
                                               << "Search is on: “zz”, no match"
                                               << "搜尋已開啟：「zz」，找不到符合的資料";
    QTest::newRow("the status line, a count, numbers as the locale writes them")
        << "count"
        << "Search is on: “smith”: 2 of 1,204"
        << "搜尋已開啟：「smith」：第 2 筆，共 1,204 筆";
    QTest::newRow("the status line, round to the first")
        << "round"
        << "Search is on: “blue”: 1 of 1; past the last match, round to the first"
        << "搜尋已開啟：「blue」：第 1 筆，共 1 筆；已過最後一筆符合的資料，回到第一筆";
    QTest::newRow("the status line, count not known yet")
        << "pending"
        << "Search is on: “smith”: count not known yet"
        << "搜尋已開啟：「smith」：尚不知道共有幾筆";
    QTest::newRow("the found cell, as a screen reader hears it") << "described"
                                                                 << "“Smith” matches the search"
                                                                 << "「Smith」符合搜尋的文字";
    QTest::newRow("an error naming its cause")
        << "cast"
        << "Invalid class cast: nothing is not a TSpeedButton"
        << "無效的類別轉換：（沒有物件） 不是 TSpeedButton";
}

void TranslationTest::ownMessagesInTheLanguageOfTheLocale()
{
    QFETCH(QString, what);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    const MainWindow::Pointer form = MainWindow::Create();
    const TStatusLine* line = form->findChild<TStatusLine*>("StatusLine");
    QString shown;
    if (what == "off") {
        // A new window has its search switched off, so nothing needs to be clicked or typed.
        shown = line->Text();
    } else if (what == "no match") {
        // Column 1 is Company, the column the search will run in; it is made current before the
        // click that switches the search on.
        form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 1));
        MainWindow::Click(*form);
        MainWindow::Type(*form, "zz");
        shown = line->Text();
    } else if (what == "pending") {
        form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 1));
        // With indexing off before the first letter is typed, nothing can supply the total, so the
        // line has to say that the count is not known yet.
        form->Table1->Search().SetIndexing(false);
        MainWindow::Click(*form);
        MainWindow::Type(*form, "smith");
        shown = line->Text();
    } else if (what == "count" || what == "round" || what == "described") {
        form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 1));
        MainWindow::Click(*form);
        // The total comes from the index, so the test waits for it; otherwise the line might still
        // show the pending text.
        QVERIFY(form->Table1->Search().WaitForIndex("Company"));
        MainWindow::Type(*form, what == "round" ? "blue" : "smith");
        // From the first match, "smith" moves on to 2 of 1,204, while "blue" has only one match
        // and comes round to it again, which adds the remark about the last match.
        form->IncSearchController()->FindNext();
        // The description belongs to the cell and quotes its own spelling, "Smith", although
        // "smith" was typed.
        shown = what == "described"
                    ? form->DBGrid1->currentIndex().data(Qt::AccessibleDescriptionRole).toString()
                    : line->Text();
    } else {
        // The handler expects its sender to be a button; a null one makes the cast fail with a
        // message that has to put "nothing" into words.
        shown = raisedBy([&] { form->SpeedButton1Click(nullptr); });
    }
    QCOMPARE(shown, Chinese() ? chinese : english);
    DatabaseRegistry::Instance().CloseAll();
}

void TranslationTest::thrownMessagesInTheLanguageOfTheLocale_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field"); // searched for "ab"; empty: opening raises
    // Only a fragment of the message, looked for in the English run; the Chinese run judges the
    // message by its form instead.
    QTest::addColumn<QString>("english");
    QTest::newRow("letters in a number column") << "customer.db"
                                                << "CustNo"
                                                << "is not a valid whole number";
    QTest::newRow("letters in a real number column") << "customer.db"
                                                     << "Balance"
                                                     << "is not a valid number";
    QTest::newRow("letters in a date column") << "customer.db"
                                              << "Joined"
                                              << "is not a valid date and time";
    QTest::newRow("a binary column") << "customer.db"
                                     << "Logo"
                                     << "holds binary data";
    QTest::newRow("no such field") << "customer.db"
                                   << "Nowhere"
                                   << "not found";
    QTest::newRow("several tables, none named") << "shop.db"
                                                << ""
                                                << "and the view";
    QTest::newRow("not a database") << "notes.db"
                                    << ""
                                    << "is not a SQLite database";
    QTest::newRow("no such file") << "absent.db"
                                  << ""
                                  << "does not exist";
}

// Under zh_TW no sentence of a message stays English; what stays is what the user gave (names
// in 「」) and the program's own words (SQLite, Ctrl+T, incsearch FILE TABLE).
void TranslationTest::thrownMessagesInTheLanguageOfTheLocale()
{
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, english);
    TTable data;
    data.SetDatabaseName("DBDEMOS");
    data.SetTableName(table);
    // Both calls share one step because the rows fail at different points: those with an empty
    // field while opening, the others when "ab" cannot be searched for in the given field.
    const QString message = raisedBy([&] {
        data.Open();
        data.Locate(field, QStringLiteral("ab"), {});
    });
    QVERIFY(!message.isEmpty());
    if (!Chinese()) {
        QVERIFY2(message.contains(english), qPrintable(message));
        return;
    }
    // Quoted names and the usage line are taken out first, as they may rightly hold Latin words.
    QString own = message;
    own.remove(QRegularExpression(QStringLiteral("「[^」]*」|incsearch FILE TABLE")));
    // Three Latin words in a row count as an untranslated sentence: "is not a" matches, while a
    // lone "SQLite" or "Ctrl+T" does not.
    static const QRegularExpression sentence(QStringLiteral("[A-Za-z]+ [A-Za-z]+ [A-Za-z]+"));
    QVERIFY2(!sentence.match(own).hasMatch(), qPrintable(message));
    // A straight quote would mean that a name kept its English quotation marks in place of 「」.
    QVERIFY2(!own.contains(u'"'), qPrintable(message));
    // Guards against a message that passes the checks above merely because little or nothing is
    // left of it.
    QVERIFY2(own.contains(QRegularExpression(QStringLiteral("\\p{Han}"))), qPrintable(message));
}

void TranslationTest::helpInTheLanguageOfTheLocale()
{
    QProcess program;
    // Runs the built program as a process of its own, which inherits this environment and
    // therefore the locale under test.
    program.start(QStringLiteral(INCSEARCH_PROGRAM), {QStringLiteral("--help")});
    QVERIFY(program.waitForFinished());
    const QString help = QString::fromUtf8(program.readAllStandardOutput());
    const QString line = Chinese() ? QStringLiteral("顯示命令列的說明。")
                                   : QStringLiteral("Displays help on the command line.");
    QVERIFY2(help.contains(line), qPrintable(help));
}

void TranslationTest::controllerMessagesStayExact()
{
    TIncSearch search;
    QObject plain;
    TDataSource source;
    NoKeyPressControl noKeyPress;
    noKeyPress.source = &source;
    // The three steps fail at successive stages: nothing attached, an object without a DataSource,
    // and one that has it but no OnKeyPress. The expected texts do not depend on Chinese(), so
    // both runs compare the same strings.
    QCOMPARE(raisedBy([&] { search.SetActive(true); }), NotOpen);
    QCOMPARE(raisedBy([&] { search.Attach(&plain); }), NoDataSource);
    QCOMPARE(raisedBy([&] { search.Attach(&noKeyPress); }), NoKeyPress);
}

void TranslationTest::qtsOwnTextsFollow()
{
    // Qt's texts come from Debian's Qt translations: the message box's button, --help's lines.
    const QString ok = QCoreApplication::translate("QPlatformTheme", "OK");
    const QString help =
        QCoreApplication::translate("QCommandLineParser", "Displays help on commandline options.");
    // translate returns its source text when no installed translator knows it, so a difference
    // proves that a translation was found. The comparison works both ways: zh_TW must change the
    // text and en_US must leave it alone.
    QCOMPARE(ok != "OK", Chinese());
    QCOMPARE(help != "Displays help on commandline options.", Chinese());
}

// Written out in place of QTEST_MAIN, which would create a plain QApplication. The test object is
// declared after the application and so is destroyed before it.
int main(int argc, char** argv)
{
    // As the program starts: the application object installs the translations of the locale.
    TApplication application(argc, argv);
    application.Initialize();
    TranslationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"
