/*
 * Drives forms built from stored JSON layouts, checking creation, linking, property values, event
 * handlers, error reports and teardown. TApplication::CreateForm builds a form from the layout
 * resource of its class and runs its OnCreate handler; the handlers append lines to the shared
 * list "events", which the tests then compare in order. That list lies outside the forms so that
 * lines written during destruction can still be read. A new application and empty lists precede
 * each test and data row. Malformed layouts bypass the application and go as bytes straight to
 * TFormLoader::LoadFrom.
 */
#include "MemoryDataSet.h"

#include "core/Exception.h"
#include "data/DataSource.h"
#include "ui/Application.h"
#include "ui/ComponentRegistry.h"
#include "ui/DBGrid.h"
#include "ui/Form.h"
#include "ui/FormLoader.h"
#include "ui/SpeedButton.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
// What the forms' handlers saw, kept past the forms' lifetime.
QStringList events;
} // namespace

// In-memory table with two columns and two rows, so the form tests need no database. The two
// columns are what the grid's column count is compared with once the table is open.
class TTestTable : public TMemoryDataSet {
    Q_OBJECT

public:
    // Q_INVOKABLE exposes the constructor to the meta-object system, which lets an instance be
    // made from the class's meta-object alone.
    Q_INVOKABLE explicit TTestTable(QObject* parent = nullptr)
        : TMemoryDataSet({"Name", "City"}, QList<QStringList>{{"Ann", "Oslo"}, {"Bob", "Rome"}},
                         parent)
    {
    }
};

// Form with published component pointers and handlers that a layout can name. The Q_PROPERTY
// MEMBER entries make the pointers reachable by name; a published field with no component of that
// name in the layout is a load error, so a new one here needs a matching component in the stored
// layout.
class TTestForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TTestTable* Table1 MEMBER Table1)
    Q_PROPERTY(TDataSource* DataSource1 MEMBER DataSource1)
    Q_PROPERTY(TDBGrid* DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(TSpeedButton* SpeedButton1 MEMBER SpeedButton1)

public:
    using TForm::TForm;

    // Records whether the fields and the cross-references were already in place when OnCreate ran,
    // then opens the table.
    Q_INVOKABLE void FormCreate(QObject* Sender)
    {
        const bool linked = DBGrid1 && DBGrid1->DataSource() == DataSource1 && DataSource1 &&
                            DataSource1->DataSet() == Table1 && SpeedButton1;
        events.append(QStringLiteral("FormCreate %1 %2")
                          .arg(Sender == this ? "self" : "other", linked ? "linked" : "unlinked"));
        Table1->Open();
    }
    Q_INVOKABLE void FormDestroy(QObject* Sender)
    {
        events.append(
            QStringLiteral("FormDestroy %1 %2")
                .arg(Sender == this ? "self" : "other",
                     grid_ && table_ && table_->Active() ? "components alive" : "components gone"));
    }
    // The button state goes through a second arg() call because the multi-argument form takes only
    // strings; the bool prints as 1 or 0.
    Q_INVOKABLE void SpeedButton1Click(QObject* Sender)
    {
        events.append(QStringLiteral("SpeedButton1Click %1 down=%2")
                          .arg(Sender == SpeedButton1 ? "button" : "other")
                          .arg(SpeedButton1->Down()));
    }
    // The parameter list is part of the contract: a key-press handler is looked up as
    // (QObject*,char32_t&), so a method taking only the sender is not accepted. Key is one UCS-4
    // code point, converted to a string of one character.
    Q_INVOKABLE void DBGrid1KeyPress(QObject* Sender, char32_t& Key)
    {
        events.append(QStringLiteral("DBGrid1KeyPress %1 %2")
                          .arg(Sender == DBGrid1 ? "grid" : "other", QString::fromUcs4(&Key, 1)));
    }

    // Must be called before the form goes down if FormDestroy is to report "components alive"; the
    // two guarded pointers are null until then.
    void Watch()
    {
        grid_ = DBGrid1;
        table_ = Table1;
    }

    TTestTable* Table1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;

private:
    // QPointer turns null by itself when its object is deleted, so FormDestroy can tell a deleted
    // component from a living one, which the raw fields above could not.
    QPointer<TDBGrid> grid_;
    QPointer<TTestTable> table_;
};

