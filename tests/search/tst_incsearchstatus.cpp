/*
 * Checks the text that an incremental search shows on a status line, and when that text changes.
 * Some tests hand a made-up state and time straight to TIncSearchStatus; the others type into a
 * real grid, whose keys reach TIncSearch, which the status follows and writes to the line. Time
 * comes from a clock member that the tests move by hand, so a pause is reached without waiting.
 * That clock is set back before each test row, and its source is removed at the end because it
 * points into the test object.
 */
#include "MemoryDataSet.h"

#include "core/LocalClock.h"
#include "data/DataSource.h"
#include "search/EditAssistanctObj.h"
#include "search/IncSearchStatus.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/StatusLine.h"

#include <QGlyphRun>
#include <QLocale>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <memory>

// Lets a TState travel through a test data column; the macro has to stand at global scope, outside
// the namespace below.
Q_DECLARE_METATYPE(TIncSearchStatus::TState)

namespace {
using TState = TIncSearchStatus::TState;
using TSearchResult = TIncSearch::TSearchResult;

// 43,200,000 ms in the first member. The tests shift only that member, by -1 to +5000 ms, so
// starting mid-range keeps it well clear of zero.
const TTimeStamp noon{12 * 3600 * 1000, 739'000};

// A controller on a grid over a few companies, shown on a status line; the clock is the
// test's.
struct StatusRig {
    StatusRig()
    {
        dataSet.Open();
        source.SetDataSet(&dataSet);
        grid.SetDataSource(&source);
        // Puts the current cell on Company in the first record, so typed text is looked for in
        // that column.
        grid.setCurrentIndex(grid.model()->index(0, 0));
        search->Attach(&grid);
        status->Follow(*search);
    }

    void Type(const QString& text)
    {
        // The key code is unknown for each character, so the event's text alone says what was
        // typed. Events are delivered before the call returns, so a test can read the line
        // straight after.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, &grid, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    // Finds the timer by object name among the children of the status; it gives null if the name
    // differs, and must not be called once status is reset.
    QTimer* PauseTimer() const { return status->findChild<QTimer*>("PauseTimer"); }

    // "bl" matches records 0 and 1, "oc" only record 2; the counts expected below rest on these
    // rows.
    TMemoryDataSet dataSet{{"Company"}, {{"Blue Lagoon"}, {"Bluff Point"}, {"Ocean Drive"}}};
    TDataSource source;
    TDBGrid grid;
    TStatusLine line;
    // Held by pointer so that a test can destroy either one early. Otherwise members go in reverse
    // order: the status before the line it was given, the search before its grid.
    std::unique_ptr<TIncSearch> search = std::make_unique<TIncSearch>();
    std::unique_ptr<TIncSearchStatus> status =
        std::make_unique<TIncSearchStatus>(&line, QStringLiteral("Ctrl+F"));
};
} // namespace

class IncSearchStatusTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void controlCharactersShowAsSymbols_data();
    void controlCharactersShowAsSymbols();
    // Shares the rows of the test above; only their "shown" column is fetched.
    void symbolsAreDrawnByAnInstalledFont_data() { controlCharactersShowAsSymbols_data(); }
    void symbolsAreDrawnByAnInstalledFont();
    void describes_data();
    void describes();
    void pauseTimerFiresWhenThePauseBegins();
    void countFilledInOnceKnown();
    void eitherMayBeDestroyedFirst();
    void noticeComesFirstWhileItLasts();

private:
    std::unique_ptr<TApplication> application_;
    // Read by the clock source at each call, so a change here is a change of time at once. init()
    // gives it its value.
    TTimeStamp now_;
};

void IncSearchStatusTest::initTestCase()
{
    // Numbers are written as the locale writes them; these lines are the American English ones.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    application_ = std::make_unique<TApplication>();
    LocalClock::SetSource([this] { return now_; });
}

void IncSearchStatusTest::init()
{
    now_ = noon;
}

void IncSearchStatusTest::cleanupTestCase()
{
    LocalClock::SetSource({});
}

void IncSearchStatusTest::controlCharactersShowAsSymbols_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("backspace") << "ab\b"
                               << "ab␈";
    QTest::newRow("tab, enter, escape") << "\t\r\x1b"
                                        << "␉␍␛";
    // The null character is added as a QChar because a literal would end at it. Codes 0 to 31 map
    // to U+2400 plus the code, so 0x1f gives U+241F.
    QTest::newRow("first and last control codes") << QString(QChar(0)) + "\x1f"
                                                  << "␀␟";
    // Delete falls outside that sum: 0x7f becomes U+2421, not U+247F, so it needs a case of its
    // own.
    QTest::newRow("delete") << "\x7f"
                            << "␡";
    QTest::newRow("letters, spaces and ideographs as they are") << "Blue 澳門 é"
                                                                << "Blue 澳門 é";
}

