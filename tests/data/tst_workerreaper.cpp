#include "data/records/WorkerReaper.h"

#include <QTest>

#include <latch>
#include <memory>

namespace {
using Holds = WorkerReaper::Holds;

// Keeps the reaper's thread until released, so that what is handed over meanwhile queues up.
struct Holder {
    std::latch& Released;
    ~Holder() { Released.wait(); }
};
} // namespace

class WorkerReaperTest : public QObject {
    Q_OBJECT

private slots:
    void memoryGoesBackOnceAfterWhatHeldMuch_data();
    void memoryGoesBackOnceAfterWhatHeldMuch();
};

// Giving memory back stalls every thread at work, so a search given up while a build reads
// must not cause it, and what held much is not left holding its memory by what came after it.
void WorkerReaperTest::memoryGoesBackOnceAfterWhatHeldMuch_data()
{
    QTest::addColumn<QList<Holds>>("handedOver");
    QTest::addColumn<quint64>("giveBacks");
    QTest::newRow("searches given up") << QList{Holds::Little, Holds::Little} << quint64(0);
    QTest::newRow("a closed table") << QList{Holds::Much} << quint64(1);
    QTest::newRow("a search given up after a closed table")
        << QList{Holds::Much, Holds::Little} << quint64(1);
    QTest::newRow("a closed table after a search given up")
        << QList{Holds::Little, Holds::Much} << quint64(1);
    QTest::newRow("two closed tables at once") << QList{Holds::Much, Holds::Much} << quint64(1);
}

void WorkerReaperTest::memoryGoesBackOnceAfterWhatHeldMuch()
{
    QFETCH(QList<Holds>, handedOver);
    QFETCH(quint64, giveBacks);
    WorkerReaper& reaper = WorkerReaper::Instance();
    reaper.Wait();
    const quint64 before = reaper.GiveBacks();
    std::latch released(1);
    reaper.Bury(std::make_unique<Holder>(released), Holds::Little);
    for (const Holds holds : handedOver)
        reaper.Bury(std::make_unique<int>(0), holds);
    released.count_down();
    reaper.Wait();
    QCOMPARE(reaper.GiveBacks() - before, giveBacks);
}

QTEST_GUILESS_MAIN(WorkerReaperTest)
#include "tst_workerreaper.moc"
