/*
 * Drives a real grid in a shown window with synthetic keys, clicks and input-method events, and
 * checks what a user would notice: typed characters, the current cell, painted pixels, column
 * widths and error messages. The fixtures chain a generated data set to a data source and the
 * grid, and moves travel along that chain both ways. Rows, widths and errors can arrive in later
 * turns of the event loop, so tests poll with the QTRY macros for a final state and send posted
 * events by hand where the order matters.
 */
#include "MemoryDataSet.h"

#include "core/EAbort.h"
#include "core/Exception.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/DBGridModel.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <limits>
#include <memory>

namespace {
using Keys = QList<QPair<int, int>>; // key, modifiers

// The four names repeat, and the record and field numbers make each cell distinct: 707 % 4 is 3,
// so record 707 shows "delta-707-0" in its first column.
QString cellText(qint64 record, int field)
{
    static const QStringList names{QStringLiteral("alpha"), QStringLiteral("bravo"),
                                   QStringLiteral("charlie"), QStringLiteral("delta")};
    return QStringLiteral("%1-%2-%3").arg(names[record % names.size()]).arg(record).arg(field);
}

// A shown window holding one grid over a generated data set of `records` rows and four
// fields, the grid focused, every OnKeyPress code point recorded.
struct GridFixture {
    // The default of 1000 records is what the key tests count on when they expect 999 as the last
    // one.
    explicit GridFixture(qint64 records = 1000)
        : GridFixture({"Name", "City", "State", "Country"}, records, cellText)
    {
    }
    // The window is the parent of all three objects and deletes them, so the raw pointers own
    // nothing. It has to stay the first member, because the others are built with its address as
    // their parent.
    GridFixture(const QStringList& fields, qint64 records, TMemoryDataSet::Generator generator)
        : dataSet(new TMemoryDataSet(fields, records, std::move(generator), &window))
        , dataSource(new TDataSource(&window))
        , grid(new TDBGrid(&window))
    {
    }

    void Show()
    {
        // The sizes are fixed, so that only a small part of 1000 rows fits and tests can tell
        // scrolling and partial reading from the full table.
        window.resize(480, 320);
        grid->setGeometry(0, 0, 480, 300);
        // Opened before it is connected, so the grid meets a data set whose fields and count are
        // already known. Anything that takes effect at opening, such as the field kinds, must be
        // set before Show.
        dataSet->Open();
        dataSource->SetDataSet(dataSet);
        grid->SetDataSource(dataSource);
        // The handler also checks that the grid names itself as the sender. Converting one UCS-4
        // value keeps a character beyond the BMP in one piece, and typed keeps the order of
        // arrival.
        grid->SetOnKeyPress(TKeyPressEvent([this](QObject* sender, char32_t& key) {
            QCOMPARE(sender, grid);
            typed.append(QString::fromUcs4(&key, 1));
        }));
        window.show();
        window.activateWindow();
        grid->setFocus();
        // Painting, visibility and mouse positions mean little until the window system has really
        // exposed the window.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    TMemoryDataSet* dataSet;
    TDataSource* dataSource;
    TDBGrid* grid;
    QString typed;
};

// A table opened on the short names of the records seen, whose count brings long ones.
struct SeenThenCounted : GridFixture {
    static constexpr qint64 Seen = 300;
    static inline const QString LongName = QStringLiteral("SNOWMAN WITHOUT SNOW");

    // The name is one letter in the 300 records seen and long in all that the count adds, so a
    // wide first column proves that records beyond the seen ones were measured. "Block" follows it
    // because the last column stretches over free width, which would hide the effect.
    SeenThenCounted()
        : GridFixture({"Name", "Block"}, Seen, [](qint64 record, int field) {
            if (field == 1)
                return QVariant(QStringLiteral("Misc"));
            return QVariant(record < Seen ? QStringLiteral("n") : LongName);
        })
    {
        // Set before Show, so the grid opens on a data set whose far records are still out of
        // reach.
        dataSet->SetReachesEveryRecordAtOnce(false);
        Show();
        // Delivers what showing the window left in the queue, so later calls in the tests see the
        // effects of the count alone.
        QCoreApplication::sendPostedEvents();
    }

    // Beyond the 300 rows seen, 2 * RowStep + 200 are due: two full steps and a shorter third, so
    // no single turn can bring them all.
    static constexpr qint64 Counted = 2 * TDBGridModel::RowStep + 500;

    // The count arrives, and with it every record is one read away.
    void Count()
    {
        // The flag goes first: whoever reacts to the new count must already find every record
        // within reach.
        dataSet->SetReachesEveryRecordAtOnce(true);
        dataSet->Resize(Counted);
    }
    int NameWidth() const { return grid->horizontalHeader()->sectionSize(0); }
    // Strictly wider than the bare text, since a cell needs some margin around it.
    bool NamesWidened() const
    {
        return NameWidth() > grid->fontMetrics().horizontalAdvance(LongName);
    }
};

// A ledger whose cells show what the display makes of NULL, numbers and long text.
const QStringList ledgerFields{"Company", "Remarks", "Note", "Amount",
                               "Customer number of the account"};
// The order must match ledgerFields, because these values serve both as field numbers in
// ledgerCell and as column numbers in the grid.
enum LedgerField { Company, Remarks, Note, Amount, CustomerNumber };
const QString longestCompany = QStringLiteral("Bluewater Kayak Outfitters Ltd.");
const QString remark = QStringLiteral("a remark far longer than any column should be made for it");
const QString hugeNote = QString(300, u'x'); // beyond the first screen

// Rows 1, 2 and 3 show the cases side by side: a NULL Note, an empty one and "ok". Row 3 also
// holds the longest company name, as 3 % 3 is 0.
QVariant ledgerCell(qint64 record, int field)
{
    switch (field) {
    case Company:
        return record % 3 == 0 ? longestCompany : QStringLiteral("Harbour Lights");
    case Remarks:
        return remark;
    case Note:
        // Record 500 is tested first, since 500 % 4 is 0 and it would otherwise get "ok". The
        // empty case uses QString(""), a string that is empty but not null, while QVariant() holds
        // no value.
        return record == 500     ? QVariant(hugeNote)
               : record % 4 == 1 ? QVariant()
               : record % 4 == 2 ? QVariant(QString(""))
                                 : QVariant(QStringLiteral("ok"));
    case Amount:
        return 12.5 + double(record);
    default:
        return record;
    }
}

struct LedgerFixture : GridFixture {
    LedgerFixture()
        : GridFixture(ledgerFields, 1000, ledgerCell)
    {
        // The data set reads the kinds when it opens, so they are set here, ahead of Show. The
        // order is that of ledgerFields.
        dataSet->SetFieldKinds({TFieldKind::Text, TFieldKind::Text, TFieldKind::Text,
                                TFieldKind::Real, TFieldKind::Integer});
    }

    // Wide enough for every column.
    void Show()
    {
        // The base version runs first because it sets the smaller size, which would otherwise
        // overwrite this one.
        GridFixture::Show();
        window.resize(1200, 320);
        grid->setGeometry(0, 0, 1200, 300);
    }

    // The rectangle is in viewport coordinates, the same as those of an image grabbed from the
    // viewport, so it can be passed to inkIn as it is. The row must be scrolled into view for the
    // pixels to be there.
    QRect Cell(int row, int column) const
    {
        return grid->visualRect(grid->model()->index(row, column));
    }
};

// Where a cell's painted text lies: the pixels that stand out from the cell's background.
struct Ink {
    // Left starts at the largest value and right at -1, so the first pixel found replaces both. In
    // a blank cell they keep these values, so check pixels before relying on the edges.
    int left = std::numeric_limits<int>::max();
    int right = -1;
    int darkest = 255; // lightness
    int pixels = 0;
};

Ink inkIn(const QImage& image, const QRect& cell)
{
    // Inside the grid lines and the focus frame.
    const QRect inside = cell.adjusted(2, 2, -2, -2) & image.rect();
    // The top left pixel stands for the background, which works for any row colour as long as no
    // text reaches that corner.
    const int background = image.pixelColor(inside.topLeft()).lightness();
    Ink ink;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int lightness = image.pixelColor(x, y).lightness();
            // Drops faint edges of smoothed letters: on a background of 255, a pixel of 216
            // differs by 39 and is skipped, one of 215 counts. The absolute difference finds light
            // text on dark cells as well.
            if (std::abs(lightness - background) < 40)
                continue;
            ++ink.pixels;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.darkest = std::min(ink.darkest, lightness);
        }
    }
    return ink;
}

