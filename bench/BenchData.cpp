#include "bench/BenchData.h"

#include "demo/CustomerGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {
QString dataDirectory()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    QDir().mkpath(dir);
    return dir;
}
} // namespace

QString BenchData::CustomerFile(qint64 rows)
{
    const QString path = QStringLiteral("%1/customers-%2.db").arg(dataDirectory()).arg(rows);
    if (!QFile::exists(path)) {
        const QString partial = path + QStringLiteral(".partial");
        CustomerGenerator::Write(partial, rows);
        QFile::rename(partial, path);
    }
    return path;
}

QString BenchData::CustomerFileCopy(qint64 rows, const QString& tag)
{
    const QString path =
        QStringLiteral("%1/customers-%2-%3.db").arg(dataDirectory()).arg(rows).arg(tag);
    if (!QFile::exists(path))
        QFile::copy(CustomerFile(rows), path);
    return path;
}
