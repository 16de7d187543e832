#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

namespace {
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;

// A database as other programs write them: several tables, views, a virtual table with its
// shadow tables, SQLite's statistics, and names that need quoting.
const QStringList shopDatabase{
    "CREATE TABLE orders (OrderNo INTEGER PRIMARY KEY, Item TEXT)",
    "INSERT INTO orders VALUES (1, 'anchor'), (2, 'buoy'), (3, 'cleat')",
    "CREATE TABLE \"order lines\" (OrderNo INTEGER, Line INTEGER, Item TEXT, "
    "PRIMARY KEY (OrderNo, Line))",
    "INSERT INTO \"order lines\" VALUES (1, 1, 'rope')",
    "CREATE TABLE \"customer.db\" (Name TEXT)",
    "INSERT INTO \"customer.db\" VALUES ('the table named with its extension')",
    "CREATE TABLE clients (Name TEXT)",
    "INSERT INTO clients VALUES ('a table')",
    "CREATE VIEW customer AS SELECT Item AS Name FROM orders ORDER BY OrderNo DESC",
    "CREATE VIRTUAL TABLE notes USING fts5(Body)",
    "INSERT INTO notes VALUES ('first note'), ('second note')",
    "CREATE INDEX orders_item ON orders (Item)",
    "ANALYZE",
};

QStringList column(TTable& table, int field)
{
    QStringList values;
    for (qint64 record = 0; record < table.RecordCount(); ++record)
        values.append(table.Value(record, field).toString());
    return values;
}
} // namespace

// Databases the user already has, opened without renaming or copying anything: which table or
// view an alias serves, and every way a user's file can be wrong.
class OwnDataTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tableChoice_data();
    void tableChoice();
    void viewBeforeATableOfTheStem();
    void errorListsWhatTheDatabaseHolds();
    void virtualTableIsReadAndSearched();
    void viewIsReadAndSearchedInItsOwnOrder();
    void viewOrderIsTheSameForEveryRead();
    void badFiles_data();
    void badFiles();
    void noPermission_data();
    void noPermission();

private:
    std::unique_ptr<TTable> open(const QString& alias, const QString& tableName) const;
    QString openError(const QString& alias, const QString& tableName) const;

    std::unique_ptr<SqliteFixture> fixture_;
};

void OwnDataTest::init()
{
    fixture_ = std::make_unique<SqliteFixture>();
    fixture_->Create(QStringLiteral("shop.sqlite"), shopDatabase);
    fixture_->AddDatabaseAlias(QStringLiteral("SHOP"), QStringLiteral("shop.sqlite"));
    fixture_->AddDatabaseAlias(QStringLiteral("CLIENTS"), QStringLiteral("shop.sqlite"),
                               QStringLiteral("clients"));
}

void OwnDataTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    DatabaseRegistry::Instance().SetCommandLineDatabase({}, {});
    fixture_.reset();
}

std::unique_ptr<TTable> OwnDataTest::open(const QString& alias, const QString& tableName) const
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(alias);
    table->SetTableName(tableName);
    table->Open();
    return table;
}

QString OwnDataTest::openError(const QString& alias, const QString& tableName) const
{
    try {
        open(alias, tableName);
    } catch (const Exception& error) {
        return error.Message();
    }
    return QStringLiteral("opened");
}

void OwnDataTest::tableChoice_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QString>("commandLineTable"); // "-": no command line
    QTest::addColumn<QString>("opened");
    QTest::newRow("exact name") << "SHOP"
                                << "orders"
                                << "-"
                                << "orders";
    QTest::newRow("name ignoring case") << "SHOP"
                                        << "ORDERS"
                                        << "-"
                                        << "orders";
    QTest::newRow("exact name with an extension") << "SHOP"
                                                  << "customer.db"
                                                  << "-"
                                                  << "customer.db";
    QTest::newRow("name without its extension") << "SHOP"
                                                << "orders.db"
                                                << "-"
                                                << "orders";
    QTest::newRow("a name that needs quoting") << "SHOP"
                                               << "order lines"
                                               << "-"
                                               << "order lines";
    QTest::newRow("Table= whatever is asked") << "CLIENTS"
                                              << "customer.db"
                                              << "-"
                                              << "clients";
    QTest::newRow("command line table") << "DBDEMOS"
                                        << "customer.db"
                                        << "notes"
                                        << "notes";
    QTest::newRow("command line without a table") << "DBDEMOS"
                                                  << "orders.db"
                                                  << ""
                                                  << "orders";
}

