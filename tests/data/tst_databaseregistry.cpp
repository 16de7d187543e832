/*
 * Checks how DatabaseRegistry turns an alias into a table address: what a section may say, which
 * source answers first, what the command line overrides and how a failure is worded. Before each
 * case a new folder tree is built and the environment pointed at it; a case then writes its alias
 * files and resolves an alias through the one shared registry. Files must be in place before
 * resolve() is called. Since registry and environment outlive a case, cleanup() has to take back
 * what was set.
 */
#include "data/DatabaseRegistry.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The folder must exist already, and a file that is there is replaced. QVERIFY returns from this
// helper alone: a failed open marks the test as failed, but the caller runs on.
void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    // The text reaches the disk at the latest when the file object closes at the end of the
    // function, before the registry reads it.
    file.write(text);
}
} // namespace

// Each case sets what the registry reads on every lookup, all inside a temporary folder:
// INCSEARCH_ALIASES, XDG_CONFIG_HOME and HOME. The named file (named/aliases.ini) and the
// user's file (config/incsearch/aliases.ini) exist only where a case asks for them.
class DatabaseRegistryTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around every data row, not once for each test function, so
    // rows cannot see one another's files.
    void init();
    void cleanup();

    void aliasKinds_data();
    void aliasKinds();
    void lookupOrder_data();
    void lookupOrder();
    void commandLineMakesDbdemosTheFile();
    void failures_data();
    void failures();
    void demoAliasFallsBackToTheBuiltDemo();

private:
    QString path(const QString& relative) const { return dir_->filePath(relative); }
    void writeNamed(const QByteArray& text) const;
    void writeUser(const QByteArray& text) const;
    TableAddress resolve(const QString& alias) const;

    std::unique_ptr<QTemporaryDir> dir_;
};

void DatabaseRegistryTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QDir root(dir_->path());
    // These are the folders that aliases point to and those that hold the alias files. No
    // "missing" folder is made, as a row of failures_data() relies on its absence.
    for (const char* folder : {"config/incsearch", "named/data", "user/data", "abs", "home/db"})
        root.mkpath(QString::fromLatin1(folder));
    // A plain file where one failing alias expects a folder. It has to come after the loop, which
    // creates "named".
    write(path("named/file.db"), "not a folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    qputenv("HOME", QFile::encodeName(path("home")));
    // A value from the shell that started the test would otherwise outrank the user's file.
    qunsetenv("INCSEARCH_ALIASES");
}

void DatabaseRegistryTest::cleanup()
{
    // The registry is one object for the whole process, so the file set by the command line case
    // would go on answering for DBDEMOS in later cases.
    DatabaseRegistry::Instance().SetCommandLineDatabase({}, {});
    qunsetenv("INCSEARCH_ALIASES");
    qunsetenv("XDG_CONFIG_HOME");
    // Deletes the folder with everything in it.
    dir_.reset();
}

// Also points INCSEARCH_ALIASES at the file; without this call the variable stays unset and the
// registry has no named file to ask.
void DatabaseRegistryTest::writeNamed(const QByteArray& text) const
{
    write(path("named/aliases.ini"), text);
    qputenv("INCSEARCH_ALIASES", QFile::encodeName(path("named/aliases.ini")));
}

// Needs no variable of its own, since init() has set XDG_CONFIG_HOME to the folder above.
void DatabaseRegistryTest::writeUser(const QByteArray& text) const
{
    write(path("config/incsearch/aliases.ini"), text);
}

TableAddress DatabaseRegistryTest::resolve(const QString& alias) const
{
    // The table asked for is the same throughout: an alias for a folder adds it to the path, an
    // alias for a database leaves it out of the location.
    return DatabaseRegistry::Instance().Resolve(alias, QStringLiteral("customer.db"));
}

