/*
 * Turns a search controller's state into one line of text and keeps that line current as time
 * passes. Show copies the controller into state_, FollowProgress adds how far a pending search has
 * got, and Refresh composes the text and rearms the pause timer. The text is built from that copy
 * and from notice_ and note_, so the controller may go away in between. While a search is pending,
 * its data set is read again on each tick of the progress timer.
 */
#include "search/IncSearchStatus.h"

#include "core/LocalClock.h"
#include "ui/StatusLine.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace {
constexpr char16_t controlPictures = 0x2400; // U+2400 SYMBOL FOR NULL, then one per code
// DEL (0x7F) lies outside the run of codes below 0x20 that the offset covers, so its symbol needs
// a constant of its own.
constexpr char16_t deletePicture = 0x2421;
} // namespace

TIncSearchStatus::TIncSearchStatus(TStatusLine* line, QString switchHint, QObject* parent)
    : QObject(parent)
    , line_(line)
    , switchHint_(std::move(switchHint))
    , pauseTimer_(new QTimer(this))
    , progressTimer_(new QTimer(this))
{
    pauseTimer_->setObjectName(QStringLiteral("PauseTimer"));
    // One shot is enough, because Refresh sets a new interval or stops the timer on each call.
    pauseTimer_->setSingleShot(true);
    connect(pauseTimer_, &QTimer::timeout, this, &TIncSearchStatus::Refresh);
    progressTimer_->setInterval(250);
    connect(progressTimer_, &QTimer::timeout, this, &TIncSearchStatus::FollowProgress);
    Refresh();
}

void TIncSearchStatus::Follow(TIncSearch& controller)
{
    // The controller keeps this handler after the status object is gone; the QPointer then reads
    // null and the call does nothing.
    controller.SetOnChange(TIncSearchEvent([status = QPointer(this)](TIncSearch* sender) {
        if (status)
            status->Show(*sender);
    }));
    // Setting the handler raises nothing by itself, so the present state is shown here.
    Show(controller);
}

void TIncSearchStatus::Show(const TIncSearch& controller)
{
    const bool found = controller.LastSearch() == TIncSearch::TSearchResult::Found;
    // Filled by position: the order must match the members of TState. The last two, Reached and
    // Records, are placeholders that FollowProgress sets below.
    state_ = {controller.Active(),
              controller.SearchText(),
              controller.LastSearch(),
              controller.LastKeyStamp(),
              controller.Timeout(),
              controller.MatchPosition(),
              found && !controller.MatchPosition(),
              controller.LastNote(),
              std::nullopt,
              0};
    // Null unless a search is pending, which is what makes FollowProgress stop its timer.
    searched_ =
        state_.LastSearch == TIncSearch::TSearchResult::Searching ? controller.DataSet() : nullptr;
    FollowProgress();
}

void TIncSearchStatus::FollowProgress()
{
    state_.Reached = searched_ ? searched_->LocateReached() : std::nullopt;
    state_.Records = searched_ ? searched_->RecordCount() : 0;
    if (searched_)
        progressTimer_->start();
    else
        progressTimer_->stop();
    Refresh();
}

void TIncSearchStatus::Refresh()
{
    // One reading of the clock serves both the text and the timer, so they cannot disagree about
    // whether the pause has begun.
    const TTimeStamp now = LocalClock::Now();
    const QString text =
        notice_.isEmpty() ? Describe(state_, now) : tr("%1 %2").arg(notice_, Describe(state_, now));
    if (line_)
        line_->SetText(note_.isEmpty() ? text : tr("%1 — %2").arg(text, note_));
    // If the timer fires a little early, time still remains and it is armed again.
    if (const std::optional<qint64> remaining = UntilPause(state_, now))
        pauseTimer_->start(static_cast<int>(*remaining));
    else
        pauseTimer_->stop();
}

void TIncSearchStatus::SetNotice(const QString& notice)
{
    notice_ = notice;
    Refresh();
}

void TIncSearchStatus::SetNote(const QString& note)
{
    note_ = note;
    Refresh();
}