void IncSearchStatusTest::controlCharactersShowAsSymbols()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(TIncSearchStatus::Visible(text), shown);
}

// A symbol no installed font has is drawn as an empty box: the package depends on a font with
// the whole Control Pictures block, and the line's font falls back to it.
void IncSearchStatusTest::symbolsAreDrawnByAnInstalledFont()
{
    QFETCH(QString, shown);
    const TStatusLine line;
    QTextLayout layout(shown, line.font());
    layout.beginLayout();
    // Without a line the layout has no glyph runs, and the loop below would pass having checked
    // nothing.
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        // Glyph index 0 is the font's mark for a missing character.
        for (const quint32 glyph : run.glyphIndexes())
            QVERIFY2(glyph != 0, qPrintable(QStringLiteral("%1 has no glyph in %2")
                                                .arg(shown, run.rawFont().familyName())));
    }
}

void IncSearchStatusTest::describes_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<TState>("state");
    QTest::addColumn<qint64>("gap"); // from the last key to now, in ms
    QTest::addColumn<QString>("line");
    // The base that the rows copy and alter: "bl" found, last key at noon, a timeout of 1000 ms,
    // and no note, place or pending count.
    const TState typed{true,  "bl", TSearchResult::Found, noon, 1000, {},
                       false, {},   std::nullopt,         0};
    // Keeps the text and the match, which the line must leave out while the search is off.
    TState off = typed;
    off.Active = false;
    TState unsearched = typed;
    unsearched.LastSearch = TSearchResult::NotSearched;
    QTest::newRow("off, with how to switch it on")
        << "Ctrl+F" << off << 0LL << "Search is off. Ctrl+F switches it on.";
    QTest::newRow("off, nothing to say how") << "" << off << 0LL << "Search is off";
    QTest::newRow("a text never searched for says nothing of a match")
        << "" << unsearched << 5000LL << "Search is on: “bl”; the next key starts a new search";
    // The limit itself still continues the text: a gap of 1000 ms is no pause, 1001 ms is.
    QTest::newRow("gap of the timeout continues") << "" << typed << 1000LL << "Search is on: “bl”";
    TState placed = typed;
    placed.Position = TMatchPosition{3, 1204};
    QTest::newRow("found, its place among the matches")
        << "" << placed << 0LL << "Search is on: “bl”: 3 of 1,204";
    TState pending = typed;
    pending.CountPending = true;
    QTest::newRow("found, the count not known yet")
        << "" << pending << 0LL << "Search is on: “bl”: count not known yet";
    // Fixes the order of the parts: place, then the note on going round, then the pause.
    TState roundToFirst = placed;
    roundToFirst.Position = TMatchPosition{1, 1204};
    roundToFirst.Note = TIncSearch::TFindNote::WrappedToFirst;
    QTest::newRow("round to the first match, then a pause")
        << "" << roundToFirst << 5000LL
        << "Search is on: “bl”: 1 of 1,204; past the last match, round to the first; the next "
           "key starts a new search";
    TState roundToLast = placed;
    roundToLast.Position = TMatchPosition{1204, 1204};
    roundToLast.Note = TIncSearch::TFindNote::WrappedToLast;
    QTest::newRow("round to the last match")
        << "" << roundToLast << 0LL
        << "Search is on: “bl”: 1,204 of 1,204; before the first match, round to the last";
    TState findWhileOff = off;
    findWhileOff.Note = TIncSearch::TFindNote::SearchOff;
    QTest::newRow("find asked while off")
        << "Ctrl+F" << findWhileOff << 0LL
        << "Search is off, so there is nothing to find. Ctrl+F switches it on.";
    TState findBeforeTyping = typed;
    findBeforeTyping.SearchText.clear();
    findBeforeTyping.LastSearch = TSearchResult::NotSearched;
    findBeforeTyping.Note = TIncSearch::TFindNote::NoSearchText;
    QTest::newRow("find asked before typing")
        << "" << findBeforeTyping << 0LL
        << "Search is on: type a text first, then find its next match";
    // A negative gap counts as a pause, though -1 is less than the timeout.
    QTest::newRow("clock set back is a pause")
        << "" << typed << -1LL << "Search is on: “bl”; the next key starts a new search";
    // While searching, the pause is not announced, even at 5000 ms against a timeout of 1000.
    TState searching = typed;
    searching.LastSearch = TSearchResult::Searching;
    QTest::newRow("a search that goes on after the key, even past the pause")
        << "" << searching << 5000LL << "Search is on: “bl”, searching…";
    TState underWay = searching;
    underWay.Reached = 300;
    underWay.Records = 900;
    QTest::newRow("a search that goes on, and how far it has got")
        << "" << underWay << 0LL << "Search is on: “bl”, searching… (300 of 900 records)";
}

