/*
 * Writes one LocateIndex to a file and reads it back, accepting nothing that does not check out.
 * The file starts with a part described by Meta (header, identity, chunk directory, one digest per
 * section), and the sections follow it without gaps. Write lists the sections as spans of the live
 * index, digests them, and writes a temporary file that it renames into place. Read checks the
 * header, the first part and the sizes before it allocates the index, then reads the sections on
 * several threads and checks what spans more than one of them. Both depend on the same order of
 * sections: each chunk's ends and text, heads, records, zeros, level bits.
 */
#include "data/locate/KeptIndexFile.h"

#include "data/records/WorkerThreads.h"

#include <QFile>
#include <QFileInfo>

#include <xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {
constexpr char magic[8] = {'I', 'N', 'C', 'S', 'K', 'E', 'P', 'T'};
// Written as the writer's machine holds it: another byte order reads it reversed.
constexpr quint32 byteOrderMark = 0x01020304;
// Write refuses a longer identity and Read rejects one, so a damaged length cannot overflow the
// offsets computed from it.
constexpr quint64 maxIdentityBytes = 1 << 16;
// Heads and records are stored, digested and read in blocks of this many entries, so that a
// large table reads on many threads.
constexpr quint64 entriesPerBlock = quint64(FoldedChunk::MaxRecords);
// A block of records holds whole blocks of the range minima, whose least values its read finds.
constexpr quint64 minimaPerBlock = entriesPerBlock / RangeMinimum<quint32>::BlockSize;
// No run of the minima straddles two blocks, so threads reading different blocks never write the
// same minimum.
static_assert(entriesPerBlock % RangeMinimum<quint32>::BlockSize == 0);
// The top bit of a stored end marks a NULL; the other 31 bits are the offset into the chunk's
// text.
constexpr quint32 nullBit = 0x8000'0000u;

// Copied to and from the file as raw bytes, so a change to its fields changes the format and needs
// another FormatVersion. The fields fill all 72 bytes with no padding, which keeps the digest
// reproducible.
struct Header {
    char Magic[8];
    quint32 Format;
    quint32 ByteOrder;
    quint64 IdentityBytes;
    quint64 RecordCount;
    quint64 EntryCount;
    quint64 ChunkCount;
    // The wavelet matrix's levels: one per bit of the largest record.
    quint32 RankLevels;
    // Fills the place after RankLevels up to a multiple of 8 bytes; written as zero.
    quint32 Reserved;
    // XXH3-128 of everything before the sections, with these bytes zero.
    unsigned char MetaDigest[16];
};
static_assert(sizeof(Header) == 72);

// The two counts give the sizes of a chunk's two sections, so every offset is known before any
// section is read.
struct ChunkEntry {
    quint32 Records;
    quint32 TextBytes;
};
static_assert(sizeof(ChunkEntry) == 8);

using Digest = XXH128_canonical_t;
static_assert(sizeof(Digest) == 16);

// The canonical form has a fixed byte order, so digests can be stored and compared as plain bytes.
Digest digestOf(const void* bytes, std::size_t size)
{
    Digest digest;
    XXH128_canonicalFromHash(&digest, XXH3_128bits(bytes, size));
    return digest;
}

bool sameDigest(const Digest& a, const Digest& b)
{
    return std::memcmp(a.digest, b.digest, sizeof(a.digest)) == 0;
}

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
quint64 padded(quint64 bytes)
{
    return (bytes + 7) & ~quint64{7};
}

// Rounds up, so a last, partly filled block counts; no entries make no blocks.
quint64 blocksOf(quint64 entries)
{
    return (entries + entriesPerBlock - 1) / entriesPerBlock;
}

quint64 levelBytes(quint64 entries)
{
    return RankedBits::WordsFor(qint64(entries)) * sizeof(quint64);
}

// What the header's counts make of the file's first part.
struct Meta {
    quint64 Sections = 0;
    quint64 DirectoryOffset = 0;
    quint64 DigestsOffset = 0;
    quint64 Bytes = 0;

    // With an identity of 13 bytes, 2 chunks, one block of entries and 3 levels there are 4 + 2 +
    // 1 + 3 = 10 sections. The directory is at 72 + 16 = 88, the digests at 88 + 16 = 104, and the
    // sections start at 104 + 160 = 264. The counts must have passed headerFits when they come
    // from a file.
    static Meta Of(const Header& header)
    {
        Meta meta;
        // The chunks' ends and texts, the heads' and the records' blocks, the levels' zeros, and
        // each level's bits.
        meta.Sections =
            2 * header.ChunkCount + 2 * blocksOf(header.EntryCount) + 1 + header.RankLevels;
        meta.DirectoryOffset = sizeof(Header) + padded(header.IdentityBytes);
        meta.DigestsOffset = meta.DirectoryOffset + header.ChunkCount * sizeof(ChunkEntry);
        meta.Bytes = meta.DigestsOffset + meta.Sections * sizeof(Digest);
        return meta;
    }
};

