/*
 * Checks that a LocateIndex answers prefix, equality and neighbour queries as a plain scan over
 * the same folded texts does. Values go through a LocateIndexBuilder, whose Finish yields the
 * index; a folded key then narrows a Range of entries, and that range is turned into record
 * numbers. The random tests feed the same values to a Reference and compare the two answers, while
 * the others pin small hand-made cases, reuse after a move or a Finish, bulk building and memory.
 * Random input comes from fixed seeds, so a run can be repeated with the same standard library.
 */
#include "data/locate/CaseFold.h"
#include "data/locate/LocateIndex.h"
#include "data/locate/LocateIndexBuilder.h"

#include <QTest>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <random>

namespace {
// The answer locate must give, found the slow way: fold every value and scan in record order.
class Reference {
public:
    // Folds on the way in, so the queries below compare bytes and need a key that is folded
    // already. Adding a record again replaces its text.
    void Add(qint64 record, const QString& text) { folded_[record] = CaseFold::FoldToUtf8(text); }

    // The map iterates in ascending record order, so the first hit is the lowest matching record.
    // An empty key matches any entry.
    std::optional<qint64> FirstBeginningWith(const QByteArray& key) const
    {
        for (const auto& [record, text] : folded_) {
            if (text.startsWith(key))
                return record;
        }
        return std::nullopt;
    }
    std::optional<qint64> FirstEqualTo(const QByteArray& key) const
    {
        for (const auto& [record, text] : folded_) {
            if (text == key)
                return record;
        }
        return std::nullopt;
    }
    qint64 CountBeginningWith(const QByteArray& key) const
    {
        return std::count_if(folded_.begin(), folded_.end(),
                             [&](const auto& entry) { return entry.second.startsWith(key); });
    }
    // upper_bound leaves out `after` itself even when it matches, and `after` need not be a record
    // that was added.
    std::optional<qint64> NextBeginningWith(const QByteArray& key, qint64 after) const
    {
        for (auto entry = folded_.upper_bound(after); entry != folded_.end(); ++entry) {
            if (entry->second.startsWith(key))
                return entry->first;
        }
        return std::nullopt;
    }
    // Scans up to but not including `before` and keeps overwriting the result, so the match
    // nearest to `before` is the one left at the end.
    std::optional<qint64> PreviousBeginningWith(const QByteArray& key, qint64 before) const
    {
        std::optional<qint64> previous;
        for (auto entry = folded_.begin(); entry != folded_.lower_bound(before); ++entry) {
            if (entry->second.startsWith(key))
                previous = entry->first;
        }
        return previous;
    }
    // lower_bound stops ahead of `record`, so a match at `record` itself is not counted.
    qint64 CountBeginningWithBelow(const QByteArray& key, qint64 record) const
    {
        return std::count_if(folded_.begin(), folded_.lower_bound(record),
                             [&](const auto& entry) { return entry.second.startsWith(key); });
    }

private:
    // Ordered by record number, which is what gives first, next and previous their meaning here. A
    // NULL value has no entry, unlike an empty text.
    std::map<qint64, QByteArray> folded_;
};

// Pieces whose folds collide or expand, so random values built from them meet every hard case.
const QStringList pieces = {
    QStringLiteral("ß"), QStringLiteral("ss"), QStringLiteral("SS"),      QStringLiteral("ẞ"),
    QStringLiteral("ς"), QStringLiteral("σ"),  QStringLiteral("Σ"),       QStringLiteral("İ"),
    QStringLiteral("ı"), QStringLiteral("I"),  QStringLiteral("i"),       QStringLiteral("ǅ"),
    QStringLiteral("Ǆ"), QStringLiteral("ǆ"),  QStringLiteral("e\u0301"), QStringLiteral("É"),
    QStringLiteral("é"), QStringLiteral("E"),  QStringLiteral("台"),      QStringLiteral("北"),
    QStringLiteral("a"), QStringLiteral("B"),  QStringLiteral(" "),       QStringLiteral("\u0307"),
};

// A value, or a key typed piece by piece, of up to `maxPieces` pieces, sometimes padded with
// spaces.
QStringList randomPieces(std::mt19937_64& random, int maxPieces)
{
    // Kept as separate pieces so that a caller can join them into a value or type them one at a
    // time. With both paddings the list holds up to maxPieces + 2 items, and it may be empty.
    QStringList chosen;
    if (random() % 6 == 0)
        chosen << QStringLiteral(" ");
    const int count = int(random() % (maxPieces + 1));
    for (int i = 0; i < count; ++i)
        chosen << pieces[qsizetype(random() % pieces.size())];
    if (random() % 6 == 0)
        chosen << QStringLiteral("  ");
    return chosen;
}

// Adds the values in the order given, so a caller that shuffles them tests that the index does not
// depend on arrival order.
LocateIndex build(const std::vector<std::pair<qint64, QString>>& values)
{
    LocateIndexBuilder builder;
    for (const auto& [record, text] : values)
        builder.Add(record, text);
    return builder.Finish();
}
} // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data fills the rows for the
// test it is named after.
class LocateIndexTest : public QObject {
    Q_OBJECT

private slots:
    void agreesWithScan_data();
    void agreesWithScan();
    // Gives the neighbour test the same rows, so both random tests cover the same sizes and NULL
    // shares.
    void neighboursAgreeWithScan_data() { agreesWithScan_data(); }
    void neighboursAgreeWithScan();
    void emptyIndexFindsNothing();
    void emptyKeyMatchesFirstNonNullRecord();
    void keyLongerThanEveryValue();
    void extendedKeyNarrowsWithinPreviousRange();
    void equalRangeHoldsOnlyEqualFolds();
    void equalTextsKeepRecordOrder();
    void foreignRangeIsClipped();
    void movedFromIndexIsEmpty();
    void builderStartsAfreshAfterFinish();
    void largeIndexFindsEveryValue();
    void memoryStaysWithinTwentyFourBytesARowPlusText();
};

