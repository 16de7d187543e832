/*
 * Keeps a running total of records beside the chunks, so that a record number finds its chunk by
 * binary search.
 */
#include "data/locate/FoldedColumn.h"

#include <algorithm>

void FoldedColumn::Append(std::shared_ptr<const FoldedChunk> chunk)
{
    firsts_.push_back(firsts_.back() + chunk->Count());
    chunks_.push_back(std::move(chunk));
}

int FoldedColumn::ChunkOf(qint64 record) const
{
    // With firsts_ {0, 65536, 70000}, record 65536 gives 2 - 1 = chunk 1.
    return int(std::upper_bound(firsts_.begin(), firsts_.end(), record) - firsts_.begin()) - 1;
}

std::size_t FoldedColumn::MemoryBytes() const
{
    std::size_t bytes = sizeof(*this) + firsts_.capacity() * sizeof(qint64) +
                        chunks_.capacity() * sizeof(chunks_.front());
    for (const auto& chunk : chunks_)
        bytes += chunk->MemoryBytes();
    return bytes;
}
