/*
 * Drives the main window through keys, drops and dialogs, then checks which table is open, what
 * the chooser lists and what the grid shows. The database files are built once for the whole run;
 * before each test the collected errors and the stored settings are cleared, and after it the
 * registry is reset. Openings finish later than the call that starts them, so a test waits for
 * them before it looks at the result. Error messages go to a list instead of a box, and most tests
 * end by requiring that list to be empty.
 */
#include "MainWindow.h"
#include "SqliteFixture.h"

#include "app/RecentTables.h"
#include "app/TableChooserDialog.h"
#include "app/Unit1.h"
#include "core/LocalClock.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "search/EditAssistanctObj.h"
#include "ui/Application.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <memory>

// Opening a user's own tables inside the program: the file dialog, a drop, the table chooser
// and the tables opened lately, and what the grid then shows of them.
namespace {
using FormPointer = MainWindow::Pointer;

// City is a column of customer, orders and person but not of stock; the test of the kept column
// depends on that.
const QStringList CustomerTable = {
    "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Company TEXT, City TEXT)",
    "INSERT INTO customer VALUES (1, 'Harbour Lights', 'Oslo'), (2, 'Blue Lagoon', 'Bergen')",
};

// Two tables, neither named customer, and a view; one of each that cannot be opened.
const QStringList ShopTables = {
    "CREATE TABLE orders (OrderNo INTEGER PRIMARY KEY, Item TEXT, City TEXT)",
    "INSERT INTO orders VALUES (7, 'anchor', 'Lyon'), (8, 'buoy', 'Oslo'), (9, 'chain', 'Lima')",
    "CREATE TABLE stock (Item TEXT PRIMARY KEY, Count INTEGER)",
    "INSERT INTO stock VALUES ('anchor', 3)",
    "CREATE TABLE gone (Id INTEGER)",
    "CREATE VIEW broken AS SELECT Id FROM gone",
    "DROP TABLE gone",
};

QStringList itemsOf(const QListWidget* list)
{
    QStringList items;
    for (int row = 0; row < list->count(); ++row)
        items << list->item(row)->text();
    return items;
}

// The chooser shown, once it has listed the database.
TableChooserDialog* chooserOf(const TForm1& form)
{
    // The chooser can be the outcome of an opening, so openings end first and pending events then
    // let it appear.
    MainWindow::AwaitOpenings();
    QCoreApplication::processEvents();
    auto* chooser = form.findChild<TableChooserDialog*>();
    // A chooser that was closed may still be a child of the form, so a hidden one counts as none.
    if (!chooser || !chooser->isVisible())
        return nullptr;
    // Listing goes on while events run; waiting for the next event keeps this loop from spinning.
    while (chooser->Listing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return chooser;
}

// Picks the item of `list` whose text begins with `prefix`, with the keyboard.
void pick(QListWidget* list, const QString& prefix)
{
    for (int row = 0; row < list->count(); ++row) {
        // The first match wins, so the prefix must tell the items apart: "stock" fits "stock
        // (table, 1 record)" as well as "stock in shop.sqlite".
        if (list->item(row)->text().startsWith(prefix)) {
            list->setFocus();
            // Return acts on the current item, so the row is made current before the key is sent.
            list->setCurrentRow(row);
            QTest::keyClick(list, Qt::Key_Return);
            MainWindow::AwaitOpenings();
            return;
        }
    }
    // QFAIL returns from this helper only; the test that called it runs on to its own next check.
    QFAIL(qPrintable(QStringLiteral("no %1 in %2").arg(prefix, itemsOf(list).join(u'|'))));
}

// Plays a file drop by sending the form the two events of a drag. Both are delivered before
// sendEvent returns, so the mime data can live on the stack.
void drop(TForm1& form, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = form.DBGrid1->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    // In a real drag a widget that refuses the enter event gets no drop, whereas sendEvent would
    // deliver one regardless; hence this check comes first.
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &dropped);
    MainWindow::AwaitOpening(form);
}

// Gives an empty string when no field is selected, so a comparison fails plainly instead of
// reading through null.
QString currentFieldOf(const TForm1& form)
{
    const TField* field = form.DBGrid1->SelectedField();
    return field ? field->FieldName() : QString();
}
} // namespace

class OpenInsideTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void chooserInPlaceOfTheErrorForSeveralTables();
    void chooserListsWhatCannotBeOpenedWithTheReason();
    void ctrlOOpensTheFileChosen_data();
    void ctrlOOpensTheFileChosen();
    void droppedFileOpens();
    void reopeningSwitchesSearchingOffAndKeepsTheColumn();
    void tablesOpenedLatelyAreOfferedAndReopen();
    void numberOfTheLastRecordShowsAllItsDigits();
    void multiLineTextKeepsItsWordsApart();

private:
    FormPointer WindowOverTheDemo();

    // Members are destroyed in reverse order, so the application goes before the database fixture
    // declared ahead of it.
    std::unique_ptr<SqliteFixture> database_;
    std::unique_ptr<TApplication> application_;
    // Filled by the error sink, which holds a pointer to this object.
    QStringList errors_;
};

void OpenInsideTest::initTestCase()
{
    // The tables opened lately go to a settings file of the tests' own.
    QStandardPaths::setTestModeEnabled(true);
    database_ = std::make_unique<SqliteFixture>();
    // The alias leads to the fixture's folder, so a window made with no other database opens
    // customer.db from there.
    database_->AddAlias("DBDEMOS", database_->Folder());
    database_->Create("customer.db", CustomerTable);
    SqliteFixture::Run(database_->Folder() + "/shop.sqlite", ShopTables);
    SqliteFixture::Run(database_->Folder() + "/people.sqlite",
                       {"CREATE TABLE person (Name TEXT, City TEXT)",
                        "INSERT INTO person VALUES ('Ann', 'Oslo'), ('Bo', 'Lima')"});
    application_ = std::make_unique<TApplication>();
    TApplication::SetErrorSink([this](const QString& message) { errors_ << message; });
    // A fixed clock gives each run the same time; 10 * 3600 * 1000 is 36,000,000, ten hours in
    // milliseconds.
    LocalClock::SetSource([] { return TTimeStamp{10 * 3600 * 1000, 739'000}; });
}

void OpenInsideTest::init()
{
    errors_.clear();
    // The list of recent tables must start empty, since one test compares it whole.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "incsearch", "incsearch").clear();
}

// Runs after a failed test too, so a database or table chosen there does not reach the next
// window.
void OpenInsideTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    DatabaseRegistry::Instance().SetCommandLineDatabase({}, {});
    DatabaseRegistry::Instance().ChooseTable("DBDEMOS", {});
}

// The sink's lambda captures this object, so it is taken out before the object goes.
void OpenInsideTest::cleanupTestCase()
{
    LocalClock::SetSource({});
    TApplication::SetErrorSink({});
}

FormPointer OpenInsideTest::WindowOverTheDemo()
{
    FormPointer form = MainWindow::Create();
    // This only prints what went wrong; the form is returned either way and the test's own checks
    // decide.
    if (!form->Table1->Active())
        qWarning() << errors_;
    return form;
}

void OpenInsideTest::chooserInPlaceOfTheErrorForSeveralTables()
{
    // Set before the window is made, because creating it starts the opening.
    DatabaseRegistry::Instance().SetCommandLineDatabase(database_->Folder() + "/shop.sqlite", {});
    const FormPointer form = MainWindow::Create();
    QCOMPARE(errors_, QStringList());
    TableChooserDialog* chooser = chooserOf(*form);
    QVERIFY(chooser);
    // With no table open yet there is nothing to search, so the controller must not exist before
    // the pick.
    QCOMPARE(form->IncSearchController(), nullptr);
    pick(chooser->Tables(), "orders");
    QVERIFY(form->Table1->Active());
    QCOMPARE(form->Table1->OpenTableName(), QStringLiteral("orders"));
    QCOMPARE(form->DBGrid1->model()->rowCount(), 3);

    // The controller came with the table.
    QVERIFY(form->IncSearchController());
    MainWindow::Click(*form);
    QVERIFY(form->IncSearchController()->Active());
    // Tab moves from OrderNo to Item. The items are anchor, buoy and chain, so typing "bu" lands
    // on buoy, record 1 counted from 0.
    QTest::keyClick(form->DBGrid1, Qt::Key_Tab);
    MainWindow::Type(*form, "bu");
    QCOMPARE(form->Table1->CurrentRecord(), 1);
    QCOMPARE(errors_, QStringList());
}

void OpenInsideTest::chooserListsWhatCannotBeOpenedWithTheReason()
{
    const FormPointer form = WindowOverTheDemo();
    form->OpenFile(database_->Folder() + "/shop.sqlite");
    MainWindow::AwaitOpening(*form);
    TableChooserDialog* chooser = chooserOf(*form);
    QVERIFY(chooser);
    const QStringList items = itemsOf(chooser->Tables());
    // The dropped table gone is not listed, but the view over it is: SQLite keeps a view whose
    // table has been dropped and fails only when it is used.
    QCOMPARE(items.size(), 3);
    QVERIFY2(items[0].startsWith("broken (view): cannot be opened: "), qPrintable(items[0]));
    QVERIFY2(items[0].contains("gone"), qPrintable(items[0]));
    QCOMPARE(items[1], QStringLiteral("orders (table, 3 records)"));
    QCOMPARE(items[2], QStringLiteral("stock (table, 1 record)"));
    QVERIFY(!chooser->Tables()->item(0)->flags().testFlag(Qt::ItemIsEnabled));
    // The list is named for a screen reader.
    QVERIFY(chooser->Tables()->accessibleName().startsWith("Tables and views of "));
    // Enter lands on the first table that opens.
    QTest::keyClick(chooser->Tables(), Qt::Key_Return);
    // No row was set before the key: row 0 is disabled, so the chooser itself must have made row
    // 1, orders, current.
    MainWindow::AwaitOpening(*form);
    QCOMPARE(form->Table1->OpenTableName(), QStringLiteral("orders"));
}

void OpenInsideTest::ctrlOOpensTheFileChosen_data()
{
    // Each row is a run of its own, with init and cleanup around it. In the error column "@"
    // stands for the full path, filled in by the test.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table"); // opened at once; empty when nothing opens
    QTest::addColumn<bool>("chooser");
    QTest::addColumn<QString>("error"); // what the one error box says
    QTest::newRow("a file's only table") << "people.sqlite"
                                         << "person" << false << "";
    QTest::newRow("several tables: the chooser") << "shop.sqlite"
                                                 << "" << true << "";
    QTest::newRow("not a database") << "notes.txt"
                                    << "" << false << "the file is not a SQLite database";
    // Bytes 18 and 19 are where a database says it keeps a write-ahead log.
    QTest::newRow("not a database, its header like a logging one's")
        << "logging.txt"
        << "" << false << "Cannot open \"@\": the file is not a SQLite database";
}

void OpenInsideTest::ctrlOOpensTheFileChosen()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(bool, chooser);
    QFETCH(QString, error);
    // Both text files are written for each row, whichever one the row then chooses.
    QFile notes(database_->Folder() + "/notes.txt");
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArray("shopping list\n").repeated(200));
    notes.close();
    QFile logging(database_->Folder() + "/logging.txt");
    QVERIFY(logging.open(QIODevice::WriteOnly));
    // The 18 letters fill bytes 0 to 17, so the two bytes of value 2 land at 18 and 19. The start
    // is still not SQLite's header text, so the file must be refused with the same message as
    // plain text.
    logging.write(QByteArray(18, 'x') + QByteArray("\x02\x02") + QByteArray(4000, 'y'));
    logging.close();

    const FormPointer form = WindowOverTheDemo();
    // Shortcuts reach only the active window, so the key waits for activation.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form->DBGrid1, Qt::Key_O, Qt::ControlModifier);
    // The key press returns while the dialog is still open, which lets the test find it by its
    // object name and fill it in.
    auto* dialog = form->findChild<QFileDialog*>("OpenFileDialog");
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    dialog->selectFile(database_->Folder() + "/" + file);
    // QFileDialog makes accept protected; through QDialog it is public, and being virtual it still
    // runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
    MainWindow::AwaitOpening(*form);
    // In the three rows where nothing opens at once the name is empty: the customer table shown
    // before does not stay open.
    QCOMPARE(form->Table1->OpenTableName(), table);
    QCOMPARE(chooserOf(*form) != nullptr, chooser);
    QCOMPARE(errors_.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty()) {
        error.replace("@", database_->Folder() + "/" + file);
        QVERIFY2(errors_[0].contains(error), qPrintable(errors_[0]));
        QVERIFY2(errors_[0].contains(file), qPrintable(errors_[0]));
    }
    // The next dialog starts where this file was.
    QCOMPARE(RecentTables::LastFolder(), database_->Folder());
}

