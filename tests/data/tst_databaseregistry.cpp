#include "data/DatabaseRegistry.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write(text);
}
} // namespace

// Each case sets the environment the registry reads on every lookup: INCSEARCH_ALIASES and
// XDG_CONFIG_HOME, both pointing into a temporary folder.
class DatabaseRegistryTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void resolves_data();
    void resolves();
    void failures_data();
    void failures();
    void demoAliasFallsBackToTheBuiltDemo();
    void tablePathIsInTheAliasFolder();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void DatabaseRegistryTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QDir root(dir_->path());
    for (const char* folder : {"config/incsearch", "named/data", "user/data", "abs"})
        root.mkpath(QString::fromLatin1(folder));
    write(root.filePath("named/aliases.ini"),
          "[SALES]\nPath=data\n[Absolute]\nPath=" + root.filePath("abs").toUtf8() +
              "\n[DBDEMOS]\nPath=data\n[GONE]\nPath=missing\n[EMPTY]\nOther=1\n");
    write(root.filePath("config/incsearch/aliases.ini"), "[USERS]\nPath=../../user/data\n");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
    qunsetenv("INCSEARCH_ALIASES");
}

void DatabaseRegistryTest::cleanup()
{
    qunsetenv("INCSEARCH_ALIASES");
    qunsetenv("XDG_CONFIG_HOME");
    dir_.reset();
}

void DatabaseRegistryTest::resolves_data()
{
    QTest::addColumn<bool>("namedFile");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("folder");
    QTest::newRow("relative to the named file") << true << "SALES"
                                                << "named/data";
    QTest::newRow("alias ignores case") << true << "sales"
                                        << "named/data";
    QTest::newRow("absolute path") << true << "ABSOLUTE"
                                   << "abs";
    QTest::newRow("named file may move DBDEMOS") << true << "DBDEMOS"
                                                 << "named/data";
    QTest::newRow("user file without the variable") << false << "USERS"
                                                    << "user/data";
}

void DatabaseRegistryTest::resolves()
{
    QFETCH(bool, namedFile);
    QFETCH(QString, alias);
    QFETCH(QString, folder);
    if (namedFile)
        qputenv("INCSEARCH_ALIASES", QFile::encodeName(dir_->filePath("named/aliases.ini")));
    QCOMPARE(DatabaseRegistry::Instance().AliasFolder(alias), dir_->filePath(folder));
}

void DatabaseRegistryTest::failures_data()
{
    QTest::addColumn<QByteArray>("aliasFile");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unknown alias") << QByteArray("named/aliases.ini") << "NOSUCH"
                                   << "Unknown database alias \"NOSUCH\"";
    QTest::newRow("user's alias is not read with the variable")
        << QByteArray("named/aliases.ini") << "USERS"
        << "\"USERS\"";
    QTest::newRow("folder missing") << QByteArray("named/aliases.ini") << "GONE"
                                    << "missing\" of database alias \"GONE\" does not exist";
    QTest::newRow("no Path") << QByteArray("named/aliases.ini") << "EMPTY"
                             << "has no Path";
    QTest::newRow("named file missing") << QByteArray("nowhere.ini") << "SALES"
                                        << "named by INCSEARCH_ALIASES does not exist";
}

void DatabaseRegistryTest::failures()
{
    QFETCH(QByteArray, aliasFile);
    QFETCH(QString, alias);
    QFETCH(QString, expected);
    qputenv("INCSEARCH_ALIASES", QFile::encodeName(dir_->filePath(QString::fromUtf8(aliasFile))));
    try {
        DatabaseRegistry::Instance().AliasFolder(alias);
        QFAIL("resolved");
    } catch (const Exception& error) {
        QVERIFY2(error.Message().contains(expected), qPrintable(error.Message()));
    }
}

void DatabaseRegistryTest::demoAliasFallsBackToTheBuiltDemo()
{
    const QString folder = DatabaseRegistry::Instance().AliasFolder(QStringLiteral("DBDEMOS"));
    QCOMPARE(folder, QDir::cleanPath(QStringLiteral(INCSEARCH_BUILD_DEMO_DIR)));
}

void DatabaseRegistryTest::tablePathIsInTheAliasFolder()
{
    QCOMPARE(DatabaseRegistry::Instance().TablePath(QStringLiteral("users"),
                                                    QStringLiteral("customer.db")),
             dir_->filePath(QStringLiteral("user/data/customer.db")));
    QVERIFY_THROWS_EXCEPTION(
        Exception, DatabaseRegistry::Instance().TablePath(QStringLiteral("USERS"), QString()));
}

QTEST_GUILESS_MAIN(DatabaseRegistryTest)
#include "tst_databaseregistry.moc"
