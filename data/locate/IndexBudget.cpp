/*
 * Numbers each search with a growing counter and drops indexes in ascending order of their field's
 * last number, a field never searched counting as 0.
 */
#include "data/locate/IndexBudget.h"

#include <unistd.h>

#include <algorithm>

std::size_t IndexBudget::Default()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    constexpr std::size_t fallback = std::size_t{1} << 30;
    if (pages <= 0 || pageSize <= 0)
        return fallback;
    return std::size_t(pages) * std::size_t(pageSize) / 8;
}

IndexBudget::IndexBudget()
    : bytes_(Default())
{
}

void IndexBudget::Searched(int field)
{
    lastSearched_[field] = ++searches_;
}

std::vector<int> IndexBudget::ToDrop(const std::map<int, std::size_t>& kept, std::size_t room) const
{
    const auto searched = [&](int field) {
        const auto last = lastSearched_.find(field);
        return last == lastSearched_.end() ? 0ULL : last->second;
    };
    std::vector<int> fields;
    std::size_t total = 0;
    for (const auto& [field, bytes] : kept) {
        fields.push_back(field);
        total += bytes;
    }
    std::stable_sort(fields.begin(), fields.end(),
                     [&](int a, int b) { return searched(a) < searched(b); });
    std::vector<int> dropped;
    for (const int field : fields) {
        // With a budget of 100, kept indexes of 60 and 50 and room 20, the total of 130 is too
        // much; dropping the older 60 leaves 70. If `room` alone exceeds the budget, all are
        // dropped.
        if (total + room <= bytes_)
            break;
        total -= kept.at(field);
        dropped.push_back(field);
    }
    return dropped;
}