void OpenInsideTest::droppedFileOpens()
{
    const FormPointer form = WindowOverTheDemo();
    QVERIFY(form->acceptDrops());
    // people.sqlite holds a single table, so it opens without the chooser.
    drop(*form, database_->Folder() + "/people.sqlite");
    QCOMPARE(form->Table1->OpenTableName(), QStringLiteral("person"));
    QCOMPARE(form->DBGrid1->model()->rowCount(), 2);
    QCOMPARE(errors_, QStringList());
}

void OpenInsideTest::reopeningSwitchesSearchingOffAndKeepsTheColumn()
{
    const FormPointer form = WindowOverTheDemo();
    TIncSearch* controller = form->IncSearchController();
    QVERIFY(controller);
    MainWindow::Click(*form);
    // Two Tabs lead from CustNo over Company to City, the third column.
    QTest::keyClick(form->DBGrid1, Qt::Key_Tab);
    QTest::keyClick(form->DBGrid1, Qt::Key_Tab);
    QCOMPARE(currentFieldOf(*form), QStringLiteral("City"));

    form->OpenFile(database_->Folder() + "/people.sqlite");
    MainWindow::AwaitOpening(*form);
    // The controller must be the same object, not a new one, yet switched off, with its button up.
    QCOMPARE(form->IncSearchController(), controller);
    QVERIFY(!controller->Active());
    QVERIFY(!form->SpeedButton1->Down());
    // City is the second column of person but was the third of customer, so the column is kept by
    // name and not by position.
    QCOMPARE(currentFieldOf(*form), QStringLiteral("City"));

    // The same controller searches the new table.
    MainWindow::Click(*form);
    // The cities are Oslo and Lima, so "li" finds record 1.
    MainWindow::Type(*form, "li");
    QCOMPARE(form->Table1->CurrentRecord(), 1);

    // A table without the column starts at its first.
    form->OpenFile(database_->Folder() + "/shop.sqlite");
    MainWindow::AwaitOpening(*form);
    pick(chooserOf(*form)->Tables(), "stock");
    QCOMPARE(currentFieldOf(*form), QStringLiteral("Item"));
    QCOMPARE(errors_, QStringList());
}

