/*
 * Settles once what stored values can decide: a 64-byte prefix is decided, a 64-byte whole value
 * is not, since the stored one may have been cut.
 */
#include "data/locate/FoldedKey.h"

#include <algorithm>

FoldedKey::FoldedKey(QByteArray folded, bool prefix)
    : key_(std::move(folded))
    , prefix_(prefix)
    , confirm_(prefix ? key_.size() > FoldedChunk::MaxValueBytes
                      : key_.size() >= FoldedChunk::MaxValueBytes)
    , searched_(std::size_t(std::min<qsizetype>(key_.size(), FoldedChunk::MaxValueBytes)))
{
}