void LocateIndexTest::agreesWithScan_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("nullPercent");
    QTest::addColumn<int>("maxPieces");
    // No NULLs here: with a single record, skipping it would leave nothing to find.
    QTest::newRow("one record") << quint64{1} << 1 << 0 << 3;
    QTest::newRow("within one block") << quint64{2} << 20 << 20 << 3;
    QTest::newRow("short values, many duplicates") << quint64{3} << 3000 << 10 << 2;
    QTest::newRow("longer values") << quint64{4} << 3000 << 10 << 6;
    QTest::newRow("mostly NULL") << quint64{5} << 2000 << 90 << 4;
}

// Records arrive shuffled, with gaps for NULLs; every prefix of every key is checked three ways:
// its prefix range from scratch, the same range narrowed from the key one piece shorter, and its
// equal range.
void LocateIndexTest::agreesWithScan()
{
    QFETCH(quint64, seed);
    QFETCH(int, records);
    QFETCH(int, nullPercent);
    QFETCH(int, maxPieces);
    std::mt19937_64 random(seed);
    std::vector<std::pair<qint64, QString>> values;
    std::vector<QStringList> valuePieces;
    Reference reference;
    for (qint64 record = 0; record < records; ++record) {
        // The draw is 0 to 99, so 0 percent never skips. A skipped record reaches neither the
        // index nor the reference.
        if (int(random() % 100) < nullPercent)
            continue;
        valuePieces.push_back(randomPieces(random, maxPieces));
        const QString text = valuePieces.back().join(QString());
        // Records 0, 1, 2 are stored as 1, 4, 7, so a record number differs from its entry's
        // position and a mix-up of the two shows.
        values.emplace_back(record * 3 + 1, text);
        reference.Add(record * 3 + 1, text);
    }
    std::shuffle(values.begin(), values.end(), random);
    const LocateIndex index = build(values);
    // Duplicates and empty texts count as entries of their own; NULLs were left out above.
    QCOMPARE(index.EntryCount(), qint64(values.size()));

    // Even queries draw up to one piece more than a value can, so some keys outgrow the values.
    // The empty() test keeps the modulo from dividing by zero when there are no values.
    for (int query = 0; query < 200; ++query) {
        // Half the keys are typed from a value, so they match to their last piece.
        const QStringList typed = query % 2 == 0 || valuePieces.empty()
                                      ? randomPieces(random, maxPieces + 1)
                                      : valuePieces[random() % valuePieces.size()];
        QString key;
        // Carries the range from one piece to the next, as a search does while a key is being
        // typed.
        LocateIndex::Range narrowed = index.All();
        for (const QString& piece : typed) {
            key += piece;
            // The whole key is folded again after each piece. Narrowing rests on the longer fold
            // beginning with the shorter one, since a match outside the previous range could not
            // be found.
            const QByteArray folded = CaseFold::FoldToUtf8(key);
            const LocateIndex::Range fresh = index.PrefixRange(folded, index.All());
            narrowed = index.PrefixRange(folded, narrowed);
            const auto expected = reference.FirstBeginningWith(folded);
            // The length of a range is its number of matches. Both bounds are compared as well, so
            // even for a key without matches the narrowed range must be empty at the same position
            // as the fresh one.
            if (index.FirstRecord(fresh) != expected || index.FirstRecord(narrowed) != expected ||
                fresh.End - fresh.Begin != reference.CountBeginningWith(folded) ||
                narrowed.Begin != fresh.Begin || narrowed.End != fresh.End)
                QFAIL(qPrintable(QStringLiteral("prefix \"%1\" disagrees with the scan").arg(key)));
            // Searches from All() rather than from the prefix range, so equality is tested
            // independently of the checks above.
            const auto equal = index.FirstRecord(index.EqualRange(folded, index.All()));
            if (equal != reference.FirstEqualTo(folded))
                QFAIL(qPrintable(QStringLiteral("equal \"%1\" disagrees with the scan").arg(key)));
        }
    }
}

