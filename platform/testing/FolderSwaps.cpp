#include "FolderSwaps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zared::testing {

namespace {

QByteArray bytesOf(const QString& path)
{
    return QFile::encodeName(path);
}

void snapshotInto(const QByteArray& folder, const QString& prefix, QMap<QString, QByteArray>& all)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        const QString key = prefix + QFile::decodeName(name);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            all.insert(key, "-> " + QByteArray(target, n < 0 ? 0 : int(n)));
        } else if (S_ISDIR(st.st_mode)) {
            all.insert(key, "<folder>");
            snapshotInto(path, key + QLatin1Char('/'), all);
        } else if (S_ISREG(st.st_mode)) {
            QFile f(QFile::decodeName(path));
            all.insert(key, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        } else {
            all.insert(key, "<other>");
        }
    }
    ::closedir(dir);
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

QMap<QString, QByteArray> treeSnapshot(const QString& folder)
{
    QMap<QString, QByteArray> all;
    snapshotInto(bytesOf(folder), QString(), all);
    return all;
}

struct SwapWatcher::State {
    QByteArray folder, trigger, outside;
    Options options;
    int wake[2] = {-1, -1}; // written to stop the watch
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    bool done = false;    // the watch has ended
    bool swapped = false; // both the move and the link were made
    std::string report;

    void end(bool didSwap, const std::string& what)
    {
        std::lock_guard<std::mutex> g(lock);
        done = true;
        swapped = didSwap;
        report = what;
        changed.notify_all();
    }
};

namespace {

bool isRealFolder(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Waits up to `ms` for the stop pipe; true when asked to stop.
bool stopAsked(int wake, int ms)
{
    pollfd p{wake, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

} // namespace

SwapWatcher::SwapWatcher(const QString& folder, const QString& trigger, const QString& outside)
    : SwapWatcher(folder, trigger, outside, Options{})
{
}

SwapWatcher::SwapWatcher(const QString& folder, const QString& trigger, const QString& outside, Options options)
    : state_(std::make_shared<State>())
{
    State& s = *state_;
    s.folder = bytesOf(QDir::cleanPath(folder));
    s.trigger = bytesOf(trigger);
    s.outside = bytesOf(outside);
    s.options = options;
    if (::pipe2(s.wake, O_CLOEXEC) != 0) {
        s.end(false, "no pipe to stop the watch");
        return;
    }
    thread_ = std::thread([st = state_] {
        State& s = *st;
        const auto started = std::chrono::steady_clock::now();
        const auto timedOut = [&] { return seconds(started) * 1000 > s.options.timeoutMs; };
        // The folder may be made by the run itself: looked for every 200 microseconds.
        while (!isRealFolder(s.folder)) {
            if (stopAsked(s.wake[0], 0) || timedOut())
                return s.end(false, "the folder " + s.folder.toStdString() + " never appeared");
            ::usleep(200);
        }
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch < 0 || ::inotify_add_watch(watch, s.folder.constData(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            if (watch >= 0)
                ::close(watch);
            return s.end(false, std::string("cannot watch ") + s.folder.toStdString() + ": " + std::strerror(errno));
        }
        const auto wanted = [&](const char* name, uint32_t mask) {
            if (s.options.event == Event::WrittenInPlace)
                return (mask & IN_MODIFY) && s.trigger == name;
            return std::strstr(name, s.trigger.constData()) != nullptr;
        };
        const auto swap = [&](const QByteArray& name, const char* how) {
            if (s.options.delayUs > 0)
                ::usleep(useconds_t(s.options.delayUs));
            const QByteArray at = s.options.swap == Swap::Entry ? s.folder + '/' + name : s.folder;
            const QByteArray moved = at + ".moved";
            const int renamed = ::rename(at.constData(), moved.constData());
            const int renameError = errno;
            const int linked = ::symlink(s.outside.constData(), at.constData());
            const int linkError = errno;
            std::string what = "swap on " + name.toStdString() + " (" + how + ") at " + std::to_string(seconds(started))
                + " s: rename " + (renamed == 0 ? "done" : std::strerror(renameError)) + ", link "
                + (linked == 0 ? "planted" : std::strerror(linkError));
            ::close(watch);
            s.end(renamed == 0 && linked == 0, what);
        };
        // What stood there before the watch began counts as appearing now.
        if (s.options.event == Event::Appears) {
            if (DIR* dir = ::opendir(s.folder.constData())) {
                QByteArray found;
                while (const dirent* d = ::readdir(dir))
                    if (found.isEmpty() && wanted(d->d_name, IN_CREATE) && std::strcmp(d->d_name, ".") != 0
                        && std::strcmp(d->d_name, "..") != 0)
                        found = d->d_name;
                ::closedir(dir);
                if (!found.isEmpty())
                    return swap(found, "there when the watch began");
            }
        }
        alignas(inotify_event) char buf[8192];
        for (;;) {
            pollfd p[2] = {{watch, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
            const int left = int(s.options.timeoutMs - seconds(started) * 1000);
            if (left <= 0 || ::poll(p, 2, left) <= 0 || (p[1].revents & POLLIN)) {
                ::close(watch);
                return s.end(false, "no entry holding \"" + s.trigger.toStdString() + "\" appeared in "
                                 + s.folder.toStdString() + " while watched");
            }
            const ssize_t n = ::read(watch, buf, sizeof buf);
            if (n <= 0)
                continue;
            for (char* at = buf; at < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                at += sizeof *e + e->len;
                if (e->len && wanted(e->name, e->mask))
                    return swap(QByteArray(e->name), (e->mask & IN_CREATE)      ? "made"
                                                         : (e->mask & IN_MOVED_TO) ? "moved in"
                                                                                   : "written");
            }
        }
    });
}

SwapWatcher::~SwapWatcher()
{
    stop();
    if (thread_.joinable())
        thread_.join();
    for (int fd : state_->wake)
        if (fd >= 0)
            ::close(fd);
}

void SwapWatcher::stop()
{
    if (state_->wake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(state_->wake[1], &c, 1);
    }
}

bool SwapWatcher::swapped() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->swapped;
}

bool SwapWatcher::waitSwapped(int timeoutMs) const
{
    std::unique_lock<std::mutex> g(state_->lock);
    state_->changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return state_->done; });
    return state_->swapped;
}

std::string SwapWatcher::report() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->done ? state_->report : "still watching " + state_->folder.toStdString();
}

LinkSpinner::LinkSpinner(const QString& at, const QString& target, int seconds)
{
    const QByteArray link = bytesOf(at), to = bytesOf(target);
    thread_ = std::thread([this, link, to, seconds] {
        const auto started = std::chrono::steady_clock::now();
        while (!stop_.load(std::memory_order_relaxed) && zared::testing::seconds(started) < seconds)
            if (::symlink(to.constData(), link.constData()) == 0)
                planted_.fetch_add(1, std::memory_order_relaxed);
    });
}

LinkSpinner::~LinkSpinner()
{
    stop();
}

void LinkSpinner::stop()
{
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
}

} // namespace zared::testing
