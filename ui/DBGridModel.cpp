#include "ui/DBGridModel.h"

#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "data/locate/CaseFold.h"
#include "ui/DeferredCall.h"

#include <algorithm>
#include <limits>

namespace {
// Row numbers are int in Qt's item models; a larger table shows its first rows only.
int asRow(qint64 record)
{
    return static_cast<int>(std::min<qint64>(record, std::numeric_limits<int>::max()));
}

void disconnectAll(QList<QMetaObject::Connection>& connections)
{
    for (const auto& connection : std::as_const(connections))
        QObject::disconnect(connection);
    connections.clear();
}
} // namespace

TDBGridModel::TDBGridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void TDBGridModel::SetDataSource(TDataSource* dataSource)
{
    if (dataSource == dataSource_)
        return;
    disconnectAll(connections_);
    dataSource_ = dataSource;
    if (dataSource) {
        connections_ = {
            connect(dataSource, &TDataSource::DataSetChanged, this, &TDBGridModel::Reload),
            connect(dataSource, &TDataSource::DataChanged, this, &TDBGridModel::Reload),
            connect(dataSource, &TDataSource::CurrentRecordChanged, this,
                    &TDBGridModel::MarkCurrentRecord),
            connect(dataSource, &TDataSource::RecordCountChanged, this, &TDBGridModel::ResizeRows),
            connect(dataSource, &QObject::destroyed, this, &TDBGridModel::Reload),
        };
    }
    Reload();
}

TDataSource* TDBGridModel::DataSource() const
{
    return dataSource_;
}

TDataSet* TDBGridModel::DataSet() const
{
    TDataSet* dataSet = dataSource_ ? dataSource_->DataSet() : nullptr;
    return dataSet && dataSet->Active() ? dataSet : nullptr;
}

int TDBGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int TDBGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const
{
    // A view asks for many roles of every cell it paints; most have nothing to say.
    if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole && role != NullRole &&
        role != Qt::AccessibleDescriptionRole && role != MatchedLengthRole)
        return {};
    const TDataSet* dataSet = DataSet();
    if (!dataSet || !index.isValid() || !checkIndex(index))
        return {};
    return CellData(*dataSet, index, role);
}

QVariant TDBGridModel::CellData(const TDataSet& dataSet, const QModelIndex& index, int role) const
{
    const TField* field = dataSet.Field(index.column());
    if (!field)
        return {};
    if (role == Qt::TextAlignmentRole) {
        const bool number =
            field->Kind() == TFieldKind::Integer || field->Kind() == TFieldKind::Real;
        return number ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    }
    if (role == MatchedLengthRole && !IsMatch(index))
        return 0;
    const QVariant value = dataSet.Value(index.row(), index.column());
    const bool null = value.isNull() && dataSet.HasRead(index.row());
    if (role == NullRole)
        return null;
    if (role == Qt::AccessibleDescriptionRole) {
        if (value.isNull())
            return null ? QVariant(NullLabel) : QVariant();
        const QString text = CellText(*field, value);
        const int matched = IsMatch(index) ? MatchedLength(text) : 0;
        return matched > 0 ? QVariant(tr("“%1” matches the search").arg(text.left(matched)))
                           : QVariant();
    }
    if (role == MatchedLengthRole)
        return value.isNull() ? 0 : MatchedLength(CellText(*field, value));
    return CellText(*field, value);
}

QString TDBGridModel::CellText(const TField& field, const QVariant& value)
{
    QString text = field.DisplayText(value);
    // Painting asks for every cell on screen after every key: texts without a break, nearly
    // all of them, are passed on as they are.
    const auto isBreak = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
    };
    if (std::none_of(text.cbegin(), text.cend(), isBreak))
        return text;
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i])) {
            shown.append(text[i]);
            continue;
        }
        // A Windows line end is one break.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        shown.append(LineBreakMark);
    }
    return shown;
}

bool TDBGridModel::IsMatch(const QModelIndex& index) const
{
    return index.row() == matchRecord_ && index.column() == matchColumn_;
}

int TDBGridModel::MatchedLength(const QString& text) const
{
    return int(std::max<qsizetype>(CaseFold::FoldedPrefixLength(text, matchKey_), 0));
}

void TDBGridModel::MarkMatch(qint64 record, int column, const QString& searchText)
{
    const TDataSet* dataSet = DataSet();
    const TField* field = dataSet ? dataSet->Field(column) : nullptr;
    if (!field || field->Kind() != TFieldKind::Text || record < 0 || searchText.isEmpty()) {
        ClearMatch();
        return;
    }
    MatchChanged();
    matchRecord_ = record;
    matchColumn_ = column;
    matchKey_ = CaseFold::FoldToUtf8(searchText);
    MatchChanged();
}

void TDBGridModel::ClearMatch()
{
    if (matchRecord_ < 0)
        return;
    MatchChanged();
    matchRecord_ = -1;
    matchColumn_ = -1;
    matchKey_.clear();
}

