/*
 * Drives the real main window with clicks and keys over a small SQLite table and compares the
 * current record, the search text, the status line and the errors reported. The alias DBDEMOS
 * leads the window to that table, unless a test gives it another folder or applies a command line.
 * Time comes from a clock that moves when a test advances it, so pauses between keys are exact and
 * cost no waiting. Errors go into a list that is emptied before each test, and databases and the
 * command line's choice are dropped after it.
 */
#include "MainWindow.h"
#include "SqliteFixture.h"

#include "app/CommandLine.h"
#include "app/Unit1.h"
#include "core/LocalClock.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/locate/TableSearch.h"
#include "data/sqlite/SqliteFileWatch.h"
#include "search/EditAssistanctObj.h"
#include "ui/Application.h"
#include "ui/StatusLine.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
// What the sink receives when searching is switched on while the grid has no open table.
const QString NotOpen = QStringLiteral("DBGrid裡沒有資料,無法啟動");

using Keys = QList<QPair<int, int>>; // key, modifiers

// CurrentRecord() counts from 0, so CustNo 3 is record 2. In Company "bl" matches records 1 and 2,
// "bluf" record 2 and "o" record 3; in City "ly" matches record 2 and "be" records 1 and 3.
const QStringList CustomerTable = {
    "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Company TEXT, City TEXT)",
    "INSERT INTO customer VALUES (1, 'Harbour Lights', 'Oslo')",
    "INSERT INTO customer VALUES (2, 'Blue Lagoon', 'Bergen')",
    "INSERT INTO customer VALUES (3, 'Bluff Point', 'Lyon')",
    "INSERT INTO customer VALUES (4, 'Ocean Drive', 'Berlin')",
    "INSERT INTO customer VALUES (5, '澳門海產', 'Lisbon')",
};

// Hashes the whole content; a file that cannot be opened gives an empty array.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

using FormPointer = MainWindow::Pointer;
} // namespace

// The table and the application object are made once for all tests, whereas the window is made
// anew in each, so the column, the button and the search text carry nothing over.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void layoutSettings_data();
    void layoutSettings();
    void startsWithTheTableOpenAndSearchOff();
    void buttonSwitchesSearching();
    void ctrlFSwitchesSearchingLikeAClick();
    void clickLeavesTheFocusInTheGrid();
    void findAgainKeys_data();
    void findAgainKeys();
    void findAgainWhileOffSaysWhy();
    void nextSearchUsesTheColumnChosen_data();
    void nextSearchUsesTheColumnChosen();
    void pauseStartsANewText();
    void keysChooseTheColumnAndTypingSearchesItAtOnce_data();
    void keysChooseTheColumnAndTypingSearchesItAtOnce();
    void statusLineTellsWhatTheSearchDoes();
    void statusLineSitsBelowTheButtonAndNeverTakesTheFocus();
    void statusLineSaysWhenChangesAreOnlyLookedFor();
    void columnAddedByAnotherProgramKeepsTheSearch();
    void typingNeverChangesTheData();
    void tableClosedBeforeTheProgramEnds_data();
    void tableClosedBeforeTheProgramEnds();
    void startupFailure_data();
    void startupFailure();
    void opensTheFileGivenOnTheCommandLine_data();
    void opensTheFileGivenOnTheCommandLine();

private:
    // Moves the clock the program reads, not real time: a QTimer does not notice, so a test that
    // needs one to fire has to trigger it.
    void Advance(qint32 milliseconds) { now_.Time += milliseconds; }

    // Members are destroyed in reverse order, so the application object goes before the fixture
    // with its files.
    std::unique_ptr<SqliteFixture> database_;
    std::unique_ptr<TApplication> application_;
    QStringList errors_;
    TTimeStamp now_;
};

void MainWindowTest::initTestCase()
{
    database_ = std::make_unique<SqliteFixture>();
    database_->AddAlias("DBDEMOS", database_->Folder());
    database_->Create("customer.db", CustomerTable);
    application_ = std::make_unique<TApplication>();
    TApplication::SetErrorSink([this](const QString& message) { errors_ << message; });
    // The source reads `now_` at each call, so Advance() takes effect at once, also for windows
    // already open.
    LocalClock::SetSource([this] { return now_; });
}

void MainWindowTest::init()
{
    errors_.clear();
    // Each test starts at 36,000,000 ms, whatever the one before added.
    now_ = {10 * 3600 * 1000, 739'000};
}

void MainWindowTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    // Undoes CommandLine::Apply(); otherwise the next test's window would open the file named
    // there instead of customer.db.
    DatabaseRegistry::Instance().SetCommandLineDatabase({}, {});
}

