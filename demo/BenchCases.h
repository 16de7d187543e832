#pragma once

#include <QString>

#include <vector>

// One typed sequence that the locate benchmarks time key by key over a generated customer table
// (demo/CustomerGenerator.h), searching the Company field.
struct BenchCase {
    const char* Name;
    // The keys in the order typed, one character each.
    QString Typed;
    // Each key starts a new search for that key alone instead of extending the text so far.
    bool NewTextEachKey;
};

class BenchCases {
public:
    // MatchEarly: every prefix matches a company on one of the first records.
    // MatchLate: the whole text matches only companies in the last 1% of the records.
    // NoMatch: the first key matches, the text stops matching from the second key on.
    // OneLetter: a letter that begins about 8% of the companies, each key a fresh search.
    static const std::vector<BenchCase>& All();
};
