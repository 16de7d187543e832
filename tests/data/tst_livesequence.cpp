#include "SqliteFixture.h"

#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <thread>

namespace {
const QStringList names{"Ann",  "ann",  "Bea", "Straße", "STRASSE",
                        "Élan", "東京", "x_y", "100%",   ""};
const QStringList cities{"Oslo", "oslo", "Paris", "Zürich", "ZURICH", "İzmir"};
const QList<TLocateOptions> optionSets{TLocateOption::CaseInsensitive | TLocateOption::PartialKey,
                                       TLocateOptions(TLocateOption::CaseInsensitive),
                                       TLocateOptions(TLocateOption::PartialKey), TLocateOptions()};

QString quoted(QString text)
{
    return u'\'' + text.replace(u'\'', u"''"_qs) + u'\'';
}

// One seeded run: a small table, the table under test reading it, and another program's
// connection writing it.
class Sequence {
public:
    Sequence(SqliteFixture& fixture, quint32 seed)
        : random_(seed)
        , fixture_(fixture)
        , path_(QDir(fixture.Folder()).filePath(QStringLiteral("t%1.db").arg(seed)))
        , fileName_(QStringLiteral("t%1.db").arg(seed))
    {
    }

    void Run(int steps);

private:
    // Built by concatenation: a name may hold a % sign.
    QString Row(qint64 id)
    {
        const QString name =
            names[random_.bounded(names.size())] + QString::number(random_.bounded(3));
        return QStringLiteral("(") + QString::number(id) + QStringLiteral(", ") + quoted(name) +
               QStringLiteral(", ") + quoted(cities[random_.bounded(cities.size())]) +
               QStringLiteral(", ") + QString::number(random_.bounded(5)) + QStringLiteral(")");
    }
    std::unique_ptr<TTable> Open(bool indexed) const;
    qint64 Count() const
    {
        return writer_->Text(QStringLiteral("SELECT count(*) FROM t")).toLongLong();
    }
    QString AnyId() const
    {
        return writer_->Text(QStringLiteral("SELECT Id FROM t ORDER BY random() LIMIT 1"));
    }
    void Reopen();
    void Move();
    void Locate();
    void Write();
    void WaitForTheChange(qint64 keptId);

    QRandomGenerator random_;
    SqliteFixture& fixture_;
    QString path_;
    QString fileName_;
    std::unique_ptr<SqliteFixture::Session> writer_;
    std::unique_ptr<TTable> live_;
    qint64 nextId_ = 1;
    qint64 lowestId_ = 0;
    int updates_ = 0;
};

std::unique_ptr<TTable> Sequence::Open(bool indexed) const
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
    table->SetTableName(fileName_);
    table->Search().SetIndexing(indexed);
    table->Open();
    return table;
}

void Sequence::Run(int steps)
{
    const bool wal = random_.bounded(2) == 1;
    QStringList create{QStringLiteral("PRAGMA journal_mode = ") + (wal ? u"WAL"_qs : u"DELETE"_qs),
                       QStringLiteral("CREATE TABLE t (Id INTEGER PRIMARY KEY, Name TEXT, City "
                                      "TEXT, Qty INTEGER)")};
    for (int row = random_.bounded(300); row > 0; --row) {
        nextId_ += 1 + random_.bounded(3);
        create.append(QStringLiteral("INSERT INTO t VALUES ") + Row(nextId_));
    }
    SqliteFixture::Run(path_, create);
    // A writer that comes after the table opened finds it immutable, when in WAL mode.
    const bool writerFirst = random_.bounded(2) == 1;
    if (writerFirst)
        writer_ = std::make_unique<SqliteFixture::Session>(path_);
    live_ = Open(random_.bounded(2) == 1);
    if (!writerFirst)
        writer_ = std::make_unique<SqliteFixture::Session>(path_);
    for (int step = 0; step < steps && !QTest::currentTestFailed(); ++step) {
        const int action = random_.bounded(100);
        if (action < 5)
            Reopen();
        else if (action < 30)
            Move();
        else if (action < 75)
            Locate();
        else
            Write();
    }
    live_.reset();
    writer_.reset();
}

void Sequence::Reopen()
{
    live_->Close();
    live_ = Open(random_.bounded(2) == 1);
}

// As a grid does: the record it moves to is read, so its page is held.
void Sequence::Move()
{
    live_->MoveTo(random_.bounded(qint64(live_->RecordCount()) + 2) - 1);
    live_->Value(live_->CurrentRecord(), 0);
}