void MainWindowTest::cleanupTestCase()
{
    // Both callbacks hold `this` and must be gone before the test object is.
    LocalClock::SetSource({});
    TApplication::SetErrorSink({});
}

void MainWindowTest::layoutSettings_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");
    const auto row = [](const char* object, const char* property, const QVariant& expected) {
        // The row name is put together from the two names, for example "Form1.Left", so a failure
        // tells which setting differs.
        QTest::addRow("%s.%s", object, property) << object << property << expected;
    };
    row("Form1", "Left", 192);
    row("Form1", "Top", 107);
    row("Form1", "Width", 696);
    row("Form1", "Height", 480);
    row("Form1", "ClientWidth", 688);
    row("Form1", "Caption", "Form1");
    row("Form1", "Color", "clBtnFace");
    row("Form1", "OldCreateOrder", false);
    row("Form1", "PixelsPerInch", 96);
    row("Form1", "TextHeight", 13);
    row("SpeedButton1", "Left", 240);
    row("SpeedButton1", "Top", 312);
    row("SpeedButton1", "Width", 81);
    row("SpeedButton1", "Height", 33);
    row("SpeedButton1", "AllowAllUp", true);
    row("SpeedButton1", "GroupIndex", 1);
    row("SpeedButton1", "Caption", "Search Active");
    row("SpeedButton1", "Down", false);
    row("DBGrid1", "Left", 0);
    row("DBGrid1", "Top", 0);
    row("DBGrid1", "Width", 688);
    row("DBGrid1", "Height", 297);
    row("DBGrid1", "Align", "alTop");
    // valueToKeys() joins the names of the set flags with bars, and the text is compared as a
    // whole, so a flag too many fails as well as one missing.
    row("DBGrid1", "Options",
        "dgTitles|dgIndicator|dgColumnResize|dgColLines|dgRowLines|dgTabs|dgConfirmDelete|"
        "dgCancelOnExit");
    row("DBGrid1", "ReadOnly", true);
    row("DBGrid1", "TabOrder", 0);
    row("Table1", "DatabaseName", "DBDEMOS");
    row("Table1", "TableName", "customer.db");
}

void MainWindowTest::layoutSettings()
{
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    const FormPointer form = MainWindow::Create();
    // findChild() looks among the descendants only, so the form has to be picked out by hand.
    QObject* target = object == "Form1" ? form.get() : form->findChild<QObject*>(object);
    QVERIFY2(target, qPrintable(object));
    // For an unknown name the index is -1 and the property comes back invalid, which the next
    // check reports with the name.
    const QMetaProperty meta =
        target->metaObject()->property(target->metaObject()->indexOfProperty(qPrintable(property)));
    QVERIFY2(meta.isValid(), qPrintable(property));
    QVariant value = meta.read(target);
    // Asked first because a flag property counts as an enum type too, and valueToKey() finds no
    // single name for a combination of flags.
    if (meta.isFlagType())
        value = QString::fromLatin1(meta.enumerator().valueToKeys(value.toInt()));
    else if (meta.isEnumType())
        value = QString::fromLatin1(meta.enumerator().valueToKey(value.toInt()));
    // Both sides are compared as text, so the rows may hold numbers, booleans or names alike.
    QCOMPARE(value.toString(), expected.toString());
}

void MainWindowTest::startsWithTheTableOpenAndSearchOff()
{
    const FormPointer form = MainWindow::Create();
    QVERIFY(errors_.isEmpty());
    QVERIFY(form->Table1->Active());
    QCOMPARE(form->DataSource1->DataSet(), form->Table1);
    QCOMPARE(form->DBGrid1->DataSource(), form->DataSource1);
    QCOMPARE(form->DBGrid1->model()->rowCount(), 5);
    QCOMPARE(form->DBGrid1->model()->columnCount(), 3);
    QCOMPARE(form->DBGrid1->model()->headerData(1, Qt::Horizontal).toString(), "Company");
    // The controller exists as soon as the table is open; the button only makes it active or not.
    QVERIFY(form->IncSearchController());
    QCOMPARE(form->IncSearchController()->Grid(), form->DBGrid1);
    QVERIFY(!form->IncSearchController()->Active());
    QVERIFY(!form->SpeedButton1->Down());
}

