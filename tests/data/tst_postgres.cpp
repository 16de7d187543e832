#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"

#include <QTest>

#include <memory>

class PostgresTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void opensWithKindsInKeyOrder();

private:
    std::unique_ptr<TTable> open(const QString& alias, const QString& tableName) const;

    std::unique_ptr<PostgresFixture> server_;
    std::unique_ptr<SqliteFixture> aliases_;
};

void PostgresTest::initTestCase()
{
    try {
        server_ = std::make_unique<PostgresFixture>();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void PostgresTest::cleanupTestCase()
{
    server_.reset();
}

void PostgresTest::init()
{
    aliases_ = std::make_unique<SqliteFixture>();
    aliases_->AddAliasSection(QStringLiteral("PG"), server_->AliasLines());
}

void PostgresTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    aliases_.reset();
}

std::unique_ptr<TTable> PostgresTest::open(const QString& alias, const QString& tableName) const
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(alias);
    table->SetTableName(tableName);
    table->Open();
    return table;
}

void PostgresTest::opensWithKindsInKeyOrder()
{
    server_->Exec(QStringLiteral(
        "CREATE TABLE kinds (No int8 PRIMARY KEY, Small int2, Name varchar(20), Code char(3), "
        "Rate float8, Price numeric(8,2), Born date, Seen timestamptz, Photo bytea, Flag bool); "
        "INSERT INTO kinds VALUES (20, 2, 'b', 'xy', 2.5, 10.25, '2024-03-01', "
        "'2024-03-01 12:30:00+00', '\\x0102', true), (10, 1, 'a', NULL, NULL, NULL, NULL, NULL, "
        "NULL, false)"));
    auto kinds = open(QStringLiteral("PG"), QStringLiteral("kinds.db"));
    QCOMPARE(kinds->RecordCount(), 2);
    QList<TFieldKind> fieldKinds;
    for (const TField* field : kinds->Fields())
        fieldKinds.append(field->Kind());
    QCOMPARE(fieldKinds,
             QList<TFieldKind>({TFieldKind::Integer, TFieldKind::Integer, TFieldKind::Text,
                                TFieldKind::Text, TFieldKind::Real, TFieldKind::Real,
                                TFieldKind::DateTime, TFieldKind::DateTime, TFieldKind::Binary,
                                TFieldKind::Text}));
    QCOMPARE(kinds->Value(0, 0), QVariant(qint64(10)));
    QCOMPARE(kinds->Value(1, 2).toString(), QStringLiteral("b"));
    QCOMPARE(kinds->Value(1, 3).toString(), QStringLiteral("xy "));
    QCOMPARE(kinds->Value(1, 4), QVariant(2.5));
    QCOMPARE(kinds->Value(1, 5), QVariant(10.25));
    QCOMPARE(kinds->Value(1, 8), QVariant(QByteArray("\x01\x02")));
    QCOMPARE(kinds->Value(1, 9).toString(), QStringLiteral("t"));
    QVERIFY(kinds->Value(0, 3).isNull());
    QVERIFY(kinds->Locate(QStringLiteral("Seen"), QStringLiteral("2024-03-01T12:30:00Z"), {}));
    QCOMPARE(kinds->CurrentRecord(), 1);
}

QTEST_GUILESS_MAIN(PostgresTest)
#include "tst_postgres.moc"
