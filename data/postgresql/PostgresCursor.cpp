#include "data/postgresql/PostgresCursor.h"

#include "data/engine/EConnectionLost.h"
#include "data/engine/EngineError.h"
#include "data/postgresql/PostgresConnection.h"

#include <QtDebug>

#include <charconv>
#include <optional>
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

// None unless the whole text is a number the type holds.
template <typename Number> std::optional<Number> parsed(QByteArrayView text)
{
    Number number{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || stop != end)
        return std::nullopt;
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

PostgresCursor::PostgresCursor(const PostgresConnection& connection, Statement statement,
                               Kinds kinds, QString action, Resume resume)
    : connection_(&connection)
    , action_(std::move(action))
    , statement_(std::move(statement))
    , resume_(std::move(resume))
    , keyKinds_(kinds.Key.size())
{
    kinds_ = joined(std::move(kinds));
    decoded_.resize(kinds_.size());
    Declare(statement_);
}

void PostgresCursor::Declare(const Statement& statement)
{
    name_ = connection_->NewCursorName();
    session_ = connection_->BeginStream(action_);
    open_ = true;
    try {
        connection_->ExecInStream("DECLARE " + name_ + " NO SCROLL CURSOR FOR " + statement.Sql,
                                  action_, session_, statement.Values);
    } catch (...) {
        Close();
        throw;
    }
}

void PostgresCursor::Close() noexcept
{
    if (std::exchange(open_, false))
        connection_->EndStream(name_, session_);
}

PostgresCursor::~PostgresCursor()
{
    Close();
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
    if (batch_ && batch_.Rows() > 0) {
        row_ = batch_.Rows() - 1;
        last_ = Key();
        read_ += batch_.Rows();
    }
    batchSize_ = batchSize_ == 0 ? firstBatch : std::min(batchSize_ * 4, largestBatch);
    batch_ = Fetch();
    row_ = 0;
    return batch_.Rows() > 0;
}

PostgresResult PostgresCursor::Fetch()
{
    const QByteArray fetch = "FETCH FORWARD " + QByteArray::number(batchSize_) + " FROM ";
    for (;;) {
        try {
            return connection_->ExecInStream(fetch + name_, action_, session_);
        } catch (const EConnectionLost& lost) {
            if (!Reopen())
                throw;
            qWarning().noquote() << lost.Message();
        } catch (const EngineError& ended) {
            if (ended.Reason() != EngineError::Cause::Changed || !Reopen())
                throw;
            qWarning().noquote() << ended.Message();
        }
    }
}

// The old transaction is gone or aborted: ending it rolls it back.
bool PostgresCursor::Reopen()
{
    if (!resume_ || resumes_ == MostResumes)
        return false;
    ++resumes_;
    Close();
    Declare(read_ == 0 ? statement_ : resume_(last_, read_));
    return true;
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
    // A number its type cannot hold (a numeric beyond a double's range) is shown as written.
    case TFieldKind::Integer:
        if (const std::optional<qint64> number = parsed<qint64>(text))
            return {CellType::Integer, *number, 0, text};
        return {CellType::Text, 0, 0, text};
    case TFieldKind::Real:
        if (const std::optional<double> number = parsed<double>(text))
            return {CellType::Real, 0, *number, text};
        return {CellType::Text, 0, 0, text};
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