void MainWindowTest::buttonSwitchesSearching()
{
    const FormPointer form = MainWindow::Create();
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 1));
    // With searching off the letters must leave the grid on its first record, though "bl" would
    // match record 1.
    MainWindow::Type(*form, "bl");
    QCOMPARE(form->Table1->CurrentRecord(), qint64{0});

    MainWindow::Click(*form);
    QVERIFY(form->SpeedButton1->Down());
    MainWindow::Type(*form, "bluf");
    QCOMPARE(form->Table1->CurrentRecord(), qint64{2});
    QCOMPARE(form->DBGrid1->currentIndex().row(), 2);

    MainWindow::Click(*form);
    QVERIFY(!form->SpeedButton1->Down());
    // Goes past the pause, so that "o" would start a new text and lead to record 3 if searching
    // were still on. Staying on record 2 shows that it is off.
    Advance(5000);
    MainWindow::Type(*form, "o");
    QCOMPARE(form->Table1->CurrentRecord(), qint64{2});
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void MainWindowTest::ctrlFSwitchesSearchingLikeAClick()
{
    const FormPointer form = MainWindow::Create();
    TDBGrid* grid = form->DBGrid1;
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QList<bool> downWhenClicked;
    // The form's own handler is kept and called from the new one, so the button works as before
    // while its state at the moment of the click is noted.
    const TNotifyEvent click = form->SpeedButton1->OnClick();
    form->SpeedButton1->SetOnClick(TNotifyEvent([&](QObject* sender) {
        downWhenClicked << form->SpeedButton1->Down();
        click(sender);
    }));
    // A shortcut reaches its window only while that window is active.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(form->SpeedButton1->Down());
    QVERIFY(form->IncSearchController()->Active());
    MainWindow::Type(*form, "bluf");
    QCOMPARE(form->IncSearchController()->SearchText(), "bluf");
    QCOMPARE(form->Table1->CurrentRecord(), qint64{2});

    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!form->SpeedButton1->Down());
    QVERIFY(!form->IncSearchController()->Active());
    // One click for each Ctrl+F, and the button has already changed when its handler runs: down at
    // the first, up at the second.
    QCOMPARE(downWhenClicked, (QList<bool>{true, false}));
    QCOMPARE(QApplication::focusWidget(), grid);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void MainWindowTest::findAgainKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<qint64>>("records");
    QTest::addColumn<QStringList>("lines");
    const QList<qint64> forward{2, 1};
    const QStringList forwardLines{
        "Search is on: “bl”: 2 of 2",
        "Search is on: “bl”: 1 of 2; past the last match, round to the first"};
    // The same records as forward, because there are just two matches. From record 1, forward goes
    // to 2 and then wraps to 1, while backward wraps to 2 at once and then steps to 1. Only the
    // status lines tell the two directions apart.
    const QList<qint64> backward{2, 1};
    const QStringList backwardLines{
        "Search is on: “bl”: 2 of 2; before the first match, round to the last",
        "Search is on: “bl”: 1 of 2"};
    QTest::newRow("F3") << int(Qt::Key_F3) << int(Qt::NoModifier) << forward << forwardLines;
    QTest::newRow("Ctrl+G") << int(Qt::Key_G) << int(Qt::ControlModifier) << forward
                            << forwardLines;
    QTest::newRow("Shift+F3") << int(Qt::Key_F3) << int(Qt::ShiftModifier) << backward
                              << backwardLines;
    QTest::newRow("Ctrl+Shift+G") << int(Qt::Key_G) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                  << backward << backwardLines;
}

// Pressed in the grid as a user presses them: each finds again, the status line counts, and the
// search text goes on as it was, so the next letter still extends it.
void MainWindowTest::findAgainKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QList<qint64>, records);
    QFETCH(QStringList, lines);
    const FormPointer form = MainWindow::Create();
    TDBGrid* grid = form->DBGrid1;
    const TStatusLine* line = form->findChild<TStatusLine*>("StatusLine");
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    MainWindow::Click(*form);
    // The expected lines count the matches, so the index must be ready before the text is typed.
    QVERIFY(form->Table1->Search().WaitForIndex("Company"));
    MainWindow::Type(*form, "bl");
    // Typing stops at the first match, so the first press sets out from match 1 of 2.
    QCOMPARE(form->Table1->CurrentRecord(), qint64{1});
    for (qsizetype press = 0; press < records.size(); ++press) {
        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(form->Table1->CurrentRecord(), records[press]);
        QCOMPARE(line->Text(), lines[press]);
    }
    QCOMPARE(form->IncSearchController()->SearchText(), "bl");
    // The clock has not moved since "bl", so the text is still open and grows to "bluf".
    MainWindow::Type(*form, "uf");
    QCOMPARE(form->IncSearchController()->SearchText(), "bluf");
    QCOMPARE(form->Table1->CurrentRecord(), qint64{2});
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void MainWindowTest::findAgainWhileOffSaysWhy()
{
    const FormPointer form = MainWindow::Create();
    TDBGrid* grid = form->DBGrid1;
    const TStatusLine* line = form->findChild<TStatusLine*>("StatusLine");
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // While searching is off the key must not move the record; the status line gives the reason.
    QTest::keyClick(grid, Qt::Key_F3);
    QCOMPARE(form->Table1->CurrentRecord(), qint64{0});
    QCOMPARE(line->Text(), "Search is off, so there is nothing to find. Ctrl+F switches it on.");
    MainWindow::Click(*form);
    // Searching is on now, but no text has been typed, which is answered with a message of its
    // own. Shift+F3 covers the backward direction as well.
    QTest::keyClick(grid, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(form->Table1->CurrentRecord(), qint64{0});
    QCOMPARE(line->Text(), "Search is on: type a text first, then find its next match");
}

void MainWindowTest::clickLeavesTheFocusInTheGrid()
{
    const FormPointer form = MainWindow::Create();
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 1));
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(QApplication::focusWidget(), form->DBGrid1);
    MainWindow::Click(*form);
    QCOMPARE(QApplication::focusWidget(), form->DBGrid1);
    // Types into whichever widget has the focus, not into the grid by name, so the record is
    // reached only if the click left the focus there.
    QTest::keyClicks(QApplication::focusWidget(), "oc");
    QCOMPARE(form->Table1->CurrentRecord(), qint64{3});
}

