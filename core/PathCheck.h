#pragma once

#include <QCoreApplication>
#include <QString>

// Checks that a path a user gave leads where it should before anything opens it, so that the
// error names the real cause: missing, no permission, a symbolic-link loop, or the wrong kind
// of entry. `what` names the path in the message, the path included
// ("the database file \"/home/me/shop.db\"").
class PathCheck {
    Q_DECLARE_TR_FUNCTIONS(PathCheck)

public:
    // Raises Exception unless `path` is a file this process may read.
    static void RequireReadableFile(const QString& path, const QString& what);
    // Raises Exception unless `path` is a folder this process may list.
    static void RequireFolder(const QString& path, const QString& what);
};