// One alias section each; every expected path is relative to the temporary folder, which "@"
// stands for in a section.
void DatabaseRegistryTest::aliasKinds_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("fixedTable");
    // Relative paths start at the folder of the alias file, not at the current one: "data" in
    // named/aliases.ini means named/data. No customer.db exists there, so resolving does not
    // depend on the database file being present.
    QTest::newRow("folder relative to the file")
        << QByteArray("Path=data") << "named/data/customer.db"
        << "";
    QTest::newRow("folder, absolute") << QByteArray("Path=@/abs") << "abs/customer.db"
                                      << "";
    QTest::newRow("folder under home") << QByteArray("Path=~/db") << "home/db/customer.db"
                                       << "";
    QTest::newRow("database relative to the file")
        << QByteArray("Database=data/shop.sqlite") << "named/data/shop.sqlite"
        << "";
    QTest::newRow("database under home")
        << QByteArray("Database=~/db/shop.sqlite") << "home/db/shop.sqlite"
        << "";
    // Table ties the alias to one table, returned as FixedTable whatever name was asked for.
    QTest::newRow("database with its one table")
        << QByteArray("Database=shop.sqlite\nTable=clients") << "named/shop.sqlite"
        << "clients";
    // The driver is written "sqlite" here, yet the address must carry the registered spelling
    // "SQLite", which the test compares exactly.
    QTest::newRow("keys and driver ignore case")
        << QByteArray("driver=sqlite\nDATABASE=shop.sqlite\ntable=clients") << "named/shop.sqlite"
        << "clients";
    // INI readers such as QSettings split an unquoted value at commas; the path has to arrive in
    // one piece.
    QTest::newRow("a comma in a path") << QByteArray("Database=a,b.sqlite") << "named/a,b.sqlite"
                                       << "";
}

void DatabaseRegistryTest::aliasKinds()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, location);
    QFETCH(QString, fixedTable);
    // The section is named SALES and asked for as "sales", so every row also shows that alias
    // names ignore case.
    writeNamed("[SALES]\n" + section.replace('@', dir_->path().toUtf8()) + "\n");
    const TableAddress address = resolve(QStringLiteral("sales"));
    QCOMPARE(address.Database.Driver, QStringLiteral("SQLite"));
    QCOMPARE(address.Database.Location, path(location));
    QCOMPARE(address.FixedTable, fixedTable);
    // The name asked for is kept even when the location or the fixed table does not use it.
    QCOMPARE(address.AskedName, QStringLiteral("customer.db"));
    QCOMPARE(address.DefinedIn, path("named/aliases.ini"));
}

// Which source answers for an alias, given which sources define it: the named file, the
// user's file, the built-in demo (DBDEMOS only). "-" is a source that does not exist.
void DatabaseRegistryTest::lookupOrder_data()
{
    QTest::addColumn<QByteArray>("named");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("location");
    // Both files can hold the same section because a relative path depends on the file it stands
    // in, so the resulting location tells which file answered.
    const QByteArray sales = "[SALES]\nPath=data\n";
    const QByteArray demo = "[DBDEMOS]\nPath=data\n";
    const QByteArray other = "[OTHER]\nPath=data\n";
    QTest::newRow("named file before the user's") << sales << sales << "SALES"
                                                  << "named/data/customer.db";
    QTest::newRow("absent from the named file: the user's") << other << sales << "SALES"
                                                            << "user/data/customer.db";
    QTest::newRow("no named file: the user's") << QByteArray("-") << sales << "SALES"
                                               << "user/data/customer.db";
    QTest::newRow("no user file: the named one") << sales << QByteArray("-") << "SALES"
                                                 << "named/data/customer.db";
    QTest::newRow("named file moves DBDEMOS") << demo << demo << "DBDEMOS"
                                              << "named/data/customer.db";
    QTest::newRow("user's file moves DBDEMOS") << other << demo << "dbdemos"
                                               << "user/data/customer.db";
    // An empty location stands for the demo database in the build folder, which lies outside the
    // temporary one.
    QTest::newRow("DBDEMOS in neither: the built-in demo") << other << other << "DBDEMOS"
                                                           << "";
    QTest::newRow("no file at all: the built-in demo")
        << QByteArray("-") << QByteArray("-") << "DBDEMOS"
        << "";
}

void DatabaseRegistryTest::lookupOrder()
{
    QFETCH(QByteArray, named);
    QFETCH(QByteArray, user);
    QFETCH(QString, alias);
    QFETCH(QString, location);
    // With "-" the variable stays unset. Naming a file that does not exist would be an error, as
    // failures_data() shows, and not a missing source.
    if (named != "-")
        writeNamed(named);
    if (user != "-") {
        QByteArray text = user;
        // The user's file lies two folders deep, in config/incsearch, so the path climbs twice to
        // reach user/data.
        writeUser(text.replace("Path=data", "Path=../../user/data"));
    }
    const QString expected =
        location.isEmpty()
            ? QDir::cleanPath(QStringLiteral(INCSEARCH_BUILD_DEMO_DIR "/customer.db"))
            : path(location);
    QCOMPARE(resolve(alias).Database.Location, expected);
}