void MainWindowTest::nextSearchUsesTheColumnChosen_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Tab") << "tab";
    QTest::newRow("mouse") << "mouse";
}

void MainWindowTest::nextSearchUsesTheColumnChosen()
{
    QFETCH(QString, how);
    const FormPointer form = MainWindow::Create();
    TDBGrid* grid = form->DBGrid1;
    grid->setCurrentIndex(grid->model()->index(0, 1));
    MainWindow::Click(*form);
    if (how == "tab") {
        QTest::keyClick(grid, Qt::Key_Tab);
    } else {
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the grid itself.
        const QRect cell = grid->visualRect(grid->model()->index(0, 2));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    QCOMPARE(grid->currentIndex().column(), 2);
    Advance(2000);
    // "ly" begins Lyon in City and no value in Company, so record 2 shows that the new column is
    // searched.
    MainWindow::Type(*form, "ly");
    QCOMPARE(form->Table1->CurrentRecord(), qint64{2});
}

void MainWindowTest::pauseStartsANewText()
{
    const FormPointer form = MainWindow::Create();
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 1));
    MainWindow::Click(*form);
    MainWindow::Type(*form, "b");
    // A gap of exactly 1000 ms still continues the text: "b" grows to "bl".
    Advance(1000);
    MainWindow::Type(*form, "l");
    QCOMPARE(form->IncSearchController()->SearchText(), "bl");
    // One millisecond more starts a new text. The gap counts from the last key, not the first: "o"
    // comes 2001 ms after "b" but 1001 ms after "l", and stands alone.
    Advance(1001);
    MainWindow::Type(*form, "o");
    QCOMPARE(form->IncSearchController()->SearchText(), "o");
    QCOMPARE(form->Table1->CurrentRecord(), qint64{3});
}

void MainWindowTest::keysChooseTheColumnAndTypingSearchesItAtOnce_data()
{
    QTest::addColumn<int>("startColumn");
    QTest::addColumn<Keys>("keys"); // pressed with searching on, then the text is typed at once
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<qint64>("record");
    QTest::newRow("Tab to City, then ly")
        << 1 << Keys{{Qt::Key_Tab, 0}} << "ly" << 2 << "ly" << 2LL;
    // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, so the row uses that key.
    QTest::newRow("Shift+Tab to Company, then oc")
        << 2 << Keys{{Qt::Key_Backtab, Qt::ShiftModifier}} << "oc" << 1 << "oc" << 3LL;
    QTest::newRow("Tab out of the number column, then blu")
        << 0 << Keys{{Qt::Key_Tab, 0}} << "blu" << 1 << "blu" << 1LL;
    // Had Alt+B been taken as a letter, the text would be "boc" and match nothing.
    QTest::newRow("Alt+letter is a menu key, not a character")
        << 1 << Keys{{Qt::Key_B, Qt::AltModifier}} << "oc" << 1 << "oc" << 3LL;
    // In a plain Qt table view this key moves to the last column as well; here the column must
    // stay. "blu" then finds record 1 from the last record, so the search also reaches records
    // above the current one.
    QTest::newRow("Ctrl+End keeps the searched column, then blu")
        << 1 << Keys{{Qt::Key_End, Qt::ControlModifier}} << "blu" << 1 << "blu" << 1LL;
    QTest::newRow("Ctrl+Home keeps the searched column, then ly")
        << 2 << Keys{{Qt::Key_Home, Qt::ControlModifier}} << "ly" << 2 << "ly" << 2LL;
}

