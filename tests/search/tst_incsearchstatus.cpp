#include "MemoryDataSet.h"

#include "core/LocalClock.h"
#include "data/DataSource.h"
#include "search/EditAssistanctObj.h"
#include "search/IncSearchStatus.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/StatusLine.h"

#include <QTest>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(TIncSearchStatus::TState)

namespace {
using TState = TIncSearchStatus::TState;
using TSearchResult = TIncSearch::TSearchResult;

const TTimeStamp noon{12 * 3600 * 1000, 739'000};

// A controller on a grid over a few companies, shown on a status line; the clock is the
// test's.
struct StatusRig {
    StatusRig()
    {
        dataSet.Open();
        source.SetDataSet(&dataSet);
        grid.SetDataSource(&source);
        grid.setCurrentIndex(grid.model()->index(0, 0));
        search->Attach(&grid);
        status->Follow(*search);
    }

    void Type(const QString& text)
    {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, &grid, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    QTimer* PauseTimer() const { return status->findChild<QTimer*>("PauseTimer"); }

    TMemoryDataSet dataSet{{"Company"}, {{"Blue Lagoon"}, {"Bluff Point"}, {"Ocean Drive"}}};
    TDataSource source;
    TDBGrid grid;
    TStatusLine line;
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
    void describes_data();
    void describes();
    void pauseTimerFiresWhenThePauseBegins();
    void eitherMayBeDestroyedFirst();
    void noticeComesFirstWhileItLasts();

private:
    std::unique_ptr<TApplication> application_;
    TTimeStamp now_;
};

void IncSearchStatusTest::initTestCase()
{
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
    QTest::newRow("first and last control codes") << QString(QChar(0)) + "\x1f"
                                                  << "␀␟";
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

void IncSearchStatusTest::describes_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<TState>("state");
    QTest::addColumn<qint64>("gap"); // from the last key to now, in ms
    QTest::addColumn<QString>("line");
    const TState typed{true, "bl", TSearchResult::Found, noon, 1000};
    TState off = typed;
    off.Active = false;
    TState unsearched = typed;
    unsearched.LastSearch = TSearchResult::NotSearched;
    QTest::newRow("off, with how to switch it on")
        << "Ctrl+F" << off << 0LL << "Search is off. Ctrl+F switches it on.";
    QTest::newRow("off, nothing to say how") << "" << off << 0LL << "Search is off";
    QTest::newRow("a text never searched for says nothing of a match")
        << "" << unsearched << 5000LL << "Search is on: “bl”; the next key starts a new search";
    QTest::newRow("gap of the timeout continues") << "" << typed << 1000LL << "Search is on: “bl”";
    QTest::newRow("clock set back is a pause")
        << "" << typed << -1LL << "Search is on: “bl”; the next key starts a new search";
}

void IncSearchStatusTest::describes()
{
    QFETCH(QString, hint);
    QFETCH(TState, state);
    QFETCH(qint64, gap);
    QFETCH(QString, line);
    TStatusLine statusLine;
    const TIncSearchStatus status(&statusLine, hint);
    TTimeStamp now = state.LastKeyStamp;
    now.Time += static_cast<qint32>(gap);
    QCOMPARE(status.Describe(state, now), line);
}

void IncSearchStatusTest::pauseTimerFiresWhenThePauseBegins()
{
    StatusRig rig;
    rig.search->SetActive(true);
    QVERIFY(!rig.PauseTimer()->isActive()); // nothing typed, nothing to time out
    rig.Type("bl");
    QVERIFY(rig.PauseTimer()->isActive());
    QCOMPARE(rig.PauseTimer()->interval(), 1001);
    now_.Time += 300;
    QMetaObject::invokeMethod(rig.PauseTimer(), "timeout"); // fired too early: waits again
    QCOMPARE(rig.line.Text(), "Search is on: “bl”");
    QCOMPARE(rig.PauseTimer()->interval(), 701);
    now_.Time += 701;
    QMetaObject::invokeMethod(rig.PauseTimer(), "timeout");
    QCOMPARE(rig.line.Text(), "Search is on: “bl”; the next key starts a new search");
    QVERIFY(!rig.PauseTimer()->isActive());
}

void IncSearchStatusTest::eitherMayBeDestroyedFirst()
{
    StatusRig rig;
    rig.search->SetActive(true);
    rig.Type("oc");
    rig.search.reset();
    now_.Time += 2000;
    rig.status->Refresh();
    QCOMPARE(rig.line.Text(), "Search is on: “oc”; the next key starts a new search");

    StatusRig other;
    other.status.reset();
    other.search->SetActive(true);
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
    QCOMPARE(rig.line.Text(), "Connecting again to \"shop\"… Search is on: “bl”");
    rig.status->SetNotice({});
    QCOMPARE(rig.line.Text(), "Search is on: “bl”");
}

QTEST_MAIN(IncSearchStatusTest)
#include "tst_incsearchstatus.moc"
