/*
 * Reads the main window through Qt's accessibility interfaces and checks both the state a query
 * returns and the events sent when that state changes. A recorder installed as Qt's update handler
 * appends the events to one global list, which the tests then filter by event type and object.
 * Each test makes its own window over a shared three-row table, under a clock that stands still.
 * After each test the list is emptied, the databases are closed and an error that reached the sink
 * fails the test.
 */
#include "MainWindow.h"
#include "SqliteFixture.h"

#include "app/Unit1.h"
#include "core/LocalClock.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/locate/TableSearch.h"
#include "search/EditAssistanctObj.h"
#include "ui/Application.h"
#include "ui/StatusLine.h"

#include <QAccessible>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <memory>

namespace {
// The expected counts rest on these rows: "b" and "bl" each match two companies, "bluf" matches
// the last one alone and "blx" matches none.
const QStringList CustomerTable = {
    "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Company TEXT, City TEXT)",
    "INSERT INTO customer VALUES (1, 'Harbour Lights', 'Oslo')",
    "INSERT INTO customer VALUES (2, 'Blue Lagoon', 'Bergen')",
    "INSERT INTO customer VALUES (3, 'Bluff Point', 'Lyon')",
};

// One accessibility event as a screen reader would receive it.
struct Announcement {
    QAccessible::Event type;
    QObject* object;
    QString name; // of the object, or of its child the event is about
    QAccessible::State changed;
};

// Global because Qt's update handler is a plain function pointer and carries no context to reach a
// test object through.
QList<Announcement> announcements;

void recordAnnouncement(QAccessibleEvent* event)
{
    QAccessibleInterface* target = event->accessibleInterface();
    QAccessible::State changed;
    // The cast is valid for this event type alone; for other events `changed` stays with no flag
    // set.
    if (event->type() == QAccessible::StateChanged)
        changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    // The name is copied now, because the status line's name changes with its text and a later
    // query would give the last one for each event. Without an interface the name is empty.
    announcements.append({event->type(), event->object(),
                          target ? target->text(QAccessible::Name) : QString(), changed});
}

// The `type` events about `object`, in order.
QList<Announcement> announced(QAccessible::Event type, const QObject* object)
{
    QList<Announcement> found;
    for (const Announcement& announcement : std::as_const(announcements)) {
        // Objects are compared by address and not dereferenced, so entries may outlive their
        // window until cleanup() drops them.
        if (announcement.type == type && announcement.object == object)
            found.append(announcement);
    }
    return found;
}

QStringList namesAnnounced(QAccessible::Event type, const QObject* object)
{
    QStringList names;
    for (const Announcement& announcement : announced(type, object))
        names.append(announcement.name);
    return names;
}

using FormPointer = MainWindow::Pointer;
} // namespace

// The window's accessible tree and its events, as assistive technology reads them.
class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void windowIsAFrameNamedByItsCaption();
    void searchButtonIsANamedToggleThatPresses();
    void statusLineAnnouncesEachChange();
    void foundRecordIsAnnouncedAsTheCurrentCell();

private:
    std::unique_ptr<SqliteFixture> database_;
    std::unique_ptr<TApplication> application_;
    QStringList errors_;
};

