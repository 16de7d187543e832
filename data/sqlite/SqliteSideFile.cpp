/*
 * Tells regular files from everything else, by path or on a file being opened. NotRegular only
 * asks about the path, while OpenForReading opens first and then checks the descriptor it got, so
 * the file checked is the file read even if the path changes in between.
 */
#include "data/sqlite/SqliteSideFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::optional<QString> kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return std::nullopt;
    if (S_ISFIFO(mode))
        return SqliteSideFile::tr("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return SqliteSideFile::tr("a device");
    if (S_ISSOCK(mode))
        return SqliteSideFile::tr("a socket");
    if (S_ISDIR(mode))
        return SqliteSideFile::tr("a folder");
    return SqliteSideFile::tr("no file");
}
} // namespace

std::optional<QString> SqliteSideFile::NotRegular(const QByteArray& path)
{
    struct stat status {};
    // Any failure of stat gives none, a folder that may not be searched as well as a missing file.
    if (::stat(path.constData(), &status) != 0)
        return std::nullopt;
    return kindOf(status.st_mode);
}

std::optional<QString> SqliteSideFile::NotRegular(const QString& path)
{
    return NotRegular(QFile::encodeName(path));
}

// O_NONBLOCK makes opening a named pipe return at once; on a regular file it changes nothing.
bool SqliteSideFile::OpenForReading(QFile& file, const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    // From here the QFile owns the descriptor and closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}