// Borrowed bytes: what they point into must neither move nor go away until the file is written.
struct Span {
    const char* Bytes;
    std::size_t Size;
};

class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    // Closes now, so that a failed close counts as a failed write.
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    // Negative when the open failed or after Close, so the destructor never closes a descriptor
    // twice.
    int fd_;
};

// memcpy, but never with the null pointer of an empty vector or view.
void copyBytes(void* to, const void* from, std::size_t size)
{
    if (size > 0)
        std::memcpy(to, from, size);
}

// One write may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated; a write of nothing counts as failure, or the loop might never end.
bool writeAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

// pread takes its own offset and leaves the descriptor's position alone, which lets many threads
// read through one descriptor. Reaching the end of the file before `size` bytes is a failure.
bool readAllAt(int fd, void* into, std::size_t size, quint64 offset)
{
    char* bytes = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= std::size_t(got);
        offset += quint64(got);
    }
    return true;
}

// The folder's entry of a renamed file is durable only once the folder is synced.
void syncFolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be synced does not fail the write: the renamed file is complete by
    // then.
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Runs before the digest is checked, so the counts may be arbitrary bytes. Each is bounded before
// Meta::Of multiplies it, which keeps the sums from wrapping, and the first part must lie within
// the file before memory is taken for it.
bool headerFits(const Header& header, quint64 fileBytes)
{
    if (std::memcmp(header.Magic, magic, sizeof(magic)) != 0 ||
        header.Format != KeptIndexFile::FormatVersion || header.ByteOrder != byteOrderMark ||
        header.IdentityBytes > maxIdentityBytes || header.RecordCount > 0xFFFF'FFFFu ||
        header.EntryCount > header.RecordCount || header.RankLevels > 32 ||
        header.ChunkCount > fileBytes / sizeof(ChunkEntry))
        return false;
    return Meta::Of(header).Bytes <= fileBytes;
}

// The ends a FoldedChunk keeps: non-decreasing, a NULL as long as nothing, no value longer than
// a folded value may be, the last one at the end of the text.
bool endsFit(const FoldedChunk::Ends& ends, quint32 textBytes)
{
    // Values "abc", NULL and "de" have the ends 3, 3 with nullBit, and 5, and pass with a text of
    // 5 bytes.
    quint32 begin = 0;
    for (const quint32 end : ends) {
        const quint32 at = end & ~nullBit;
        if (at < begin || at - begin > quint32(FoldedChunk::MaxValueBytes) ||
            ((end & nullBit) != 0 && at != begin))
            return false;
        begin = at;
    }
    return begin == textBytes;
}

// Equal neighbours pass, as does an empty run.
template <typename Value> bool ascending(const Value* values, std::size_t count)
{
    return std::is_sorted(values, values + count);
}
} // namespace