// Around records that match, that do not, that are NULL, and beyond both ends: the next and
// previous match of a prefix and how many come before, as a scan in record order finds them.
void LocateIndexTest::neighboursAgreeWithScan()
{
    QFETCH(quint64, seed);
    QFETCH(int, records);
    QFETCH(int, nullPercent);
    QFETCH(int, maxPieces);
    std::mt19937_64 random(seed);
    std::vector<std::pair<qint64, QString>> values;
    Reference reference;
    for (qint64 record = 0; record < records; ++record) {
        if (int(random() % 100) < nullPercent)
            continue;
        const QString text = randomPieces(random, maxPieces).join(QString());
        values.emplace_back(record * 3 + 1, text);
        reference.Add(record * 3 + 1, text);
    }
    std::shuffle(values.begin(), values.end(), random);
    const LocateIndex index = build(values);
    // The highest possible record is (records - 1) * 3 + 1, so this lies 4 above it: for 20
    // records, 58 and 62.
    const qint64 pastEnd = qint64(records) * 3 + 2;
    for (int query = 0; query < 300; ++query) {
        QString key;
        // Short keys match many records, which gives neighbours to find; with no pieces the key is
        // empty and the range holds all entries.
        for (const QString& piece : randomPieces(random, 2))
            key += piece;
        const QByteArray folded = CaseFold::FoldToUtf8(key);
        const LocateIndex::Range range = index.PrefixRange(folded, index.All());
        // Runs from -1 to pastEnd + 1, for 20 records -1 to 63. Since stored records are three
        // apart, many of these values fall between two of them.
        const qint64 around = qint64(random() % quint64(pastEnd + 3)) - 1;
        // Returns a temporary, so constData() has to be called inside the check that uses it; a
        // pointer kept longer would dangle.
        const auto where = [&](const char* what) {
            return QStringLiteral("%1 of \"%2\" around %3")
                .arg(QLatin1String(what), key)
                .arg(around)
                .toUtf8();
        };
        // Both sides exclude `around` itself, so a match standing there must be stepped over.
        QVERIFY2(index.NextRecord(range, around) == reference.NextBeginningWith(folded, around),
                 where("next").constData());
        QVERIFY2(index.PreviousRecord(range, around) ==
                     reference.PreviousBeginningWith(folded, around),
                 where("previous").constData());
        QVERIFY2(index.CountBelow(range, around) ==
                     reference.CountBeginningWithBelow(folded, around),
                 where("count below").constData());
        // All records lie below pastEnd, so the last match before it is the last match of all.
        QVERIFY2(index.LastRecord(range) == reference.PreviousBeginningWith(folded, pastEnd),
                 where("last").constData());
    }
}

void LocateIndexTest::emptyIndexFindsNothing()
{
    // A default-constructed index and one finished without any Add must behave alike.
    for (const LocateIndex& index : {LocateIndex(), LocateIndexBuilder().Finish()}) {
        QCOMPARE(index.EntryCount(), 0);
        QVERIFY(index.All().Empty());
        QVERIFY(index.PrefixRange("", index.All()).Empty());
        QVERIFY(index.EqualRange("a", index.All()).Empty());
        QCOMPARE(index.FirstRecord(index.All()), std::nullopt);
        QCOMPARE(index.NextRecord(index.All(), -1), std::nullopt);
        QCOMPARE(index.PreviousRecord(index.All(), 5), std::nullopt);
        QCOMPARE(index.LastRecord(index.All()), std::nullopt);
        QCOMPARE(index.CountBelow(index.All(), 5), 0);
    }
}

