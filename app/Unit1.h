#pragma once

#include "app/RecentTables.h"
// Complete types: the published component fields need them for their meta types.
#include "data/DataSource.h"
#include "data/Table.h"
#include "ui/DBGrid.h"
#include "ui/Form.h"
#include "ui/SpeedButton.h"

#include <exception>
#include <functional>
#include <memory>

#include <QList>

class QKeySequence;
class TIncSearch;
class TIncSearchStatus;
class TStatusLine;

// The program's only window: a read-only grid over "customer.db" of "DBDEMOS" (or the table the
// user opened since) and the "Search Active" toggle that switches type-to-find on and off. Its
// components come from the stored layout ":/forms/TFORM1", which fills the published fields
// below by name. Below the button, a status line made in code (named "StatusLine") shows what
// the search is doing; the shortcuts that open another table are made in code too.
class TForm1 : public TForm {
    Q_OBJECT
    Q_PROPERTY(TTable* Table1 MEMBER Table1)
    Q_PROPERTY(TDataSource* DataSource1 MEMBER DataSource1)
    Q_PROPERTY(TDBGrid* DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(TSpeedButton* SpeedButton1 MEMBER SpeedButton1)

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TTable* Table1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;

    // Starts opening the table, off the window's thread; once it is open, creates the search
    // controller, shows it on the status line and attaches it to the grid. Until then, and when
    // the table cannot be opened, no controller exists; the error goes to the error display (or
    // leaves here, when it is known at once).
    Q_INVOKABLE void FormCreate(QObject* Sender);
    Q_INVOKABLE void FormDestroy(QObject* Sender);
    // Passes the button's new state to the controller.
    Q_INVOKABLE void SpeedButton1Click(QObject* Sender);

    // Switches searching on and off as a click on SpeedButton1 does.
    static QKeySequence SearchShortcut();
    // Find the next match of the search text (F3, and Ctrl+G as GNOME's and KDE's programs
    // have it) and the previous one (with Shift).
    static QList<QKeySequence> FindNextShortcuts();
    static QList<QKeySequence> FindPreviousShortcuts();

    // Opening another table keeps the stored layout: Table1 stays the one data set, and for a
    // file the alias DBDEMOS becomes that file, as the command line makes it. Each closes the
    // table shown first, switches searching off and, once the new table is open, puts the
    // current column back on the field of the same name where it has one. A database with
    // several tables and none named shows the chooser instead of an error.

    // Opens the SQLite database file at `path` (Ctrl+O, or a file dropped on the window).
    void OpenFile(const QString& path);
    // Ctrl+O: asks for a database file, starting in the folder the last one came from.
    void AskForFile();
    // Ctrl+T: lists the tables and views of the database shown, and the tables opened lately.
    void ChooseTable();
    // Opens `table` of the database shown.
    void OpenTable(const QString& table);
    void OpenRecent(const RecentTables::Entry& entry);

    static QKeySequence OpenFileShortcut();
    static QKeySequence ChooseTableShortcut();

    // The controller FormCreate made, or nullptr before it or when opening the table failed.
    TIncSearch* IncSearchController() const { return IncSearch.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void PlaceStatusLine();
    void Reopen(const std::function<void()>& pointTableElsewhere);
    // Opens Table1 off the window's thread; once open, starts searching and runs `thenOpened`.
    void BeginOpening(const std::function<void()>& thenOpened);
    // The end of an opening: true when the table opened; raises its failure, unless the user
    // is to choose a table first.
    bool TableOpened(const std::exception_ptr& failure);
    void ShowChooserLater();
    void StartSearching();
    void Remember() const;
    void KeepColumn(const QString& fieldName);
    void ShowChangeWatch();
    void AddShortcuts(const QList<QKeySequence>& keys, void (TIncSearch::*find)());

    std::unique_ptr<TIncSearch> IncSearch;
    TStatusLine* statusLine_;
    TIncSearchStatus* searchStatus_;
};

// The main window, as the program entry created it.
extern TForm1* Form1;