std::optional<qint64> TIncSearchStatus::UntilPause(const TState& state, const TTimeStamp& now)
{
    if (!state.Active || state.SearchText.isEmpty())
        return std::nullopt;
    const qint64 gap = TTimeStamp::MillisecondsBetween(state.LastKeyStamp, now);
    // The controller starts a new text once the gap is longer than its timeout, and takes a
    // clock set back for a pause.
    if (gap < 0 || gap > state.Timeout)
        return std::nullopt;
    // The extra millisecond lands on the first gap that counts as a pause: with a timeout of 1000
    // and a gap of 400 this gives 601, when the gap is 1001.
    return state.Timeout - gap + 1;
}

QString TIncSearchStatus::Describe(const TState& state, const TTimeStamp& now) const
{
    if (!state.Active)
        return DescribeOff(state, switchHint_);
    if (state.SearchText.isEmpty())
        return state.Note == TIncSearch::TFindNote::NoSearchText
                   ? tr("Search is on: type a text first, then find its next match")
                   : tr("Search is on: type to find");
    if (state.LastSearch == TIncSearch::TSearchResult::Searching)
        return DescribeSearching(state);
    QString line = DescribeSearch(state);
    if (state.Note == TIncSearch::TFindNote::WrappedToFirst)
        line = tr("%1; past the last match, round to the first").arg(line);
    else if (state.Note == TIncSearch::TFindNote::WrappedToLast)
        line = tr("%1; before the first match, round to the last").arg(line);
    // Searching is on and there is text here, so no remaining time can only mean that the pause
    // has begun.
    if (!UntilPause(state, now))
        line = tr("%1; the next key starts a new search").arg(line);
    return line;
}

QString TIncSearchStatus::DescribeOff(const TState& state, const QString& switchHint)
{
    // The note lasts until the next switch, as SetActive resets it.
    if (state.Note == TIncSearch::TFindNote::SearchOff)
        return switchHint.isEmpty()
                   ? tr("Search is off, so there is nothing to find")
                   : tr("Search is off, so there is nothing to find. %1 switches it on.")
                         .arg(switchHint);
    return switchHint.isEmpty() ? tr("Search is off")
                                : tr("Search is off. %1 switches it on.").arg(switchHint);
}

QString TIncSearchStatus::DescribeSearch(const TState& state)
{
    const QString shown = Visible(state.SearchText);
    if (state.LastSearch == TIncSearch::TSearchResult::NotFound)
        return tr("Search is on: “%1”, no match").arg(shown);
    if (state.Position) {
        const QLocale locale;
        // A single arg call substitutes all three in one pass, so a typed “%2” stays as it is.
        return tr("Search is on: “%1”: %2 of %3")
            .arg(shown, locale.toString(state.Position->Number),
                 locale.toString(state.Position->Count));
    }
    if (state.CountPending)
        return tr("Search is on: “%1”: count not known yet").arg(shown);
    // Also reached when the search raised or was given up: the text stands without any result.
    return tr("Search is on: “%1”").arg(shown);
}

// A search that goes on after the key: the next key supersedes it whenever it comes.
QString TIncSearchStatus::DescribeSearching(const TState& state)
{
    const QString shown = Visible(state.SearchText);
    // Without a known total the progress is left out. The minimum keeps the count within it: 1050
    // reached of 1000 records shows 1000.
    if (state.Reached && state.Records > 0)
        return tr("Search is on: “%1”, searching… (%L2 of %L3 records)")
            .arg(shown)
            .arg(std::min(*state.Reached, state.Records))
            .arg(state.Records);
    return tr("Search is on: “%1”, searching…").arg(shown);
}

QString TIncSearchStatus::Visible(const QString& text)
{
    QString visible = text;
    for (QChar& c : visible) {
        // Each code maps to one symbol, so the length stays the same: Enter, 0x0D, becomes 0x240D.
        if (c.unicode() < 0x20)
            c = QChar(char16_t(controlPictures + c.unicode()));
        else if (c.unicode() == 0x7F)
            c = QChar(deletePicture);
    }
    return visible;
}