// Keys holds plain integers, so that a combination of modifiers fits the same pair as a single
// one; they are cast back here. Each entry is a press and a release.
void sendKeys(QWidget* target, const Keys& keys)
{
    for (const auto& [key, modifiers] : keys)
        QTest::keyClick(target, static_cast<Qt::Key>(key),
                        static_cast<Qt::KeyboardModifiers>(modifiers));
}

QPoint centreOf(const TDBGrid* grid, int row, int column)
{
    // For a cell scrolled out of sight the point lies outside the viewport, which lets tests use
    // it to check whether a row was brought into view.
    return grid->visualRect(grid->model()->index(row, column)).center();
}
} // namespace

class DBGridTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typedCharactersRaiseOnKeyPressOnce_data();
    void typedCharactersRaiseOnKeyPressOnce();
    void inputMethodCommitsRaiseOnKeyPressOnce_data();
    void inputMethodCommitsRaiseOnKeyPressOnce();
    void keysStillMoveTheCurrentCell_data();
    void keysStillMoveTheCurrentCell();
    void tabWithoutTabsOptionLeavesTheGrid();
    void nothingEdits_data();
    void nothingEdits();
    void gridFollowsTheDataSet();
    void dataSetFollowsTheGrid();
    void selectedField_data();
    void selectedField();
    void openingAndClosingRefillTheGrid();
    void readsOnlyTheCellsItShows();
    void reloadedRowsKeepTheCurrentCell_data();
    void reloadedRowsKeepTheCurrentCell();
    void eachReadErrorIsShownOnceAfterPainting();
    void throwingHandlerReachesTheSinkAndTheGridGoesOn_data();
    void throwingHandlerReachesTheSinkAndTheGridGoesOn();
    void gridHandlesTheKeyBeforeTheHandler();
    void nullShownDimmedApartFromEmptyText();
    void numbersAreRightAligned();
    void cutTextShowsItsWholeTextInATooltip();
    void matchedBeginningIsMarked_data();
    void matchedBeginningIsMarked();
    void columnsStartAsWideAsTheirFirstScreen();
    void textColumnsStartFromASampleSpreadOverTheTable_data();
    void textColumnsStartFromASampleSpreadOverTheTable();
    void numbersAreNeverCut_data();
    void numbersAreNeverCut();
    void lastColumnFillsTheFreeWidth();
    void lineBreaksShowAsAMark_data();
    void lineBreaksShowAsAMark();
    void recordsNotReadAreNotNull();
    void userResizingStillWorks();
    void optionsDriveTheView();
    void rowHeightFollowsTheFont();
    void modelPassesTheModelTester();
    void recordCountChangeKeepsTheCurrentCell();
    void largeCountArrivesInSteps();
    void answerPostedAfterTheCountLandsFirst();
    void countArrivingWhileASearchPendsWaitsForIt_data();
    void countArrivingWhileASearchPendsWaitsForIt();
    void farRecordArrivesInSteps();
    void ctrlEndWhileRowsArriveTakesThemInSteps();
    void reloadFarFromTheStartTakesTheRowsInSteps();

private:
    std::unique_ptr<TApplication> application_;
    QStringList errors_;
};

void DBGridTest::init()
{
    // QTEST_MAIN has already created the QApplication, so this object gets no arguments. It is
    // made before the fixtures, and a new one for each data row keeps state from leaking between
    // tests.
    application_ = std::make_unique<TApplication>();
    errors_.clear();
    TApplication::SetErrorSink([this](const QString& message) { errors_.append(message); });
}

void DBGridTest::cleanup()
{
    // The sink goes first, so nothing reported while the application object is destroyed lands in
    // the list of a finished test.
    TApplication::SetErrorSink({});
    application_.reset();
}

void DBGridTest::typedCharactersRaiseOnKeyPressOnce_data()
{
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("expected");
    QTest::newRow("letters and digits")
        << Keys{{Qt::Key_A, 0}, {Qt::Key_B, 0}, {Qt::Key_7, 0}} << "ab7";
    // Backspace, Enter and Escape count as typed: the handler gets the control characters 8, 13
    // and 27.
    QTest::newRow("backspace") << Keys{{Qt::Key_Backspace, 0}} << "\b";
    QTest::newRow("enter") << Keys{{Qt::Key_Return, 0}} << "\r";
    QTest::newRow("escape") << Keys{{Qt::Key_Escape, 0}} << "\x1b";
    // Qt reports Shift+Tab as the key Backtab, so the row sends that key and not Tab with Shift.
    QTest::newRow("tab and shift+tab move, they are not typed")
        << Keys{{Qt::Key_Tab, 0}, {Qt::Key_Backtab, Qt::ShiftModifier}} << "";
    QTest::newRow("alt chords are menu keys, not typed")
        << Keys{{Qt::Key_S, Qt::AltModifier}, {Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier}}
        << "";
    QTest::newRow("arrows and page keys raise nothing")
        << Keys{{Qt::Key_Down, 0}, {Qt::Key_Right, 0}, {Qt::Key_PageDown, 0}} << "";
    // Down raises nothing between the letters, so four keys give three characters.
    QTest::newRow("mixed, in order")
        << Keys{{Qt::Key_C, 0}, {Qt::Key_Down, 0}, {Qt::Key_Backspace, 0}, {Qt::Key_D, 0}}
        << "c\bd";
}

void DBGridTest::typedCharactersRaiseOnKeyPressOnce()
{
    QFETCH(Keys, keys);
    QFETCH(QString, expected);
    GridFixture fixture;
    fixture.Show();
    // QTest supplies the text that goes with each key, in lower case without Shift, so Key_A
    // arrives as "a".
    sendKeys(fixture.grid, keys);
    // The whole string is compared, so a character raised twice fails just as a lost one does: A,
    // B and 7 must not become "aabb77".
    QCOMPARE(fixture.typed, expected);
}

void DBGridTest::inputMethodCommitsRaiseOnKeyPressOnce_data()
{
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("expected");
    QTest::newRow("composed ideographs") << ""
                                         << "客戶"
                                         << "客戶";
    QTest::newRow("accented letter in a key event") << "é"
                                                    << ""
                                                    << "é";
    // QString stores this character as two UTF-16 units, but the handler takes a single char32_t,
    // so the grid has to join the pair before it calls.
    QTest::newRow("code point outside the BMP is one key") << ""
                                                           << "😀a"
                                                           << "😀a";
    QTest::newRow("preedit only raises nothing") << ""
                                                 << ""
                                                 << "";
}

void DBGridTest::inputMethodCommitsRaiseOnKeyPressOnce()
{
    QFETCH(QString, keyText);
    QFETCH(QString, commit);
    QFETCH(QString, expected);
    GridFixture fixture;
    fixture.Show();
    // Only the row with a key text sends a key event. The letter has no key code of its own here,
    // so Key_unknown carries it and the text alone tells what was typed.
    if (!keyText.isEmpty()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, keyText);
        QApplication::sendEvent(fixture.grid, &press);
    }
    // Every row shows unfinished text first. If "ke" were taken as typed, it would turn up in
    // front of each expected result.
    QInputMethodEvent preedit(QStringLiteral("ke"), {});
    QApplication::sendEvent(fixture.grid, &preedit);
    // With an empty commit string this event carries no text at all and must raise nothing, as the
    // last row and the key event row need.
    QInputMethodEvent commitEvent;
    commitEvent.setCommitString(commit);
    QApplication::sendEvent(fixture.grid, &commitEvent);
    QCOMPARE(fixture.typed, expected);
}

