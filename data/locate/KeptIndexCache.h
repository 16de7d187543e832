#pragma once

#include "data/locate/LocateIndex.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

// The user's cache of kept locate indexes: one KeptIndexFile per table and field, in a folder
// of the user's alone. It holds at most Budget() bytes, the files least recently used leaving
// first. A cache that cannot be written (a full or read-only disk, a folder not the user's)
// keeps nothing and says nothing: the index is built again next time.
class KeptIndexCache {
public:
    // At most a tenth of the space its disk has free (counting what it holds as free), and at
    // most DefaultMaxBytes unless SetMaxBytes says otherwise.
    static constexpr quint64 DefaultMaxBytes = quint64{4} << 30;
    static constexpr quint64 FreeSpaceShare = 10;
    static void SetMaxBytes(quint64 bytes);

    // $XDG_CACHE_HOME/incsearch, else ~/.cache/incsearch.
    static QString Folder();
    // The bytes the cache may hold now.
    static quint64 Budget();

    // When the index kept under `name` was last used, in nanoseconds since the epoch; none
    // when none is kept.
    static std::optional<qint64> LastUsed(QByteArrayView name);
    // The index kept under `name` (which table of which database, which field) for exactly
    // `identity` (the table's content and everything else the index depends on), read on up to
    // `threads` threads; it counts as used now.
    static std::optional<LocateIndex> Load(QByteArrayView name, QByteArrayView identity,
                                           int threads);
    // Keeps `index` under `name`, replacing what was kept there, once room is made for it;
    // false when it is not kept. `stopped` may end the write early.
    static bool Store(QByteArrayView name, QByteArrayView identity, const LocateIndex& index,
                      const std::function<bool()>& stopped);
};
