#include "KillPoint.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace zared::os {

namespace {

struct Target {
    std::string name;
    long pass = 1;
    long seen = 0;
    long afterWrites = 0; // 0: die at the point itself
};

// The point a variable names ("name" or "name:N"); null when it names none.
Target* targetNamedBy(const char* variable)
{
    const char* v = std::getenv(variable);
    if (!v || !*v)
        return nullptr;
    auto* r = new Target;
    r->name = v;
    const auto colon = r->name.rfind(':');
    if (colon != std::string::npos) {
        char* end = nullptr;
        const long n = std::strtol(r->name.c_str() + colon + 1, &end, 10);
        if (end && *end == '\0' && n >= 1) {
            r->pass = n;
            r->name.resize(colon);
        }
    }
    return r;
}

Target* target()
{
    static Target* t = [] () -> Target* {
        Target* r = targetNamedBy("ZARED_KILL_AT");
        if (!r)
            return nullptr;
        if (const char* w = std::getenv("ZARED_KILL_AFTER_WRITES"); w && *w) {
            char* end = nullptr;
            const long n = std::strtol(w, &end, 10);
            if (end && *end == '\0' && n >= 1)
                r->afterWrites = n;
        }
        return r;
    }();
    return t;
}

Target* stopTarget()
{
    static Target* t = targetNamedBy("ZARED_STOP_AT");
    return t;
}

// Stopped as a suspended machine or a debugger stops it: the file ZARED_STOP_NOTE (when named)
// says which process waits, for the test to go on with it. The number is written under a working
// name and renamed, so whoever sees the file reads it whole, never the empty file open() made.
void stop()
{
    if (const char* note = std::getenv("ZARED_STOP_NOTE"); note && *note) {
        const std::string pid = std::to_string(::getpid());
        const std::string working = std::string(note) + ".part";
        const int fd = ::open(working.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const bool whole = ::write(fd, pid.data(), pid.size()) == ssize_t(pid.size());
            ::close(fd);
            if (!whole || ::rename(working.c_str(), note) != 0)
                ::unlink(working.c_str());
        }
    }
    ::kill(::getpid(), SIGSTOP);
}

// Writes still allowed before the kill; 0 while no count is armed.
std::atomic<long> writesLeft{0};

[[noreturn]] void die()
{
    ::kill(::getpid(), SIGKILL);
    for (;;)
        ::pause(); // SIGKILL cannot be caught; nothing after this point runs
}

} // namespace

void killPoint(const char* name)
{
    if (Target* s = stopTarget(); s && s->name == name && ++s->seen == s->pass)
        stop();
    Target* t = target();
    if (!t || t->name != name)
        return;
    if (++t->seen != t->pass)
        return;
    if (t->afterWrites > 0) {
        writesLeft.store(t->afterWrites);
        return;
    }
    die();
}

void killPointWrite()
{
    if (writesLeft.load(std::memory_order_relaxed) <= 0)
        return;
    if (writesLeft.fetch_sub(1) == 1)
        die();
}

} // namespace zared::os
