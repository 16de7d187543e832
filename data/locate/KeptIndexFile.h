#pragma once

#include "data/locate/LocateIndex.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

// A finished LocateIndex as one file: a header (magic, format version, byte order, counts), the
// identity the caller gives (which table, field and content it describes), a directory of the
// folded chunks, the XXH3-128 digest of every section, and the sections themselves (each chunk's
// ends and text, the entries' heads and records, and the levels of the wavelet matrix over the
// records, which would take longer to build again than the rest takes to read). The
// range-minimum structure is not stored: rebuilding it from the records costs less than reading
// it and leaves nothing in it to trust.
//
// Write goes to a temporary file beside `path`, synced, then renamed over it, so a reader never
// meets half a file under the name. Read copies the file into memory with read(2), never a
// mapping, since another program may truncate it; it checks every size and offset before use,
// every digest, and the structure the queries rely on, and gives none for anything wrong: a file
// damaged, cut short, of another format, byte order or identity, or not the user's own.
class KeptIndexFile {
public:
    // Raised with every change of the layout below or of what a folded value holds.
    static constexpr quint32 FormatVersion = 3;

    // False when the file could not be written (a full or read-only disk, say) or `stopped`
    // said so between sections; nothing is left behind then.
    static bool Write(const QString& path, QByteArrayView identity, const LocateIndex& index,
                      const std::function<bool()>& stopped);
    // The index kept at `path` for exactly `identity`, read on up to `threads` threads.
    static std::optional<LocateIndex> Read(const QString& path, QByteArrayView identity,
                                           int threads);
};
