/*
 * Checks that an index written by KeptIndexFile::Write comes back from Read giving the same
 * answers as the one in memory, and that Read refuses a file with another identity, a looser mode
 * or damaged bytes. Each case builds an index from generated records and writes it into a fresh
 * temporary folder. It may then alter the file, its mode or the identity asked for before reading
 * again. Round trips are judged by putting the same searches to both indexes, not by comparing
 * bytes.
 */
#include "data/locate/KeptIndexFile.h"
#include "data/locate/LocateIndex.h"
#include "data/locate/LocateIndexBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <random>

namespace {
// The _qba literal carries its length, so the NULs between the parts stay in the array; built from
// a plain char pointer it would end after "customer.db".
const QByteArray identity = "customer.db\0table customer\0field 2\0marker 17"_qba;

// Values that share heads and differ past them, NULLs between them, over more than one chunk and
// one block of entries, so every section of the file is met.
LocateIndex sample(qint64 records)
{
    LocateIndexBuilder builder;
    for (qint64 record = 0; record < records; ++record) {
        // Records 3, 10, 17 and so on are the NULLs: the builder learns of them only from the gap
        // in the numbers it is given.
        if (record % 7 == 3)
            continue;
        // 7919 shares no factor with 1000, so the numbers come unsorted and repeat only after 1000
        // records: record 1 gets 919, record 2 gets 838, record 1001 gets 919 again.
        builder.Add(record, QStringLiteral("Straße Nummer %1 ǅ").arg(record * 7919 % 1000));
    }
    return builder.Finish();
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void replaceContents(const QString& path, const QByteArray& bytes)
{
    // Truncating rewrites the same file and leaves its mode as it was, so a refusal afterwards
    // comes from the bytes, not the permissions.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The stop callback for writes meant to finish: Write gives up when its callback answers true.
bool neverStopped()
{
    return false;
}

// Keys that reach into every part of the sample: common heads, rare tails, no match at all.
const QList<QByteArray> keys = {
    "", "s", "strasse nummer 1", "strasse nummer 99", "strasse nummer 999 ǆ", "strasse nummer 5 ",
    "x"};

// A failed check returns from this function only; the calling test is marked failed but runs on.
void compareAnswers(const LocateIndex& read, const LocateIndex& built)
{
    QCOMPARE(read.EntryCount(), built.EntryCount());
    QCOMPARE(read.Values().Count(), built.Values().Count());
    for (const QByteArray& key : keys) {
        QCOMPARE(read.FirstRecord(read.PrefixRange(key, read.All())),
                 built.FirstRecord(built.PrefixRange(key, built.All())));
        // Only the lengths are compared, so a key without a match may give empty ranges at
        // different places.
        QCOMPARE(read.EqualRange(key, read.All()).End - read.EqualRange(key, read.All()).Begin,
                 built.EqualRange(key, built.All()).End - built.EqualRange(key, built.All()).Begin);
        // Finding again and the count come from the wavelet matrix, which is read back too.
        const LocateIndex::Range readRange = read.PrefixRange(key, read.All());
        const LocateIndex::Range builtRange = built.PrefixRange(key, built.All());
        // Starts at -1, before the first record, then takes 6, 13 and so on, going no further than
        // Count().
        for (qint64 record = -1; record <= built.Values().Count(); record += 7) {
            QCOMPARE(read.NextRecord(readRange, record), built.NextRecord(builtRange, record));
            QCOMPARE(read.PreviousRecord(readRange, record),
                     built.PreviousRecord(builtRange, record));
            QCOMPARE(read.CountBelow(readRange, record), built.CountBelow(builtRange, record));
        }
    }
}
} // namespace

class KeptIndexFileTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void readsBackWhatWasWritten_data();
    void readsBackWhatWasWritten();
    void anotherIdentityIsNotKept();
    void damagedHeaderIsNotKept_data();
    void damagedHeaderIsNotKept();
    void fileOthersMayWriteIsNotKept();
    void stoppedWriteLeavesTheKeptFileAlone();
    void writeIntoMissingFolderKeepsNothing();
    void flippedOrCutFilesAreNeverKept();

private:
    std::optional<QTemporaryDir> folder_;
    QString path_;
};

void KeptIndexFileTest::init()
{
    // Replacing the old QTemporaryDir also deletes its folder, so no case or data row meets a file
    // kept by the one before.
    folder_.emplace();
    QVERIFY(folder_->isValid());
    path_ = folder_->filePath(QStringLiteral("index.kept"));
}

void KeptIndexFileTest::readsBackWhatWasWritten_data()
{
    QTest::addColumn<qint64>("records");
    QTest::newRow("no records") << qint64(0);
    QTest::newRow("one record") << qint64(1);
    QTest::newRow("a few NULLs among values") << qint64(500);
    QTest::newRow("more than one chunk and block") << qint64(FoldedChunk::MaxRecords + 1000);
}

void KeptIndexFileTest::readsBackWhatWasWritten()
{
    QFETCH(qint64, records);
    const LocateIndex built = sample(records);
    QVERIFY(KeptIndexFile::Write(path_, identity, built, neverStopped));
    for (const int threads : {1, 4}) {
        const std::optional<LocateIndex> read = KeptIndexFile::Read(path_, identity, threads);
        QVERIFY(read);
        compareAnswers(*read, built);
        // 37 shares no factor with 7, so the steps also land on NULLs in the larger samples: the
        // first is record 185, as 185 % 7 is 3.
        for (qint64 record = 0; record < records; record += 37) {
            QCOMPARE(read->Values().IsNull(record), built.Values().IsNull(record));
            QCOMPARE(read->Values().Value(record), built.Values().Value(record));
        }
    }
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(path_).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0600u);
    QVERIFY(quint64(status.st_size) <= built.MemoryBytes());
}

