#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include <functional>
#include <vector>

class TDataSet;
class TDataSource;
class TField;

// The grid's table over the data source's data set: one row per record, one column per field
// in field order, field names as column titles and a vertical title that marks the current
// record. Cells come from TDataSet::Value, which reads the data set's page cache, and only
// for the cells a view asks for: the display text, NullRole, an accessible description that
// says NULL, and right alignment for numbers. Nothing is editable. A data source without a data
// set, or with a closed one, gives an empty table.
class TDBGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The vertical title of the current record.
    static inline const QString CurrentRecordMark = QStringLiteral("\u25B6");
    // What a NULL cell shows in place of text, dimmed; its display text is empty, as an empty
    // text's is.
    static inline const QString NullLabel = QStringLiteral("NULL");

    // A line break shown in a one-line cell, so that the lines' words are not run together.
    static inline const QString LineBreakMark = QStringLiteral("\u23CE");

    // Beyond Qt's roles: a bool, true when the cell holds NULL (not when its record could not
    // be read: that cell is unknown and shows nothing).
    static constexpr int NullRole = Qt::UserRole;
    // An int: how many UTF-16 units at the beginning of the marked cell's display text the
    // search text matched; 0 in every other cell.
    static constexpr int MatchedLengthRole = Qt::UserRole + 1;
    // How many rows the table takes on in one turn of the event loop. Qt's header keeps an entry
    // per row, and fills each new one by reading its fresh memory before writing it: every page
    // faults twice, the second time stopping every core a worker thread of ours runs on to drop
    // the page from its address cache. While an index builds on fifteen cores that costs 60 to
    // 80 ms a million rows, and the event loop may run two steps and a paint between two of its
    // timers. A table of ten million records arrives over 160 turns of a few milliseconds each,
    // so that the window paints and keys typed meanwhile are answered at once. The rows up to the
    // current record come first.
    static constexpr int RowStep = 62'500;
    // How far past the rows taken on a current record may lie for the rows up to it to come in
    // one turn. A record further on, a search's answer near the end of ten million, is marked
    // when the steps reach it, and no row is marked meanwhile: its rows at once would hold the
    // window for a fifth of a second or more.
    static constexpr int ReachStep = 2 * RowStep;

    explicit TDBGridModel(QObject* parent = nullptr);

    // `value` of `field` as a cell shows it, on one line: each line break as LineBreakMark.
    static QString CellText(const TField& field, const QVariant& value);

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* dataSource);
    // The open data set shown, or nullptr.
    TDataSet* DataSet() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Marks the text field's cell of `record` in `column` as a search's find: the beginning of
    // its text that `searchText` matches, ignoring case, until the next mark, ClearMatch or a
    // reset. Its accessible description says what matched.
    void MarkMatch(qint64 record, int column, const QString& searchText);
    void ClearMatch();
    // Calls `call` in a DeferredCall, on a later turn of the event loop behind the events posted
    // by then, and while the data set has a search pending, once that lands or is given up:
    // for what a count brings (its rows, the columns widened over the whole table), which a
    // search's answer sent with the count goes ahead of.
    void DeferAfterSearch(std::function<void()> call);

signals:
    // The data set moved its current record from `previous` to `row` (-1 for none). This is
    // also the only notice that the two rows' vertical titles changed: headerDataChanged would
    // make the header re-measure itself on every move, which costs a keystroke far more than
    // repainting two titles.
    void CurrentRowChanged(int row, int previous);

private:
    QVariant CellData(const TDataSet& dataSet, const QModelIndex& index, int role) const;
    bool IsMatch(const QModelIndex& index) const;
    // The length of the beginning of `text` that the marked search text matches, or 0.
    int MatchedLength(const QString& text) const;
    void MatchChanged();
    void Reload();
    void MarkCurrentRecord(qint64 record);
    void ResizeRows(qint64 count);
    // Takes on the data set's next RowStep records, or up to its current record if that is
    // further but within ReachStep, and asks the event loop for the rest.
    void GrowRows();
    // The next step of GrowRows in a DeferAfterSearch, unless one is asked for.
    void AskForGrowth();
    void WatchSearches(TDataSet* dataSet);
    void SearchEnded();
    int RecordsShown() const;

    QPointer<TDataSource> dataSource_;
    QList<QMetaObject::Connection> connections_;
    // Counts fixed at the last reset, so the table stays consistent while the data set is
    // between states.
    int rows_ = 0;
    int columns_ = 0;
    int currentRow_ = -1;
    bool growthAsked_ = false;
    // Deferred calls that came while a search was pending, waiting for it to end.
    std::vector<std::function<void()>> afterSearch_;
    QList<QMetaObject::Connection> searchConnections_;
    // The marked cell, and the search text folded as a locate folds it.
    qint64 matchRecord_ = -1;
    int matchColumn_ = -1;
    QByteArray matchKey_;
};