// The marked cell repaints, and a screen reader hears its description again.
void TDBGridModel::MatchChanged()
{
    if (matchRecord_ < 0 || matchRecord_ >= rows_ || matchColumn_ >= columns_)
        return;
    const QModelIndex cell = index(asRow(matchRecord_), matchColumn_);
    emit dataChanged(cell, cell, {MatchedLengthRole, Qt::AccessibleDescriptionRole});
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return {};
    if (orientation == Qt::Vertical)
        return section < rows_ && section == currentRow_ ? CurrentRecordMark : QString();
    const TDataSet* dataSet = DataSet();
    const TField* field = dataSet && section < columns_ ? dataSet->Field(section) : nullptr;
    return field ? QVariant(field->FieldName()) : QVariant();
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || !checkIndex(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TDBGridModel::Reload()
{
    beginResetModel();
    matchRecord_ = -1;
    matchColumn_ = -1;
    matchKey_.clear();
    TDataSet* dataSet = DataSet();
    WatchSearches(dataSet);
    const int previous = currentRow_;
    rows_ = 0;
    columns_ = dataSet ? dataSet->FieldCount() : 0;
    if (dataSet) {
        // A current record out of reach is marked when the steps get there, as after a move.
        const qint64 current = std::max<qint64>(dataSet->CurrentRecord(), 0);
        const qint64 first = current < ReachStep ? std::max<qint64>(RowStep, current + 1) : RowStep;
        rows_ = asRow(std::min(dataSet->RecordCount(), first));
    }
    currentRow_ =
        dataSet && dataSet->CurrentRecord() < rows_ ? asRow(dataSet->CurrentRecord()) : -1;
    endResetModel();
    emit CurrentRowChanged(currentRow_, previous);
    GrowRows();
}

int TDBGridModel::RecordsShown() const
{
    const TDataSet* dataSet = DataSet();
    return dataSet ? asRow(dataSet->RecordCount()) : 0;
}

void TDBGridModel::GrowRows()
{
    const int records = RecordsShown();
    if (records <= rows_)
        return;
    const qint64 current = DataSet()->CurrentRecord();
    qint64 rows = qint64(rows_) + RowStep;
    if (current < qint64(rows_) + ReachStep)
        rows = std::max(rows, current + 1);
    rows = std::min<qint64>(records, rows);
    beginInsertRows({}, rows_, asRow(rows) - 1);
    rows_ = asRow(rows);
    endInsertRows();
    // A current record that was out of reach is marked on the turn its row arrives.
    if (currentRow_ < 0 && current >= 0 && current < rows_)
        MarkCurrentRecord(current);
    if (rows_ < records)
        AskForGrowth();
}

void TDBGridModel::AskForGrowth()
{
    if (std::exchange(growthAsked_, true))
        return;
    DeferAfterSearch([this] {
        growthAsked_ = false;
        GrowRows();
    });
}

// A search that waited for the last records read ends as the count of those records arrives:
// its answer comes first, and what the count brings after it.
void TDBGridModel::DeferAfterSearch(std::function<void()> call)
{
    DeferredCall::Post(*this, [this, call = std::move(call)]() mutable {
        const TDataSet* dataSet = DataSet();
        if (dataSet && dataSet->LocatePending())
            afterSearch_.push_back(std::move(call));
        else
            call();
    });
}

void TDBGridModel::WatchSearches(TDataSet* dataSet)
{
    disconnectAll(searchConnections_);
    if (dataSet) {
        searchConnections_ = {
            connect(dataSet, &TDataSet::LocateAnswered, this, &TDBGridModel::SearchEnded),
            connect(dataSet, &TDataSet::LocateCancelled, this, &TDBGridModel::SearchEnded),
        };
    }
    // Calls that waited for the data set before look again at this one.
    SearchEnded();
}

void TDBGridModel::SearchEnded()
{
    for (auto& call : std::exchange(afterSearch_, {}))
        DeferAfterSearch(std::move(call));
}

void TDBGridModel::MarkCurrentRecord(qint64 record)
{
    // A record out of reach waits for the steps already asked for.
    if (DataSet() && record >= rows_ && (record < qint64(rows_) + ReachStep || !growthAsked_))
        GrowRows();
    const int previous = currentRow_;
    currentRow_ = DataSet() && record >= 0 && record < rows_ ? asRow(record) : -1;
    if (currentRow_ == previous)
        return;
    emit CurrentRowChanged(currentRow_, previous);
}

// Rows come and go at the end only, so the view keeps its current cell and scroll position,
// which a reset would lose. Rows a count adds come on a later turn, as each step after the
// first does, behind the events posted meanwhile: a search's answer posted with the count or just
// after it (one that waited for the last records read) lands first, rather than after a step that
// takes milliseconds over millions of rows.
void TDBGridModel::ResizeRows(qint64 count)
{
    const int rows = DataSet() ? asRow(count) : 0;
    if (rows > rows_) {
        AskForGrowth();
    } else if (rows < rows_) {
        beginRemoveRows({}, rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
}