void MainWindowTest::keysChooseTheColumnAndTypingSearchesItAtOnce()
{
    QFETCH(int, startColumn);
    QFETCH(Keys, keys);
    QFETCH(QString, typed);
    QFETCH(int, column);
    QFETCH(QString, searchText);
    QFETCH(qint64, record);
    const FormPointer form = MainWindow::Create();
    TDBGrid* grid = form->DBGrid1;
    grid->setCurrentIndex(grid->model()->index(0, startColumn));
    MainWindow::Click(*form);
    // The clock stands still from here to the typing, so the keys have to lead to a new text
    // without help from a pause.
    for (const auto& [key, modifiers] : std::as_const(keys))
        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(grid->currentIndex().column(), column);
    MainWindow::Type(*form, typed);
    QCOMPARE(form->IncSearchController()->SearchText(), searchText);
    QCOMPARE(form->Table1->CurrentRecord(), record);
    // Moving to the found record must not change the column either.
    QCOMPARE(grid->currentIndex().column(), column);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void MainWindowTest::statusLineTellsWhatTheSearchDoes()
{
    const FormPointer form = MainWindow::Create();
    const TStatusLine* line = form->findChild<TStatusLine*>("StatusLine");
    QTimer* pauseTimer = form->findChild<QTimer*>("PauseTimer");
    QVERIFY(line && pauseTimer);
    // What the timer does when it fires, without waiting for it.
    const auto pauseTimerFires = [pauseTimer] {
        // On failure QVERIFY returns from the lambda alone: the failure is recorded and the test
        // goes on without the timer's signal.
        QVERIFY(pauseTimer->isActive());
        // The signal is private to QTimer, so it is raised by name. This does not stop the timer,
        // so its state afterwards is the work of whoever handles the signal.
        QMetaObject::invokeMethod(pauseTimer, "timeout");
    };
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 1));
    QCOMPARE(line->Text(), "Search is off. Ctrl+F switches it on.");
    MainWindow::Click(*form);
    QCOMPARE(line->Text(), "Search is on: type to find");
    QVERIFY(form->Table1->Search().WaitForIndex(form->DBGrid1->SelectedField()->FieldName()));
    MainWindow::Type(*form, "bl");
    QCOMPARE(line->Text(), "Search is on: “bl”: 1 of 2");
    // A text without a match keeps its letters, and the line drops the count.
    MainWindow::Type(*form, "x");
    QCOMPARE(line->Text(), "Search is on: “blx”, no match");
    Advance(1000);
    pauseTimerFires(); // early: a gap of exactly the timeout still continues the text
    QCOMPARE(line->Text(), "Search is on: “blx”, no match");
    // Together 1001 ms since the last key. The timer must still be running after the early call,
    // or the check in the lambda fails.
    Advance(1);
    pauseTimerFires();
    QCOMPARE(line->Text(), "Search is on: “blx”, no match; the next key starts a new search");
    // Once the pause is announced there is nothing left to wait for until the next key.
    QVERIFY(!pauseTimer->isActive());
    // Backspace does not erase: it joins the text as a character, shown by its symbol, and the
    // text then matches nothing. The record stays where "o" had led, on 3.
    MainWindow::Type(*form, "o\b");
    QCOMPARE(line->Text(), "Search is on: “o␈”, no match");
    QCOMPARE(form->Table1->CurrentRecord(), qint64{3});

    // A text the number column cannot take is shown, though it was never searched for.
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(3, 0));
    // Long enough to end the text before, so that "x" stands alone.
    Advance(2000);
    MainWindow::Type(*form, "x");
    // The number column refuses "x" with one error, and the line shows the text with neither a
    // count nor "no match".
    QCOMPARE(errors_.size(), 1);
    QCOMPARE(line->Text(), "Search is on: “x”");

    MainWindow::Click(*form);
    QCOMPARE(line->Text(), "Search is off. Ctrl+F switches it on.");
    // Switching off while a text is open must stop the timer too; a late signal would speak of a
    // search that is over.
    QVERIFY(!pauseTimer->isActive());
}