void DBGridTest::keysStillMoveTheCurrentCell_data()
{
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<int>("expectedRow");
    QTest::addColumn<int>("expectedColumn");
    QTest::addColumn<QString>("expectedTyped");
    // Every row starts at record 10, column 1.
    QTest::newRow("down") << Keys{{Qt::Key_Down, 0}} << 11 << 1 << "";
    QTest::newRow("up") << Keys{{Qt::Key_Up, 0}} << 9 << 1 << "";
    QTest::newRow("right") << Keys{{Qt::Key_Right, 0}} << 10 << 2 << "";
    QTest::newRow("tab moves to the next column") << Keys{{Qt::Key_Tab, 0}} << 10 << 2 << "";
    QTest::newRow("shift+tab moves to the previous column")
        << Keys{{Qt::Key_Backtab, Qt::ShiftModifier}} << 10 << 0 << "";
    // From column 1 the tabs go to 2 and 3, and the third passes the last column and lands in
    // column 0 of record 11.
    QTest::newRow("tab from the last column goes to the next record")
        << Keys{{Qt::Key_Tab, 0}, {Qt::Key_Tab, 0}, {Qt::Key_Tab, 0}} << 11 << 0 << "";
    // No events are processed between the two keys, so the letter must find the move already done
    // and the focus still in the grid.
    QTest::newRow("tab, then a letter typed at once")
        << Keys{{Qt::Key_Tab, 0}, {Qt::Key_C, 0}} << 10 << 2 << "c";
    QTest::newRow("letters do not move, then down does")
        << Keys{{Qt::Key_A, 0}, {Qt::Key_Down, 0}} << 11 << 1 << "a";
    QTest::newRow("ctrl+end goes to the last record in the same column")
        << Keys{{Qt::Key_End, Qt::ControlModifier}} << 999 << 1 << "";
    QTest::newRow("ctrl+home goes to the first record in the same column")
        << Keys{{Qt::Key_Home, Qt::ControlModifier}} << 0 << 1 << "";
    QTest::newRow("home goes to the first column of the record")
        << Keys{{Qt::Key_Home, 0}} << 10 << 0 << "";
    QTest::newRow("end goes to the last column of the record")
        << Keys{{Qt::Key_End, 0}} << 10 << 3 << "";
}

void DBGridTest::keysStillMoveTheCurrentCell()
{
    QFETCH(Keys, keys);
    QFETCH(int, expectedRow);
    QFETCH(int, expectedColumn);
    QFETCH(QString, expectedTyped);
    GridFixture fixture;
    fixture.Show();
    // Away from all edges, so that each direction has room to move; the data set follows to record
    // 10.
    fixture.grid->setCurrentIndex(fixture.grid->model()->index(10, 1));
    sendKeys(fixture.grid, keys);
    QCOMPARE(fixture.grid->currentIndex().row(), expectedRow);
    QCOMPARE(fixture.grid->currentIndex().column(), expectedColumn);
    // The data set is checked besides the grid, because either could move without the other.
    QCOMPARE(fixture.dataSet->CurrentRecord(), expectedRow);
    QCOMPARE(fixture.typed, expectedTyped);
    // A Tab that moved the cell and then also left the grid would pass the checks above but fail
    // here.
    QVERIFY(fixture.grid->hasFocus());
}

void DBGridTest::tabWithoutTabsOptionLeavesTheGrid()
{
    GridFixture fixture;
    // Gives the focus somewhere to go; without a second widget a Tab that leaves the grid could
    // not be told from one that does nothing. It lies below the grid, which is 300 pixels high.
    auto* other = new QLineEdit(&fixture.window);
    other->move(0, 300);
    // Takes out one option and leaves the others as the grid set them.
    fixture.grid->SetOptions(fixture.grid->Options() & ~TDBGrid::dgTabs);
    fixture.Show();
    fixture.grid->setCurrentIndex(fixture.grid->model()->index(0, 1));
    QTest::keyClick(fixture.grid, Qt::Key_Tab);
    // The same key press does both: it is raised as a character and moves the focus on, while the
    // current column stays.
    QCOMPARE(fixture.typed, QStringLiteral("\t"));
    QCOMPARE(fixture.grid->currentIndex().column(), 1);
    QVERIFY(other->hasFocus());
}

void DBGridTest::nothingEdits_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("typing") << "typing";
    QTest::newRow("F2") << "F2";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("double-click") << "double-click";
}

void DBGridTest::nothingEdits()
{
    QFETCH(QString, action);
    GridFixture fixture;
    fixture.Show();
    // Row 1 holds "bravo-1-0", so typing "charlie" would lead Qt's own search to another row.
    const QModelIndex cell = fixture.grid->model()->index(1, 0);
    fixture.grid->setCurrentIndex(cell);
    const QVariant before = cell.data();
    if (action == "typing")
        QTest::keyClicks(fixture.grid, "charlie");
    else if (action == "F2")
        QTest::keyClick(fixture.grid, Qt::Key_F2);
    else if (action == "Enter")
        QTest::keyClick(fixture.grid, Qt::Key_Return);
    else
        QTest::mouseDClick(fixture.grid->viewport(), Qt::LeftButton, {},
                           centreOf(fixture.grid, 1, 0));
    // An open editor would be a line edit somewhere below the grid, since findChildren searches at
    // any depth. It would also take the focus, which the next check covers.
    QCOMPARE(fixture.grid->findChildren<QLineEdit*>().size(), 0);
    QCOMPARE(QApplication::focusWidget(), fixture.grid);
    QCOMPARE(cell.data(), before);
    // Qt's keyboard search would have jumped to record 2, "charlie-2-0".
    QCOMPARE(fixture.dataSet->CurrentRecord(), 1);
    QVERIFY(!(fixture.grid->model()->flags(cell) & Qt::ItemIsEditable));
}

void DBGridTest::gridFollowsTheDataSet()
{
    GridFixture fixture;
    fixture.Show();
    fixture.grid->setCurrentIndex(fixture.grid->model()->index(3, 2));
    auto* vertical = fixture.grid->verticalHeader();
    QCOMPARE(fixture.grid->model()->headerData(3, Qt::Vertical), TDBGridModel::CurrentRecordMark);

    // Both options are needed: "DELTA-707" differs in case from "delta-707-0" and is only its
    // beginning. The location is made on the data set, so the grid has to hear of it.
    QVERIFY(fixture.dataSet->Locate("Name", "DELTA-707",
                                    TLocateOption::CaseInsensitive | TLocateOption::PartialKey));
    QCOMPARE(fixture.dataSet->CurrentRecord(), 707);
    QCOMPARE(fixture.grid->currentIndex().row(), 707);
    // The search ran in the first column, yet the chosen column stays 2: following the record must
    // change the row alone.
    QCOMPARE(fixture.grid->currentIndex().column(), 2);
    // Row 707 is far below the first screen, so a visible centre proves that the grid scrolled to
    // it.
    QVERIFY(fixture.grid->viewport()->rect().contains(centreOf(fixture.grid, 707, 2)));
    QCOMPARE(fixture.grid->model()->headerData(707, Qt::Vertical), TDBGridModel::CurrentRecordMark);
    // The mark must leave the old row, or two records would look current.
    QCOMPARE(fixture.grid->model()->headerData(3, Qt::Vertical).toString(), QString());
    QVERIFY(vertical->isVisible());

    fixture.dataSet->Last();
    QCOMPARE(fixture.grid->currentIndex().row(), 999);
    QVERIFY(fixture.grid->viewport()->rect().contains(centreOf(fixture.grid, 999, 2)));
}

void DBGridTest::dataSetFollowsTheGrid()
{
    GridFixture fixture;
    fixture.Show();
    // Views receive the mouse through their viewport, and centreOf gives viewport coordinates.
    QTest::mouseClick(fixture.grid->viewport(), Qt::LeftButton, {}, centreOf(fixture.grid, 4, 1));
    QCOMPARE(fixture.dataSet->CurrentRecord(), 4);
    QCOMPARE(fixture.grid->SelectedField()->FieldName(), QStringLiteral("City"));
    QTest::keyClick(fixture.grid, Qt::Key_PageDown);
    // How far a page goes depends on the row height and so on the font, so only the direction is
    // fixed here; the next check ties both sides to the same record.
    QVERIFY(fixture.dataSet->CurrentRecord() > 4);
    QCOMPARE(fixture.dataSet->CurrentRecord(), fixture.grid->currentIndex().row());
}

