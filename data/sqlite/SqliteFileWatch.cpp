#include "data/sqlite/SqliteFileWatch.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto noticeSpacing = std::chrono::milliseconds(10);
constexpr auto settleTime = std::chrono::milliseconds(250);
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

std::atomic<SqliteFileWatch::Fault> fault = SqliteFileWatch::Fault::None;

// File systems whose files other machines write, as statfs(2) names them: a write made there
// raises no notification here.
bool onNetworkFileSystem(const QByteArray& folder)
{
    constexpr std::array<__fsword_t, 10> network{
        0x6969,                 // NFS
        0x517B,                 // SMB
        __fsword_t(0xFF534D42), // CIFS
        __fsword_t(0xFE534D42), // SMB2
        0x564C,                 // NCP
        0x5346414F,             // AFS
        0x6B414653,             // kAFS
        0x00C36400,             // Ceph
        0x01021997,             // 9P
        0x65735546,             // FUSE (sshfs and its kind)
    };
    struct statfs status {};
    if (::statfs(folder.constData(), &status) != 0)
        return false;
    return std::find(network.begin(), network.end(), status.f_type) != network.end();
}
} // namespace

void SqliteFileWatch::SetFault(Fault next)
{
    fault = next;
}

SqliteFileWatch::SqliteFileWatch(const QString& path, std::function<void()> noticed)
    : noticed_(std::move(noticed))
    , fault_(fault.load())
{
    const QFileInfo file(QFileInfo(path).canonicalFilePath());
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    name_ = QFile::encodeName(file.fileName());
    if (name_.isEmpty() || fault_ == Fault::NetworkFileSystem || onNetworkFileSystem(folder))
        return;
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = fault_ == Fault::NoWakeEvent ? -1 : eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_ < 0 || stop_ < 0 || inotify_add_watch(inotify_, folder.constData(), writes) < 0)
        return;
    notifies_ = true;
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

// A wait that fails leaves the watch for good: from then on the file is looked at instead.
void SqliteFileWatch::Run()
{
    Clock::time_point lastNotice = Clock::now() - noticeSpacing;
    std::optional<Clock::time_point> settleAt;
    for (;;) {
        std::optional<Clock::time_point> wake = settleAt;
        if (noticePending_)
            wake = std::min(wake.value_or(Clock::time_point::max()), lastNotice + noticeSpacing);
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        const bool failed =
            fault_ == Fault::WaitFails ||
            (poll(fds, 2, wake ? millisecondsUntil(*wake) : -1) < 0 && errno != EINTR);
        if (failed) {
            notifies_ = false;
            generation_.fetch_add(1, std::memory_order_release);
            noticed_();
            return;
        }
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
