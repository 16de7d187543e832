#pragma once

#include "data/locate/FoldedChunk.h"

#include <QByteArray>

#include <cstring>
#include <string_view>

// A case-folded text key as folded values can answer it: they hold at most
// FoldedChunk::MaxValueBytes bytes each, so a longer key (or, for a whole-value key, one as
// long) can only say which values might match, and each of those must be confirmed against the
// record itself.
class FoldedKey {
public:
    enum class Verdict { No, Yes, Confirm };

    // `folded` as CaseFold::FoldToUtf8 gives it; `prefix` for a partial key, else whole values.
    FoldedKey(QByteArray folded, bool prefix);

    bool IsPrefix() const { return prefix_; }
    // True when stored values cannot decide alone.
    bool NeedsConfirm() const { return confirm_; }
    // The part of the key that stored values can hold: the whole key unless it needs confirming,
    // then its first MaxValueBytes bytes, which a candidate's stored value equals.
    std::string_view Searched() const { return {key_.constData(), searched_}; }

    Verdict Test(std::string_view stored) const
    {
        const std::string_view searched = Searched();
        if (confirm_)
            return stored == searched ? Verdict::Confirm : Verdict::No;
        const bool match = prefix_ ? startsWith(stored, searched) : stored == searched;
        return match ? Verdict::Yes : Verdict::No;
    }

private:
    // A scan tests millions of values, and most differ from the key in their first byte: that
    // byte is compared here, before the call that compares the rest.
    static bool startsWith(std::string_view stored, std::string_view searched)
    {
        if (searched.empty())
            return true;
        return stored.size() >= searched.size() && stored.front() == searched.front() &&
               std::memcmp(stored.data(), searched.data(), searched.size()) == 0;
    }

    QByteArray key_;
    bool prefix_;
    bool confirm_;
    std::size_t searched_;
};
