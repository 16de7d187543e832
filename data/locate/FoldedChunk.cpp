/*
 * Packs folded values end to end in one byte buffer with one end offset per value, so each starts
 * where the previous one ends; Seal copies out what was gathered and empties the builder.
 */
#include "data/locate/FoldedChunk.h"

#include "data/locate/Utf8Folder.h"

#include <algorithm>

void FoldedChunk::AppendNull()
{
    // A null adds no bytes: after 5 bytes of text it stores 5 | nullBit, while an empty value
    // stores plain 5.
    ends_.push_back(quint32(text_.size()) | nullBit);
}

void FoldedChunk::Append(QByteArrayView utf8, Utf8Folder& folder)
{
    folder.AppendFoldedPrefix(utf8, MaxValueBytes, text_);
    ends_.push_back(quint32(text_.size()));
}

void FoldedChunk::AppendFolded(std::string_view folded)
{
    // Cuts at a byte count, so a longer value may end inside a UTF-8 character.
    const std::string_view kept = folded.substr(0, std::size_t(MaxValueBytes));
    text_.insert(text_.end(), kept.begin(), kept.end());
    ends_.push_back(quint32(text_.size()));
}

std::shared_ptr<const FoldedChunk> FoldedChunk::Seal()
{
    auto sealed = std::make_shared<FoldedChunk>();
    // Copied, not moved, so the builder's buffers keep their capacity through clear for the next
    // fill.
    sealed->text_.assign(text_.begin(), text_.end());
    sealed->ends_.assign(ends_.begin(), ends_.end());
    text_.clear();
    ends_.clear();
    return sealed;
}

std::size_t FoldedChunk::MemoryBytes() const
{
    return sizeof(*this) + text_.capacity() + ends_.capacity() * sizeof(quint32);
}
