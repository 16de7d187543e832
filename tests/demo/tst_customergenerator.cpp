/*
 * Generates customer databases into a temporary directory and reads them back through SQLite to
 * check their columns, numbering, variety and repeatability. initTestCase writes the shared
 * customers.db and keeps its folded company names in memory; later tests query that file or scan
 * the names, so they depend on it having run. The bench case tests use the scan to work out where
 * a typed text would first match and hold that against what the case's name promises. Tests that
 * need another seed, size or path write their own file in the same directory.
 */
#include "demo/BenchCases.h"
#include "core/Exception.h"
#include "data/locate/CaseFold.h"
#include "demo/CustomerGenerator.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {
// The limits below are fractions of this number: rows / 4 is 5,000, rows / 10 is 2,000 and rows /
// 100 is 200.
constexpr qint64 rows = 20'000;

// A read-only connection to one generated file, closed with the object.
class Connection {
public:
    // Each object takes its own connection name, because addDatabase under a name already in use
    // replaces the earlier connection, and otherSeedGivesOtherContent has two open in one
    // expression.
    explicit Connection(const QString& path)
        : name_(QStringLiteral("generated-%1").arg(++count_))
    {
        // This handle has to be gone before removeDatabase runs; it ends with the constructor, and
        // Query fetches the connection by name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            qFatal("cannot open %s: %s", qPrintable(path), qPrintable(db.lastError().text()));
    }
    ~Connection() { QSqlDatabase::removeDatabase(name_); }

    // Returns the executed query standing before its first row, so callers start with next(). The
    // query must be destroyed before its Connection; the tests declare the Connection first, which
    // gives that order.
    QSqlQuery Query(const QString& sql) const
    {
        QSqlQuery query(QSqlDatabase::database(name_));
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return query;
    }
    // Every row, each as its columns joined, in record order.
    QStringList Rows() const
    {
        QSqlQuery query = Query(QStringLiteral("SELECT * FROM customer ORDER BY CustomerNo"));
        QStringList all;
        while (query.next()) {
            QStringList columns;
            // NULL gets a mark of its own, since toString() would make it look the same as an
            // empty text.
            for (int i = 0; i < query.record().count(); ++i)
                columns << (query.isNull(i) ? QStringLiteral("<null>") : query.value(i).toString());
            all << columns.join(u'|');
        }
        return all;
    }

private:
    static inline int count_ = 0;
    QString name_;
};
} // namespace

class CustomerGeneratorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void columnsAreTheDemoTables();
    void recordsAreNumberedFromOne();
    void sameSeedGivesSameContent();
    void otherSeedGivesOtherContent();
    void namesAreVaried();
    void benchCaseHolds_data();
    void benchCaseHolds();
    void oneLetterStartsAboutOneCompanyInTwelve();
    void replacesAnExistingFile();
    void failureNamesThePathAndLeavesNoFile();

private:
    QString pathOf(const QString& name) const { return dir_.filePath(name); }
    // The first record (1-based) whose folded Company begins with `prefix` folded, by a scan.
    std::optional<qint64> firstCompanyBeginningWith(const QString& prefix) const;

    QTemporaryDir dir_;
    // Filled once by initTestCase in CustomerNo order, so index 0 stands for record 1.
    QList<QByteArray> foldedCompanies_;
};

void CustomerGeneratorTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    CustomerGenerator::Write(pathOf(QStringLiteral("customers.db")), rows);
    const Connection db(pathOf(QStringLiteral("customers.db")));
    QSqlQuery query = db.Query(QStringLiteral("SELECT Company FROM customer ORDER BY CustomerNo"));
    while (query.next())
        foldedCompanies_ << CaseFold::FoldToUtf8(query.value(0).toString());
}

std::optional<qint64> CustomerGeneratorTest::firstCompanyBeginningWith(const QString& prefix) const
{
    // Both sides are folded, so a plain byte comparison ignores case; an empty prefix would match
    // the first record.
    const QByteArray key = CaseFold::FoldToUtf8(prefix);
    for (qsizetype i = 0; i < foldedCompanies_.size(); ++i) {
        if (foldedCompanies_[i].startsWith(key))
            return i + 1;
    }
    return std::nullopt;
}

void CustomerGeneratorTest::columnsAreTheDemoTables()
{
    const Connection db(pathOf(QStringLiteral("customers.db")));
    // table_info gives one row per column, with the name in field 1 and the declared type in field
    // 2.
    QSqlQuery query = db.Query(QStringLiteral("PRAGMA table_info(customer)"));
    QStringList columns;
    while (query.next())
        columns << query.value(1).toString() + u' ' + query.value(2).toString();
    QCOMPARE(columns,
             QStringList({"CustomerNo INTEGER", "Company TEXT", "Contact TEXT", "Street TEXT",
                          "City TEXT", "Region TEXT", "PostalCode TEXT", "Country TEXT",
                          "Phone TEXT", "TaxRate REAL", "LastInvoice DATETIME"}));
}

void CustomerGeneratorTest::recordsAreNumberedFromOne()
{
    const Connection db(pathOf(QStringLiteral("customers.db")));
    QSqlQuery query =
        db.Query(QStringLiteral("SELECT count(*), min(CustomerNo), max(CustomerNo) FROM customer"));
    QVERIFY(query.next());
    // Given distinct numbers, 20,000 of them between 1 and 20,000 leave no gap, which the scan
    // relies on when it returns i + 1.
    QCOMPARE(query.value(0).toLongLong(), rows);
    QCOMPARE(query.value(1).toLongLong(), 1);
    QCOMPARE(query.value(2).toLongLong(), rows);
}