void LocateIndexTest::emptyKeyMatchesFirstNonNullRecord()
{
    // Record 1 is NULL, so it is never added.
    const LocateIndex index = build({{7, "zebra"}, {2, ""}, {4, "apple"}});
    // The empty text of record 2 is an entry like the others, so the range holds three.
    const LocateIndex::Range all = index.PrefixRange("", index.All());
    QCOMPARE(all.End - all.Begin, 3);
    QCOMPARE(index.FirstRecord(all), 2);
}

void LocateIndexTest::keyLongerThanEveryValue()
{
    const LocateIndex index = build({{1, "ab"}, {2, "abc"}, {3, "b"}});
    // The key extends "abc" of record 2, but a value shorter than the key does not match it.
    QVERIFY(index.PrefixRange("abcd", index.All()).Empty());
    QCOMPARE(index.FirstRecord(index.PrefixRange("abcd", index.All())), std::nullopt);
    QCOMPARE(index.FirstRecord(index.PrefixRange("abc", index.All())), 2);
}

void LocateIndexTest::extendedKeyNarrowsWithinPreviousRange()
{
    const LocateIndex index = build({{1, "Straßburg"},
                                     {2, "STRAND"},
                                     {3, "strasse"},
                                     {4, "Stra"},
                                     {5, "Stuttgart"},
                                     {6, "Sträter"}});
    // Five folds begin with "str"; only "stuttgart" does not. In text order "stra" of record 4
    // comes first, yet FirstRecord gives 1, the lowest record number in the range.
    const LocateIndex::Range str = index.PrefixRange(CaseFold::FoldToUtf8(u"STR"), index.All());
    QCOMPARE(str.End - str.Begin, 5);
    QCOMPARE(index.FirstRecord(str), 1);
    // ß folds to ss, so "strassburg" and "strasse" remain, records 1 and 3.
    const LocateIndex::Range stras = index.PrefixRange(CaseFold::FoldToUtf8(u"STRAS"), str);
    QCOMPARE(stras.End - stras.Begin, 2);
    QVERIFY(stras.Begin >= str.Begin && stras.End <= str.End);
    QCOMPARE(index.FirstRecord(stras), 1);
    // Drops "strassburg", so the answer moves from record 1 to record 3: a longer key may lead to
    // a later record.
    const LocateIndex::Range strasse = index.PrefixRange(CaseFold::FoldToUtf8(u"strasse"), stras);
    QCOMPARE(index.FirstRecord(strasse), 3);
    QVERIFY(index.PrefixRange(CaseFold::FoldToUtf8(u"strassez"), strasse).Empty());
}

void LocateIndexTest::equalRangeHoldsOnlyEqualFolds()
{
    const LocateIndex index =
        build({{9, "Straße"}, {4, "STRASSE"}, {2, "strasse x"}, {6, "Strass"}, {8, "ſtraße"}});
    // Records 4, 8 and 9 fold to "strasse". Record 2 is lower, but its text goes on after the key,
    // so the first equal record is 4.
    const LocateIndex::Range equal =
        index.EqualRange(CaseFold::FoldToUtf8(u"strasse"), index.All());
    // ſ (long s) folds to s as well.
    QCOMPARE(equal.End - equal.Begin, 3);
    QCOMPARE(index.FirstRecord(equal), 4);
    // A prefix of all five folds but equal to none.
    QVERIFY(index.EqualRange(CaseFold::FoldToUtf8(u"stras"), index.All()).Empty());
}

void LocateIndexTest::equalTextsKeepRecordOrder()
{
    // The three folds are the same, so entries 0, 1 and 2 must hold records 10, 20 and 30 although
    // 30 was added first. The one-entry ranges below read them singly.
    const LocateIndex index = build({{30, "Same"}, {10, "SAME"}, {20, "same"}});
    for (qint64 entry = 0; entry < 3; ++entry)
        QCOMPARE(index.FirstRecord({entry, entry + 1}), 10 * (entry + 1));
}