void OwnDataTest::tableChoice()
{
    QFETCH(QString, alias);
    QFETCH(QString, tableName);
    QFETCH(QString, commandLineTable);
    QFETCH(QString, opened);
    if (commandLineTable != u"-")
        DatabaseRegistry::Instance().SetCommandLineDatabase(
            fixture_->Folder() + QStringLiteral("/shop.sqlite"), commandLineTable);
    const auto table = open(alias, tableName);
    QCOMPARE(table->OpenTableName(), opened);
    QCOMPARE(table->Location(), fixture_->Folder() + QStringLiteral("/shop.sqlite"));
}

// The stem names a view here and the file holds other tables: the view is what was asked for.
void OwnDataTest::viewBeforeATableOfTheStem()
{
    fixture_->Create(QStringLiteral("one.sqlite"),
                     {QStringLiteral("CREATE TABLE people (Name TEXT)"),
                      QStringLiteral("INSERT INTO people VALUES ('Ann')"),
                      QStringLiteral("CREATE VIEW customer AS SELECT upper(Name) AS Name "
                                     "FROM people")});
    fixture_->AddDatabaseAlias(QStringLiteral("ONE"), QStringLiteral("one.sqlite"));
    const auto table = open(QStringLiteral("ONE"), QStringLiteral("customer.db"));
    QCOMPARE(table->OpenTableName(), QStringLiteral("customer"));
    QCOMPARE(column(*table, 0), QStringList{"ANN"});
}

void OwnDataTest::errorListsWhatTheDatabaseHolds()
{
    const QString message = openError(QStringLiteral("SHOP"), QStringLiteral("invoices.db"));
    QVERIFY2(message.contains(u"holds no table or view named \"invoices.db\" or \"invoices\""),
             qPrintable(message));
    QVERIFY2(message.contains(u"It holds the tables \"clients\", \"customer.db\", \"notes\", "
                              u"\"order lines\", \"orders\" and the view \"customer\""),
             qPrintable(message));
    QVERIFY2(message.contains(u"Table=NAME in the section [SHOP]"), qPrintable(message));
    QVERIFY2(message.contains(u"incsearch FILE TABLE"), qPrintable(message));
    for (const char* hidden : {"sqlite_stat1", "notes_data", "notes_idx", "notes_config"})
        QVERIFY2(!message.contains(QString::fromLatin1(hidden)), qPrintable(message));
}

void OwnDataTest::virtualTableIsReadAndSearched()
{
    const auto notes = open(QStringLiteral("SHOP"), QStringLiteral("notes"));
    QCOMPARE(column(*notes, 0), QStringList({"first note", "second note"}));
    QVERIFY(notes->Locate(QStringLiteral("Body"), QStringLiteral("SEC"), both));
    QCOMPARE(notes->CurrentRecord(), 1);
    QVERIFY(notes->Search().WaitForIndex(QStringLiteral("Body")));
    QVERIFY(notes->Locate(QStringLiteral("Body"), QStringLiteral("fir"), both));
    QCOMPARE(notes->CurrentRecord(), 0);
}

// A view has no key: its records are reached by position, in the order its own query gives.
void OwnDataTest::viewIsReadAndSearchedInItsOwnOrder()
{
    const auto view = open(QStringLiteral("SHOP"), QStringLiteral("customer"));
    QCOMPARE(column(*view, 0), QStringList({"cleat", "buoy", "anchor"}));
    for (const bool indexed : {false, true}) {
        if (indexed)
            QVERIFY(view->Search().WaitForIndex(QStringLiteral("Name")));
        QVERIFY(view->Locate(QStringLiteral("Name"), QStringLiteral("B"), both));
        QCOMPARE(view->CurrentRecord(), 1);
        QVERIFY(!view->Locate(QStringLiteral("Name"), QStringLiteral("bx"), both));
        QCOMPARE(view->CurrentRecord(), 1);
    }
}