bool KeptIndexFile::Write(const QString& path, QByteArrayView identity, const LocateIndex& index,
                          const std::function<bool()>& stopped)
{
    if (quint64(identity.size()) > maxIdentityBytes)
        return false;
    const FoldedColumn& column = index.values_;
    const quint64 entries = quint64(index.EntryCount());
    Header header{};
    std::memcpy(header.Magic, magic, sizeof(magic));
    header.Format = FormatVersion;
    header.ByteOrder = byteOrderMark;
    header.IdentityBytes = quint64(identity.size());
    header.RecordCount = quint64(column.Count());
    header.EntryCount = entries;
    header.ChunkCount = quint64(column.ChunkCount());
    // The index must have its ranks by now: the pointer is followed without a test.
    const WaveletMatrix& ranks = index.ranks_->Matrix;
    header.RankLevels = quint32(ranks.LevelCount());

    std::vector<ChunkEntry> directory;
    std::vector<Span> sections;
    // Chunk c gives sections 2c and 2c + 1, ends before text; Read finds the chunk and the kind
    // from s / 2 and s % 2.
    for (int c = 0; c < column.ChunkCount(); ++c) {
        const FoldedChunk& chunk = column.Chunk(c);
        directory.push_back({quint32(chunk.Count()), quint32(chunk.text_.size())});
        sections.push_back({reinterpret_cast<const char*>(chunk.ends_.data()),
                            chunk.ends_.size() * sizeof(quint32)});
        sections.push_back({chunk.text_.data(), chunk.text_.size()});
    }
    // Serves heads and records alike, the entry's size coming from the pointer's type. The last
    // block may be short.
    const auto blocks = [&](const auto* values) {
        for (quint64 first = 0; first < entries; first += entriesPerBlock) {
            const quint64 count = std::min(entriesPerBlock, entries - first);
            sections.push_back(
                {reinterpret_cast<const char*>(values + first), count * sizeof(*values)});
        }
    };
    blocks(index.heads_.data());
    blocks(index.records_.All().data());
    // Must outlive the writing below and be full before its span is taken, since growing would
    // move it. The section is there even without levels, when it is empty.
    std::vector<quint64> zeros;
    for (int level = 0; level < ranks.LevelCount(); ++level)
        zeros.push_back(quint64(ranks.LevelZeros(level)));
    sections.push_back(
        {reinterpret_cast<const char*>(zeros.data()), zeros.size() * sizeof(quint64)});
    for (int level = 0; level < ranks.LevelCount(); ++level)
        sections.push_back({reinterpret_cast<const char*>(ranks.LevelBits(level).AllWords().data()),
                            std::size_t(levelBytes(entries))});

    const Meta layout = Meta::Of(header);
    // Zero-filled, so the padding after the identity is the same each time and the digest covers
    // known bytes.
    std::vector<char> meta(layout.Bytes, '\0');
    copyBytes(meta.data() + sizeof(Header), identity.data(), std::size_t(identity.size()));
    copyBytes(meta.data() + layout.DirectoryOffset, directory.data(),
              directory.size() * sizeof(ChunkEntry));
    // The section digests go in before the first part is digested itself, so that MetaDigest
    // vouches for them and, through them, for the whole file.
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const Digest digest = digestOf(sections[s].Bytes, sections[s].Size);
        std::memcpy(meta.data() + layout.DigestsOffset + s * sizeof(Digest), &digest,
                    sizeof(Digest));
    }
    // The header is copied while its MetaDigest is still zero; Read zeroes the same bytes before
    // it compares.
    std::memcpy(meta.data(), &header, sizeof(Header));
    const Digest metaDigest = digestOf(meta.data(), meta.size());
    std::memcpy(meta.data() + offsetof(Header, MetaDigest), &metaDigest, sizeof(Digest));

    // The temporary file lies beside the target because a rename cannot cross file systems.
    // mkostemp fills in the X's and creates it for the user alone, which Read insists on.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0)
        return false;
    bool written = writeAll(file.Get(), meta.data(), meta.size());
    // `stopped` is asked before each section, so a stop waits for at most one section's write.
    for (std::size_t s = 0; written && s < sections.size(); ++s)
        written = !stopped() && writeAll(file.Get(), sections[s].Bytes, sections[s].Size);
    // Synced before the rename, or a crash could leave the final name on a file whose content
    // never reached the disk. Until the rename an older file under this name stays whole.
    written = written && ::fsync(file.Get()) == 0 && file.Close() &&
              ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    if (!written) {
        ::unlink(temporary.constData());
        return false;
    }
    syncFolderOf(path);
    return true;
}

