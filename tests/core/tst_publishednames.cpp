/*
 * Exercises access to Qt properties by name: reading an object reference and assigning an event
 * handler. Publisher offers a property of each kind the lookup must tell apart, and the data rows
 * go through the successes and the refusals. A refusal is an Exception, so each test expects
 * either a result or a message containing the row's fragment, and a row with an empty fragment
 * must not raise. The last test shows that a second assignment displaces the first.
 */
#include "core/Event.h"
#include "core/Exception.h"
#include "core/PublishedNames.h"

#include <QPointer>
#include <QTest>

namespace {
// Stands for the class the reference property is declared with; DerivedTarget below checks that a
// subclass instance can be read through the same property.
class Target : public QObject {
    Q_OBJECT
};

class DerivedTarget : public Target {
    Q_OBJECT
};

// A component that publishes one property of each shape the by-name access must tell apart.
class Publisher : public QObject {
    Q_OBJECT
    Q_PROPERTY(Target* Reference MEMBER reference)
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(TKeyPressEvent OnKeyPress READ onKeyPressEvent WRITE setOnKeyPress)
    Q_PROPERTY(TNotifyEvent OnClick READ onClickEvent WRITE setOnClick)
    Q_PROPERTY(TNotifyEvent OnSealed READ onClickEvent)

public:
    TKeyPressEvent onKeyPressEvent() const { return onKeyPress; }
    void setOnKeyPress(const TKeyPressEvent& event) { onKeyPress = event; }
    TNotifyEvent onClickEvent() const { return onClick; }
    void setOnClick(const TNotifyEvent& event) { onClick = event; }

    Target* reference = nullptr;
    QString caption;
    TKeyPressEvent onKeyPress;
    TNotifyEvent onClick;
};
} // namespace

class PublishedNamesTest : public QObject {
    Q_OBJECT

private slots:
    void readObject_data();
    void readObject();
    void assignEvent_data();
    void assignEvent();
    void assignReplacesTheHandler();
};

void PublishedNamesTest::readObject_data()
{
    QTest::addColumn<QString>("property");
    // Names the object the property points to; the empty string stands for a null reference, which
    // is a valid value and not an error.
    QTest::addColumn<QString>("held"); // "", "target", "derived"
    QTest::addColumn<QString>("error");
    QTest::newRow("present") << "Reference"
                             << "target"
                             << "";
    QTest::newRow("derived class") << "Reference"
                                   << "derived"
                                   << "";
    QTest::newRow("empty") << "Reference"
                           << ""
                           << "";
    QTest::newRow("missing") << "DataSource"
                             << "target"
                             << "has no published property";
    QTest::newRow("not an object reference") << "Caption"
                                             << ""
                                             << "holds no object reference";
}

void PublishedNamesTest::readObject()
{
    QFETCH(QString, property);
    QFETCH(QString, held);
    QFETCH(QString, error);
    Publisher publisher;
    // The name is set so that the test can check that a message tells which object was at fault.
    publisher.setObjectName("Grid7");
    Target target;
    DerivedTarget derived;
    // A derived object is stored as Target*, the property's declared type, so the read has to
    // accept the declared class while the object itself is of a subclass.
    publisher.reference = held == "target" ? &target : held == "derived" ? &derived : nullptr;

    try {
        QObject* read = PublishedNames::ReadObject(&publisher, property.toLatin1().constData());
        // Reached only if nothing was raised, so a row that expects an error fails here.
        QVERIFY2(error.isEmpty(), "expected an exception");
        QCOMPARE(read, static_cast<QObject*>(publisher.reference));
    } catch (const Exception& e) {
        // The opposite case: an exception in a row that expects none fails and shows its message.
        QVERIFY2(!error.isEmpty(), qPrintable(e.Message()));
        QVERIFY2(e.Message().contains(error), qPrintable(e.Message()));
        // Beyond the reason, the message must name both the object, Grid7, and the property asked
        // for.
        QVERIFY2(e.Message().contains("Grid7") && e.Message().contains(property),
                 qPrintable(e.Message()));
    }
}

void PublishedNamesTest::assignEvent_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("error");
    QTest::newRow("present") << "OnKeyPress"
                             << "";
    QTest::newRow("missing") << "OnKeyDown"
                             << "has no published property";
    QTest::newRow("another event kind") << "OnClick"
                                        << "is not an event of kind";
    QTest::newRow("not an event") << "Caption"
                                  << "is not an event of kind";
    QTest::newRow("read-only") << "OnSealed"
                               << "cannot be assigned";
}

void PublishedNamesTest::assignEvent()
{
    QFETCH(QString, property);
    QFETCH(QString, error);
    Publisher publisher;
    QObject* sender = nullptr;
    char32_t seen = 0;
    // Records what arrives, so that the test can tell that the stored handler is this one and that
    // both arguments reach it.
    const TKeyPressEvent handler([&](QObject* s, char32_t& key) {
        sender = s;
        seen = key;
    });
    // Kept in a variable because constData points into it and the pointer is used in later
    // statements.
    const QByteArray name = property.toLatin1();
    // This property holds a TNotifyEvent, so it gets a handler of that kind; a key press handler
    // would differ in kind as well, and the row is meant to show the refusal for being read-only.
    if (property == "OnSealed") {
        try {
            PublishedNames::AssignEvent(&publisher, name.constData(), TNotifyEvent());
            QFAIL("expected an exception");
        } catch (const Exception& e) {
            QVERIFY2(e.Message().contains(error), qPrintable(e.Message()));
        }
        return;
    }
    try {
        PublishedNames::AssignEvent(&publisher, name.constData(), handler);
        QVERIFY2(error.isEmpty(), "expected an exception");
        // A letter outside ASCII shows that the key arrives as a whole code point.
        char32_t key = U'é';
        publisher.onKeyPress(&publisher, key);
        QCOMPARE(sender, &publisher);
        QCOMPARE(seen, U'é');
    } catch (const Exception& e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.Message()));
        QVERIFY2(e.Message().contains(error), qPrintable(e.Message()));
        // A refused assignment must leave the key press event empty, as it was before the call.
        QVERIFY(!publisher.onKeyPress);
    }
}

void PublishedNamesTest::assignReplacesTheHandler()
{
    Publisher publisher;
    int first = 0, second = 0;
    PublishedNames::AssignEvent(&publisher, "OnKeyPress",
                                TKeyPressEvent([&](QObject*, char32_t&) { ++first; }));
    PublishedNames::AssignEvent(&publisher, "OnKeyPress",
                                TKeyPressEvent([&](QObject*, char32_t&) { ++second; }));
    char32_t key = U'a';
    publisher.onKeyPress(&publisher, key);
    // The event holds one handler, not a list: after two assignments a single key press runs the
    // second and never the first.
    QCOMPARE(first, 0);
    QCOMPARE(second, 1);
}

QTEST_GUILESS_MAIN(PublishedNamesTest)
#include "tst_publishednames.moc"