void DBGridTest::selectedField_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no data source") << "no data source"
                                    << "";
    QTest::newRow("data source without data set") << "no data set"
                                                  << "";
    QTest::newRow("closed data set") << "closed"
                                     << "";
    QTest::newRow("open, no current column") << "no current"
                                             << "";
    QTest::newRow("open, third column") << "third column"
                                        << "State";
}

void DBGridTest::selectedField()
{
    QFETCH(QString, situation);
    QFETCH(QString, expected);
    GridFixture fixture;
    fixture.Show();
    // Column 2 is chosen first in all cases, so an empty answer comes from the situation created
    // below and not from a column that was never set.
    fixture.grid->setCurrentIndex(fixture.grid->model()->index(0, 2));
    if (situation == "no data source")
        fixture.grid->SetDataSource(nullptr);
    else if (situation == "no data set")
        fixture.dataSource->SetDataSet(nullptr);
    else if (situation == "closed")
        fixture.dataSet->Close();
    else if (situation == "no current")
        fixture.grid->setCurrentIndex({});
    else
        fixture.dataSet->Open();
    // SelectedField gives null where no field applies, and the comparison turns that into an empty
    // string. In the last case the data set was open already, and the further Open must leave the
    // chosen column alone.
    const TField* field = fixture.grid->SelectedField();
    QCOMPARE(field ? field->FieldName() : QString(), expected);
}

void DBGridTest::openingAndClosingRefillTheGrid()
{
    GridFixture fixture;
    fixture.Show();
    // Closing must take away the columns as well as the rows, because a closed data set has no
    // fields to show.
    fixture.dataSet->Close();
    QCOMPARE(fixture.grid->model()->rowCount(), 0);
    QCOMPARE(fixture.grid->model()->columnCount(), 0);
    fixture.dataSet->Open();
    QCOMPARE(fixture.grid->model()->rowCount(), 1000);
    QCOMPARE(fixture.grid->model()->columnCount(), 4);
    QCOMPARE(fixture.grid->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("City"));
    QCOMPARE(fixture.grid->currentIndex().row(), 0);
    // Deleted without closing it first: source and grid must let go of it by themselves. The
    // window drops a deleted child from its list, so it is not deleted twice.
    delete fixture.dataSet;
    QCOMPARE(fixture.grid->model()->rowCount(), 0);
    QVERIFY(!fixture.grid->SelectedField());
}

void DBGridTest::readsOnlyTheCellsItShows()
{
    constexpr qint64 records = 300'000;
    GridFixture fixture(records);
    fixture.Show();
    // More records than a turn takes on: the rest arrive over the next turns.
    QTRY_COMPARE(fixture.grid->model()->rowCount(), records);
    const int rowHeight = fixture.grid->verticalHeader()->defaultSectionSize();
    // Two extra rows allow for those cut at the top and bottom edge, and each row has four cells.
    const qint64 visibleCells = (fixture.grid->viewport()->height() / rowHeight + 2) * 4;
    // Uniform rows: the scrollbar spans the whole table without measuring a single row.
    QCOMPARE(fixture.grid->verticalScrollBar()->maximum() +
                 fixture.grid->verticalScrollBar()->pageStep(),
             records);

    // Opening reads values to size the columns, so the counter starts again here and covers
    // painting alone.
    fixture.dataSet->ResetValueReads();
    fixture.grid->viewport()->grab();
    // Guards the upper bound below, which a painting that read nothing would also meet.
    QVERIFY(fixture.dataSet->ValueReads() > 0);
    QVERIFY2(fixture.dataSet->ValueReads() <= 2 * visibleCells,
             qPrintable(QString::number(fixture.dataSet->ValueReads())));

    fixture.dataSet->ResetValueReads();
    // Jumping over nearly 300,000 records may cost no more reads than painting the first screen:
    // the rows between must not be touched.
    fixture.dataSet->Last();
    fixture.grid->viewport()->grab();
    QVERIFY2(fixture.dataSet->ValueReads() <= 2 * visibleCells,
             qPrintable(QString::number(fixture.dataSet->ValueReads())));
    QCOMPARE(fixture.grid->currentIndex().row(), records - 1);
}

void DBGridTest::reloadedRowsKeepTheCurrentCell_data()
{
    QTest::addColumn<qint64>("records");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<int>("expectedRow");
    // Every row starts at record 10, column 2, of 1000.
    QTest::newRow("rows added after it") << qint64(2000) << qint64(10) << 10;
    // Five rows were put in front, so the record that was 10 is now 15, and the row follows the
    // record, not the number.
    QTest::newRow("rows added before it") << qint64(1005) << qint64(15) << 15;
    // With 5 records left, number 10 no longer exists, so the last row, 4, becomes current.
    QTest::newRow("rows taken, it among them") << qint64(5) << qint64(10) << 4;
}

// Another program changed the rows: the grid follows the count and the record the data set
// keeps current, and the column chosen for searching stays chosen.
void DBGridTest::reloadedRowsKeepTheCurrentCell()
{
    QFETCH(qint64, records);
    QFETCH(qint64, current);
    QFETCH(int, expectedRow);
    GridFixture fixture;
    fixture.Show();
    QTest::mouseClick(fixture.grid->viewport(), Qt::LeftButton, {}, centreOf(fixture.grid, 10, 2));
    // The new position is passed along with the count, as the grid cannot work out by itself where
    // the old record went.
    fixture.dataSet->ChangeRows(records, current);
    QCOMPARE(fixture.grid->model()->rowCount(), records);
    QCOMPARE(fixture.grid->currentIndex().row(), expectedRow);
    QCOMPARE(fixture.grid->currentIndex().column(), 2);
    QCOMPARE(fixture.grid->SelectedField()->FieldName(), QStringLiteral("State"));
    QCOMPARE(fixture.grid->model()->headerData(expectedRow, Qt::Vertical).toString(),
             TDBGridModel::CurrentRecordMark);
}

void DBGridTest::eachReadErrorIsShownOnceAfterPainting()
{
    GridFixture fixture;
    fixture.Show();
    fixture.dataSet->FailRead(QStringLiteral("Cannot read records: locked"));
    // The same message again, as when several cells fail in one painting: it must be shown once.
    fixture.dataSet->FailRead(QStringLiteral("Cannot read records: locked"));
    // Reads fail while the grid paints, where no dialog may open.
    QVERIFY(errors_.isEmpty());
    QTRY_COMPARE(errors_, QStringList{"Cannot read records: locked"});
    // A different message must still come through after the first was shown, so suppressing
    // repeats may not silence later errors.
    fixture.dataSet->FailRead(QStringLiteral("Cannot read records: damaged"));
    QTRY_COMPARE(errors_.size(), 2);
    QCOMPARE(errors_.last(), QStringLiteral("Cannot read records: damaged"));
    // One more turn of the loop gives a late duplicate the chance to show up before the count is
    // checked again.
    QCoreApplication::processEvents();
    QCOMPARE(errors_.size(), 2);
}

void DBGridTest::throwingHandlerReachesTheSinkAndTheGridGoesOn_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("expectedErrors");
    // Two messages for three keys: X and Y each reach the handler and throw, while Down raises no
    // character.
    QTest::newRow("exception") << false << QStringList{"Table1: no record", "Table1: no record"};
    QTest::newRow("abort shows nothing") << true << QStringList{};
}

void DBGridTest::throwingHandlerReachesTheSinkAndTheGridGoesOn()
{
    QFETCH(bool, silent);
    QFETCH(QStringList, expectedErrors);
    GridFixture fixture;
    fixture.Show();
    QString seen;
    // Replaces the fixture's own handler, so the characters land in seen and fixture.typed stays
    // empty. The character is stored before the throw, to prove that the call took place.
    fixture.grid->SetOnKeyPress(TKeyPressEvent([&](QObject*, char32_t& key) {
        seen.append(QString::fromUcs4(&key, 1));
        if (silent)
            throw EAbort();
        throw Exception(QStringLiteral("Table1: no record"));
    }));
    QTest::keyClick(fixture.grid, Qt::Key_X);
    QTest::keyClick(fixture.grid, Qt::Key_Down);
    QTest::keyClick(fixture.grid, Qt::Key_Y);
    // The "y" shows that the handler is still called after its first exception.
    QCOMPARE(seen, QStringLiteral("xy"));
    QCOMPARE(errors_, expectedErrors);
    // Down was pressed between the two failures and moved from record 0 to 1, so the exception did
    // not stop the grid's own keys.
    QCOMPARE(fixture.dataSet->CurrentRecord(), 1);
}