// Form whose OnCreate handler throws. It records the call first, so a test can tell a handler that
// failed from one that never ran.
class TThrowingForm : public TForm {
    Q_OBJECT

public:
    using TForm::TForm;

    Q_INVOKABLE void FormCreate(QObject*)
    {
        events.append(QStringLiteral("FormCreate"));
        throw Exception(QStringLiteral("Table1: alias \"DBDEMOS\" not found"));
    }
    Q_INVOKABLE void FormDestroy(QObject*) { events.append(QStringLiteral("FormDestroy")); }
};

// A form class without a stored layout.
class TMissingForm : public TForm {
    Q_OBJECT

public:
    using TForm::TForm;
};

// Each test starts from init(), which also runs anew for each row of the data-driven tests, so no
// form or recorded event carries over.
class FormTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void componentsAreCreatedNamedAndLinked();
    void settingsReadBack_data();
    void settingsReadBack();
    void alignedGridSpansTheClientWidth();
    void colourAndFonts();
    void eventsReachTheFormsMethods();
    void onCreateErrorGoesToTheSinkAndCreationCompletes();
    void onDestroyRunsBeforeTheComponentsGo();
    void runEndsWhenTheMainFormCloses();
    void brokenLayoutsNameTheCulprit_data();
    void brokenLayoutsNameTheCulprit();
    void missingLayoutResourceIsNamed();
    void layoutMustNameTheFormAsCreated();

private:
    TTestForm* CreateTestForm();

    // Owns the created forms: resetting it destroys those still open and so runs their OnDestroy
    // handlers.
    std::unique_ptr<TApplication> application_;
    QStringList errors_;
};

// Runs once, before the first test, because a layout may name only registered component classes;
// the "TQuery" row below shows an unregistered one being refused.
void FormTest::initTestCase()
{
    ComponentRegistry::Register<TTestTable>();
}

void FormTest::init()
{
    application_ = std::make_unique<TApplication>();
    events.clear();
    errors_.clear();
    // The sink is static and captures this test object, so cleanup() has to replace it.
    TApplication::SetErrorSink([this](const QString& message) { errors_.append(message); });
}

void FormTest::cleanup()
{
    // The application goes first, while the sink is still set, because destroying the forms runs
    // their handlers.
    application_.reset();
    TApplication::SetErrorSink({});
}

// Returns the form after its OnCreate handler has run, so "events" already holds the FormCreate
// line and the table is open. The name has to be "Form1", as the stored layout says; another name
// makes CreateForm throw. The application keeps ownership.
TTestForm* FormTest::CreateTestForm()
{
    TTestForm* form = nullptr;
    application_->CreateForm(form, QStringLiteral("Form1"));
    return form;
}

void FormTest::componentsAreCreatedNamedAndLinked()
{
    TTestForm* form = CreateTestForm();
    QVERIFY(form);
    QCOMPARE(application_->MainForm(), form);
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    const QList<QPair<QObject*, QString>> components{{form->SpeedButton1, "SpeedButton1"},
                                                     {form->DBGrid1, "DBGrid1"},
                                                     {form->Table1, "Table1"},
                                                     {form->DataSource1, "DataSource1"}};
    for (const auto& [component, name] : components) {
        QVERIFY2(component, qPrintable(name));
        QCOMPARE(component->objectName(), name);
        QCOMPARE(component->parent(), form);
        QCOMPARE(form->findChild<QObject*>(name), component);
    }
    QCOMPARE(form->DBGrid1->DataSource(), form->DataSource1);
    QCOMPARE(form->DataSource1->DataSet(), form->Table1);
    QCOMPARE(events, QStringList{"FormCreate self linked"});
    // Opened by FormCreate, so the grid shows the table's fields.
    QCOMPARE(form->DBGrid1->model()->columnCount(), 2);
}

