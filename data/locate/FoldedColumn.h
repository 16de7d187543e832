#pragma once

#include "data/locate/FoldedChunk.h"

#include <memory>
#include <string_view>
#include <vector>

// One field's folded values for every record of a table, in record order: the chunks read,
// one after the other, record 0 first. Shares its chunks, which never change.
class FoldedColumn {
public:
    // Appends the chunk that holds the records following the last one held.
    void Append(std::shared_ptr<const FoldedChunk> chunk);

    qint64 Count() const { return firsts_.empty() ? 0 : firsts_.back(); }
    int ChunkCount() const { return int(chunks_.size()); }
    const FoldedChunk& Chunk(int chunk) const { return *chunks_[std::size_t(chunk)]; }
    const std::shared_ptr<const FoldedChunk>& SharedChunk(int chunk) const
    {
        return chunks_[std::size_t(chunk)];
    }
    qint64 ChunkFirst(int chunk) const { return firsts_[std::size_t(chunk)]; }
    // The chunk holding `record`, which must be below Count().
    int ChunkOf(qint64 record) const;

    bool IsNull(qint64 record) const
    {
        const int chunk = ChunkOf(record);
        return Chunk(chunk).IsNull(qint32(record - ChunkFirst(chunk)));
    }
    std::string_view Value(qint64 record) const
    {
        const int chunk = ChunkOf(record);
        return Chunk(chunk).Value(qint32(record - ChunkFirst(chunk)));
    }
    std::size_t MemoryBytes() const;

private:
    std::vector<std::shared_ptr<const FoldedChunk>> chunks_;
    // Chunk i's first record, and the count of records after the last chunk.
    std::vector<qint64> firsts_{0};
};