void DBGridTest::gridHandlesTheKeyBeforeTheHandler()
{
    // Without dgTabs a Tab is typed and also moves the focus on: the move comes first, as a
    // key-down comes before its character, so a handler that fails cannot keep the focus here.
    GridFixture fixture;
    auto* other = new QLineEdit(&fixture.window);
    other->move(0, 300);
    fixture.grid->SetOptions(fixture.grid->Options() & ~TDBGrid::dgTabs);
    fixture.Show();
    QList<QWidget*> focusSeen;
    fixture.grid->SetOnKeyPress(TKeyPressEvent([&](QObject*, char32_t&) {
        // Records where the focus was at the moment of the call, which the final focus alone could
        // not tell.
        focusSeen.append(QApplication::focusWidget());
        throw Exception(QStringLiteral("\"\t\" is not a valid whole number"));
    }));
    QTest::keyClick(fixture.grid, Qt::Key_Tab);
    QCOMPARE(focusSeen, QList<QWidget*>{other});
    QCOMPARE(errors_.size(), 1);
    QVERIFY(other->hasFocus());
}

void DBGridTest::nullShownDimmedApartFromEmptyText()
{
    LedgerFixture fixture;
    fixture.Show();
    // All three cells are measured in one image, so their lightness is compared under the same
    // painting. Row 1 is NULL, row 2 empty and row 3 "ok".
    const QImage painted = fixture.grid->viewport()->grab().toImage();
    const Ink null = inkIn(painted, fixture.Cell(1, Note));
    const Ink empty = inkIn(painted, fixture.Cell(2, Note));
    const Ink text = inkIn(painted, fixture.Cell(3, Note));
    QVERIFY(null.pixels > 0);
    QCOMPARE(empty.pixels, 0);
    // Higher lightness means paler, so even the darkest pixel of the NULL mark has to be clearly
    // lighter than that of normal text.
    QVERIFY2(null.darkest > text.darkest + 30,
             qPrintable(QStringLiteral("%1 vs %2").arg(null.darkest).arg(text.darkest)));
    // What the cell holds is still no text; assistive technology is told it is NULL.
    const QAbstractItemModel* model = fixture.grid->model();
    QCOMPARE(model->index(1, Note).data().toString(), QString());
    QCOMPARE(model->index(1, Note).data(Qt::AccessibleDescriptionRole).toString(), "NULL");
    QVERIFY(model->index(2, Note).data(Qt::AccessibleDescriptionRole).toString().isEmpty());
}

void DBGridTest::numbersAreRightAligned()
{
    LedgerFixture fixture;
    fixture.Show();
    const QImage painted = fixture.grid->viewport()->grab().toImage();
    // The two columns have different numeric kinds, Real and Integer; in row 3 they hold 15.5 and
    // 3.
    for (const int column : {Amount, CustomerNumber}) {
        const QRect cell = fixture.Cell(3, column);
        const Ink number = inkIn(painted, cell);
        // Against the right edge, with the room to spare on the left.
        QVERIFY2(number.right >= cell.right() - 8, qPrintable(ledgerFields[column]));
        QVERIFY2(number.left - cell.left() > cell.right() - number.right,
                 qPrintable(ledgerFields[column]));
    }
    // The counterpart in the same image: text keeps to the left edge, so the alignment depends on
    // the kind of the field.
    const QRect company = fixture.Cell(3, Company);
    QVERIFY(inkIn(painted, company).left <= company.left() + 8);
}

void DBGridTest::cutTextShowsItsWholeTextInATooltip()
{
    LedgerFixture fixture;
    fixture.Show();
    // A tooltip request is a help event sent to the viewport: the position inside it selects the
    // cell, and the global one tells where to show the text.
    const auto askForTooltip = [&](const QRect& cell) {
        QHelpEvent help(QEvent::ToolTip, cell.center(),
                        fixture.grid->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(fixture.grid->viewport(), &help);
    };
    // Asked first, while no tooltip is open, because one left over from the cut cell would make
    // this check fail.
    askForTooltip(fixture.Cell(3, Company)); // shown whole
    QVERIFY(!QToolTip::isVisible());

    const QRect cut = fixture.Cell(3, Remarks);
    askForTooltip(cut);
    QVERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(remark), qPrintable(QToolTip::text()));
    // The cut text runs to the cell's edge, where the ellipsis stands.
    const Ink ink = inkIn(fixture.grid->viewport()->grab().toImage(), cut);
    QVERIFY(ink.right >= cut.right() - 12);
    // Only the painting shortens the text; the model still gives it whole.
    QCOMPARE(fixture.grid->model()->index(3, Remarks).data().toString(), remark);
    // Tooltips belong to the whole application, so one left open would be visible to the tests
    // that follow.
    QToolTip::hideText();
}

void DBGridTest::matchedBeginningIsMarked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QString>("matched");
    QTest::newRow("letters as typed") << "Harbour Lights"
                                      << "harb"
                                      << "Harb";
    // Ignoring case, the sharp s equals "ss", so the six letters typed cover five shown ones.
    QTest::newRow("ss typed, sharp s shown") << "Straße 9"
                                             << "STRASS"
                                             << "Straß";
    // The key ends halfway through the sharp s. A letter cannot be marked in part, so it counts
    // whole, and the mark has five characters again.
    QTest::newRow("key ending inside the sharp s") << "Straße 9"
                                                   << "stras"
                                                   << "Straß";
    // The other way round: five letters typed cover six shown ones, so the length of the key
    // cannot serve as the length of the mark.
    QTest::newRow("sharp s typed, ss shown") << "STRASSE"
                                             << "straß"
                                             << "STRASS";
    QTest::newRow("i typed, dotted capital I shown") << "İstanbul"
                                                     << "i"
                                                     << "İ";
    QTest::newRow("i typed, dotless i shown: no match") << "ıspanak"
                                                        << "i"
                                                        << "";
}

// The found cell draws its matched beginning in bold, so it paints otherwise, and tells a screen
// reader what matched; no other cell is marked, and clearing takes the mark away.
void DBGridTest::matchedBeginningIsMarked()
{
    QFETCH(QString, text);
    QFETCH(QString, searchText);
    QFETCH(QString, matched);
    // Only record 1 holds the text. Its neighbours hold "other", which none of the keys match.
    GridFixture fixture({"Name"}, 3, [text](qint64 record, int) {
        return QVariant(record == 1 ? text : QStringLiteral("other"));
    });
    fixture.Show();
    const QAbstractItemModel* model = fixture.grid->model();
    const QModelIndex found = model->index(1, 0);
    // The cell is current before the first picture is taken, so the selection looks the same in
    // both and any difference comes from the mark.
    fixture.grid->setCurrentIndex(found);
    const QRect cell = fixture.grid->visualRect(found);
    const auto painted = [&] {
        return fixture.grid->viewport()->grab().toImage().copy(cell);
    };
    const QImage plain = painted();

    fixture.grid->MarkMatch(searchText);
    // The length counts characters of the shown text, not of the key: "STRASS" in "Straße 9" gives
    // 5.
    QCOMPARE(found.data(TDBGridModel::MatchedLengthRole).toInt(), matched.size());
    QCOMPARE(found.data(Qt::AccessibleDescriptionRole).toString(),
             matched.isEmpty() ? QString()
                               : QStringLiteral("“%1” matches the search").arg(matched));
    QCOMPARE(model->index(2, 0).data(TDBGridModel::MatchedLengthRole).toInt(), 0);
    // Works both ways: a match must change the picture, and without one the picture must stay
    // exactly the same.
    QCOMPARE(painted() != plain, !matched.isEmpty());

    fixture.grid->ClearMatch();
    QCOMPARE(found.data(TDBGridModel::MatchedLengthRole).toInt(), 0);
    // Compares whole pixels, so nothing of the bold text may remain.
    QCOMPARE(painted(), plain);
}

