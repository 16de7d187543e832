/*
 * Finds the last commit in a write-ahead log by reading it from the start. The header gives the
 * page size, the salts and the byte order of the checksum; each frame must then carry the same
 * salts and continue the same running checksum. Because that sum runs on from header to frame, no
 * frame can be checked without those before it.
 */
#include "data/sqlite/SqliteWalFile.h"

#include "data/sqlite/SqliteSideFile.h"

#include <QFile>
#include <QtEndian>

namespace {
constexpr qint64 headerBytes = 32;
constexpr qint64 frameHeaderBytes = 24;
constexpr quint32 littleEndianMagic = 0x377f0682;
constexpr quint32 bigEndianMagic = 0x377f0683;
constexpr quint32 formatVersion = 3007000;

quint32 bigEndianAt(const QByteArray& bytes, qsizetype offset)
{
    return qFromBigEndian<quint32>(bytes.constData() + offset);
}

// SQLite's running checksum over 32-bit words taken two at a time, in the byte order the
// log's magic number names.
struct Checksum {
    bool BigEndian = false;
    quint32 S0 = 0;
    quint32 S1 = 0;

    void Add(const char* bytes, qsizetype size)
    {
        // S1 takes in the S0 just updated, so the order matters: from zero, the words 1 and 2 give
        // S0 = 1 and S1 = 3. Sums wrap at 32 bits, and a tail shorter than 8 bytes is left out.
        for (qsizetype i = 0; i + 8 <= size; i += 8) {
            S0 += Word(bytes + i) + S1;
            S1 += Word(bytes + i + 4) + S0;
        }
    }
    quint32 Word(const char* bytes) const
    {
        return BigEndian ? qFromBigEndian<quint32>(bytes) : qFromLittleEndian<quint32>(bytes);
    }
    // Stored sums are big-endian whichever order the words were summed in.
    bool Matches(const QByteArray& bytes, qsizetype offset) const
    {
        return bigEndianAt(bytes, offset) == S0 && bigEndianAt(bytes, offset + 4) == S1;
    }
};

bool validPageSize(quint32 size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}
} // namespace

bool SqliteWalFile::HoldsCommits(const QString& path)
{
    return LastCommit(path).has_value();
}

std::optional<SqliteWalFile::Commit> SqliteWalFile::LastCommit(const QString& path)
{
    QFile log;
    if (!SqliteSideFile::OpenForReading(log, path))
        return std::nullopt;
    const QByteArray header = log.read(headerBytes);
    if (header.size() != headerBytes)
        return std::nullopt;
    const quint32 magic = bigEndianAt(header, 0);
    const quint32 pageSize = bigEndianAt(header, 8);
    if ((magic != littleEndianMagic && magic != bigEndianMagic) ||
        bigEndianAt(header, 4) != formatVersion || !validPageSize(pageSize))
        return std::nullopt;
    Checksum checksum{magic == bigEndianMagic};
    checksum.Add(header.constData(), 24);
    if (!checksum.Matches(header, 24))
        return std::nullopt;
    // Frames count while each one's salts and checksum follow from those before it.
    std::optional<Commit> last;
    for (quint32 number = 1;; ++number) {
        const QByteArray frame = log.read(frameHeaderBytes + pageSize);
        // A short read is the end of the log or a frame cut off; other salts mark a frame left
        // from before the log was restarted.
        if (frame.size() != frameHeaderBytes + qint64(pageSize) ||
            frame.mid(8, 8) != header.mid(16, 8) || bigEndianAt(frame, 0) == 0)
            return last;
        // Only the page number and database size are summed from the frame's header, then the
        // page.
        checksum.Add(frame.constData(), 8);
        checksum.Add(frame.constData() + frameHeaderBytes, pageSize);
        if (!checksum.Matches(frame, 16))
            return last;
        // A nonzero database size marks a commit. If frame 3 has one and frame 4 does not, the
        // answer stays at 3.
        if (bigEndianAt(frame, 4) != 0)
            last =
                Commit{header.mid(16, 8), number, {checksum.S0, checksum.S1}, checksum.BigEndian};
    }
}