void CustomerGeneratorTest::sameSeedGivesSameContent()
{
    CustomerGenerator::Write(pathOf(QStringLiteral("a.db")), 500, 7);
    CustomerGenerator::Write(pathOf(QStringLiteral("b.db")), 500, 7);
    const QStringList a = Connection(pathOf(QStringLiteral("a.db"))).Rows();
    // Without this, two empty lists would compare equal and pass.
    QCOMPARE(a.size(), 500);
    QCOMPARE(Connection(pathOf(QStringLiteral("b.db"))).Rows(), a);
}

void CustomerGeneratorTest::otherSeedGivesOtherContent()
{
    CustomerGenerator::Write(pathOf(QStringLiteral("seed1.db")), 500, 1);
    CustomerGenerator::Write(pathOf(QStringLiteral("seed2.db")), 500, 2);
    QVERIFY(Connection(pathOf(QStringLiteral("seed1.db"))).Rows() !=
            Connection(pathOf(QStringLiteral("seed2.db"))).Rows());
}

void CustomerGeneratorTest::namesAreVaried()
{
    const Connection db(pathOf(QStringLiteral("customers.db")));
    // The GLOB is true for a name with at least one character outside space to tilde, and summing
    // the truth values counts such names.
    QSqlQuery query = db.Query(QStringLiteral(
        "SELECT count(DISTINCT Company), count(DISTINCT Contact), count(DISTINCT Country), "
        "sum(Company GLOB '*[^ -~]*'), sum(LastInvoice IS NULL) FROM customer"));
    QVERIFY(query.next());
    QVERIFY2(query.value(0).toLongLong() > rows / 4, "companies repeat too often");
    QVERIFY2(query.value(1).toLongLong() > 500, "too few distinct contacts");
    QVERIFY(query.value(2).toLongLong() >= 10);
    const qint64 nonAscii = query.value(3).toLongLong();
    QVERIFY2(nonAscii > rows / 10 && nonAscii < rows / 2, "the mix of scripts is off");
    QVERIFY2(query.value(4).toLongLong() > 0, "no customer without an invoice");
}

void CustomerGeneratorTest::benchCaseHolds_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("newTextEachKey");
    for (const BenchCase& benchCase : BenchCases::All())
        QTest::newRow(benchCase.Name) << benchCase.Typed << benchCase.NewTextEachKey;
}

void CustomerGeneratorTest::benchCaseHolds()
{
    QFETCH(QString, typed);
    QFETCH(bool, newTextEachKey);
    QCOMPARE(typed.size(), 6);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QList<std::optional<qint64>> firsts;
    // firsts[i] is the first match after key i + 1. For a typed "abcdef" the third round looks up
    // "abc", or just "c" when each key starts a new text.
    for (qsizetype length = 1; length <= typed.size(); ++length)
        firsts << firstCompanyBeginningWith(newTextEachKey ? typed.mid(length - 1, 1)
                                                           : typed.left(length));
    if (name == u"MatchEarly") {
        for (const auto& first : firsts)
            QVERIFY(first && *first <= 10);
    } else if (name == u"MatchLate") {
        QVERIFY(firsts.front().has_value());
        // The whole text must first match in the last hundredth, beyond record 19,800, so a scan
        // from the top passes nearly all records.
        QVERIFY(firsts.back() && *firsts.back() > rows - rows / 100);
    } else if (name == u"NoMatch") {
        QVERIFY(firsts[0].has_value());
        // Index 1, the two-letter prefix, is left open; from three letters on nothing may match.
        for (qsizetype i = 2; i < firsts.size(); ++i)
            QVERIFY(!firsts[i].has_value());
    } else if (name == u"OneLetter") {
        QVERIFY(typed == QString(6, typed.front()));
        QVERIFY(firsts.front().has_value());
    } else {
        // A case added to BenchCases fails here until its expectation is written.
        QFAIL("a bench case this test does not know");
    }
}

void CustomerGeneratorTest::oneLetterStartsAboutOneCompanyInTwelve()
{
    const auto oneLetter = std::find_if(BenchCases::All().begin(), BenchCases::All().end(),
                                        [](const BenchCase& c) { return c.NewTextEachKey; });
    QVERIFY(oneLetter != BenchCases::All().end());
    const QByteArray letter = CaseFold::FoldToUtf8(oneLetter->Typed.left(1));
    const qint64 starting =
        std::count_if(foldedCompanies_.begin(), foldedCompanies_.end(),
                      [&](const QByteArray& c) { return c.startsWith(letter); });
    const double share = double(starting) / double(rows);
    // One in twelve is about 0.083; the limits let through more than 1,200 and fewer than 2,000 of
    // the 20,000 names.
    QVERIFY2(share > 0.06 && share < 0.10, qPrintable(QString::number(share)));
}

void CustomerGeneratorTest::replacesAnExistingFile()
{
    const QString path = pathOf(QStringLiteral("replaced.db"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This text is no SQLite file: had Write kept it, reading the 30 records back would fail.
    file.write("not a database at all");
    file.close();
    CustomerGenerator::Write(path, 30);
    QCOMPARE(Connection(path).Rows().size(), 30);
}

void CustomerGeneratorTest::failureNamesThePathAndLeavesNoFile()
{
    const QString path = pathOf(QStringLiteral("no/such/folder/customers.db"));
    try {
        CustomerGenerator::Write(path, 10);
        QFAIL("wrote into a folder that does not exist");
    } catch (const Exception& e) {
        QVERIFY2(e.Message().contains(path), qPrintable(e.Message()));
    }
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(CustomerGeneratorTest)
#include "tst_customergenerator.moc"