void DatabaseRegistryTest::commandLineMakesDbdemosTheFile()
{
    // The file defines both aliases, which shows that the command line takes DBDEMOS away from it
    // and leaves SALES alone.
    writeNamed("[DBDEMOS]\nPath=data\n[SALES]\nPath=data\n");
    // A relative path from the command line starts at the current folder, unlike one in an alias
    // file: db/mine.sqlite becomes home/db/mine.sqlite.
    QDir::setCurrent(path("home"));
    DatabaseRegistry::Instance().SetCommandLineDatabase(QStringLiteral("db/mine.sqlite"),
                                                        QStringLiteral("orders"));
    const TableAddress demo = resolve(QStringLiteral("DBDEMOS"));
    QCOMPARE(demo.Database.Location, path("home/db/mine.sqlite"));
    QCOMPARE(demo.FixedTable, QStringLiteral("orders"));
    QCOMPARE(resolve(QStringLiteral("SALES")).Database.Location, path("named/data/customer.db"));
    // Setting the file again without a table must drop "orders" and not keep it from the first
    // call.
    DatabaseRegistry::Instance().SetCommandLineDatabase(QStringLiteral("db/mine.sqlite"), {});
    QVERIFY(resolve(QStringLiteral("DBDEMOS")).FixedTable.isEmpty());
}

void DatabaseRegistryTest::failures_data()
{
    QTest::addColumn<QByteArray>("named");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("expected");
    // The expected texts are fragments of the message. This one stops at the opening quote because
    // the path after it lies in the temporary folder and changes with each run.
    QTest::newRow("unknown alias names where it looked")
        << QByteArray("[SALES]\nPath=data\n") << "NOSUCH"
        << "Unknown database alias \"NOSUCH\": it is not defined in \"";
    QTest::newRow("unknown driver") << QByteArray("[SALES]\nDriver=Paradox\nPath=data\n") << "SALES"
                                    << "names the driver \"Paradox\", which is not known";
    QTest::newRow("both Path and Database")
        << QByteArray("[SALES]\nPath=data\nDatabase=shop.db\n") << "SALES"
        << "gives both Path and Database";
    QTest::newRow("neither Path nor Database") << QByteArray("[SALES]\nTable=t\n") << "SALES"
                                               << "gives neither Path";
    QTest::newRow("folder missing") << QByteArray("[SALES]\nPath=missing\n") << "SALES"
                                    << "missing\" of database alias \"SALES\" does not exist";
    QTest::newRow("a file given as a folder")
        << QByteArray("[SALES]\nPath=file.db\n") << "SALES"
        << "file.db\" of database alias \"SALES\" is not a folder";
    QTest::newRow("a folder loops") << QByteArray("[SALES]\nPath=loop\n") << "SALES"
                                    << "loop\" of database alias \"SALES\" cannot be resolved";
    // Here "-" sets the variable to a file that does not exist. That is an error even for DBDEMOS,
    // which must not fall back to the built-in demo.
    QTest::newRow("named file missing, even for DBDEMOS")
        << QByteArray("-") << "DBDEMOS"
        << "named by INCSEARCH_ALIASES does not exist";
    QTest::newRow("named file is a folder") << QByteArray("/") << "DBDEMOS"
                                            << "named by INCSEARCH_ALIASES is a folder";
}

void DatabaseRegistryTest::failures()
{
    QFETCH(QByteArray, named);
    QFETCH(QString, alias);
    QFETCH(QString, expected);
    // A link to itself, so following it never arrives at a folder. Every row gets it, though one
    // alone uses it.
    QFile::link(path("named/loop"), path("named/loop"));
    if (named == "-")
        qputenv("INCSEARCH_ALIASES", QFile::encodeName(path("named/nowhere.ini")));
    else if (named == "/")
        qputenv("INCSEARCH_ALIASES", QFile::encodeName(path("named/data")));
    else
        writeNamed(named);
    try {
        resolve(alias);
        QFAIL("resolved");
    } catch (const Exception& error) {
        // On a mismatch the whole message is printed, since the fragment alone would not show what
        // was raised.
        QVERIFY2(error.Message().contains(expected), qPrintable(error.Message()));
    }
}

// With neither alias file written, the built-in demo answers; beyond the last row of
// lookupOrder_data() this checks that the address keeps the alias name.
void DatabaseRegistryTest::demoAliasFallsBackToTheBuiltDemo()
{
    const TableAddress demo = resolve(QStringLiteral("DBDEMOS"));
    QCOMPARE(demo.Database.Location,
             QDir::cleanPath(QStringLiteral(INCSEARCH_BUILD_DEMO_DIR "/customer.db")));
    QCOMPARE(demo.Alias, QStringLiteral("DBDEMOS"));
}

QTEST_GUILESS_MAIN(DatabaseRegistryTest)
#include "tst_databaseregistry.moc"