void FormTest::settingsReadBack_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected");
    // Expected values are the text a property converts to: enumerations read back as their names
    // and sets as names joined by "|", although a layout writes a set as a JSON list.
    const QList<std::array<const char*, 3>> rows{
        {"Form1", "Left", "192"},
        {"Form1", "Top", "107"},
        {"Form1", "Width", "696"},
        {"Form1", "Height", "480"},
        {"Form1", "ClientWidth", "688"},
        {"Form1", "ClientHeight", "453"},
        {"Form1", "Caption", "Form1"},
        {"Form1", "Color", "clBtnFace"},
        {"Form1", "OldCreateOrder", "false"},
        {"Form1", "PixelsPerInch", "96"},
        {"Form1", "TextHeight", "13"},
        {"SpeedButton1", "Left", "240"},
        {"SpeedButton1", "Top", "312"},
        {"SpeedButton1", "Width", "81"},
        {"SpeedButton1", "Height", "33"},
        {"SpeedButton1", "AllowAllUp", "true"},
        {"SpeedButton1", "GroupIndex", "1"},
        {"SpeedButton1", "Caption", "Search Active"},
        {"SpeedButton1", "Down", "false"},
        {"DBGrid1", "Left", "0"},
        {"DBGrid1", "Top", "0"},
        {"DBGrid1", "Width", "688"},
        {"DBGrid1", "Height", "297"},
        {"DBGrid1", "Align", "alTop"},
        {"DBGrid1", "Options",
         "dgTitles|dgIndicator|dgColumnResize|dgColLines|dgRowLines|dgTabs|dgConfirmDelete|"
         "dgCancelOnExit"},
        {"DBGrid1", "ReadOnly", "true"},
        {"DBGrid1", "TabOrder", "0"},
    };
    for (const auto& [object, property, expected] : rows)
        QTest::addRow("%s.%s", object, property) << object << property << expected;
}

void FormTest::settingsReadBack()
{
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QString, expected);
    TTestForm* form = CreateTestForm();
    // The form is not its own child, so findChild() cannot return it and its name is checked
    // first.
    QObject* target = object == form->objectName() ? form : form->findChild<QObject*>(object);
    QVERIFY(target);
    QCOMPARE(target->property(property.toLatin1()).toString(), expected);
}

void FormTest::alignedGridSpansTheClientWidth()
{
    TTestForm* form = CreateTestForm();
    form->show();
    // The widget's size is the client area, not the outer Width and Height: 696 by 480 outside
    // leaves 688 by 453, so the frame takes 8 and 27.
    QCOMPARE(form->size(), QSize(688, 453));
    QCOMPARE(form->DBGrid1->geometry(), QRect(0, 0, 688, 297));
    form->SetWidth(900);
    form->SetHeight(600);
    // With alTop the grid follows the client width, 900 - 8 = 892, and keeps its own height of
    // 297. The button has no such alignment and stays where it was.
    QCOMPARE(form->DBGrid1->geometry(), QRect(0, 0, 892, 297));
    QCOMPARE(form->SpeedButton1->geometry(), QRect(240, 312, 81, 33));
}

void FormTest::colourAndFonts()
{
    TTestForm* form = CreateTestForm();
    // clBtnFace is compared with the palette's own button colour rather than a fixed one, so the
    // check holds under any desktop style.
    QCOMPARE(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
    QVERIFY(form->autoFillBackground());
    for (const QFont& font : {form->font(), form->DBGrid1->horizontalHeader()->font()}) {
        QCOMPARE(font.pixelSize(), 11);
        // Where the named font is not installed, the general system font takes its place. The Font
        // property still reports the name from the layout, as checked below.
        if (!QFontDatabase::families().contains(QStringLiteral("MS Sans Serif")))
            QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    }
    QCOMPARE(form->property("Font").toMap().value("Name").toString(),
             QStringLiteral("MS Sans Serif"));
    QCOMPARE(form->DBGrid1->property("TitleFont").toMap().value("Charset").toString(),
             QStringLiteral("DEFAULT_CHARSET"));
}

void FormTest::eventsReachTheFormsMethods()
{
    TTestForm* form = CreateTestForm();
    form->show();
    // Drops the line FormCreate wrote, leaving only those of the clicks and the key.
    events.clear();
    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    QTest::keyClick(form->DBGrid1, Qt::Key_Q);
    // The second click releases the button again, hence down=1 and then down=0; its group allows
    // all buttons up (AllowAllUp with GroupIndex 1).
    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    QCOMPARE(events, (QStringList{"SpeedButton1Click button down=1", "DBGrid1KeyPress grid q",
                                  "SpeedButton1Click button down=0"}));
}

void FormTest::onCreateErrorGoesToTheSinkAndCreationCompletes()
{
    TThrowingForm* form = nullptr;
    application_->CreateForm(form, QStringLiteral("Form2"));
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("Form2"));
    // The components are there although the handler threw: the error is reported to the sink, and
    // the form is neither undone nor its FormDestroy run.
    QVERIFY(form->findChild<TDBGrid*>(QStringLiteral("DBGrid1")));
    QCOMPARE(errors_, QStringList{"Table1: alias \"DBDEMOS\" not found"});
    QCOMPARE(events, QStringList{"FormCreate"});
}