void MainWindowTest::statusLineSitsBelowTheButtonAndNeverTakesTheFocus()
{
    const FormPointer form = MainWindow::Create();
    TStatusLine* line = form->findChild<TStatusLine*>("StatusLine");
    QVERIFY(line);
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QVERIFY(line->isVisible());
    QVERIFY(line->geometry().top() > form->SpeedButton1->geometry().bottom());
    QVERIFY(form->rect().contains(line->geometry()));
    // High enough for one line of text in the widget's font.
    QVERIFY(line->height() >= line->fontMetrics().height());
    QCOMPARE(line->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(line, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), form->DBGrid1);

    // The line has to follow the window when it grows, staying inside it and taking more than half
    // its width.
    form->resize(form->width() + 200, form->height());
    QVERIFY(form->rect().contains(line->geometry()));
    QVERIFY(line->width() > form->width() / 2);
}

// A database on a network file system: no notification comes of another machine's writes.
void MainWindowTest::statusLineSaysWhenChangesAreOnlyLookedFor()
{
    // The fault is set just while the window opens its table and is cleared at once, so that later
    // windows watch their files as usual.
    SqliteFileWatch::SetFault(SqliteFileWatch::Fault::NetworkFileSystem);
    const FormPointer form = MainWindow::Create();
    SqliteFileWatch::SetFault(SqliteFileWatch::Fault::None);
    const TStatusLine* line = form->findChild<TStatusLine*>("StatusLine");
    QVERIFY(line);
    QCOMPARE(line->Text(), "Search is off. Ctrl+F switches it on. — changes by other programs "
                           "show within a second");
    MainWindow::Click(*form);
    QCOMPARE(line->Text(), "Search is on: type to find — changes by other programs show within "
                           "a second");
    // With the table closed there are no changes to look for, so the note goes while the search
    // text stays.
    form->Table1->SetActive(false);
    QCOMPARE(line->Text(), "Search is on: type to find");
}

