/*
 * Builds SQLite customer files on demand in a data folder beside the executable and returns their
 * paths. A file's name carries its row count and variant, so its existence is the whole cache
 * check. The copy, view and text-key variants all start from the plain generated file, which is
 * made first if needed. Files built in steps are written under a .partial name and renamed last,
 * so an interrupted build is not taken for a finished one.
 */
#include "bench/BenchData.h"

#include "demo/CustomerGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <stdexcept>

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

QString BenchData::CustomerViewFile(qint64 rows)
{
    const QString path = QStringLiteral("%1/customers-%2-view.db").arg(dataDirectory()).arg(rows);
    if (QFile::exists(path))
        return path;
    const QString partial = path + QStringLiteral(".partial");
    // QFile::copy does not overwrite, so a partial file left by an interrupted run has to go
    // first.
    QFile::remove(partial);
    QFile::copy(CustomerFile(rows), partial);
    sqlite3* db = nullptr;
    const bool made = sqlite3_open(QFile::encodeName(partial).constData(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, "CREATE VIEW customer_view AS SELECT * FROM customer",
                                   nullptr, nullptr, nullptr) == SQLITE_OK;
    // The message belongs to the connection, so it is read before the close; closing before the
    // throw releases the handle on failure too.
    const std::string error = sqlite3_errmsg(db);
    sqlite3_close(db);
    if (!made)
        throw std::runtime_error("cannot add the view: " + error);
    QFile::rename(partial, path);
    return path;
}

QString BenchData::TextKeyCustomerFile(qint64 rows)
{
    const QString path =
        QStringLiteral("%1/customers-%2-textkey.db").arg(dataDirectory()).arg(rows);
    if (QFile::exists(path))
        return path;
    const QString source = CustomerFile(rows);
    const QString partial = path + QStringLiteral(".partial");
    QFile::remove(partial);
    sqlite3* db = nullptr;
    const std::string attach = "ATTACH '" + QFile::encodeName(source).toStdString() + "' AS source";
    // Stops at the first failing step. The ten-digit padding makes text order equal number order:
    // 9 becomes C0000000009 and sorts before C0000000010, while an unpadded C9 would sort after
    // C10. The star must supply the other eleven columns in the order declared here.
    const bool made =
        sqlite3_open(QFile::encodeName(partial).constData(), &db) == SQLITE_OK &&
        sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db,
                     "CREATE TABLE customer (CustomerCode TEXT PRIMARY KEY, CustomerNo INTEGER, "
                     "Company TEXT, Contact TEXT, Street TEXT, City TEXT, Region TEXT, "
                     "PostalCode TEXT, Country TEXT, Phone TEXT, TaxRate REAL, LastInvoice "
                     "DATETIME); INSERT INTO customer SELECT printf('C%010d', CustomerNo), * FROM "
                     "source.customer ORDER BY CustomerNo",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    const std::string error = sqlite3_errmsg(db);
    sqlite3_close(db);
    if (!made)
        throw std::runtime_error("cannot make the text-key table: " + error);
    QFile::rename(partial, path);
    return path;
}
