#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

// The bytes that one table's locate indexes may hold together, and which to drop to stay
// within them: the least recently searched field's index first. Not thread-safe; the build
// scheduler keeps it under its lock.
class IndexBudget {
public:
    // An eighth of the machine's memory.
    static std::size_t Default();

    IndexBudget();

    std::size_t Bytes() const { return bytes_; }
    void SetBytes(std::size_t bytes) { bytes_ = bytes; }
    // The field is searched now.
    void Searched(int field);
    // The indexes to drop, least recently searched first, so that those of `kept` (each field
    // with its index's bytes) that stay and `room` more fit.
    std::vector<int> ToDrop(const std::map<int, std::size_t>& kept, std::size_t room) const;

private:
    std::size_t bytes_;
    std::map<int, unsigned long long> lastSearched_;
    unsigned long long searches_ = 0;
};