void DBGridTest::columnsStartAsWideAsTheirFirstScreen()
{
    LedgerFixture fixture;
    fixture.Show();
    const QHeaderView* header = fixture.grid->horizontalHeader();
    const QFontMetrics cells = fixture.grid->fontMetrics();
    const int company = header->sectionSize(Company);
    // Wider than the bare text, to leave room for margins, but by the next check less than twice
    // as wide.
    QVERIFY2(company > cells.horizontalAdvance(longestCompany),
             qPrintable(QString::number(company)));
    QVERIFY(company < 2 * cells.horizontalAdvance(longestCompany));
    // Capped: a column never starts wider than a long company name needs, by far.
    QVERIFY(header->sectionSize(Remarks) < cells.horizontalAdvance(remark));
    // The remark is longer than any company name, so even when capped its column is no narrower
    // than the company's.
    QVERIFY(header->sectionSize(Remarks) >= company);
    // The title counts.
    QVERIFY(header->sectionSize(CustomerNumber) >=
            header->fontMetrics().horizontalAdvance(ledgerFields[CustomerNumber]));
    // Short numbers get a column below the default width, so the width comes from the content and
    // not from a fixed minimum.
    QVERIFY(header->sectionSize(Amount) < header->defaultSectionSize());
}

void DBGridTest::textColumnsStartFromASampleSpreadOverTheTable_data()
{
    QTest::addColumn<bool>("countedLater");
    QTest::newRow("at open") << false;
    QTest::newRow("once the count arrives") << true;
}

void DBGridTest::textColumnsStartFromASampleSpreadOverTheTable()
{
    // As in a table of the characters' names, whose first rows are all "<control>".
    const QString longName = QStringLiteral("SNOWMAN WITHOUT SNOW");
    // The first 1000 records are far more than one screen, so their width alone would leave the
    // long names cut. "Block" comes last to take the free width, which would otherwise widen the
    // name column by itself. The lambda refers to longName, which must outlive the fixture.
    GridFixture fixture({"Name", "Block"}, 100'000, [&](qint64 record, int field) {
        if (field == 1)
            return QVariant(QStringLiteral("Misc"));
        return QVariant(record < 1000 ? QStringLiteral("<control>") : longName);
    });
    QFETCH(bool, countedLater);
    // Must come before Show. In the later case the long names are out of reach when the grid
    // opens, so they can only be measured once the count arrives.
    fixture.dataSet->SetReachesEveryRecordAtOnce(!countedLater);
    fixture.Show();
    if (countedLater) {
        // As a large table's count arrives after opening.
        fixture.dataSet->SetReachesEveryRecordAtOnce(true);
        // The count has to change, from 100,000 to 120,000, for the grid to be told of it.
        fixture.dataSet->Resize(120'000);
    }
    const QFontMetrics cells = fixture.grid->fontMetrics();
    QTRY_VERIFY2(fixture.grid->horizontalHeader()->sectionSize(0) >
                     cells.horizontalAdvance(longName),
                 qPrintable(QString::number(fixture.grid->horizontalHeader()->sectionSize(0))));
}

void DBGridTest::numbersAreNeverCut_data()
{
    QTest::addColumn<bool>("reachesEveryRecord");
    QTest::newRow("the last records sampled at open") << true;
    QTest::newRow("widened when a wider number is painted") << false;
}

// A key that grows from 1 to 1,000,000, and a real number as wide, both followed by a text.
void DBGridTest::numbersAreNeverCut()
{
    QFETCH(bool, reachesEveryRecord);
    // The narrow text column stands last so that it takes the free width; otherwise stretching
    // could hide a number column that is too small.
    GridFixture fixture({"Id", "Amount", "Name"}, 1'000'000, [](qint64 record, int field) {
        if (field == 0)
            return QVariant(record + 1);
        if (field == 1)
            return QVariant(double(record) + 0.25);
        return QVariant(QStringLiteral("n"));
    });
    fixture.dataSet->SetFieldKinds({TFieldKind::Integer, TFieldKind::Real, TFieldKind::Text});
    fixture.dataSet->SetReachesEveryRecordAtOnce(reachesEveryRecord);
    fixture.Show();
    QTest::keyClick(fixture.grid, Qt::Key_End, Qt::ControlModifier);
    // The data set is at the last record at once, even if the grid still has rows to take on.
    QCOMPARE(fixture.dataSet->CurrentRecord(), 999'999);
    // Painting happens inside this call, and a number found too wide there can widen its column.
    // The events processed next carry out what the painting left posted.
    fixture.grid->viewport()->repaint();
    QCoreApplication::processEvents();
    const QHeaderView* header = fixture.grid->horizontalHeader();
    const QFontMetrics cells = fixture.grid->fontMetrics();
    const QAbstractItemModel* model = fixture.grid->model();
    for (const int column : {0, 1}) {
        // Record 999,998 has the Id 999999 and the Amount 999998.25, both far wider than the
        // values of the first screen. The text is taken as the model shows it, so the format of
        // the number counts too.
        const QString shown = model->index(999'998, column).data().toString();
        QVERIFY2(header->sectionSize(column) > cells.horizontalAdvance(shown),
                 qPrintable(QStringLiteral("%1: %2 in %3 pixels")
                                .arg(column)
                                .arg(shown)
                                .arg(header->sectionSize(column))));
    }
}

void DBGridTest::lastColumnFillsTheFreeWidth()
{
    // Two columns of one-digit and two-digit numbers need little room, so most of the width is
    // free and has to go to the second column.
    GridFixture fixture({"Id", "Name"}, 10, [](qint64 record, int) { return QVariant(record); });
    fixture.Show();
    const QHeaderView* header = fixture.grid->horizontalHeader();
    QCOMPARE(header->sectionSize(0) + header->sectionSize(1), fixture.grid->viewport()->width());
    // No layout manages the window, so the grid must be resized by hand along with it. The sum
    // must match again, which shows that the last column follows later changes too.
    fixture.window.resize(800, 320);
    fixture.grid->setGeometry(0, 0, 800, 300);
    QCOMPARE(header->sectionSize(0) + header->sectionSize(1), fixture.grid->viewport()->width());
}

void DBGridTest::lineBreaksShowAsAMark_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("line feed") << "add and remove users\nThis package"
                               << "add and remove users⏎This package";
    // The pair is one break and must give one mark, so it has to be recognised before its two
    // characters are looked at singly.
    QTest::newRow("carriage return and line feed, one break") << "first line\r\nsecond line"
                                                              << "first line⏎second line";
    QTest::newRow("carriage return") << "old\rmac"
                                     << "old⏎mac";
    // Two separate line feeds stay two marks; runs are not merged.
    QTest::newRow("two lines apart") << "a\n\nb"
                                     << "a⏎⏎b";
    QTest::newRow("Unicode line separator") << "one\u2028two"
                                            << "one⏎two";
}

void DBGridTest::lineBreaksShowAsAMark()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    // The lambda refers to stored, so the variable has to live as long as the fixture.
    GridFixture fixture({"Description"}, 1, [&](qint64, int) { return QVariant(stored); });
    fixture.Show();
    QCOMPARE(fixture.grid->model()->index(0, 0).data().toString(), shown);
    // What a search compares stays what is stored.
    QCOMPARE(fixture.dataSet->Field(0)->Value().toString(), stored);
}