void AccessibilityTest::initTestCase()
{
    database_ = std::make_unique<SqliteFixture>();
    database_->AddAlias("DBDEMOS", database_->Folder());
    database_->Create("customer.db", CustomerTable);
    application_ = std::make_unique<TApplication>();
    // The sink holds `this`, so cleanupTestCase() has to replace it before the test object goes
    // away.
    TApplication::SetErrorSink([this](const QString& message) { errors_ << message; });
    // The time is fixed at 36,000,000 ms, so no pause passes between typed letters and they extend
    // one search text however slow the machine is.
    LocalClock::SetSource([] { return TTimeStamp{10 * 3600 * 1000, 739'000}; });
    // As a screen reader would: without an active platform accessibility, Qt sends no events.
    QPlatformAccessibility* platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    QAccessible::installUpdateHandler(recordAnnouncement);
}

void AccessibilityTest::init()
{
    errors_.clear();
}

void AccessibilityTest::cleanup()
{
    announcements.clear();
    DatabaseRegistry::Instance().CloseAll();
    // Checked last: an error reported while the databases close counts too, and a failure here
    // leaves no clean-up undone.
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void AccessibilityTest::cleanupTestCase()
{
    QAccessible::installUpdateHandler(nullptr);
    LocalClock::SetSource({});
    TApplication::SetErrorSink({});
}

void AccessibilityTest::windowIsAFrameNamedByItsCaption()
{
    const FormPointer form = MainWindow::Create();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), "Form1");
    for (QWidget* child :
         {static_cast<QWidget*>(form->DBGrid1), static_cast<QWidget*>(form->SpeedButton1),
          static_cast<QWidget*>(form->findChild<TStatusLine*>("StatusLine"))}) {
        QAccessibleInterface* part = QAccessible::queryAccessibleInterface(child);
        // indexOfChild() gives -1 for a part missing from the window's tree; the class name in the
        // message tells which of the three it was.
        QVERIFY2(window->indexOfChild(part) >= 0, child->metaObject()->className());
    }
}

void AccessibilityTest::searchButtonIsANamedToggleThatPresses()
{
    const FormPointer form = MainWindow::Create();
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form->SpeedButton1);
    QVERIFY(button);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), "Search Active");
    QVERIFY(button->state().checkable);
    QVERIFY(!button->state().checked);
    QVERIFY(!button->state().focusable);
    QAccessibleActionInterface* actions = button->actionInterface();
    QVERIFY(actions);
    // The list is compared in order: press first, then toggle.
    QCOMPARE(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(),
                                                  QAccessibleActionInterface::toggleAction()}));

    actions->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(form->SpeedButton1->Down());
    QVERIFY(form->IncSearchController()->Active());
    QVERIFY(button->state().checked);
    QVERIFY(button->state().pressed);
    QList<Announcement> changes = announced(QAccessible::StateChanged, form->SpeedButton1);
    // One press makes both `checked` and `pressed` read true, yet a single event may be sent for
    // it.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].name, "Search Active");
    QVERIFY(changes[0].changed.checked);

    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!form->SpeedButton1->Down());
    QVERIFY(!form->IncSearchController()->Active());
    QVERIFY(!button->state().checked);
    changes = announced(QAccessible::StateChanged, form->SpeedButton1);
    // The list was not cleared in between, so it holds the event of the press and that of the
    // toggle.
    QCOMPARE(changes.size(), 2);
    // `changed` tells which states changed, not their new values, so `checked` is set here
    // although the button has just gone up.
    QVERIFY(changes[1].changed.checked);
}

void AccessibilityTest::statusLineAnnouncesEachChange()
{
    const FormPointer form = MainWindow::Create();
    TStatusLine* line = form->findChild<TStatusLine*>("StatusLine");
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(line);
    QVERIFY(status);
    QCOMPARE(status->role(), QAccessible::StatusBar);
    QCOMPARE(status->text(QAccessible::Name), line->Text());
    QVERIFY(!status->state().focusable);

    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 1));
    // Drops what creating the window and moving to the Company column announced, so that the list
    // compared below starts with the click.
    announcements.clear();
    MainWindow::Click(*form);
    // The texts expected below hold counts such as "1 of 2", so the column's index has to be ready
    // before the first letter.
    QVERIFY(form->Table1->Search().WaitForIndex(form->DBGrid1->SelectedField()->FieldName()));
    MainWindow::Type(*form, "blx");
    // Four events: one for the click and one for each of the three letters.
    QCOMPARE(namesAnnounced(QAccessible::NameChanged, line),
             (QStringList{"Search is on: type to find", "Search is on: “b”: 1 of 2",
                          "Search is on: “bl”: 1 of 2", "Search is on: “blx”, no match"}));
}

void AccessibilityTest::foundRecordIsAnnouncedAsTheCurrentCell()
{
    const FormPointer form = MainWindow::Create();
    // Focus events depend on the window being active, so typing waits for that.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 1));
    MainWindow::Click(*form);
    announcements.clear();
    MainWindow::Type(*form, "bluf");
    const QStringList focused = namesAnnounced(QAccessible::Focus, form->DBGrid1);
    // last() must not be called on an empty list. Earlier entries are left open, since "b" already
    // leads to Blue Lagoon before "bluf" reaches Bluff Point.
    QVERIFY(!focused.isEmpty());
    QCOMPARE(focused.last(), "Bluff Point");
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
