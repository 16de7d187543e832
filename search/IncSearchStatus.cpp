#include "search/IncSearchStatus.h"

#include "core/LocalClock.h"
#include "ui/StatusLine.h"

#include <QTimer>

namespace {
constexpr char16_t controlPictures = 0x2400; // U+2400 SYMBOL FOR NULL, then one per code
constexpr char16_t deletePicture = 0x2421;
} // namespace

TIncSearchStatus::TIncSearchStatus(TStatusLine* line, QString switchHint, QObject* parent)
    : QObject(parent)
    , line_(line)
    , switchHint_(std::move(switchHint))
    , pauseTimer_(new QTimer(this))
{
    pauseTimer_->setObjectName(QStringLiteral("PauseTimer"));
    pauseTimer_->setSingleShot(true);
    connect(pauseTimer_, &QTimer::timeout, this, &TIncSearchStatus::Refresh);
    Refresh();
}

void TIncSearchStatus::Follow(TIncSearch& controller)
{
    controller.SetOnChange(TIncSearchEvent([status = QPointer(this)](TIncSearch* sender) {
        if (status)
            status->Show(*sender);
    }));
    Show(controller);
}

void TIncSearchStatus::Show(const TIncSearch& controller)
{
    state_ = {controller.Active(), controller.SearchText(), controller.LastSearch(),
              controller.LastKeyStamp(), controller.Timeout()};
    Refresh();
}

void TIncSearchStatus::Refresh()
{
    const TTimeStamp now = LocalClock::Now();
    if (line_)
        line_->SetText(notice_.isEmpty() ? Describe(state_, now)
                                         : tr("%1 %2").arg(notice_, Describe(state_, now)));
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

std::optional<qint64> TIncSearchStatus::UntilPause(const TState& state, const TTimeStamp& now)
{
    if (!state.Active || state.SearchText.isEmpty())
        return std::nullopt;
    const qint64 gap = TTimeStamp::MillisecondsBetween(state.LastKeyStamp, now);
    // The controller starts a new text once the gap is longer than its timeout, and takes a
    // clock set back for a pause.
    if (gap < 0 || gap > state.Timeout)
        return std::nullopt;
    return state.Timeout - gap + 1;
}

QString TIncSearchStatus::Describe(const TState& state, const TTimeStamp& now) const
{
    if (!state.Active)
        return switchHint_.isEmpty() ? tr("Search is off")
                                     : tr("Search is off. %1 switches it on.").arg(switchHint_);
    if (state.SearchText.isEmpty())
        return tr("Search is on: type to find");
    const QString shown = Visible(state.SearchText);
    const bool paused = !UntilPause(state, now);
    if (state.LastSearch == TIncSearch::TSearchResult::NotFound)
        return paused ? tr("Search is on: “%1”, no match; the next key starts a new "
                           "search")
                            .arg(shown)
                      : tr("Search is on: “%1”, no match").arg(shown);
    return paused ? tr("Search is on: “%1”; the next key starts a new search").arg(shown)
                  : tr("Search is on: “%1”").arg(shown);
}

QString TIncSearchStatus::Visible(const QString& text)
{
    QString visible = text;
    for (QChar& c : visible) {
        if (c.unicode() < 0x20)
            c = QChar(char16_t(controlPictures + c.unicode()));
        else if (c.unicode() == 0x7F)
            c = QChar(deletePicture);
    }
    return visible;
}
