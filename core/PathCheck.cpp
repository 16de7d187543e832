/*
 * Checks a path in three steps, each with its own error: stat tells whether it can be reached, the
 * file mode whether it is the wanted kind, and access whether it may be read. Both public checks
 * run through require, and the first failure ends it. The answer holds for that moment, so a later
 * open can still fail.
 */
#include "core/PathCheck.h"

#include "core/Exception.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {
enum class Entry { File, Folder };

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Why `path` cannot be reached, from the system's own reason (errno), which QFileInfo folds
// into "does not exist".
QString unreachable(int error, const QString& what)
{
    switch (error) {
    case EACCES:
        return PathCheck::tr("No permission to reach %1: a folder on its way may not be searched")
            .arg(what);
    case ELOOP:
        return PathCheck::tr("%1 cannot be resolved: its symbolic links form a loop")
            .arg(capitalised(what));
    case ENOENT:
    case ENOTDIR:
        return PathCheck::tr("%1 does not exist").arg(capitalised(what));
    default:
        return PathCheck::tr("%1 cannot be reached: %2")
            .arg(capitalised(what), QString::fromLocal8Bit(std::strerror(error)));
    }
}

void require(const QString& path, const QString& what, Entry entry)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // stat follows symbolic links, so a link to a folder counts as a folder and a looping one
    // fails with ELOOP.
    if (::stat(native.constData(), &status) != 0)
        throw Exception(unreachable(errno, what));
    const bool folder = S_ISDIR(status.st_mode);
    if (entry == Entry::File && folder)
        throw Exception(PathCheck::tr("%1 is a folder, not a file").arg(capitalised(what)));
    if (entry == Entry::Folder && !folder)
        throw Exception(PathCheck::tr("%1 is not a folder").arg(capitalised(what)));
    // A folder needs X_OK as well: R_OK lets its names be listed, X_OK lets its entries be
    // reached.
    const int access = entry == Entry::File ? R_OK : R_OK | X_OK;
    if (::access(native.constData(), access) != 0)
        throw Exception(PathCheck::tr("No permission to read %1").arg(what));
}
} // namespace

void PathCheck::RequireReadableFile(const QString& path, const QString& what)
{
    require(path, what, Entry::File);
}

void PathCheck::RequireFolder(const QString& path, const QString& what)
{
    require(path, what, Entry::Folder);
}
