/*
 * Builds the benchmark list on the first call and returns the same vector by reference every time.
 */
#include "demo/BenchCases.h"

const std::vector<BenchCase>& BenchCases::All()
{
    static const std::vector<BenchCase> cases = {
        {"MatchEarly", QStringLiteral("Golden"), false},
        {"MatchLate", QStringLiteral("Vantor"), false},
        {"NoMatch", QStringLiteral("Kqzvxw"), false},
        {"OneLetter", QStringLiteral("ssssss"), true},
    };
    return cases;
}