// Another program adds a column while the window shows the table: the grid shows it, on the
// same record, and typing goes on searching the column the user chose.
void MainWindowTest::columnAddedByAnotherProgramKeepsTheSearch()
{
    // A folder of its own, because the added column would otherwise remain in the customer.db the
    // other tests share.
    const SqliteFixture own;
    const QString path = own.Folder() + "/shop.sqlite";
    SqliteFixture::Run(path, CustomerTable);
    const CommandLine commandLine({QStringLiteral("incsearch"), path});
    // Has to come before the window is created, which opens its table at once. cleanup() takes it
    // back.
    commandLine.Apply();
    const FormPointer form = MainWindow::Create();
    TDBGrid* grid = form->DBGrid1;
    grid->setCurrentIndex(grid->model()->index(0, 2));
    MainWindow::Click(*form);
    MainWindow::Type(*form, "ly");
    QCOMPARE(form->Table1->CurrentRecord(), qint64{2});
    SqliteFixture::Run(path, {"ALTER TABLE customer ADD COLUMN Phone TEXT DEFAULT '555'"});
    // Retries while the event loop turns, since the window learns of the change some time after it
    // was written.
    QTRY_COMPARE(grid->model()->columnCount(), 4);
    QCOMPARE(grid->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Phone"));
    // Row 2 of the new column gives the default, so the grid has fetched the rows anew and not
    // just the header.
    QCOMPARE(grid->model()->index(2, 3).data().toString(), QStringLiteral("555"));
    QCOMPARE(form->Table1->CurrentRecord(), qint64{2});
    QCOMPARE(grid->currentIndex().column(), 2);
    // Ends the text "ly"; otherwise the next letters would make it "lybe". On its own "be" finds
    // Bergen, record 1, the first of two matches.
    Advance(2000);
    MainWindow::Type(*form, "be");
    QCOMPARE(form->Table1->CurrentRecord(), qint64{1});
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void MainWindowTest::typingNeverChangesTheData()
{
    const QString path = database_->Folder() + "/customer.db";
    // Hash and time are both kept: a write that leaves the same bytes would still move the time.
    const QByteArray before = fileHash(path);
    const QDateTime modified = QFileInfo(path).lastModified();
    {
        // The window lives in this block so that it is gone before the file is compared, and a
        // write made on closing would be noticed.
        const FormPointer form = MainWindow::Create();
        MainWindow::Click(*form);
        // Includes Backspace, Return and Escape as characters. The keys and the double click after
        // them are the usual ways to edit or delete in an item view.
        MainWindow::Type(*form, "bl\b\r\x1b");
        QTest::keyClick(form->DBGrid1, Qt::Key_F2);
        QTest::keyClick(form->DBGrid1, Qt::Key_Return);
        QTest::keyClick(form->DBGrid1, Qt::Key_Delete);
        QTest::mouseDClick(form->DBGrid1->viewport(), Qt::LeftButton, Qt::NoModifier,
                           form->DBGrid1->visualRect(form->DBGrid1->currentIndex()).center());
        // An editor would be a child widget of the viewport.
        QVERIFY(form->DBGrid1->viewport()->findChildren<QWidget*>().isEmpty());
    }
    QCOMPARE(fileHash(path), before);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    // SQLite keeps this file next to the database during a write with a rollback journal; one left
    // behind would mean a write that was not finished.
    QVERIFY(!QFile::exists(path + "-journal"));
}

void MainWindowTest::tableClosedBeforeTheProgramEnds_data()
{
    QTest::addColumn<bool>("throughTheApplication");
    QTest::newRow("the data access shuts down first") << true;
    QTest::newRow("FormDestroy closes it") << false;
}

void MainWindowTest::tableClosedBeforeTheProgramEnds()
{
    QFETCH(bool, throughTheApplication);
    QStringList events;
    QPointer<TTable> table;
    const auto watch = [&](TForm1* form) {
        table = form->Table1;
        // The lambdas refer to `events`, which is declared before the window and so outlives its
        // last signals.
        connect(form->Table1, &TDataSet::StateChanged, [&](TDataSetState state) {
            if (state == TDataSetState::Inactive)
                events << "table closed";
        });
        const TNotifyEvent formDestroy = form->OnDestroy();
        // `formDestroy` is captured by value because it is local to `watch`, which has returned
        // long before the form goes; a reference would dangle.
        form->SetOnDestroy(TNotifyEvent([&events, formDestroy](QObject* sender) {
            events << "FormDestroy";
            formDestroy(sender);
        }));
        connect(form, &QObject::destroyed, [&] { events << "window destroyed"; });
    };
    if (throughTheApplication) {
        // A second application object over the test's QApplication runs the real shut-down.
        TApplication program;
        program.CreateForm(Form1, QStringLiteral("Form1"));
        watch(Form1);
        // Run() returns once the window closes, so the close is queued here and happens when the
        // event loop starts to turn.
        QTimer::singleShot(0, Form1, &QWidget::close);
        program.Run();
    } else {
        FormPointer form = MainWindow::Create();
        watch(form.get());
        form.reset();
    }
    // The window is destroyed by now, and the global pointer must not go on naming it.
    Form1 = nullptr;
    // The order is the point: through the application the table closes before FormDestroy runs,
    // otherwise FormDestroy is what closes it. Either way that happens before the window is
    // destroyed.
    const QStringList expected =
        throughTheApplication ? QStringList{"table closed", "FormDestroy", "window destroyed"}
                              : QStringList{"FormDestroy", "table closed", "window destroyed"};
    QCOMPARE(events, expected);
    // The QPointer became null by itself, so the table was destroyed together with its window.
    QVERIFY(!table);
}

void MainWindowTest::startupFailure_data()
{
    QTest::addColumn<QString>("folder"); // what DBDEMOS names
    QTest::addColumn<QString>("file");   // what customer.db holds; empty for no file
    QTest::addColumn<QString>("named");  // a word the message must contain
    QTest::newRow("alias folder missing") << "missing"
                                          << ""
                                          << "missing";
    // The folder exists but is empty, so the message has to name the file and not the folder.
    QTest::newRow("table file missing") << "empty"
                                        << ""
                                        << "customer.db";
    QTest::newRow("not a database") << "bad"
                                    << "this is not a database file"
                                    << "customer.db";
}

void MainWindowTest::startupFailure()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, named);
    const SqliteFixture broken;
    // The alias leads either to a subfolder that is not created or to the fixture's own folder,
    // where the file may or may not exist.
    broken.AddAlias("DBDEMOS",
                    folder == "missing" ? broken.Folder() + "/missing" : broken.Folder());
    if (file.startsWith("sqlite:")) {
        QStringList statements;
        for (const QString& table : file.mid(7).split(','))
            statements << QStringLiteral("CREATE TABLE %1 (Id INTEGER)").arg(table);
        broken.Create("customer.db", statements);
    } else if (!file.isEmpty()) {
        QFile bad(broken.Folder() + "/customer.db");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // Repeated to 27 × 300 = 8100 bytes, far more than SQLite's 100-byte header, so the
        // content is what is wrong and not the length. Leaving the block closes the file, so all
        // of it is written before the window opens it.
        bad.write(file.toUtf8().repeated(300));
    }

    const FormPointer form = MainWindow::Create();
    // One failure gives one message, and the window shows all the same, with an empty grid.
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(named), qPrintable(errors_[0]));
    QVERIFY(form->isVisible());
    QVERIFY(!form->Table1->Active());
    QCOMPARE(form->DBGrid1->model()->rowCount(), 0);
    QCOMPARE(form->IncSearchController(), nullptr);

    MainWindow::Click(*form); // down: refused, and no controller is reached
    QCOMPARE(errors_.size(), 2);
    QCOMPARE(errors_[1], NotOpen);
    // The refusal does not push the button up again; that takes the second click.
    QVERIFY(form->SpeedButton1->Down());
    MainWindow::Click(*form); // up: nothing to switch off
    QCOMPARE(errors_.size(), 2);
    QVERIFY(!form->SpeedButton1->Down());
    // Without a controller the letters go nowhere: no search and no third message.
    MainWindow::Type(*form, "bl");
    QCOMPARE(errors_.size(), 2);
}