void FormTest::onDestroyRunsBeforeTheComponentsGo()
{
    TTestForm* form = CreateTestForm();
    form->Watch();
    TThrowingForm* second = nullptr;
    application_->CreateForm(second, QStringLiteral("Form2"));
    events.clear();
    // Forms go down in reverse order of creation, so the line of the second form comes first. The
    // first form's line shows its grid and its open table outliving the handler.
    application_.reset();
    QCOMPARE(events, (QStringList{"FormDestroy", "FormDestroy self components alive"}));
}

void FormTest::runEndsWhenTheMainFormCloses()
{
    TTestForm* form = CreateTestForm();
    form->Watch();
    // The zero timer fires only once Run() spins the event loop. The test never calls show(), so
    // the visibility check shows that Run() displays the main form.
    QTimer::singleShot(0, form, [form] {
        QVERIFY(form->isVisible());
        form->close();
    });
    QCOMPARE(application_->Run(), 0);
    // Closing the main form also destroyed it: the application no longer has one, and its
    // OnDestroy line is already recorded before cleanup().
    QVERIFY(!application_->MainForm());
    QCOMPARE(events.last(), QStringLiteral("FormDestroy self components alive"));
}

void FormTest::brokenLayoutsNameTheCulprit_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<QString>("error");
    // Wraps property and child text into a layout for TTestForm. Most rows leave out components
    // the form publishes, so they also rely on the specific error being raised before the one
    // about a field without a component.
    const auto form = [](const QByteArray& properties, const QByteArray& children) {
        return R"({"name": "Form1", "class": "TTestForm", "properties": {)" + properties +
               R"(}, "children": [)" + children + "]}";
    };
    // Left open inside "properties": a row adds its settings, if any, and closes both braces with
    // "}}".
    const QByteArray grid = R"({"name": "DBGrid1", "class": "TDBGrid", "properties": {)";
    QTest::newRow("not JSON") << QByteArray("{\"name\": ") << "is not valid JSON";
    QTest::newRow("another form's layout")
        << QByteArray(R"({"name": "Form1", "class": "TForm9"})") << "describes class \"TForm9\"";
    QTest::newRow("unknown entry") << form("", R"({"name": "X", "class": "TDBGrid", "kids": []})")
                                   << "\"X\" has an unknown entry \"kids\"";
    QTest::newRow("component without a name")
        << form("", R"({"class": "TDBGrid"})") << "a component has no name";
    QTest::newRow("unknown class")
        << form("", R"({"name": "Query1", "class": "TQuery"})")
        << "class \"TQuery\" of \"Query1\" is not a registered component class";
    QTest::newRow("duplicate name")
        << form("", grid + "}}," + grid + "}}") << "name \"DBGrid1\" is used twice";
    QTest::newRow("unknown property") << form("", grid + R"("Colour": "clRed"}})")
                                      << "DBGrid1 (TDBGrid) has no property \"Colour\"";
    QTest::newRow("unknown form property")
        << form(R"("Scaled": true)", "") << "Form1 (TTestForm) has no property \"Scaled\"";
    QTest::newRow("read-only property")
        << form(R"("ClientWidth": 5)", "")
        << "property \"ClientWidth\" of Form1 (TTestForm) cannot be set";
    QTest::newRow("value of the wrong type")
        << form("", grid + R"("Width": "wide"}})") << "does not take the value \"wide\"";
    QTest::newRow("unknown reference") << form("", grid + R"("DataSource": "DataSource9"}})")
                                       << "refers to \"DataSource9\", which is not in the layout";
    // The form's own name can be found as a reference, so this fails on the class and not as an
    // unknown name.
    QTest::newRow("reference of the wrong class")
        << form("", grid + R"("DataSource": "Form1"}})")
        << "\"DataSource\" of DBGrid1 (TDBGrid) cannot refer to Form1 (TTestForm)";
    QTest::newRow("unknown method")
        << form(R"("OnCreate": "FormCreat")", "")
        << "names \"FormCreat\", but the form TTestForm publishes no method FormCreat(QObject*)";
    // FormCreate exists but takes only the sender; the lookup compares the full signature, not
    // just the name.
    QTest::newRow("method of the wrong event kind")
        << form("", grid + R"("OnKeyPress": "FormCreate"}})")
        << "publishes no method FormCreate(QObject*,char32_t&)";
    QTest::newRow("unknown enumeration value")
        << form("", grid + R"("Align": "alMiddle"}})") << "has no value \"alMiddle\"";
    QTest::newRow("unknown option")
        << form("", grid + R"("Options": ["dgTitles", "dgSparkle"]}})")
        << "\"Options\" of DBGrid1 (TDBGrid) has no value \"dgSparkle\"";
    QTest::newRow("unknown colour") << form(R"("Color": "clPuce")", "") << "no value \"clPuce\"";
    QTest::newRow("unknown font setting")
        << form(R"("Font": {"Size": 8})", "") << "Form1.Font: unknown font setting \"Size\"";
    QTest::newRow("unknown font style")
        << form(R"("Font": {"Style": ["fsBlink"]})", "") << "unknown font style \"fsBlink\"";
    // Only DBGrid1 is supplied, so Table1 is the first published field left without a component.
    QTest::newRow("published field without component")
        << form("", grid + "}}") << "the form's field \"Table1\" has no component of that name";
}

