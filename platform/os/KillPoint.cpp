#include "KillPoint.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace zared::os {

namespace {

struct Target {
    std::string name;
    long pass = 1;
    long seen = 0;
};

Target* target()
{
    static Target* t = [] () -> Target* {
        const char* v = std::getenv("ZARED_KILL_AT");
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
    }();
    return t;
}

} // namespace

void killPoint(const char* name)
{
    Target* t = target();
    if (!t || t->name != name)
        return;
    if (++t->seen < t->pass)
        return;
    ::kill(::getpid(), SIGKILL);
    ::pause(); // SIGKILL cannot be caught; nothing after this point runs
}

} // namespace zared::os
