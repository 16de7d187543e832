/*
 * Packs folded values end to end in one buffer, each cut to MaxValueBytes, with one entry in ends_
 * per value.
 */
#include "data/FoldedChunk.h"

#include "data/Utf8Folder.h"

#include <algorithm>

void FoldedChunk::AppendNull()
{
    // A null adds no text: after "ab" its entry is 2 with nullBit set.
    ends_.push_back(quint32(text_.size()) | nullBit);
}

void FoldedChunk::Append(QByteArrayView utf8, Utf8Folder& folder)
{
    folder.AppendFoldedPrefix(utf8, MaxValueBytes, text_);
    ends_.push_back(quint32(text_.size()));
}

void FoldedChunk::AppendFolded(std::string_view folded)
{
    text_.append(folded.substr(0, std::size_t(MaxValueBytes)));
    ends_.push_back(quint32(text_.size()));
}

void FoldedChunk::Squeeze()
{
    text_.shrink_to_fit();
    ends_.shrink_to_fit();
}

std::size_t FoldedChunk::MemoryBytes() const
{
    return sizeof(*this) + text_.capacity() + ends_.capacity() * sizeof(quint32);
}
