#pragma once

#include <QByteArrayView>

#include <memory>

struct pg_result;

// One result that libpq handed over, cleared when the object goes. Values are text, as the
// server sends them by default; a view stays valid while the result lives.
class PostgresResult {
public:
    PostgresResult() = default;
    explicit PostgresResult(pg_result* result);

    pg_result* Handle() const { return result_.get(); }
    explicit operator bool() const { return result_ != nullptr; }

    int Rows() const;
    bool IsNull(int row, int column) const;
    QByteArrayView Value(int row, int column) const;

private:
    struct Clearer {
        void operator()(pg_result* result) const;
    };
    std::unique_ptr<pg_result, Clearer> result_;
};