void DBGridTest::recordsNotReadAreNotNull()
{
    LedgerFixture fixture;
    fixture.Show();
    // Record 1's Note is NULL; then its read fails, as with a dropped connection.
    const QAbstractItemModel* model = fixture.grid->model();
    // Shows first that the cell counts as NULL while the record is readable, so that the opposite
    // result below is due to the failed read.
    QVERIFY(model->index(1, Note).data(TDBGridModel::NullRole).toBool());
    // An unread record yields an empty value, just as a NULL does, so the grid can tell them apart
    // only by asking HasRead.
    fixture.dataSet->SetUnread([](qint64 record) { return record == 1; });
    fixture.grid->viewport()->repaint();
    QVERIFY(!model->index(1, Note).data(TDBGridModel::NullRole).toBool());
    QVERIFY(model->index(1, Note).data(Qt::AccessibleDescriptionRole).toString().isEmpty());
    // Blank, without the NULL mark. The Company cell of the same record is blank as well, although
    // it holds a name when read.
    QCOMPARE(inkIn(fixture.grid->viewport()->grab().toImage(), fixture.Cell(1, Note)).pixels, 0);
    QCOMPARE(inkIn(fixture.grid->viewport()->grab().toImage(), fixture.Cell(1, Company)).pixels, 0);
}