void LocateIndexTest::foreignRangeIsClipped()
{
    const LocateIndex index = build({{1, "a"}, {2, "b"}});
    // A range need not come from this index: {-5, 99} is cut to {0, 2}. FirstRecord cuts its range
    // in the same way, and a reversed range counts as empty.
    const LocateIndex::Range clipped = index.PrefixRange("", {-5, 99});
    QCOMPARE(clipped.Begin, 0);
    QCOMPARE(clipped.End, 2);
    QCOMPARE(index.FirstRecord({-5, 99}), 1);
    QVERIFY(index.PrefixRange("", {2, 1}).Empty());
}

void LocateIndexTest::movedFromIndexIsEmpty()
{
    LocateIndex index = build({{1, "a"}});
    const LocateIndex moved = std::move(index);
    QCOMPARE(moved.EntryCount(), 1);
    QCOMPARE(index.EntryCount(), 0); // NOLINT(bugprone-use-after-move): moved-from stays usable
    QVERIFY(index.PrefixRange("a", index.All()).Empty());
    // The range {0, 1} was valid before the move; now it must be clipped to nothing instead of
    // reaching an entry that has gone.
    QCOMPARE(index.FirstRecord({0, 1}), std::nullopt);
}

void LocateIndexTest::builderStartsAfreshAfterFinish()
{
    LocateIndexBuilder builder;
    builder.Add(1, u"first");
    QCOMPARE(builder.Finish().EntryCount(), 1);
    builder.Add(5, u"second");
    const LocateIndex second = builder.Finish();
    QCOMPARE(second.EntryCount(), 1);
    // "f" would find "first" if the builder had kept its earlier entry.
    QCOMPARE(second.FirstRecord(second.PrefixRange("f", second.All())), std::nullopt);
}

// Large enough that the builder sorts and lays out its entries in parallel slices.
void LocateIndexTest::largeIndexFindsEveryValue()
{
    constexpr qint64 rows = 60'000;
    std::vector<qint64> order(rows);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937_64 random(5);
    std::shuffle(order.begin(), order.end(), random);
    // 100003 is prime and larger than the row count, so no two records share a number: record 1
    // gives 7919, and record 13 gives 102947 - 100003 = 2944. The check for exactly one equal
    // entry depends on this.
    const auto textOf = [](qint64 record) {
        return QStringLiteral("Straße %1 Ǆ").arg(record * 7919 % 100'003);
    };
    LocateIndexBuilder builder;
    for (qint64 record : order)
        builder.Add(record, textOf(record));
    const LocateIndex index = builder.Finish();
    for (int sample = 0; sample < 500; ++sample) {
        const qint64 record = qint64(random() % rows);
        // Ǆ folds to ǆ, two bytes in UTF-8, which chopped(2) below removes whole. The space left
        // at the end keeps 7919 of record 1 from also matching 79190 of record 10.
        const QByteArray folded = CaseFold::FoldToUtf8(textOf(record));
        const LocateIndex::Range equal = index.EqualRange(folded, index.All());
        QCOMPARE(equal.End - equal.Begin, 1);
        QCOMPARE(index.FirstRecord(equal), record);
        // Up to the space before ǆ, the number still makes the prefix unique.
        QCOMPARE(index.FirstRecord(index.PrefixRange(folded.chopped(2), index.All())), record);
    }
}

void LocateIndexTest::memoryStaysWithinTwentyFourBytesARowPlusText()
{
    constexpr qint64 rows = 50'000;
    std::mt19937_64 random(11);
    LocateIndexBuilder builder;
    qint64 textBytes = 0;
    for (qint64 record = 0; record < rows; ++record) {
        const QString text = QStringLiteral("Company ") + QString::number(random() % 1'000'000);
        // Counts folded bytes, not the original text, and counts a repeated name each time.
        textBytes += CaseFold::FoldToUtf8(text).size();
        builder.Add(record, text);
    }
    const LocateIndex index = builder.Finish();
    // The reported size must include the text in full and something on top of it.
    QVERIFY(index.MemoryBytes() > std::size_t(textBytes));
    // The allowance is 24 * 50000 = 1200000 bytes beyond the text. On failure the message gives
    // the actual overhead per row; the check above has already returned if the subtraction would
    // wrap below zero.
    QVERIFY2(index.MemoryBytes() <= std::size_t(24 * rows + textBytes),
             qPrintable(QString::number(double(index.MemoryBytes() - textBytes) / rows)));
}

// Runs the tests under a QCoreApplication, without a GUI. The .moc include must follow, because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(LocateIndexTest)
#include "tst_locateindex.moc"
