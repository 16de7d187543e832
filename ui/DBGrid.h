#pragma once

#include "core/Event.h"
// Complete, as the published DataSource property needs the class for its meta type.
#include "data/DataSource.h"
#include "ui/ControlEnums.h"

#include <QSet>
#include <QTableView>
#include <QVariantMap>

class QKeyEvent;
class TDataSet;
class TDBGridModel;
class TField;

// A read-only data grid over a data source: one column per field, the field names as titles,
// an indicator column marking the current record. The grid's current row is the data set's
// current record, both ways; a record the data set moves to scrolls into view, the current
// column kept. Nothing ever opens an editor.
//
// Every key event's text and every input-method commit string raises OnKeyPress once per
// Unicode code point, control characters included (Backspace, Enter, Escape), after the grid's
// own key handling (arrows, Tab and Shift+Tab with dgTabs, Page keys, Home and End) has moved the
// current cell. Not typed, so never raised: a Tab or Shift+Tab with dgTabs, which moves between
// columns, and a key chord with Alt. Qt's keyboard search is off. A change the handler makes to
// the key is not applied. Errors from the handler go to TApplication::HandleException, and so
// does each new reason the data set gives for a failed read (its ErrorChanged), after the paint
// that met it.
class TDBGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(Controls::TAlign Align READ Align WRITE SetAlign)
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(TDBGridOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(int TabOrder MEMBER tabOrder_)
    Q_PROPERTY(QVariantMap TitleFont READ TitleFont WRITE SetTitleFont)
    Q_PROPERTY(TKeyPressEvent OnKeyPress READ OnKeyPress WRITE SetOnKeyPress)

public:
    enum TDBGridOption {
        dgEditing = 0x1,
        dgAlwaysShowEditor = 0x2,
        dgTitles = 0x4,
        dgIndicator = 0x8,
        dgColumnResize = 0x10,
        dgColLines = 0x20,
        dgRowLines = 0x40,
        dgTabs = 0x80,
        dgRowSelect = 0x100,
        dgAlwaysShowSelection = 0x200,
        dgConfirmDelete = 0x400,
        dgCancelOnExit = 0x800,
        dgMultiSelect = 0x1000,
    };
    Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
    Q_FLAG(TDBGridOptions)

    static constexpr TDBGridOptions DefaultOptions{dgEditing | dgTitles | dgIndicator |
                                                   dgColumnResize | dgColLines | dgRowLines |
                                                   dgTabs | dgConfirmDelete | dgCancelOnExit};

    Q_INVOKABLE explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    int Left() const { return x(); }
    void SetLeft(int value) { move(value, y()); }
    int Top() const { return y(); }
    void SetTop(int value) { move(x(), value); }
    int Width() const { return width(); }
    void SetWidth(int value) { resize(value, height()); }
    int Height() const { return height(); }
    void SetHeight(int value) { resize(width(), value); }
    TAlign Align() const { return align_; }
    void SetAlign(TAlign value);

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* dataSource);
    TDBGridModel* Model() const { return model_; }

    // The field of the current column; nullptr without a current column or an open data set.
    TField* SelectedField() const;
    // Marks, in the current record's cell of the current column, the beginning of its text that
    // `searchText` matches (ignoring case, as a search does), until the next mark or ClearMatch.
    void MarkMatch(const QString& searchText);
    void ClearMatch();

    TDBGridOptions Options() const { return options_; }
    // dgEditing and dgAlwaysShowEditor are kept but never edit: the grid is always read-only.
    void SetOptions(TDBGridOptions value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    QVariantMap TitleFont() const { return titleFont_; }
    void SetTitleFont(const QVariantMap& settings);

    TKeyPressEvent OnKeyPress() const { return onKeyPress_; }
    void SetOnKeyPress(const TKeyPressEvent& event) { onKeyPress_ = event; }

    void keyboardSearch(const QString& search) override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    // Ctrl+Home and Ctrl+End go to the first and last record in the current column, which is
    // the column being searched; Home and End alone go to the record's first and last column.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // The characters a key press types; empty for navigation and accelerators.
    QString TypedText(const QKeyEvent& event) const;
    void ShowReadError(const QString& message);
    void RaiseKeyPresses(const QString& text);
    void FollowCurrentRecord(int row, int previous);
    void RepaintIndicator(int row);
    void FitRowHeightToFont();
    // Columns start as wide as their title and the values of a sample: the first screen and,
    // where the data set reaches any record at once, records spread over all of it up to the
    // last. A text column stops at a cap; a number column is as wide as its widest value, and
    // grows when a wider one is painted, unless the user sized it. A reset that brings back the
    // same fields keeps the widths the user gave them. The last column fills the free width.
    void KeepColumnWidths();
    void SizeColumns();
    void FitColumnsToSample(const TDataSet& dataSet);
    int SampledWidth(const TDataSet& dataSet, int column, const QList<qint64>& records) const;
    QList<qint64> SampleRecords(const TDataSet& dataSet) const;
    void WidenForWholeSample();
    void WidenForNumber(int column, int width);
    bool eventFilter(QObject* watched, QEvent* event) override;

    TDBGridModel* model_;
    TAlign align_ = Controls::alNone;
    TDBGridOptions options_;
    bool readOnly_ = false;
    int tabOrder_ = -1;
    QVariantMap titleFont_;
    TKeyPressEvent onKeyPress_;
    // Set while the grid moves its own current cell after the data set, so the move is not
    // sent back to the data set.
    bool followingDataSet_ = false;
    // The fields the columns were last sized for, and their widths before the last reset.
    QStringList columnFields_;
    QList<int> columnWidths_;
    // The columns the user sized by dragging a title's edge, and whether a drag is under way.
    QSet<int> userSized_;
    bool titleDragged_ = false;
    QMetaObject::Connection errorConnection_;
    QMetaObject::Connection countConnection_;
    // The columns' sample spread over the whole data set, not only its first screen.
    bool sampledWhole_ = false;
    int columnBeforeReset_ = -1;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGrid::TDBGridOptions)