void KeptIndexFileTest::anotherIdentityIsNotKept()
{
    QVERIFY(KeptIndexFile::Write(path_, identity, sample(100), neverStopped));
    // One byte less ends in "marker 1" and one more in "marker 178", so comparing only a common
    // head would be caught either way.
    for (const QByteArray& other : {identity.chopped(1), identity + '8', QByteArray()})
        QVERIFY(!KeptIndexFile::Read(path_, other, 1));
    QVERIFY(KeptIndexFile::Read(path_, identity, 1));
}

void KeptIndexFileTest::damagedHeaderIsNotKept_data()
{
    // The offsets follow the header's layout by hand; when that layout changes, they must change
    // with it, or a row damages another field than its name says.
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("another magic") << 0 << QByteArray("NOTMINE!");
    const quint32 otherFormat = KeptIndexFile::FormatVersion + 1;
    QTest::newRow("another format version")
        << 8 << QByteArray(reinterpret_cast<const char*>(&otherFormat), sizeof(otherFormat));
    QTest::newRow("another byte order") << 12 << QByteArray("\x01\x02\x03\x04", 4);
    // The lengths are given because these bytes contain NULs, at which a QByteArray made from the
    // pointer alone would stop.
    QTest::newRow("more records than written") << 24 << QByteArray("\xff\xff\0\0", 4);
    QTest::newRow("chunks beyond the file")
        << 40 << QByteArray("\xff\xff\xff\xff\xff\xff\xff\x7f", 8);
    QTest::newRow("more levels than the records have bits") << 48 << QByteArray("\x1f\0\0\0", 4);
}

void KeptIndexFileTest::damagedHeaderIsNotKept()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QVERIFY(KeptIndexFile::Write(path_, identity, sample(100), neverStopped));
    // As many bytes go in as come out, so the file keeps its size and differs only at the offset.
    replaceContents(path_, contentsOf(path_).replace(offset, bytes.size(), bytes));
    QVERIFY(!KeptIndexFile::Read(path_, identity, 1));
}

void KeptIndexFileTest::fileOthersMayWriteIsNotKept()
{
    QVERIFY(KeptIndexFile::Write(path_, identity, sample(100), neverStopped));
    // Adds write permission for the group to 0600; the contents stay valid, so the mode alone must
    // cause the refusal.
    QCOMPARE(::chmod(QFile::encodeName(path_).constData(), 0620), 0);
    QVERIFY(!KeptIndexFile::Read(path_, identity, 1));
}

void KeptIndexFileTest::stoppedWriteLeavesTheKeptFileAlone()
{
    const LocateIndex first = sample(300);
    QVERIFY(KeptIndexFile::Write(path_, identity, first, neverStopped));
    int sections = 0;
    // The callback answers false twice and true at the third call, which stops the write partway.
    QVERIFY(!KeptIndexFile::Write(path_, identity, sample(FoldedChunk::MaxRecords + 10),
                                  [&] { return ++sections > 2; }));
    // Hidden files are listed too, so a temporary file left behind under a dotted name would show.
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("index.kept")});
    const std::optional<LocateIndex> read = KeptIndexFile::Read(path_, identity, 1);
    QVERIFY(read);
    compareAnswers(*read, first);
}

void KeptIndexFileTest::writeIntoMissingFolderKeepsNothing()
{
    const QString path = folder_->filePath(QStringLiteral("gone/index.kept"));
    QVERIFY(!KeptIndexFile::Write(path, identity, sample(10), neverStopped));
    QVERIFY(!QFile::exists(path));
}

// Every way a real file can be damaged at random, read under the sanitizers: each must be
// refused, and one that slipped through would have to answer as the original does.
void KeptIndexFileTest::flippedOrCutFilesAreNeverKept()
{
    const LocateIndex built = sample(2000);
    QVERIFY(KeptIndexFile::Write(path_, identity, built, neverStopped));
    const QByteArray whole = contentsOf(path_);
    // A fixed seed, used through % instead of a library distribution, gives the same damage on
    // each run.
    std::mt19937_64 random(20261224);
    constexpr int rounds = 4000;
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        QByteArray damaged = whole;
        if (round % 4 == 0) {
            // The new length is between 0 and one byte less than the whole, so something is always
            // cut.
            damaged.truncate(qsizetype(random() % quint64(whole.size())));
        } else {
            const int flips = 1 + int(random() % 4);
            for (int f = 0; f < flips; ++f) {
                // Half the flips land in the header and directory, where sizes live.
                const quint64 span = random() % 2 == 0 ? 256 : quint64(whole.size());
                const qsizetype at = qsizetype(random() % std::min<quint64>(span, whole.size()));
                // The mask runs from 1 to 255; 0 would leave the byte as it was.
                damaged[at] = char(damaged[at] ^ char(1 + random() % 255));
            }
        }
        replaceContents(path_, damaged);
        const std::optional<LocateIndex> read = KeptIndexFile::Read(path_, identity, 2);
        if (!read) {
            ++refused;
            continue;
        }
        compareAnswers(*read, built);
    }
    // One accepted file fails the test even if its answers all agree.
    QCOMPARE(refused, rounds);
}

QTEST_GUILESS_MAIN(KeptIndexFileTest)
#include "tst_keptindexfile.moc"
