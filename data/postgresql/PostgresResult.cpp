/*
 * Thin reads over a libpq result that the object owns. Rows and columns count from zero, and a
 * NULL reads as an empty value, so only IsNull tells the two apart.
 */
#include "data/postgresql/PostgresResult.h"

#include <libpq-fe.h>

void PostgresResult::Clearer::operator()(pg_result* result) const
{
    PQclear(result);
}

PostgresResult::PostgresResult(pg_result* result)
    : result_(result)
{
}

int PostgresResult::Rows() const
{
    return PQntuples(result_.get());
}

bool PostgresResult::IsNull(int row, int column) const
{
    return PQgetisnull(result_.get(), row, column) != 0;
}

QByteArrayView PostgresResult::Value(int row, int column) const
{
    return {PQgetvalue(result_.get(), row, column), PQgetlength(result_.get(), row, column)};
}