// The window and its stored names stay as they are; only what DBDEMOS means changes.
void MainWindowTest::opensTheFileGivenOnTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@" stands for the fixture's folder
    QTest::addColumn<QString>("table");         // the table shown; empty when none opens
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("error"); // a part of the one error shown
    const QStringList orders{"OrderNo", "Item"};
    QTest::newRow("a file and its table")
        << QStringList{"@/shop.sqlite", "orders"} << "orders" << orders << "";
    QTest::newRow("a view by name")
        << QStringList{"@/shop.sqlite", "big_orders"} << "big_orders" << orders << "";
    // The file holds other tables too; with no table named, the one called customer is chosen.
    QTest::newRow("the table named customer") << QStringList{"@/shop.sqlite"} << "customer"
                                              << QStringList{"CustNo", "Company", "City"} << "";
    // There is no customer here, so the single table is taken whatever its name.
    QTest::newRow("a file's only table")
        << QStringList{"@/people.sqlite"} << "person" << QStringList{"Name"} << "";
    // Found because the test makes the fixture's folder the current one.
    QTest::newRow("a relative path")
        << QStringList{"people.sqlite"} << "person" << QStringList{"Name"} << "";
    QTest::newRow("file missing") << QStringList{"@/nowhere.sqlite"} << "" << QStringList{}
                                  << "nowhere.sqlite\" does not exist";
    QTest::newRow("a folder") << QStringList{"@"} << "" << QStringList{} << "is a folder";
    // The message also lists what the file does hold, tables and views apart, so the user can
    // correct the name.
    QTest::newRow("table absent")
        << QStringList{"@/shop.sqlite", "invoices"} << "" << QStringList{}
        << "no table or view named \"invoices\". It holds the tables \"customer\", "
           "\"orders\" and the view \"big_orders\"";
}

void MainWindowTest::opensTheFileGivenOnTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, table);
    QFETCH(QStringList, headers);
    QFETCH(QString, error);
    const SqliteFixture own;
    // The shared list is constant, so a copy is extended.
    SqliteFixture::Run(own.Folder() + "/shop.sqlite",
                       QStringList(CustomerTable)
                           << "CREATE TABLE orders (OrderNo INTEGER PRIMARY KEY, Item TEXT)"
                           << "INSERT INTO orders VALUES (7, 'anchor'), (8, 'buoy')"
                           << "CREATE VIEW big_orders AS SELECT * FROM orders WHERE OrderNo > 7");
    SqliteFixture::Run(own.Folder() + "/people.sqlite", {"CREATE TABLE person (Name TEXT)"});
    QDir::setCurrent(own.Folder());
    // Replaces "@" inside each argument, so "@/shop.sqlite" becomes a full path and "@" alone the
    // folder itself.
    arguments.replaceInStrings(QStringLiteral("@"), own.Folder());
    arguments.prepend(QStringLiteral("incsearch"));
    const CommandLine commandLine(arguments);
    // An answer would mean that the program prints text instead of opening a window, and these
    // rows are all meant to open one.
    QVERIFY(commandLine.Answer().isEmpty());
    commandLine.Apply();

    const FormPointer form = MainWindow::Create();
    // The stored names are the same in each row, also when opening fails; OpenTableName() tells
    // which table is really shown and is empty when none is.
    QCOMPARE(form->Table1->DatabaseName(), QStringLiteral("DBDEMOS"));
    QCOMPARE(form->Table1->TableName(), QStringLiteral("customer.db"));
    QCOMPARE(form->Table1->OpenTableName(), table);
    QStringList shown;
    for (int column = 0; column < form->DBGrid1->model()->columnCount(); ++column)
        shown << form->DBGrid1->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(shown, headers);
    QCOMPARE(errors_.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QVERIFY2(errors_[0].contains(error), qPrintable(errors_[0]));
    // A controller exists exactly when the table opened, so it must be missing in the rows that
    // expect an error.
    QCOMPARE(form->IncSearchController() != nullptr, error.isEmpty());
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
