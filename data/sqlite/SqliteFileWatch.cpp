#include "data/sqlite/SqliteFileWatch.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto noticeSpacing = std::chrono::milliseconds(10);
constexpr auto settleTime = std::chrono::milliseconds(250);
constexpr auto tickWithoutWatch = std::chrono::seconds(1);
// What a writer does to a database's files: writes (including truncation), and files made,
// removed or renamed over each other. Reading and opening are left out, so that the program's
// own reads never count.
constexpr quint32 writes = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// The names a writer of `name` touches: the file, its write-ahead log and its rollback journal.
bool concerns(const QByteArray& name, const char* event)
{
    const std::size_t length = std::strlen(event);
    if (length < std::size_t(name.size()) || std::memcmp(event, name.constData(), name.size()))
        return false;
    const char* suffix = event + name.size();
    return *suffix == '\0' || std::strcmp(suffix, "-wal") == 0 ||
           std::strcmp(suffix, "-journal") == 0;
}
} // namespace

SqliteFileWatch::SqliteFileWatch(const QString& path, std::function<void()> noticed)
    : noticed_(std::move(noticed))
{
    const QFileInfo file(QFileInfo(path).canonicalFilePath());
    name_ = QFile::encodeName(file.fileName());
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    watching_ = inotify_ >= 0 && stop_ >= 0 && !name_.isEmpty() &&
                inotify_add_watch(inotify_, QFile::encodeName(file.absolutePath()).constData(),
                                  writes) >= 0;
    if (stop_ >= 0)
        thread_ = std::thread([this] { Run(); });
}

SqliteFileWatch::~SqliteFileWatch()
{
    if (thread_.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
        thread_.join();
    }
    for (const int fd : {inotify_, stop_}) {
        if (fd >= 0)
            close(fd);
    }
}

void SqliteFileWatch::Count()
{
    generation_.fetch_add(1, std::memory_order_release);
    noticePending_ = true;
}

namespace {
int millisecondsUntil(Clock::time_point when)
{
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    return int(std::max<qint64>(0, wait.count()));
}
} // namespace

void SqliteFileWatch::Run()
{
    Clock::time_point lastNotice = Clock::now() - noticeSpacing;
    std::optional<Clock::time_point> settleAt;
    Clock::time_point tickAt = Clock::now() + tickWithoutWatch;
    for (;;) {
        std::optional<Clock::time_point> wake = settleAt;
        if (noticePending_)
            wake = std::min(wake.value_or(Clock::time_point::max()), lastNotice + noticeSpacing);
        if (!watching_)
            wake = std::min(wake.value_or(Clock::time_point::max()), tickAt);
        pollfd fds[2] = {{watching_ ? inotify_ : -1, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (poll(fds, 2, wake ? millisecondsUntil(*wake) : -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        const Clock::time_point now = Clock::now();
        if (fds[0].revents && ReadEvents()) {
            Count();
            settleAt = now + settleTime;
        } else if (settleAt && now >= *settleAt) {
            Count();
            settleAt.reset();
        }
        if (!watching_ && now >= tickAt) {
            Count();
            tickAt = now + tickWithoutWatch;
        }
        if (noticePending_ && now >= lastNotice + noticeSpacing) {
            lastNotice = now;
            noticePending_ = false;
            noticed_();
        }
    }
}

// Reads every event queued; true when one of them concerns the database.
bool SqliteFileWatch::ReadEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    bool relevant = false;
    for (;;) {
        const ssize_t got = read(inotify_, buffer, sizeof buffer);
        if (got <= 0)
            return relevant;
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            relevant = relevant || (event->mask & IN_Q_OVERFLOW) ||
                       (event->len > 0 && concerns(name_, event->name));
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}
