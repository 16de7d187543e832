#pragma once

#include <QString>

// Writes customer tables of any size for benchmarks and scale tests: the demo's columns, with
// varied company and contact names in several scripts, the same content for the same seed.
//
// Besides its random rows every table carries a few planted companies that the benchmark
// cases rely on (demo/BenchCases.h): record 1 is a "Golden …" company, and the last 1% of
// the records hold the only companies whose names begin with "Vantor".
class CustomerGenerator {
public:
    // Writes a new SQLite file at `path` (replacing any) holding table "customer" with `rows`
    // records numbered from 1. Raises Exception naming the path when it cannot; a failed write
    // leaves no file behind.
    static void Write(const QString& path, qint64 rows, quint64 seed = 1);
};
