#include "ui/DeferredCall.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <memory>

class DeferredCallTest : public QObject {
    Q_OBJECT

private slots:
    void eventsPostedMeanwhileGoFirst();
    void callsOfADestroyedContextAreDropped();
};

// The deferred calls run in the order posted, one a pass; a call queued while one of them runs
// (as a search's answer posted from its thread) comes before the next, however late it came.
void DeferredCallTest::eventsPostedMeanwhileGoFirst()
{
    QObject context;
    QStringList ran;
    const auto queued = [&](const QString& name) {
        QMetaObject::invokeMethod(&context, [&ran, name] { ran << name; }, Qt::QueuedConnection);
    };
    DeferredCall::Post(context, [&] {
        ran << "first step";
        queued("answer");
    });
    DeferredCall::Post(context, [&] { ran << "second step"; });
    queued("queued after both");
    QTRY_COMPARE(ran.size(), 4);
    QCOMPARE(ran, QStringList({"queued after both", "first step", "answer", "second step"}));
}

// A call whose context is gone is not made, and takes no pass from the calls behind it.
void DeferredCallTest::callsOfADestroyedContextAreDropped()
{
    QStringList ran;
    QObject kept;
    {
        auto gone = std::make_unique<QObject>();
        DeferredCall::Post(*gone, [&] { ran << "gone"; });
        DeferredCall::Post(*gone, [&] { ran << "gone too"; });
    }
    DeferredCall::Post(kept, [&] { ran << "kept"; });
    QCoreApplication::sendPostedEvents();
    QCOMPARE(ran, QStringList({"kept"}));
}

QTEST_GUILESS_MAIN(DeferredCallTest)
#include "tst_deferredcall.moc"
