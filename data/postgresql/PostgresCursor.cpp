#include "data/postgresql/PostgresCursor.h"

#include "data/postgresql/PostgresConnection.h"

#include <charconv>
#include <utility>

namespace {
// The first batch is about what a search reads before it finds its record; later ones grow to
// keep a read of the whole table to a few dozen round trips per million rows.
constexpr int firstBatch = 512;
constexpr int largestBatch = 16384;

std::vector<TFieldKind> joined(PostgresCursor::Kinds kinds)
{
    std::vector<TFieldKind> all = std::move(kinds.Key);
    all.insert(all.end(), kinds.Columns.begin(), kinds.Columns.end());
    return all;
}

template <typename Number> Number parsed(QByteArrayView text)
{
    Number number{};
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}
} // namespace

PostgresCursor::PostgresCursor(PostgresResult rows, Kinds kinds)
    : keyKinds_(kinds.Key.size())
    , batch_(std::move(rows))
{
    kinds_ = joined(std::move(kinds));
    decoded_.resize(kinds_.size());
}

PostgresCursor::PostgresCursor(const PostgresConnection& connection, const QByteArray& name,
                               const QByteArray& sql,
                               const std::vector<std::optional<QByteArray>>& parameters,
                               Kinds kinds, QString action)
    : connection_(&connection)
    , name_(name)
    , action_(std::move(action))
    , keyKinds_(kinds.Key.size())
{
    kinds_ = joined(std::move(kinds));
    decoded_.resize(kinds_.size());
    session_ = connection.BeginStream(action_);
    try {
        connection.ExecInStream("DECLARE " + name_ + " NO SCROLL CURSOR FOR " + sql, action_,
                                session_, parameters);
    } catch (...) {
        connection.EndStream(name_, session_);
        throw;
    }
}

PostgresCursor::~PostgresCursor()
{
    if (connection_)
        connection_->EndStream(name_, session_);
}

bool PostgresCursor::Next()
{
    if (batch_ && row_ + 1 < batch_.Rows()) {
        ++row_;
        return true;
    }
    return FetchBatch();
}

// A batch shorter than asked was the last one.
bool PostgresCursor::FetchBatch()
{
    if (!connection_ || (batch_ && batch_.Rows() < batchSize_))
        return false;
    batchSize_ = batchSize_ == 0 ? firstBatch : std::min(batchSize_ * 4, largestBatch);
    batch_ = connection_->ExecInStream(
        "FETCH FORWARD " + QByteArray::number(batchSize_) + " FROM " + name_, action_, session_);
    row_ = 0;
    return batch_.Rows() > 0;
}

RecordKey PostgresCursor::Key() const
{
    RecordKey key;
    key.reserve(keyKinds_);
    for (std::size_t column = 0; column < keyKinds_; ++column)
        key.push_back(Cell::Of(ValueAt(int(column))));
    return key;
}

CellView PostgresCursor::ValueAt(int column) const
{
    if (batch_.IsNull(row_, column))
        return {};
    const QByteArrayView text = batch_.Value(row_, column);
    switch (kinds_[std::size_t(column)]) {
    case TFieldKind::Integer:
        return {CellType::Integer, parsed<qint64>(text), 0, text};
    case TFieldKind::Real:
        return {CellType::Real, 0, parsed<double>(text), text};
    case TFieldKind::Binary: {
        // bytea_output is hex: "\x" and two digits a byte.
        QByteArray& bytes = decoded_[std::size_t(column)];
        bytes = QByteArray::fromHex(text.sliced(std::min<qsizetype>(2, text.size())).toByteArray());
        return {CellType::Blob, 0, 0, bytes};
    }
    case TFieldKind::Text:
    case TFieldKind::DateTime:
        break;
    }
    return {CellType::Text, 0, 0, text};
}