// A view without ORDER BY leaves the order to SQLite's planner, which may scan a covering index
// when only the searched column is read: every read of a view must see the records in the
// order the grid shows them.
void OwnDataTest::viewOrderIsTheSameForEveryRead()
{
    fixture_->Create(QStringLiteral("indexed.sqlite"),
                     {QStringLiteral("CREATE TABLE people (Id INTEGER PRIMARY KEY, Name TEXT, "
                                     "City TEXT)"),
                      QStringLiteral("CREATE INDEX people_name ON people (Name)"),
                      QStringLiteral("INSERT INTO people VALUES (1, 'bea', 'Oslo'), "
                                     "(2, 'ann', 'Rome'), (3, 'cid', 'Bonn')"),
                      QStringLiteral("CREATE VIEW customer AS SELECT * FROM people")});
    fixture_->AddDatabaseAlias(QStringLiteral("INDEXED"), QStringLiteral("indexed.sqlite"));
    const auto view = open(QStringLiteral("INDEXED"), QStringLiteral("customer.db"));
    const int name = view->FieldByName(QStringLiteral("Name"))->Index();
    QCOMPARE(column(*view, name), QStringList({"bea", "ann", "cid"}));
    for (const bool indexed : {false, true}) {
        if (indexed)
            QVERIFY(view->Search().WaitForIndex(QStringLiteral("Name")));
        view->First();
        QVERIFY(view->Locate(QStringLiteral("Name"), QStringLiteral("an"), both));
        QCOMPARE(view->CurrentRecord(), 1);
        QVERIFY(view->Locate(QStringLiteral("Name"), QStringLiteral("c"), both));
        QCOMPARE(view->CurrentRecord(), 2);
    }
}

void OwnDataTest::badFiles_data()
{
    QTest::addColumn<QStringList>("alias"); // the alias section's lines; "@" is the folder
    QTest::addColumn<QString>("expected");
    QTest::newRow("file missing") << QStringList{"Database=@/nowhere.sqlite"}
                                  << "The database file \"@/nowhere.sqlite\" does not exist";
    QTest::newRow("a folder as Database")
        << QStringList{"Database=@"} << "The database file \"@\" is a folder, not a file";
    QTest::newRow("a file as Path") << QStringList{"Path=@/shop.sqlite"}
                                    << "The folder \"@/shop.sqlite\" of database alias "
                                       "\"OWN\" is not a folder";
    QTest::newRow("a symbolic-link loop") << QStringList{"Database=@/loop.sqlite"}
                                          << "The database file \"@/loop.sqlite\" cannot be "
                                             "resolved: its symbolic links form a loop";
    QTest::newRow("not a database")
        << QStringList{"Database=@/notes.txt"} << "the file is not a SQLite database";
    QTest::newRow("an unknown driver") << QStringList{"Driver=dBase", "Database=@/shop.sqlite"}
                                       << "names the driver \"dBase\", which is not known";
    QTest::newRow("Table= names nothing") << QStringList{"Database=@/shop.sqlite", "Table=invoices"}
                                          << "holds no table or view named \"invoices\". It holds";
}

void OwnDataTest::badFiles()
{
    QFETCH(QStringList, alias);
    QFETCH(QString, expected);
    const QString folder = fixture_->Folder();
    QFile::link(folder + QStringLiteral("/loop.sqlite"), folder + QStringLiteral("/loop.sqlite"));
    QFile text(folder + QStringLiteral("/notes.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("Remember the milk.\n").repeated(200));
    text.close();
    fixture_->AddAliasSection(QStringLiteral("OWN"), alias.replaceInStrings(u"@"_qs, folder));
    const QString message = openError(QStringLiteral("OWN"), QStringLiteral("customer.db"));
    QVERIFY2(message.contains(expected.replace(u"@"_qs, folder)), qPrintable(message));
    QVERIFY(DatabaseRegistry::Instance().OpenTables().isEmpty());
}

void OwnDataTest::noPermission_data()
{
    QTest::addColumn<QString>("locked"); // what loses its permissions
    QTest::addColumn<QString>("expected");
    QTest::newRow("on the file") << "db/shop.sqlite"
                                 << "No permission to read the database file \"@/shop.sqlite\"";
    QTest::newRow("on its folder") << "db"
                                   << "No permission to reach the database file "
                                      "\"@/shop.sqlite\": a folder on its way may not be searched";
}

void OwnDataTest::noPermission()
{
    QFETCH(QString, locked);
    QFETCH(QString, expected);
    const QString path = QDir(fixture_->Folder() + QStringLiteral("/..")).filePath(locked);
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    const QString message = fixture_->AsUnprivileged(
        [&] { return openError(QStringLiteral("SHOP"), QStringLiteral("orders")); });
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(message.contains(expected.replace(u"@"_qs, fixture_->Folder())), qPrintable(message));
    QVERIFY2(!message.contains(u"does not exist"), qPrintable(message));
}

QTEST_GUILESS_MAIN(OwnDataTest)
#include "tst_owndata.moc"