void IncSearchStatusTest::describes()
{
    QFETCH(QString, hint);
    QFETCH(TState, state);
    QFETCH(qint64, gap);
    QFETCH(QString, line);
    TStatusLine statusLine;
    // Follows no search: Describe works from the state and time passed to it.
    const TIncSearchStatus status(&statusLine, hint);
    TTimeStamp now = state.LastKeyStamp;
    now.Time += static_cast<qint32>(gap);
    QCOMPARE(status.Describe(state, now), line);
}

// The line says the count is not known while the data set cannot tell it, and fills it in when
// the data set says it can, without a key; finds then number each match.
void IncSearchStatusTest::countFilledInOnceKnown()
{
    StatusRig rig;
    // Set before typing, so that the first search already meets an unknown count.
    rig.dataSet.SetPositionsKnown(false);
    rig.search->SetActive(true);
    rig.Type("bl");
    QCOMPARE(rig.line.Text(), "Search is on: “bl”: count not known yet");
    rig.dataSet.SetPositionsKnown(true);
    QCOMPARE(rig.line.Text(), "Search is on: “bl”: 1 of 2");
    rig.search->FindNext();
    QCOMPARE(rig.line.Text(), "Search is on: “bl”: 2 of 2");
    rig.search->FindNext();
    QCOMPARE(rig.line.Text(),
             "Search is on: “bl”: 1 of 2; past the last match, round to the first");
    // The clock has not moved, so "x" extends "bl" to "blx"; the place and the note of the last
    // find go away.
    rig.Type("x");
    QCOMPARE(rig.line.Text(), "Search is on: “blx”, no match");
}

void IncSearchStatusTest::pauseTimerFiresWhenThePauseBegins()
{
    StatusRig rig;
    rig.search->SetActive(true);
    QVERIFY(!rig.PauseTimer()->isActive()); // nothing typed, nothing to time out
    rig.Type("bl");
    QVERIFY(rig.PauseTimer()->isActive());
    // One more than the timeout, as a gap of exactly 1000 ms is not yet a pause.
    QCOMPARE(rig.PauseTimer()->interval(), 1001);
    now_.Time += 300;
    QMetaObject::invokeMethod(rig.PauseTimer(), "timeout"); // fired too early: waits again
    QCOMPARE(rig.line.Text(), "Search is on: “bl”: 1 of 2");
    // What is left after 300 ms: 1000 - 300 + 1.
    QCOMPARE(rig.PauseTimer()->interval(), 701);
    now_.Time += 701;
    // Now 300 + 701 = 1001 ms have gone by, just past the timeout. The signal is raised by name
    // because QTimer keeps it private.
    QMetaObject::invokeMethod(rig.PauseTimer(), "timeout");
    QCOMPARE(rig.line.Text(), "Search is on: “bl”: 1 of 2; the next key starts a new search");
    // Raising the signal by hand does not stop a timer, so the status has stopped it itself.
    QVERIFY(!rig.PauseTimer()->isActive());
}

void IncSearchStatusTest::eitherMayBeDestroyedFirst()
{
    StatusRig rig;
    rig.search->SetActive(true);
    rig.Type("oc");
    rig.search.reset();
    now_.Time += 2000;
    // With the search gone, the status still has its last state to describe, and 2000 ms makes it
    // a pause.
    rig.status->Refresh();
    QCOMPARE(rig.line.Text(), "Search is on: “oc”: 1 of 1; the next key starts a new search");

    StatusRig other;
    other.status.reset();
    other.search->SetActive(true);
    // Typing must still search with no status left to tell; records count from 0, so "Ocean Drive"
    // is 2.
    other.Type("oc");
    QCOMPARE(other.dataSet.CurrentRecord(), 2);
}

// The table says it is connecting again: the line shows that before what the search does, and
// typing goes on showing it until the notice ends.
void IncSearchStatusTest::noticeComesFirstWhileItLasts()
{
    StatusRig rig;
    rig.search->SetActive(true);
    rig.status->SetNotice(QStringLiteral("Connecting again to \"shop\"…"));
    QCOMPARE(rig.line.Text(), "Connecting again to \"shop\"… Search is on: type to find");
    rig.Type("bl");
    QCOMPARE(rig.line.Text(), "Connecting again to \"shop\"… Search is on: “bl”: 1 of 2");
    // An empty notice ends it, and the line is rewritten at once, without a key.
    rig.status->SetNotice({});
    QCOMPARE(rig.line.Text(), "Search is on: “bl”: 1 of 2");
}

// The class is declared in a .cpp file, so its moc output has to be included below for the
// meta-object to be linked.
QTEST_MAIN(IncSearchStatusTest)
#include "tst_incsearchstatus.moc"