void OpenInsideTest::tablesOpenedLatelyAreOfferedAndReopen()
{
    // Opening the demo counts as well: customer becomes the oldest of the three entries expected
    // below.
    const FormPointer form = WindowOverTheDemo();
    form->OpenFile(database_->Folder() + "/shop.sqlite");
    MainWindow::AwaitOpening(*form);
    pick(chooserOf(*form)->Tables(), "stock");
    form->OpenFile(database_->Folder() + "/people.sqlite");
    MainWindow::AwaitOpening(*form);

    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form->DBGrid1, Qt::Key_T, Qt::ControlModifier);
    TableChooserDialog* chooser = chooserOf(*form);
    QVERIFY(chooser);
    // The upper list covers only the database now open, while the recent list spans files and
    // aliases.
    QCOMPARE(itemsOf(chooser->Tables()), QStringList{"person (table, 2 records)"});
    QCOMPARE(itemsOf(chooser->Recent()),
             QStringList(
                 {"person in people.sqlite", "stock in shop.sqlite", "customer in alias DBDEMOS"}));
    QCOMPARE(chooser->Recent()->accessibleName(), QStringLiteral("Recently opened tables"));
    pick(chooser->Recent(), "stock");
    QCOMPARE(form->Table1->OpenTableName(), QStringLiteral("stock"));
    // The pick has to change the database too, from people.sqlite back to shop.sqlite.
    QCOMPARE(form->Table1->Location(), database_->Folder() + "/shop.sqlite");

    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form->DBGrid1, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(chooserOf(*form));
    pick(chooserOf(*form)->Recent(), "customer");
    QCOMPARE(form->Table1->OpenTableName(), QStringLiteral("customer"));
    // The entry was stored under its alias; reopened, it leads to the file in the alias's folder.
    QCOMPARE(form->Table1->Location(), database_->Folder() + "/customer.db");

    // Ten are kept, the newest first, each once.
    for (int i = 0; i < 12; ++i)
        RecentTables::Add({QStringLiteral("/data/%1.db").arg(i), {}, QStringLiteral("t")});
    // Adding 0 to 11 leaves 2 to 11, with 11 newest. Adding 5 again moves it to the front without
    // a second entry, so the list runs 5, 11, 10 and so on, still ten long.
    RecentTables::Add({QStringLiteral("/data/5.db"), {}, QStringLiteral("t")});
    const QList<RecentTables::Entry> kept = RecentTables::Load();
    QCOMPARE(kept.size(), RecentTables::Kept);
    QCOMPARE(kept[0].File, QStringLiteral("/data/5.db"));
    QCOMPARE(kept[1].File, QStringLiteral("/data/11.db"));
    QCOMPARE(errors_, QStringList());
}

