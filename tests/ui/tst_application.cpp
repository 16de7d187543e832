/*
 * Checks how exceptions become messages for the user: TApplication passes them to an error sink,
 * which init points at errors_ and cleanup takes away again. Some exceptions are handed over
 * directly, others are thrown inside Qt's event dispatch to show that they end up in the same
 * place. The file has its own main because the application under test must exist before the tests
 * run.
 */
#include "core/EAbort.h"
#include "core/Exception.h"
#include "ui/Application.h"
#include "ui/GuardedApplication.h"

#include <QTest>

#include <stdexcept>

namespace {
// Above QEvent::User, the range Qt leaves to programs, so Qt's own events pass through Thrower
// without an exception.
const QEvent::Type throwingEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// Raises from inside Qt's event dispatch, where no handler of ours catches.
class Thrower : public QObject {
public:
    int handled = 0;

    bool event(QEvent* event) override
    {
        if (event->type() != throwingEvent)
            return QObject::event(event);
        // Counted before the throw, so the count shows delivery although the handler never returns
        // normally.
        ++handled;
        throw Exception(QStringLiteral("customer.db: disk I/O error"));
    }
};
} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ownsAGuardedApplication();
    void handleException_data();
    void handleException();
    void exceptionReachingEventDispatchGoesToTheSink();
    void runWithoutMainFormIsAnError();

private:
    QStringList errors_;
};

void ApplicationTest::init()
{
    // The same test object serves all tests and data rows, so messages of the previous one must go
    // first.
    errors_.clear();
    TApplication::SetErrorSink([this](const QString& message) { errors_.append(message); });
}

void ApplicationTest::cleanup()
{
    // The sink captured this test object; removing it ends that link.
    TApplication::SetErrorSink({});
}

void ApplicationTest::ownsAGuardedApplication()
{
    QVERIFY(TApplication::Instance());
    QVERIFY(qobject_cast<TGuardedApplication*>(QApplication::instance()));
}

void ApplicationTest::handleException_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("our exception shows its message")
        << "Exception" << QStringList{"找不到資料表 customer.db"};
    QTest::newRow("abort shows nothing") << "EAbort" << QStringList{};
    QTest::newRow("standard exception shows what()") << "std" << QStringList{"bad key"};
    // As libpq words a refused connection: its second line indented by a tab, a line end last.
    QTest::newRow("a library's indentation and last line end go")
        << "libpq"
        << QStringList{"Cannot connect: connection to server failed: No such file\n"
                       "Is the server running locally?"};
}

void ApplicationTest::handleException()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, expected);
    if (kind == "Exception")
        TApplication::HandleException(Exception(QStringLiteral("找不到資料表 customer.db")));
    else if (kind == "EAbort")
        TApplication::HandleException(EAbort());
    else if (kind == "libpq")
        TApplication::HandleException(
            Exception(QStringLiteral("Cannot connect: connection to server failed: No such "
                                     "file\n\tIs the server running locally?\n")));
    else
        TApplication::HandleException(std::runtime_error("bad key"));
    // Compares the whole list, so a message shown twice fails, and so does any message for EAbort.
    QCOMPARE(errors_, expected);
}

void ApplicationTest::exceptionReachingEventDispatchGoesToTheSink()
{
    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(throwingEvent));
    // The second event shows that the first exception did not end the dispatch: one processEvents
    // call delivers both.
    QCoreApplication::postEvent(&thrower, new QEvent(throwingEvent));
    QCoreApplication::processEvents();
    QCOMPARE(thrower.handled, 2);
    QCOMPARE(errors_, (QStringList{"customer.db: disk I/O error", "customer.db: disk I/O error"}));
}

void ApplicationTest::runWithoutMainFormIsAnError()
{
    // No test creates a main form, so Run has nothing to show and must throw.
    QVERIFY_THROWS_EXCEPTION(Exception, TApplication::Instance()->Run());
}

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    application.Initialize();
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