void DBGridTest::userResizingStillWorks()
{
    LedgerFixture fixture;
    fixture.Show();
    QHeaderView* header = fixture.grid->horizontalHeader();
    const int before = header->sectionSize(Company);
    // One pixel inside the right edge of the section, where the header takes a press as the start
    // of a resize; in the middle it would be a click on the title.
    const QPoint edge(header->sectionViewportPosition(Company) + before - 1, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(header->viewport(), edge + QPoint(60, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, edge + QPoint(60, 0));
    // The column must follow the mouse by exactly the 60 pixels dragged, with no correction by the
    // grid's own sizing.
    QCOMPARE(header->sectionSize(Company), before + 60);

    // Reopening the same fields keeps the user's widths; other fields are sized anew.
    fixture.dataSet->Close();
    fixture.dataSet->Open();
    QCOMPARE(header->sectionSize(Company), before + 60);
    // The first field has the same name, "Company", but the list as a whole differs, so the width
    // set by hand must not be carried over.
    auto* other =
        new TMemoryDataSet({"Company", "City"}, {{"Harbour Lights", "Oslo"}}, &fixture.window);
    other->Open();
    fixture.dataSource->SetDataSet(other);
    QVERIFY(header->sectionSize(0) < before);
}

void DBGridTest::optionsDriveTheView()
{
    GridFixture fixture;
    fixture.Show();
    // Every effect is checked first with its option on and then off, so a setting that never
    // changes fails one of the two halves.
    fixture.grid->SetOptions(TDBGrid::dgTitles | TDBGrid::dgIndicator | TDBGrid::dgColumnResize |
                             TDBGrid::dgColLines | TDBGrid::dgRowLines | TDBGrid::dgTabs);
    QVERIFY(fixture.grid->horizontalHeader()->isVisible());
    QVERIFY(fixture.grid->verticalHeader()->isVisible());
    QVERIFY(fixture.grid->showGrid());
    QVERIFY(fixture.grid->tabKeyNavigation());
    QCOMPARE(fixture.grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    // Without options the titles, the indicator, the lines and the tab keys go, and Fixed keeps
    // the user from dragging a column.
    fixture.grid->SetOptions({});
    QVERIFY(!fixture.grid->horizontalHeader()->isVisible());
    QVERIFY(!fixture.grid->verticalHeader()->isVisible());
    QVERIFY(!fixture.grid->showGrid());
    QVERIFY(!fixture.grid->tabKeyNavigation());
    QCOMPARE(fixture.grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(fixture.grid->property("Options").toString(), QString());
}

void DBGridTest::rowHeightFollowsTheFont()
{
    GridFixture fixture;
    QFont font = fixture.window.font();
    font.setPixelSize(40);
    // Set on the window, not on the grid: the font passes down to child widgets, and the rows have
    // to react to that change. The grid has not been shown yet at this point.
    fixture.window.setFont(font);
    // The height is that of a text line plus 4 pixels, so a font of 40 pixels needs much taller
    // rows than the default one.
    QCOMPARE(fixture.grid->verticalHeader()->defaultSectionSize(), QFontMetrics(font).height() + 4);
}

void DBGridTest::modelPassesTheModelTester()
{
    GridFixture fixture;
    // Attached before Show, so it watches the model from its empty state through all the changes
    // below. Any breach of the rules for models fails the test by itself, which is why there are
    // few checks here.
    QAbstractItemModelTester tester(fixture.grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    fixture.Show();
    fixture.dataSet->MoveTo(42);
    fixture.dataSet->Close();
    fixture.dataSet->Open();
    auto* other = new TMemoryDataSet({"Only"}, {{"one"}, {"two"}}, &fixture.window);
    other->Open();
    // Swaps the data set while the old one is still open, with another number of fields and rows.
    fixture.dataSource->SetDataSet(other);
    QCOMPARE(fixture.grid->model()->rowCount(), 2);
    // The data set is deleted while connected, and the source is taken away after that: both
    // orders of letting go must leave a valid, empty model.
    delete other;
    QCOMPARE(fixture.grid->model()->rowCount(), 0);
    fixture.grid->SetDataSource(nullptr);
}

// A count that arrives after opening adds rows at the end: the cell the user chose stays
// current, and a shrink moves the current record to the new last one.
void DBGridTest::recordCountChangeKeepsTheCurrentCell()
{
    GridFixture fixture(300);
    QAbstractItemModelTester tester(fixture.grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    fixture.Show();
    fixture.grid->setCurrentIndex(fixture.grid->model()->index(5, 2));
    // Growth may take several turns, so the rows are awaited, while RecordCount gives the new
    // count without waiting.
    fixture.dataSet->Resize(20'000);
    QTRY_COMPARE(fixture.grid->model()->rowCount(), 20'000);
    QCOMPARE(fixture.dataSet->RecordCount(), 20'000);
    QCOMPARE(fixture.grid->currentIndex(), fixture.grid->model()->index(5, 2));
    fixture.dataSet->Last();
    QCOMPARE(fixture.grid->currentIndex(), fixture.grid->model()->index(19'999, 2));
    // Shrinking is checked without waiting: rows that no longer exist must be gone at once. Of 3
    // records the last is 2, and the column stays.
    fixture.dataSet->Resize(3);
    QCOMPARE(fixture.grid->model()->rowCount(), 3);
    QCOMPARE(fixture.dataSet->CurrentRecord(), 2);
    QCOMPARE(fixture.grid->currentIndex(), fixture.grid->model()->index(2, 2));
    QCOMPARE(fixture.grid->model()->headerData(2, Qt::Vertical), TDBGridModel::CurrentRecordMark);
    // With no records there is no current one, and its number becomes -1.
    fixture.dataSet->Resize(0);
    QCOMPARE(fixture.grid->model()->rowCount(), 0);
    QCOMPARE(fixture.dataSet->CurrentRecord(), -1);
}

// Qt's header keeps an entry per row, and taking on millions at once holds the window for a
// noticeable while: a large count arrives a step a turn, from the turn after the count's, so that
// what was sent with the count (a search's answer) lands first; the current record's row comes
// at once.
void DBGridTest::largeCountArrivesInSteps()
{
    GridFixture fixture(300);
    fixture.Show();
    fixture.grid->setCurrentIndex(fixture.grid->model()->index(5, 2));
    const qint64 records = 2 * TDBGridModel::RowStep + 500;
    int rowsWhenSentWithTheCount = -1;
    // Queued before Resize, so in the next turn it runs ahead of anything the count itself posts
    // and notes how many rows the grid had by then.
    QTimer::singleShot(0, &fixture.window, [&] {
        rowsWhenSentWithTheCount = fixture.grid->model()->rowCount();
    });
    fixture.dataSet->Resize(records);
    // Nothing is added inside the call to Resize.
    QCOMPARE(fixture.grid->model()->rowCount(), 300);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(rowsWhenSentWithTheCount, 300);
    // One round of posted events brings exactly one step.
    QCOMPARE(fixture.grid->model()->rowCount(), 300 + TDBGridModel::RowStep);
    fixture.dataSet->MoveTo(records - 10);
    // Row number records - 10 exists only with records - 9 rows, so the grid takes on just that
    // many at once. The last nine still come later.
    QCOMPARE(fixture.grid->model()->rowCount(), records - 9);
    QCOMPARE(fixture.grid->currentIndex(), fixture.grid->model()->index(int(records - 10), 2));
    QTRY_COMPARE(fixture.grid->model()->rowCount(), records);
    QCOMPARE(fixture.grid->currentIndex(), fixture.grid->model()->index(int(records - 10), 2));
    // The current record lay beyond the new end, so the last of 100 rows, 99, becomes current.
    fixture.dataSet->Resize(100);
    QCOMPARE(fixture.grid->model()->rowCount(), 100);
    QCOMPARE(fixture.grid->currentIndex(), fixture.grid->model()->index(99, 2));
}

// A search that waited for the last records read posts its answer just after the count those
// records complete: it lands ahead of the count's rows and of the columns widened over the whole
// table, each of which holds the window for milliseconds over millions of records.
void DBGridTest::answerPostedAfterTheCountLandsFirst()
{
    SeenThenCounted fixture;
    const int narrow = fixture.NameWidth();
    const QAbstractItemModel* model = fixture.grid->model();

    fixture.Count();
    int rowsAtTheAnswer = -1;
    int widthAtTheAnswer = -1;
    // Posted after the count, unlike in the test above. Had the grid posted its first step
    // directly while it was told of the count, that step would run before this call and the check
    // would fail.
    QMetaObject::invokeMethod(
        &fixture.window,
        [&] {
            rowsAtTheAnswer = model->rowCount();
            widthAtTheAnswer = fixture.NameWidth();
        },
        Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(rowsAtTheAnswer, int(SeenThenCounted::Seen));
    // Measuring the long names also has to wait until the answer is through, so the column still
    // has its width from opening.
    QCOMPARE(widthAtTheAnswer, narrow);
    QTRY_COMPARE(model->rowCount(), SeenThenCounted::Counted);
    QVERIFY(fixture.NamesWidened());
}

void DBGridTest::countArrivingWhileASearchPendsWaitsForIt_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("until its answer lands") << true;
    QTest::newRow("until it is given up") << false;
}

// A search waiting for the last records read ends as the count of those records arrives: the
// count's rows and the columns widened over the whole table wait for it, so that its answer
// waits behind neither.
void DBGridTest::countArrivingWhileASearchPendsWaitsForIt()
{
    QFETCH(bool, answered);
    SeenThenCounted fixture;
    const int narrow = fixture.NameWidth();
    // Must be requested before BeginLocate, and covers that one search.
    fixture.dataSet->PendNextLocate();
    // BeginLocate returns nothing both for a pending search and for one without a match, so the
    // next check makes sure that it is really pending.
    QVERIFY(!fixture.dataSet->BeginLocate(QStringLiteral("Name"), QStringLiteral("x"), {}));
    QVERIFY(fixture.dataSet->LocatePending());

    fixture.Count();
    // Several rounds, since one already brings the first step when no search is waiting. Rows and
    // width must stand still through all of them.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents();
    const QAbstractItemModel* model = fixture.grid->model();
    QCOMPARE(model->rowCount(), int(SeenThenCounted::Seen));
    QCOMPARE(fixture.NameWidth(), narrow);
    // "Not found" is an answer too, so an empty result must release the waiting rows just as
    // giving up the search does.
    if (answered)
        fixture.dataSet->AnswerPending(std::nullopt);
    else
        fixture.dataSet->CancelLocate();
    QVERIFY(!fixture.dataSet->LocatePending());
    QTRY_COMPARE(model->rowCount(), SeenThenCounted::Counted);
    QVERIFY(fixture.NamesWidened());
}

// A search's answer near the end of millions of records: its rows come a step a turn like the
// rest, no row is marked as current until its own arrives, and a move made meanwhile wins.
void DBGridTest::farRecordArrivesInSteps()
{
    GridFixture fixture(300);
    fixture.Show();
    fixture.grid->setCurrentIndex(fixture.grid->model()->index(5, 2));
    // Eight steps put the target far enough away that the grid may not fetch all rows up to it in
    // one go, unlike in largeCountArrivesInSteps, where the record is about two steps away.
    const qint64 records = 8 * TDBGridModel::RowStep;
    fixture.dataSet->Resize(records);
    const QAbstractItemModel* model = fixture.grid->model();
    // Read after Resize, so the comparison below covers what MoveTo alone adds.
    const int before = model->rowCount();
    fixture.dataSet->MoveTo(records - 10);
    QVERIFY(model->rowCount() <= before + TDBGridModel::RowStep);
    // The old row loses its mark at once, though the row of the new record does not exist yet.
    QCOMPARE(model->headerData(5, Qt::Vertical), QString());
    QTRY_COMPARE(fixture.grid->currentIndex(), model->index(int(records - 10), 2));
    QCOMPARE(model->headerData(int(records - 10), Qt::Vertical), TDBGridModel::CurrentRecordMark);

    // Shrinking and growing again brings back the state where most rows are still to come, for the
    // second half of the test.
    fixture.dataSet->Resize(300);
    fixture.dataSet->Resize(records);
    fixture.dataSet->MoveTo(records - 10);
    // Sent while the grid is still on its way to the far record, so it has to replace that target.
    fixture.dataSet->MoveTo(7);
    QCOMPARE(fixture.grid->currentIndex(), model->index(7, 2));
    QTRY_COMPARE(model->rowCount(), records);
    // Checked again once all rows are there: the arrival of the first target's row must not pull
    // the grid back to it.
    QCOMPARE(fixture.grid->currentIndex(), model->index(7, 2));
    QCOMPARE(fixture.dataSet->CurrentRecord(), 7);
}

// Ctrl+End while the grid is still taking on a large count's rows moves the data set to its
// last record at once, and the grid gets there with its steps, not with every row in one turn.
void DBGridTest::ctrlEndWhileRowsArriveTakesThemInSteps()
{
    GridFixture fixture(300);
    fixture.Show();
    fixture.grid->setCurrentIndex(fixture.grid->model()->index(5, 2));
    const qint64 records = 8 * TDBGridModel::RowStep;
    fixture.dataSet->Resize(records);
    const QAbstractItemModel* model = fixture.grid->model();
    const int before = model->rowCount();
    // Makes sure that rows are still missing; if they had all arrived, the key press would prove
    // nothing.
    QVERIFY(before < records);
    QTest::keyClick(fixture.grid, Qt::Key_End, Qt::ControlModifier);
    // The last record, not the last row the grid has so far, which is where the view's own
    // handling of the key would end.
    QCOMPARE(fixture.dataSet->CurrentRecord(), records - 1);
    QVERIFY(model->rowCount() <= before + TDBGridModel::RowStep);
    QTRY_COMPARE(fixture.grid->currentIndex(), model->index(int(records - 1), 2));
    QCOMPARE(model->headerData(int(records - 1), Qt::Vertical), TDBGridModel::CurrentRecordMark);
    // Checked once more after the steps, because the moves of the grid on its way must not have
    // set the data set to a record in between.
    QCOMPARE(fixture.dataSet->CurrentRecord(), records - 1);
}

// Rows changed by another program while the current record lies far into a large table: the
// grid starts again from a step of rows and reaches the record with its steps.
void DBGridTest::reloadFarFromTheStartTakesTheRowsInSteps()
{
    const qint64 records = 8 * TDBGridModel::RowStep;
    GridFixture fixture(records);
    fixture.Show();
    const QAbstractItemModel* model = fixture.grid->model();
    // All rows have to be there first, so that a small number after the reload shows that the grid
    // started again.
    QTRY_COMPARE(model->rowCount(), records);
    fixture.dataSet->MoveTo(records - 10);
    // Count and record are the same as before, yet the contents may differ, so the rows are taken
    // anew.
    fixture.dataSet->ChangeRows(records, records - 10);
    // Two steps out of eight: the bound leaves room for one more step beyond the first, but not
    // for all rows up to the current record.
    QVERIFY(model->rowCount() <= 2 * TDBGridModel::RowStep);
    QTRY_COMPARE(fixture.grid->currentIndex().row(), int(records - 10));
    QCOMPARE(model->headerData(int(records - 10), Qt::Vertical), TDBGridModel::CurrentRecordMark);
    QCOMPARE(fixture.dataSet->CurrentRecord(), records - 10);
}

QTEST_MAIN(DBGridTest)
#include "tst_dbgrid.moc"
