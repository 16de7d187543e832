/*
 * Keeps no list of what is cached: the folder is the whole state. A name is hashed into a file
 * path, and a file's modification time stands for its last use. Load stamps that time after a
 * successful read, and eviction sorts by it. Store checks the folder, makes room and writes the
 * file, in that order, and the first step to fail ends it. The one value held in memory is the
 * byte limit, atomic so that it can be set while another thread stores.
 */
#include "data/locate/KeptIndexCache.h"

#include "data/locate/KeptIndexFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <vector>

namespace {
constexpr auto suffix = ".kept";
std::atomic<quint64> maxBytes = KeptIndexCache::DefaultMaxBytes;

// The estimate of a kept file's size before it is written: the index's memory, which the file
// does not exceed.
quint64 expectedBytes(const LocateIndex& index)
{
    return quint64(index.MemoryBytes());
}

QString pathOf(QByteArrayView name)
{
    // Hashing turns a name of any length and any characters into 32 hex digits that are valid in a
    // file name. Another hash or format would leave the files already kept unfound until eviction
    // removes them.
    const XXH128_hash_t hash = XXH3_128bits(name.data(), std::size_t(name.size()));
    return KeptIndexCache::Folder() + QLatin1Char('/') +
           QString::asprintf("%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                             static_cast<unsigned long long>(hash.low64)) +
           QLatin1String(suffix);
}

// The folder, made if missing; false unless it is a folder of the user's that no one else may
// enter.
bool folderReady()
{
    // The parents get the usual permissions, but the folder itself is made with 0700 at once, so
    // it is never open to others, even briefly. The result of mkdir is ignored because the folder
    // mostly exists already; the check below decides.
    const QByteArray folder = QFile::encodeName(KeptIndexCache::Folder());
    const QByteArray parent = QFile::encodeName(QFileInfo(KeptIndexCache::Folder()).path());
    QDir().mkpath(QString::fromLocal8Bit(parent));
    ::mkdir(folder.constData(), 0700);
    // With lstat a symbolic link in the folder's place is not a directory and fails. Mode 0700
    // passes, while 0750 leaves 050 under the mask and fails.
    struct stat status {};
    return ::lstat(folder.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

struct CachedFile {
    QByteArray Path;
    quint64 Bytes;
    timespec LastUsed;
};

// Every file in the folder, a writer's temporary one too, oldest use first.
std::vector<CachedFile> filesByUse()
{
    std::vector<CachedFile> files;
    const QDir folder(KeptIndexCache::Folder());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat status {};
        if (::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode))
            files.push_back({path, quint64(status.st_size), status.st_mtim});
    }
    std::sort(files.begin(), files.end(), [](const CachedFile& a, const CachedFile& b) {
        return std::tie(a.LastUsed.tv_sec, a.LastUsed.tv_nsec) <
               std::tie(b.LastUsed.tv_sec, b.LastUsed.tv_nsec);
    });
    return files;
}

quint64 heldBytes(const std::vector<CachedFile>& files)
{
    quint64 bytes = 0;
    for (const CachedFile& file : files)
        bytes += file.Bytes;
    return bytes;
}

quint64 freeBytes()
{
    // f_bavail counts only the blocks an ordinary user may take. A disk that is read-only or
    // cannot be asked counts as having none free.
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(KeptIndexCache::Folder()).constData(), &disk) != 0 ||
        (disk.f_flag & ST_RDONLY) != 0)
        return 0;
    return quint64(disk.f_bavail) * quint64(disk.f_frsize);
}

quint64 budgetFor(quint64 free, quint64 held)
{
    // What is held counts as free because eviction could give it back; otherwise the budget would
    // shrink as the cache fills. With 18 GiB free and 2 GiB held it is 20 / 10 = 2 GiB.
    return std::min(maxBytes.load(), (free + held) / KeptIndexCache::FreeSpaceShare);
}

// Removes the least recently used files, the one at `replaced` counting as gone, until
// `incoming` more bytes fit; false when they cannot.
bool makeRoom(const QByteArray& replaced, quint64 incoming)
{
    std::vector<CachedFile> files = filesByUse();
    // The file to be replaced is left out of the sum but not deleted here, so it survives if the
    // new one cannot be written.
    std::erase_if(files, [&](const CachedFile& file) { return file.Path == replaced; });
    quint64 held = heldBytes(files);
    const quint64 budget = budgetFor(freeBytes(), held);
    // Tested before anything is removed, so an index too large for the budget does not empty the
    // cache for nothing.
    if (incoming > budget)
        return false;
    // With a budget of 100, files of 30, 20 and 40 and 35 incoming, 125 is too much; removing the
    // oldest leaves 60 + 35 = 95, which fits.
    for (const CachedFile& file : files) {
        if (held + incoming <= budget)
            break;
        ::unlink(file.Path.constData());
        held -= file.Bytes;
    }
    return held + incoming <= budget;
}

void markUsed(const QString& path)
{
    // Only the modification time is set, the one filesByUse sorts by.
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}
} // namespace

void KeptIndexCache::SetMaxBytes(quint64 bytes)
{
    maxBytes = bytes;
}

QString KeptIndexCache::Folder()
{
    const QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // An unset variable or a relative path falls through to the home folder.
    if (QDir::isAbsolutePath(base))
        return base + QStringLiteral("/incsearch");
    return QDir::homePath() + QStringLiteral("/.cache/incsearch");
}

quint64 KeptIndexCache::Budget()
{
    return budgetFor(freeBytes(), heldBytes(filesByUse()));
}

std::optional<qint64> KeptIndexCache::LastUsed(QByteArrayView name)
{
    struct stat status {};
    if (::stat(QFile::encodeName(pathOf(name)).constData(), &status) != 0)
        return std::nullopt;
    return qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

std::optional<LocateIndex> KeptIndexCache::Load(QByteArrayView name, QByteArrayView identity,
                                                int threads)
{
    const QString path = pathOf(name);
    std::optional<LocateIndex> index = KeptIndexFile::Read(path, identity, threads);
    // A file that is refused, for instance for another identity, is not stamped, so it goes on
    // ageing towards eviction.
    if (index)
        markUsed(path);
    return index;
}

bool KeptIndexCache::Store(QByteArrayView name, QByteArrayView identity, const LocateIndex& index,
                           const std::function<bool()>& stopped)
{
    const QString path = pathOf(name);
    return folderReady() && makeRoom(QFile::encodeName(path), expectedBytes(index)) &&
           KeptIndexFile::Write(path, identity, index, stopped);
}
