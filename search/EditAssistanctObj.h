#pragma once

#include "core/Event.h"
#include "core/TimeStamp.h"
#include "data/DataSet.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QObject;
class TDataSet;
class TField;
class TIncSearch;

// Raised by a TIncSearch, which it passes as the sender.
using TIncSearchEvent = TEvent<TIncSearch*>;

// Type-to-find for any data grid: attached by the two names a grid publishes ("DataSource"
// and "OnKeyPress"), it collects the characters typed into the grid and moves the grid's data
// set to the first record whose value in the selected column begins with them, ignoring case.
// A pause longer than Timeout() starts a new search text. FindNext and FindPrevious move to the
// next and the previous record that the search text matches, as navigation: the text and the
// pause timing stay as they were.
//
// The controller refers to the grid and the data set without owning them. Either may be
// destroyed first: a destroyed one reads as none. Destroying the controller leaves its handler
// on the grid, where it then does nothing.
class TIncSearch {
    Q_DECLARE_TR_FUNCTIONS(TIncSearch)

public:
    // What the search of the last accepted keystroke answered.
    enum class TSearchResult {
        NotSearched, // no data set, no selected field, the search raised or was given up
        Found,
        NotFound,
        Searching, // the search goes on after the key; OnChange tells when it has answered
    };

    // What the last FindNext or FindPrevious has to tell beyond its search's result.
    enum class TFindNote {
        None,
        WrappedToFirst, // went past the last match, round to the first
        WrappedToLast,  // went before the first match, round to the last
        SearchOff,      // searching is off: nothing was searched
        NoSearchText,   // nothing typed yet: nothing was searched
    };

    TIncSearch();
    virtual ~TIncSearch();
    TIncSearch(const TIncSearch&) = delete;
    TIncSearch& operator=(const TIncSearch&) = delete;

    // Binds to `Control`: reads its "DataSource", keeps that source's data set, then installs
    // GridKeyPress as its "OnKeyPress", replacing the handler it had. Raises Exception when
    // either name is missing or of the wrong kind; see the source for what stays set then.
    void Attach(QObject* Control);
    // Switching on empties the search text; it is refused with an Exception while the data set
    // is missing or not open.
    void SetActive(bool Value);
    // The grid's key-press handler. `Key` is read, never changed, so the grid goes on to handle
    // the key as usual.
    void GridKeyPress(QObject* Sender, char32_t& Key);
    // Moves to the next record after the current one (FindPrevious: the previous one before it)
    // whose value in the selected column begins with the search text, going round the end. The
    // search text, the last key's time stamp and so the pause stay as they were. With searching
    // off or no text yet it searches nothing, and LastNote says why. A find that the data set
    // cannot answer at once goes on after the call, as a key's search does (Searching), and is
    // given up by the same. Raises OnChange.
    void FindNext();
    void FindPrevious();

    TTimeStamp LastKeyStamp() const { return lastKeyStamp_; }
    QObject* Grid() const { return grid_; }
    TDataSet* DataSet() const;
    bool Active() const { return active_; }
    const QString& SearchText() const { return searchText_; }
    qint32 Timeout() const { return timeout_; }
    // Starts as NotSearched, and is again after each switch on.
    TSearchResult LastSearch() const { return lastSearch_; }
    // Where the current record stands among the search text's matches after the last search
    // that found one; none after any other, and while the data set cannot tell yet (it raises
    // OnChange once it can).
    const std::optional<TMatchPosition>& MatchPosition() const { return matchPosition_; }
    // None after every key and switch; what the last FindNext or FindPrevious had to tell.
    TFindNote LastNote() const { return lastNote_; }

    // Raised after every change of Active, and after every accepted keystroke once its search
    // has run or gone on as a pending search; again when a pending search answers or is given
    // up; when the search raises, before the error leaves GridKeyPress. This is how whoever
    // shows the search learns what happened, the controller itself showing nothing.
    TIncSearchEvent OnChange() const { return onChange_; }
    void SetOnChange(const TIncSearchEvent& event) { onChange_ = event; }

    // The refusal SetActive raises when there is no open data set to search.
    static const QString& NoDataMessage();

private:
    void LocateSearchText();
    void Find(TLocateDirection direction);
    void NoteWentRound(TLocateDirection direction);
    // The selected field of the grid, raising when the grid is no TDBGrid; null without one.
    const TField* SearchedField() const;
    void FindPosition(const TField& field);
    void FollowPreparedField(const QString& fieldName);
    void ShowFound() const;
    void RaiseOnChange();
    void PrepareSelectedField() const;
    void WatchPendingSearches();
    void PendingSearchEnded(TSearchResult result);
    void CancelPendingSearch() const;

    TTimeStamp lastKeyStamp_;
    QPointer<QObject> grid_;
    QPointer<TDataSet> dataSet_;
    bool active_ = false;
    QString searchText_;
    qint32 timeout_;
    TSearchResult lastSearch_ = TSearchResult::NotSearched;
    std::optional<TMatchPosition> matchPosition_;
    TFindNote lastNote_ = TFindNote::None;
    // The direction of the find that goes on after FindNext or FindPrevious, if one does.
    std::optional<TLocateDirection> pendingFind_;
    TIncSearchEvent onChange_;
    // Shared with every handler this controller installed; emptied when the controller goes,
    // so a grid that outlives it calls nothing.
    std::shared_ptr<TIncSearch*> self_;
    // Tells the data set which column is searched next whenever the grid's current column moves.
    QMetaObject::Connection columnWatch_;
    // Learns how the data set's pending searches end.
    QMetaObject::Connection answerWatch_;
    QMetaObject::Connection cancelWatch_;
    // Fills in the position once the data set can tell it.
    QMetaObject::Connection preparedWatch_;
};
