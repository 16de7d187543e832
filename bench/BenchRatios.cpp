// Reads a Google Benchmark JSON file and prints, for each of our benchmarks, how it compares
// with the peer it is measured against ("BM_Locate_NoMatch/1000000" against
// "BM_SqlScan_NoMatch/1000000").
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTextStream>

#include <cstdio>

namespace {
// Two name prefixes; what follows them, cut down by caseKey, must agree for two runs to be
// compared.
struct Pair {
    QString ours;
    QString peer;
};

// A prefix may stand in several pairs, one for each peer. The trailing underscore keeps families
// apart: BM_Locate_ does not match BM_LocateFirst_NoMatch. A prefix without one is followed
// directly by the row count, as in BM_IndexReady/1000000, so such pairs are matched by size alone.
const Pair pairs[] = {
    {"BM_Locate_", "BM_SqlScan_"},
    {"BM_Locate_", "BM_SqlIndex_"},
    {"BM_LocateFirst_", "BM_SqlScan_"},
    {"BM_LocateDuringBuild_", "BM_SqlScan_"},
    {"BM_TextKeyLocateEarly", "BM_TextKeyScanEarly"},
    {"BM_ReopenFirstKey_", "BM_LocateDuringBuild_"},
    {"BM_ReopenIndexReady", "BM_IndexReady"},
    {"BM_FindBeforeIndex_", "BM_FindBeforeIndexWithinCall_"},
    {"BM_KeyPress_", "BM_SqlScan_"},
    {"BM_EndToEnd_", "BM_QtKeyboardSearch_"},
    {"BM_GridOpen", "BM_QtGridOpen"},
    {"BM_RefreshAfterInsert", "BM_SqlScanAfterInsert"},
    {"BM_GridJumpLast", "BM_QtGridJumpLast"},
    {"BM_GridJumpLast", "BM_SqlLastRow"},
    {"BM_ViewJumpLast", "BM_QtViewJumpLast"},
    {"BM_ViewJumpLast", "BM_SqlViewLastRow"},
    {"BM_NextMatch_", "BM_SqlNext_"},
    {"BM_NextMatch_", "BM_SqlIndexNext_"},
    {"BM_MatchCount_", "BM_SqlCount_"},
    {"BM_MatchCount_", "BM_SqlIndexCount_"},
    {"BM_PgLocate_", "BM_PgIlike_"},
    {"BM_PgLocate_", "BM_PgLowerIndex_"},
    {"BM_PgLocateFirst_", "BM_PgIlike_"},
    {"BM_PgIndexReady", "BM_PgIlikeScan"},
    {"BM_PgTextKeyIndexReady", "BM_PgIlikeScan"},
    {"BM_PgGridJumpLast", "BM_QtPgGridJumpLast"},
    {"BM_PgGridJumpLast", "BM_PgSqlLastRow"},
    {"BM_AnswerBeforeIndex_", "BM_SqlScanWhole_"},
    {"BM_PgRefreshAfterInsert", "BM_PgIlikeAfterInsert"},
    {"BM_PgStandbyRefresh", "BM_PgIlikeAfterInsert"},
};

// "NoMatch/1000000/manual_time" -> "NoMatch/1000000": the case and the row count.
QString caseKey(const QString& rest)
{
    // Parts after the first whole number are dropped, so runs with different iteration counts
    // still pair: NoMatch/1000000/iterations:600 and NoMatch/1000000/iterations:6 give the same
    // key. A leading slash yields an empty first part, which the join turns back into the slash.
    // With no number, the whole rest is the key.
    const QStringList parts = rest.split(u'/');
    QStringList key;
    for (const QString& part : parts) {
        key << part;
        bool number = false;
        part.toLongLong(&number);
        if (number)
            break;
    }
    return key.join(u'/');
}

double nanoseconds(const QJsonObject& run)
{
    const QString unit = run.value("time_unit").toString();
    // A missing or unknown unit counts as nanoseconds; a real_time of 2.5 in ms becomes 2500000.
    const double scale = unit == "ms" ? 1e6 : unit == "us" ? 1e3 : unit == "s" ? 1e9 : 1.0;
    return run.value("real_time").toDouble() * scale;
}

QString human(double ns)
{
    // The largest unit is tried first: 1234567 falls through seconds and gives "1.23 ms".
    if (ns >= 1e9)
        return QString::number(ns / 1e9, 'f', 2) + " s";
    if (ns >= 1e6)
        return QString::number(ns / 1e6, 'f', 2) + " ms";
    if (ns >= 1e3)
        return QString::number(ns / 1e3, 'f', 2) + " us";
    return QString::number(ns, 'f', 0) + " ns";
}
} // namespace

int main(int argc, char** argv)
{
    QTextStream out(stdout);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_ratios BENCH.json\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_ratios: cannot read %s\n", argv[1]);
        return 1;
    }
    QMap<QString, double> times; // benchmark name -> ns per iteration
    // JSON that does not parse, or has no benchmarks array, gives an empty list here, so the
    // program ends with the "no benchmark pairs" line and exit code 0.
    const QJsonArray runs =
        QJsonDocument::fromJson(file.readAll()).object().value("benchmarks").toArray();
    for (const QJsonValue& value : runs) {
        const QJsonObject run = value.toObject();
        // Aggregates summarise repetitions and are not runs themselves. Repetitions share a name,
        // so the last one in the file is the one kept.
        if (run.value("run_type").toString() == "aggregate")
            continue;
        times.insert(run.value("name").toString(), nanoseconds(run));
    }
    out << "Ratios (peer time / our time; above 1 means ours is faster):\n";
    int printed = 0;
    for (const Pair& pair : pairs) {
        for (auto ours = times.cbegin(); ours != times.cend(); ++ours) {
            if (!ours.key().startsWith(pair.ours))
                continue;
            const QString key = caseKey(ours.key().mid(pair.ours.size()));
            // The prefix must end where a case name or "/size" begins; any other remainder is not
            // a case of this pair.
            if (key.isEmpty() || (!key.front().isLetter() && !key.startsWith(u'/')))
                continue;
            for (auto peer = times.cbegin(); peer != times.cend(); ++peer) {
                if (!peer.key().startsWith(pair.peer) ||
                    caseKey(peer.key().mid(pair.peer.size())) != key)
                    continue;
                // A peer at 50 ms against ours at 0.5 ms prints 100.0x. The negative widths pad on
                // the right to keep the columns aligned, and the labels show the shortened key.
                out << QString("  %1 vs %2: %3x (ours %4, peer %5)\n")
                           .arg(pair.ours + key, -36)
                           .arg(pair.peer + key, -40)
                           .arg(peer.value() / ours.value(), 0, 'f', 1)
                           .arg(human(ours.value()), human(peer.value()));
                ++printed;
            }
        }
    }
    if (printed == 0)
        out << "  (no benchmark pairs in this run)\n";
    return 0;
}