// The table that has followed every write answers as a table opened now, scanning, does.
void Sequence::Locate()
{
    const QString fieldName = QStringList{"Name", "City", "Qty"}[random_.bounded(3)];
    const QString id = AnyId();
    QString key =
        id.isEmpty()
            ? QStringLiteral("1")
            : writer_->Text(QStringLiteral("SELECT %1 FROM t WHERE Id = %2").arg(fieldName, id));
    if (fieldName != u"Qty")
        key = key.left(random_.bounded(key.size() + 1)).toUpper();
    const TLocateOptions options = optionSets[random_.bounded(optionSets.size())];
    const auto reference = Open(false);
    const bool expected = reference->Locate(fieldName, key, options);
    const bool found = live_->Locate(fieldName, key, options);
    QCOMPARE(found, expected);
    if (!found)
        return;
    QCOMPARE(live_->CurrentRecord(), reference->CurrentRecord());
    const int field = live_->FieldByName(fieldName)->Index();
    QCOMPARE(live_->Value(live_->CurrentRecord(), field),
             reference->Value(reference->CurrentRecord(), field));
}

void Sequence::Write()
{
    const qint64 current = live_->CurrentRecord();
    const qint64 keptId = current < 0 ? -1 : live_->Value(current, 0).toLongLong();
    const QString id = AnyId();
    const int kind = random_.bounded(6);
    if (kind == 5) {
        writer_->Run({QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")});
        return;
    }
    if (kind == 0 || id.isEmpty()) {
        const qint64 at = random_.bounded(2) ? ++nextId_ : --lowestId_;
        writer_->Run({QStringLiteral("INSERT INTO t VALUES ") + Row(at)});
    } else if (kind == 1) {
        writer_->Run({QStringLiteral("DELETE FROM t WHERE Id = ") + id});
    } else if (kind == 2) {
        // A value unlike the one before: SQLite commits nothing for an update that changes none.
        writer_->Run(
            {QStringLiteral("UPDATE t SET Name = ") +
             quoted(names[random_.bounded(names.size())] + u'~' + QString::number(++updates_)) +
             QStringLiteral(" WHERE Id = ") + id});
    } else if (kind == 3) {
        writer_->Run({QStringLiteral("DELETE FROM t WHERE Id >= ") + id});
    } else {
        writer_->Run(
            {QStringLiteral("INSERT INTO t VALUES ") + Row(++nextId_), QStringLiteral("VACUUM")});
    }
    WaitForTheChange(keptId);
}

// Searched as a user types, without the event loop, the table sees the commit; then its count
// is the table's and its current record the one it was on, or the next one after it.
void Sequence::WaitForTheChange(qint64 keptId)
{
    QSignalSpy reloaded(live_.get(), &TDataSet::DataChanged);
    const QDeadlineTimer deadline(10000);
    while (reloaded.isEmpty() && !deadline.hasExpired()) {
        live_->Locate(QStringLiteral("Name"), QStringLiteral("\u0001"), {});
        std::this_thread::yield();
    }
    QVERIFY(!reloaded.isEmpty());
    QCOMPARE(live_->RecordCount(), Count());
    if (keptId < 0 || live_->RecordCount() == 0)
        return;
    const QString next = writer_->Text(
        QStringLiteral("SELECT coalesce(min(Id), (SELECT max(Id) FROM t)) FROM t WHERE Id >= %1")
            .arg(keptId));
    QCOMPARE(live_->Value(live_->CurrentRecord(), 0).toString(), next);
}
} // namespace

// Seeded random sequences of opening, closing, moving, searching any field and writing from
// another connection, over small random tables in both journal modes; under the sanitizers
// they check the locks, the threads and the memory along the way.
class LiveSequenceTest : public QObject {
    Q_OBJECT

private slots:
    void seeded_data();
    void seeded();
};

void LiveSequenceTest::seeded_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
        QTest::addRow("seed %u", seed) << seed;
}

void LiveSequenceTest::seeded()
{
    QFETCH(quint32, seed);
    SqliteFixture fixture;
    Sequence(fixture, seed).Run(300);
    DatabaseRegistry::Instance().CloseAll();
}

QTEST_GUILESS_MAIN(LiveSequenceTest)
#include "tst_livesequence.moc"
