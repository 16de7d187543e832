#pragma once

#include "core/TimeStamp.h"
#include "data/DataSet.h"
#include "search/EditAssistanctObj.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QTimer;
class TStatusLine;

// Tells the user on a status line what type-to-find is doing: whether searching is on, the
// search text with its control characters drawn as symbols (a Backspace as U+2408), where the
// found record stands among the matches ("3 of 1,204", numbers as the locale writes them) or
// that the count is not known yet, "no match" when the last search found nothing, that the
// search goes on after the key and how far it has got, that a find went round the end or why it
// found nothing to do, and, once a pause has outlasted the controller's Timeout, that the next
// key starts a new text.
//
// It learns of the controller's changes through the controller's OnChange and keeps its own
// copy of what it shows, so either may be destroyed first. A pause is noticed by a timer that
// fires once the timeout has passed, but is measured on the local clock, as the controller
// measures it, so the two always agree.
class TIncSearchStatus : public QObject {
    Q_OBJECT

public:
    // What the line shows of a controller.
    struct TState {
        bool Active = false;
        QString SearchText;
        TIncSearch::TSearchResult LastSearch = TIncSearch::TSearchResult::NotSearched;
        TTimeStamp LastKeyStamp;
        qint32 Timeout = 0;
        std::optional<TMatchPosition> Position;
        // Found, and the data set cannot tell the position yet.
        bool CountPending = false;
        TIncSearch::TFindNote Note = TIncSearch::TFindNote::None;
        // While searching: how far the search has got of how many records, where known.
        std::optional<qint64> Reached;
        qint64 Records = 0;
    };

    // `switchHint` names how the user switches searching on ("Ctrl+F"), shown while it is off;
    // empty for none. The line shows searching off until Follow.
    TIncSearchStatus(TStatusLine* line, QString switchHint, QObject* parent = nullptr);

    // Shows `controller` from now on; takes the controller's OnChange.
    void Follow(TIncSearch& controller);
    // Shows the state last seen as it reads now by the local clock. The pause timer calls this.
    void Refresh();
    // A state of the data that the line shows first while it lasts (the table connecting
    // again to its server); empty for none.
    void SetNotice(const QString& notice);
    // A remark about the data that the line shows after the search's state (how soon other
    // programs' changes show, say); empty for none.
    void SetNote(const QString& note);

    // The line for `state` at the moment `now`.
    QString Describe(const TState& state, const TTimeStamp& now) const;
    // `text` with each control character replaced by its symbol from the Control Pictures block.
    static QString Visible(const QString& text);

private:
    void Show(const TIncSearch& controller);
    static QString DescribeOff(const TState& state, const QString& switchHint);
    static QString DescribeSearch(const TState& state);
    static QString DescribeSearching(const TState& state);
    // The milliseconds until a pause in typing `state`'s text will have begun at `now`; nothing
    // when there is no text to time out, or the pause has already begun.
    static std::optional<qint64> UntilPause(const TState& state, const TTimeStamp& now);

    void FollowProgress();

    QPointer<TStatusLine> line_;
    QString switchHint_;
    QString note_;
    TState state_;
    QString notice_;
    QTimer* pauseTimer_;
    // While a search goes on: the data set it runs on, looked at a few times a second.
    QPointer<TDataSet> searched_;
    QTimer* progressTimer_;
};