void FormTest::brokenLayoutsNameTheCulprit()
{
    QFETCH(QByteArray, layout);
    QFETCH(QString, error);
    TTestForm form;
    try {
        TFormLoader::LoadFrom(form, layout, QStringLiteral("broken.json"));
        QFAIL("the layout loaded");
    } catch (const Exception& raised) {
        // The message has to begin with the source name passed to LoadFrom and also contain the
        // row's text, so a failure points to both the layout and the faulty entry.
        QVERIFY2(raised.Message().startsWith(QStringLiteral("Layout \"broken.json\"")),
                 qPrintable(raised.Message()));
        QVERIFY2(raised.Message().contains(error), qPrintable(raised.Message()));
    }
}

void FormTest::missingLayoutResourceIsNamed()
{
    TMissingForm* form = nullptr;
    try {
        application_->CreateForm(form, QStringLiteral("Form3"));
        QFAIL("a form without a layout was created");
    } catch (const Exception& raised) {
        // The resource path uses the class name in upper case, while the message also gives the
        // class as written.
        QVERIFY2(
            raised.Message().contains(QStringLiteral("\":/forms/TMISSINGFORM\" of TMissingForm")),
            qPrintable(raised.Message()));
    }
    // A failed creation leaves the caller's pointer null and does not make the form the main form.
    QVERIFY(!form);
    QVERIFY(!application_->MainForm());
}

void FormTest::layoutMustNameTheFormAsCreated()
{
    TTestForm* form = nullptr;
    QVERIFY_THROWS_EXCEPTION(Exception, application_->CreateForm(form, QStringLiteral("Form9")));
    QVERIFY(!form);
    // The name mismatch is found before OnCreate runs, and the abandoned form does not run its
    // OnDestroy handler either.
    QVERIFY(events.isEmpty());
}

// Widgets need a full QApplication, which this macro creates. The moc output is included below
// because the Q_OBJECT classes are declared in a source file, not a header.
QTEST_MAIN(FormTest)
#include "tst_form.moc"
