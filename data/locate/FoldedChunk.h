#pragma once

#include "data/locate/Utf8Folder.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// The case-folded values of consecutive records of one field, in record order, each cut after
// MaxValueBytes bytes so that no value, however long, holds more: a key longer than that is
// confirmed against the record itself. NULL is kept apart from the empty text. Immutable once
// handed over, so any thread may read it.
class FoldedChunk {
public:
    static constexpr qsizetype MaxValueBytes = 64;
    static constexpr qint32 MaxRecords = 65536;
    // Where each value ends in the chunk's text, with a bit of its own set for NULL.
    using Ends = std::vector<quint32, DefaultInitAllocator<quint32>>;

    void AppendNull();
    // Appends a value given as stored, in UTF-8, folding its first MaxValueBytes folded bytes.
    void Append(QByteArrayView utf8, Utf8Folder& folder);
    // Appends a value folded already; only its first MaxValueBytes bytes are kept.
    void AppendFolded(std::string_view folded);
    // A chunk that holds what this one holds in buffers of just that size, for keeping; this
    // one is emptied and keeps its buffers for the next chunk, so that growing them is paid once
    // per thread rather than once per chunk.
    std::shared_ptr<const FoldedChunk> Seal();

    qint32 Count() const { return qint32(ends_.size()); }
    bool Full() const { return Count() == MaxRecords; }
    bool IsNull(qint32 i) const { return (ends_[std::size_t(i)] & nullBit) != 0; }
    // The folded value of the chunk's record `i`, empty for NULL.
    std::string_view Value(qint32 i) const
    {
        const quint32 begin = i == 0 ? 0 : ends_[std::size_t(i) - 1] & ~nullBit;
        return {text_.data() + begin, (ends_[std::size_t(i)] & ~nullBit) - begin};
    }
    std::size_t MemoryBytes() const;

private:
    friend class KeptIndexFile;

    static constexpr quint32 nullBit = 0x8000'0000u;

    Utf8Folder::Bytes text_;
    // With nullBit as the bit for NULL.
    Ends ends_;
};
