/*
 * Checks the order in which a form over a SQLite table opens and closes that table, and what is
 * left when opening fails. The form's handlers append to a file-level list, and the application's
 * error sink appends to a member list. The database and two alias files are written once. Each
 * test then starts with a new application and both lists empty, and compares the lists with what
 * it expects.
 */
#include "core/Exception.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "data/Table.h"
#include "demo/CustomerGenerator.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/Form.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
QStringList events;
} // namespace

// A form over a real SQLite table, to show the order of shut-down.
class TTableForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TTable* Table1 MEMBER Table1)
    Q_PROPERTY(TDBGrid* DBGrid1 MEMBER DBGrid1)

public:
    using TForm::TForm;

    Q_INVOKABLE void FormCreate(QObject*)
    {
        // If opening throws, the append below is skipped, so a failed open leaves no FormCreate
        // entry.
        Table1->SetActive(true);
        events.append(QStringLiteral("FormCreate open=%1").arg(Table1->Active()));
    }
    Q_INVOKABLE void FormDestroy(QObject*)
    {
        events.append(QStringLiteral("FormDestroy open=%1").arg(Table1->Active()));
        Table1->SetActive(false);
    }

    // Null until set through the properties above; the handlers use Table1 unchecked.
    TTable* Table1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
};

class FormShutdownTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void gridShowsTheTable();
    void runClosesTheTablesBeforeFormDestroy();
    void openFailureInFormCreateIsShownAndTheGridIsEmpty();

private:
    // Declared first and so destroyed last: the directory is removed after the application has
    // gone.
    QTemporaryDir folder_;
    std::unique_ptr<TApplication> application_;
    QStringList errors_;
};

void FormShutdownTest::initTestCase()
{
    QVERIFY(folder_.isValid());
    CustomerGenerator::Write(folder_.filePath(QStringLiteral("customer.db")), 200);
    QFile ini(folder_.filePath(QStringLiteral("aliases.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[UITEST]\nPath=.\n");
    ini.close();
    // Has no UITEST section, so a form that needs that alias cannot open its table.
    QFile otherAliases(folder_.filePath(QStringLiteral("other.ini")));
    QVERIFY(otherAliases.open(QIODevice::WriteOnly));
    otherAliases.write("[ELSEWHERE]\nPath=.\n");
    otherAliases.close();
    qputenv("INCSEARCH_ALIASES", QFile::encodeName(ini.fileName()));
    TApplication::SetErrorSink([this](const QString& message) { errors_.append(message); });
}

void FormShutdownTest::cleanupTestCase()
{
    // The sink captures this object, so it is removed before the object goes.
    TApplication::SetErrorSink({});
    qunsetenv("INCSEARCH_ALIASES");
}

void FormShutdownTest::init()
{
    application_ = std::make_unique<TApplication>();
    // Cleared after the old application is replaced, which also drops whatever its destruction
    // logged.
    events.clear();
    errors_.clear();
}

void FormShutdownTest::gridShowsTheTable()
{
    TTableForm* form = nullptr;
    application_->CreateForm(form, QStringLiteral("Form3"));
    QCOMPARE(form->DBGrid1->model()->rowCount(), 200);
    QCOMPARE(form->DBGrid1->model()->columnCount(), form->Table1->FieldCount());
    QCOMPARE(form->DBGrid1->model()->index(199, 0).data().toString(),
             form->Table1->Field(0)->DisplayText(form->Table1->Value(199, 0)));
    form->Table1->Last();
    QCOMPARE(form->DBGrid1->currentIndex().row(), 199);
    application_.reset();
}

void FormShutdownTest::runClosesTheTablesBeforeFormDestroy()
{
    TTableForm* form = nullptr;
    application_->CreateForm(form, QStringLiteral("Form3"));
    // Fires only once Run() processes events, so the close happens inside the loop and ends it.
    QTimer::singleShot(0, form, &QWidget::close);
    QCOMPARE(application_->Run(), 0);
    // The bool prints as 1 or 0: the table was open in FormCreate and already closed on entry to
    // FormDestroy.
    QCOMPARE(events, (QStringList{"FormCreate open=1", "FormDestroy open=0"}));
    QVERIFY(errors_.isEmpty());
}

void FormShutdownTest::openFailureInFormCreateIsShownAndTheGridIsEmpty()
{
    qputenv("INCSEARCH_ALIASES", QFile::encodeName(folder_.filePath(QStringLiteral("other.ini"))));
    TTableForm* form = nullptr;
    application_->CreateForm(form, QStringLiteral("Form3"));
    // Restored before the checks, because a failed check returns at once and would leave later
    // tests with the wrong aliases.
    qputenv("INCSEARCH_ALIASES",
            QFile::encodeName(folder_.filePath(QStringLiteral("aliases.ini"))));
    QVERIFY(form);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_.first().contains(QStringLiteral("UITEST")), qPrintable(errors_.first()));
    QCOMPARE(events, QStringList{});
    QCOMPARE(form->DBGrid1->model()->rowCount(), 0);
    QVERIFY(!form->DBGrid1->SelectedField());
}

QTEST_MAIN(FormShutdownTest)
#include "tst_formshutdown.moc"
