#include "data/postgresql/PostgresColumnCursor.h"

#include "core/Exception.h"
#include "data/engine/EngineError.h"
#include "data/postgresql/PostgresConnection.h"

#include <QtDebug>
#include <QtEndian>

#include <algorithm>
#include <charconv>

namespace {
constexpr int firstBatch = 512;
constexpr int largestBatch = 16384;
// A standby's cancel of one batch is sent again this often at most.
constexpr int mostRetries = 3;

qint32 int32At(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<qint32>(bytes.data() + at);
}
} // namespace

PostgresColumnCursor::PostgresColumnCursor(const PostgresConnection& connection, Gives gives,
                                           QByteArray select, QByteArray key,
                                           std::optional<QByteArray> from,
                                           std::optional<QByteArray> before,
                                           std::optional<qint64> limit, QString action)
    : connection_(connection)
    , gives_(gives)
    , select_(std::move(select))
    , key_(std::move(key))
    , action_(std::move(action))
    , from_(std::move(from))
    , before_(std::move(before))
    , left_(limit)
{
}

bool PostgresColumnCursor::Next()
{
    if (++row_ < values_.size())
        return true;
    return FetchBatch();
}

CellView PostgresColumnCursor::Value(int) const
{
    const auto [at, length] = values_[row_];
    if (length < 0)
        return {};
    return {CellType::Text, 0, 0, array_.sliced(at, length)};
}

// As the server writes it, so that it goes back as it came.
RecordKey PostgresColumnCursor::Key() const
{
    if (gives_ != Gives::Key)
        return {};
    const auto [at, length] = values_[row_];
    const QByteArrayView text = array_.sliced(at, std::max(length, 0));
    qint64 value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return {Cell{CellType::Integer, value, 0, text.toByteArray()}};
}

// A batch shorter than asked was the last one.
bool PostgresColumnCursor::FetchBatch()
{
    if (ended_ || (left_ && *left_ <= 0))
        return false;
    batchSize_ = batchSize_ == 0 ? firstBatch : std::min(batchSize_ * 4, largestBatch);
    const qint64 asked = left_ ? std::min<qint64>(batchSize_, *left_) : batchSize_;
    std::vector<std::optional<QByteArray>> parameters;
    QByteArrayList conditions;
    if (from_) {
        parameters.push_back(*from_);
        conditions.append(key_ + (after_ ? " > $" : " >= $") +
                          QByteArray::number(parameters.size()));
    }
    if (before_) {
        parameters.push_back(*before_);
        conditions.append(key_ + " < $" + QByteArray::number(parameters.size()));
    }
    const QByteArray where =
        conditions.isEmpty() ? QByteArray() : " WHERE " + conditions.join(" AND ");
    parameters.push_back(QByteArray::number(asked));
    // The batch's rows come out of its LIMIT in key order, and a plain aggregate over a
    // subquery with a LIMIT takes them in that order (the subquery cannot be merged into it);
    // an ORDER BY in the aggregate would sort them once more, a third of the server's time.
    const QByteArray sql = "SELECT max(k)::text, array_agg(c::text) FROM (" + select_ + where +
                           " ORDER BY " + key_ + " LIMIT $" +
                           QByteArray::number(parameters.size()) + ") AS batch(k, c)";
    batch_ = Fetch(sql, parameters);
    values_.clear();
    row_ = 0;
    if (batch_.Rows() == 0 || batch_.IsNull(0, 1)) {
        ended_ = true;
        return false;
    }
    array_ = batch_.Value(0, 1);
    if (!Unpack(array_))
        throw Exception(
            tr("Cannot %1: the server sent a column in a form not known here").arg(action_));
    from_ = batch_.Value(0, 0).toByteArray();
    after_ = true;
    ended_ = qint64(values_.size()) < asked;
    if (left_)
        *left_ -= qint64(values_.size());
    return !values_.empty();
}

PostgresResult PostgresColumnCursor::Fetch(const QByteArray& sql,
                                           const std::vector<std::optional<QByteArray>>& values)
{
    for (int tries = 1;; ++tries) {
        try {
            return connection_.ExecBinary(sql, action_, values);
        } catch (const EngineError& cancelled) {
            if (cancelled.Reason() != EngineError::Cause::Changed || tries == mostRetries)
                throw;
            qWarning().noquote() << cancelled.Message();
        }
    }
}

// The binary form of an array: dimensions, a flag, the element type, each dimension's size
// and lower bound, then each element as its length (-1 for NULL) and its bytes.
bool PostgresColumnCursor::Unpack(QByteArrayView array)
{
    constexpr qsizetype header = 12;
    if (array.size() < header + 8 || int32At(array, 0) != 1)
        return false;
    const qint32 count = int32At(array, header);
    qsizetype at = header + 8;
    values_.reserve(std::size_t(count));
    for (qint32 element = 0; element < count; ++element) {
        if (at + 4 > array.size())
            return false;
        const qint32 length = int32At(array, at);
        at += 4;
        if (length > array.size() - at)
            return false;
        values_.emplace_back(at, length);
        at += std::max(length, 0);
    }
    return true;
}