std::optional<LocateIndex> KeptIndexFile::Read(const QString& path, QByteArrayView identity,
                                               int threads)
{
    // O_NOFOLLOW refuses a symbolic link at the path. The owner and mode are then taken from the
    // open descriptor, so they belong to the very file that is read, even if a writer renames
    // another into its place meanwhile.
    const Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat status {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        return std::nullopt;
    const quint64 fileBytes = quint64(status.st_size);
    Header header{};
    if (fileBytes < sizeof(Header) || !readAllAt(file.Get(), &header, sizeof(Header), 0) ||
        !headerFits(header, fileBytes))
        return std::nullopt;

    const Meta layout = Meta::Of(header);
    std::vector<char> meta(layout.Bytes);
    if (!readAllAt(file.Get(), meta.data(), meta.size(), 0))
        return std::nullopt;
    Digest stored;
    std::memcpy(&stored, meta.data() + offsetof(Header, MetaDigest), sizeof(Digest));
    std::memset(meta.data() + offsetof(Header, MetaDigest), 0, sizeof(Digest));
    // The identity is compared only once the digest holds. An index kept for other content ends
    // here, before any section is read.
    if (!sameDigest(digestOf(meta.data(), meta.size()), stored) ||
        QByteArrayView(meta.data() + sizeof(Header), qsizetype(header.IdentityBytes)) != identity)
        return std::nullopt;

    std::vector<ChunkEntry> directory(header.ChunkCount);
    copyBytes(directory.data(), meta.data() + layout.DirectoryOffset,
              directory.size() * sizeof(ChunkEntry));
    // Adds up what the counts say the sections hold; a chunk of 3 records and 5 bytes of text adds
    // 3 * 4 + 5 = 17. The total must match the file's length exactly, so the allocations below
    // stay in proportion to the file.
    quint64 records = 0;
    quint64 payload = header.EntryCount * (sizeof(LocateIndex::Head) + sizeof(quint32)) +
                      header.RankLevels * (sizeof(quint64) + levelBytes(header.EntryCount));
    for (const ChunkEntry& entry : directory) {
        if (entry.Records > quint32(FoldedChunk::MaxRecords) ||
            entry.TextBytes > entry.Records * quint32(FoldedChunk::MaxValueBytes))
            return std::nullopt;
        records += entry.Records;
        payload += quint64(entry.Records) * sizeof(quint32) + entry.TextBytes;
    }
    if (records != header.RecordCount || layout.Bytes + payload != fileBytes)
        return std::nullopt;

    // Chunks, heads and records get their places before the threads start, because several
    // sections fill parts of the same vectors. Only a chunk's own ends and text are sized by the
    // thread reading them.
    std::vector<std::shared_ptr<FoldedChunk>> chunks(directory.size());
    for (auto& chunk : chunks)
        chunk = std::make_shared<FoldedChunk>();
    LocateIndex::Heads heads(header.EntryCount);
    RangeMinimum<quint32>::Values recordsOf(header.EntryCount);
    std::vector<quint64> zeros(header.RankLevels);
    std::vector<WaveletMatrix::StoredLevel> levels(header.RankLevels);
    for (WaveletMatrix::StoredLevel& level : levels)
        level.Words.resize(RankedBits::WordsFor(qint64(header.EntryCount)));

    // One more offset than sections, so that section s takes offsets[s + 1] - offsets[s] bytes.
    // Each offset builds on the one before, so the groups must be filled in file order.
    std::vector<quint64> offsets(layout.Sections + 1, layout.Bytes);
    for (std::size_t c = 0; c < directory.size(); ++c) {
        offsets[2 * c + 1] = offsets[2 * c] + quint64(directory[c].Records) * sizeof(quint32);
        offsets[2 * c + 2] = offsets[2 * c + 1] + directory[c].TextBytes;
    }
    const quint64 blocks = blocksOf(header.EntryCount);
    const std::size_t firstHeads = 2 * directory.size();
    // The first half of the range is heads, the second records: with 2 blocks, b = 0 and 1 are
    // heads, and 2 and 3 are records, whose `first` starts again at 0. Without blocks the loop
    // does not run, so nothing is divided by zero.
    for (quint64 b = 0; b < 2 * blocks; ++b) {
        const quint64 first = (b % blocks) * entriesPerBlock;
        const quint64 count = std::min(entriesPerBlock, header.EntryCount - first);
        const quint64 size = count * (b < blocks ? sizeof(LocateIndex::Head) : sizeof(quint32));
        offsets[firstHeads + b + 1] = offsets[firstHeads + b] + size;
    }
    // With 2 chunks and one block, sections 0 to 3 are the chunks, 4 the heads, 5 the records, 6
    // the zeros, and the levels start at 7.
    const std::size_t zerosSection = firstHeads + 2 * blocks;
    // The largest record of each block of records, for the count of the matrix's levels, and the
    // least of every run of BlockSize, for the range minima.
    std::vector<quint32> largestRecords(blocks);
    std::vector<quint32> blockMinima((header.EntryCount + RangeMinimum<quint32>::BlockSize - 1) /
                                     RangeMinimum<quint32>::BlockSize);
    offsets[zerosSection + 1] = offsets[zerosSection] + header.RankLevels * sizeof(quint64);
    for (quint32 l = 0; l < header.RankLevels; ++l)
        offsets[zerosSection + 2 + l] =
            offsets[zerosSection + 1 + l] + levelBytes(header.EntryCount);

    // Reads section `s` into its place and checks it; false when anything is wrong with it.
    const auto readSection = [&](std::size_t s) {
        // Runs on several threads at once without a lock: each section writes only its own vector,
        // or its own stretch of a shared one.
        const quint64 size = offsets[s + 1] - offsets[s];
        char* into = nullptr;
        if (s < firstHeads) {
            FoldedChunk& chunk = *chunks[s / 2];
            if (s % 2 == 0) {
                chunk.ends_.resize(directory[s / 2].Records);
                into = reinterpret_cast<char*>(chunk.ends_.data());
            } else {
                chunk.text_.resize(directory[s / 2].TextBytes);
                into = chunk.text_.data();
            }
        } else if (s < firstHeads + blocks) {
            into = reinterpret_cast<char*>(heads.data() + (s - firstHeads) * entriesPerBlock);
        } else if (s < zerosSection) {
            into = reinterpret_cast<char*>(recordsOf.data() +
                                           (s - firstHeads - blocks) * entriesPerBlock);
        } else if (s == zerosSection) {
            into = reinterpret_cast<char*>(zeros.data());
        } else {
            into = reinterpret_cast<char*>(levels[s - zerosSection - 1].Words.data());
        }
        Digest expected;
        std::memcpy(&expected, meta.data() + layout.DigestsOffset + s * sizeof(Digest),
                    sizeof(Digest));
        // The digest shows that the bytes are those written; the checks after it hold the content
        // to the rules the index relies on.
        if (!readAllAt(file.Get(), into, size, offsets[s]) ||
            !sameDigest(digestOf(into, size), expected))
            return false;
        // Ends are checked against the directory's text size, not the text, which another thread
        // may still be reading.
        if (s < firstHeads)
            return s % 2 == 1 || endsFit(chunks[s / 2]->ends_, directory[s / 2].TextBytes);
        // Covers the order within one block only; the seams between blocks are compared once all
        // are read.
        if (s < firstHeads + blocks)
            return ascending(reinterpret_cast<const LocateIndex::Head*>(into),
                             size / sizeof(LocateIndex::Head));
        // The levels are checked whole once read (WaveletMatrix::FromLevels).
        if (s >= zerosSection)
            return true;
        const auto* values = reinterpret_cast<const quint32*>(into);
        const std::size_t count = size / sizeof(quint32);
        // Every block before this one is full, so block k's minima start at k * minimaPerBlock.
        const std::size_t firstMinimum = (s - firstHeads - blocks) * minimaPerBlock;
        constexpr std::size_t run = RangeMinimum<quint32>::BlockSize;
        quint32 largest = 0;
        for (std::size_t first = 0; first < count; first += run) {
            const auto [least, most] =
                std::minmax_element(values + first, values + std::min(count, first + run));
            blockMinima[firstMinimum + first / run] = *least;
            largest = std::max(largest, *most);
        }
        largestRecords[s - firstHeads - blocks] = largest;
        // The entries hold record numbers, which must lie inside the column.
        return count == 0 || largest < header.RecordCount;
    };
    // Set by any thread and never cleared, so one bad section rejects the whole file.
    std::atomic<bool> faulty = false;
    WorkerThreads::ForEach(layout.Sections, std::max(1, threads), [&](std::size_t s) {
        if (!readSection(s))
            faulty = true;
    });
    // Compares the last head of each block with the first of the next, which no single section
    // could do; 3 blocks have 2 seams.
    for (quint64 b = 1; b < blocks; ++b) {
        if (heads[b * entriesPerBlock - 1] > heads[b * entriesPerBlock])
            faulty = true;
    }
    if (faulty)
        return std::nullopt;

    // As many levels as the largest record has bits, or queries would answer records not there.
    const quint32 largest =
        blocks == 0 ? 0 : *std::max_element(largestRecords.begin(), largestRecords.end());
    // A largest record of 5 needs 3 levels; a largest record of 0, or no entries, needs none.
    if (quint32(std::bit_width(largest)) != header.RankLevels)
        return std::nullopt;
    // Joined only now, because the zeros and the levels' bits are separate sections that may be
    // read in either order.
    for (quint32 l = 0; l < header.RankLevels; ++l)
        levels[l].Zeros = qint64(zeros[l]);
    std::optional<WaveletMatrix> ranks = WaveletMatrix::FromLevels(
        qint64(header.EntryCount), std::move(levels), std::max(1, threads));
    if (!ranks)
        return std::nullopt;

    // Appended in the order Write took them, so that a record number leads to the same value as
    // before.
    FoldedColumn column;
    for (auto& chunk : chunks)
        column.Append(std::move(chunk));
    // The minima found while the records were read are handed over with them.
    return LocateIndex(std::move(column), std::move(heads),
                       RangeMinimum<quint32>(std::move(recordsOf), blockMinima), std::move(*ranks));
}
