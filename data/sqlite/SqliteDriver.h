#pragma once

#include "data/engine/Driver.h"

// SQLite databases in local files, opened read-only.
class SqliteDriver : public Driver {
public:
    QString Name() const override { return QStringLiteral("SQLite"); }
    bool MarksContent() const override { return true; }
    // The file's marker needs no connection (SqliteContentMarker).
    std::optional<QByteArray> ContentMarker(const DatabaseAddress& address) const override;
    std::unique_ptr<EngineConnection> Connect(const DatabaseAddress& address) const override;
};
