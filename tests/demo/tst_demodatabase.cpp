/*
 * Checks the finished demo database, opened read-only, for its single table, its columns, its size
 * and its spread of scripts. initTestCase opens one named connection that query() looks up for
 * each test, and cleanupTestCase removes it after the last. The script checks are data rows, each
 * an SQL condition with the least number of customers that must meet it.
 */
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

// The demo database as the build leaves it: the table, its columns and the mix of scripts
// that makes it worth typing into.
class DemoDatabaseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tableHasTheDemoColumns();
    void holdsAboutSixtyDistinctCustomers();
    void namesMixScripts_data();
    void namesMixScripts();

private:
    QSqlQuery query(const QString& sql);
};

namespace {
const QString connection = QStringLiteral("demo");
}

void DemoDatabaseTest::initTestCase()
{
    // INCSEARCH_DEMO_DB has to be defined for the compile as a string literal, which
    // QStringLiteral needs.
    const QString path = QStringLiteral(INCSEARCH_DEMO_DB);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
}

void DemoDatabaseTest::cleanupTestCase()
{
    QSqlDatabase::removeDatabase(connection);
}

// QVERIFY can't be used in a function that returns a value, so a failed statement ends the program
// through qFatal with the SQL and its error.
QSqlQuery DemoDatabaseTest::query(const QString& sql)
{
    QSqlQuery result(QSqlDatabase::database(connection));
    if (!result.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(result.lastError().text()));
    return result;
}

void DemoDatabaseTest::tableHasTheDemoColumns()
{
    QSqlQuery columns = query(QStringLiteral("PRAGMA table_info(customer)"));
    QStringList declared;
    while (columns.next())
        declared << columns.value(1).toString() + u' ' + columns.value(2).toString();
    QCOMPARE(declared,
             QStringList({"CustomerNo INTEGER", "Company TEXT", "Contact TEXT", "Street TEXT",
                          "City TEXT", "Region TEXT", "PostalCode TEXT", "Country TEXT",
                          "Phone TEXT", "TaxRate REAL", "LastInvoice DATETIME"}));
    // Exactly one table may exist; AUTOINCREMENT would add sqlite_sequence and fail here.
    QSqlQuery tables = query(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'"));
    QVERIFY(tables.next());
    QCOMPARE(tables.value(0).toString(), QStringLiteral("customer"));
    QVERIFY(!tables.next());
}

void DemoDatabaseTest::holdsAboutSixtyDistinctCustomers()
{
    QSqlQuery counts = query(
        QStringLiteral("SELECT count(*), count(DISTINCT Company), count(Company) FROM customer"));
    QVERIFY(counts.next());
    const int rows = counts.value(0).toInt();
    QVERIFY2(rows >= 55 && rows <= 70, qPrintable(QString::number(rows)));
    // count(DISTINCT Company) skips NULLs and repeats, so equality with count(*) rules out both:
    // 60 rows with one repeated name would give 59.
    QCOMPARE(counts.value(1).toInt(), rows);
    QCOMPARE(counts.value(2).toInt(), rows);
}

void DemoDatabaseTest::namesMixScripts_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("atLeast");
    // unicode() looks at the first character only; 19968 to 40959 is U+4E00 to U+9FFF.
    QTest::newRow("Traditional Chinese")
        << QStringLiteral("unicode(Company) BETWEEN 19968 AND 40959") << 10;
    QTest::newRow("accented Latin") << QStringLiteral("Company GLOB '*[À-ž]*'") << 10;
    QTest::newRow("plain English") << QStringLiteral("Company NOT GLOB '*[^ -~]*'") << 15;
    QTest::newRow("sharp s") << QStringLiteral("Company LIKE '%ß%'") << 1;
    QTest::newRow("dotted capital I") << QStringLiteral("Company LIKE 'İ%'") << 1;
    // instr() takes both characters literally, where LIKE would treat them as wildcards.
    QTest::newRow("a LIKE wildcard")
        << QStringLiteral("instr(Company, '%') OR instr(Company, '_')") << 2;
    QTest::newRow("no last invoice") << QStringLiteral("LastInvoice IS NULL") << 1;
}

void DemoDatabaseTest::namesMixScripts()
{
    QFETCH(QString, condition);
    QFETCH(int, atLeast);
    // The condition is the whole WHERE clause, so a row may use OR without brackets.
    QSqlQuery count = query(QStringLiteral("SELECT count(*) FROM customer WHERE ") + condition);
    QVERIFY(count.next());
    QVERIFY2(count.value(0).toInt() >= atLeast, qPrintable(count.value(0).toString()));
}

QTEST_GUILESS_MAIN(DemoDatabaseTest)
#include "tst_demodatabase.moc"