void OpenInsideTest::numberOfTheLastRecordShowsAllItsDigits()
{
    const QString path = database_->Folder() + "/numbers.sqlite";
    // The recursive query makes the Ids 1 to 1,000,000 in one statement, so the last row has a
    // seven-digit number.
    SqliteFixture::Run(path, {"CREATE TABLE numbers (Id INTEGER PRIMARY KEY, Name TEXT)",
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 1000000) INSERT INTO numbers SELECT i, 'n' FROM n"});
    const FormPointer form = WindowOverTheDemo();
    form->OpenFile(path);
    MainWindow::AwaitOpening(*form);
    // Listing does not count what opening would not.
    form->ChooseTable();
    TableChooserDialog* chooser = chooserOf(*form);
    QVERIFY(chooser);
    // The limit is formatted by the locale, so the text matches whatever digit grouping the
    // machine uses.
    QCOMPARE(itemsOf(chooser->Tables()),
             QStringList{QStringLiteral("numbers (table, more than %1 records)")
                             .arg(QLocale().toString(100'000))});
    chooser->reject();
    // The end of the table is known only once the records are counted, so the count must finish
    // before Ctrl+End.
    form->Table1->WaitForRecordCount();
    QCoreApplication::processEvents();
    QTest::keyClick(form->DBGrid1, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(form->Table1->CurrentRecord(), 999'999);
    // The grid gets there as its steps take the rows on.
    QTRY_COMPARE(form->DBGrid1->currentIndex().row(), 999'999);
    form->DBGrid1->viewport()->repaint();
    QCoreApplication::processEvents();
    // Rows count from 0 and Ids from 1, so row 999,999 holds 1000000.
    const QString shown = form->DBGrid1->model()->index(999'999, 0).data().toString();
    QCOMPARE(shown, QStringLiteral("1000000"));
    // The column must be wider than the text alone, as a cell also needs room around it.
    QVERIFY2(form->DBGrid1->horizontalHeader()->sectionSize(0) >
                 form->DBGrid1->fontMetrics().horizontalAdvance(shown),
             qPrintable(QString::number(form->DBGrid1->horizontalHeader()->sectionSize(0))));
    QCOMPARE(errors_, QStringList());
}

void OpenInsideTest::multiLineTextKeepsItsWordsApart()
{
    const QString path = database_->Folder() + "/packages.sqlite";
    // char(10) puts a line break between "groups" and "This"; shown in a one-line cell without a
    // mark, the two words would run together.
    SqliteFixture::Run(path, {"CREATE TABLE package (Name TEXT PRIMARY KEY, Description TEXT)",
                              "INSERT INTO package VALUES ('adduser', 'add and remove users and "
                              "groups' || char(10) || 'This package includes')"});
    const FormPointer form = WindowOverTheDemo();
    drop(*form, path);
    const QString shown = form->DBGrid1->model()->index(0, 1).data().toString();
    QVERIFY2(shown.contains(QStringLiteral("groups⏎This")), qPrintable(shown));
    QCOMPARE(errors_, QStringList());
}

// The macro creates the QApplication before the test slots run, so it exists when initTestCase
// builds the TApplication. The moc file is included because the Q_OBJECT class is declared in this
// source and not in a header.
QTEST_MAIN(OpenInsideTest)
#include "tst_openinside.moc"
