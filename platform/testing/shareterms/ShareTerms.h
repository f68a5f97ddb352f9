#pragma once

// A share's terms for the tests: in a process that includes this once (every test executable
// through its main, and any program through the preload library zared_share_terms), the file
// system calls answer as a share does when the environment variable ZARED_SHARE_REFUSES lists
// what it refuses, separated by commas:
//   rename-flags  a rename with flags (RENAME_NOREPLACE) fails with EINVAL, as on NFS and on FUSE
//                 file systems without rename2;
//   hard-links    a hard link fails with EPERM, as on FAT and exFAT (and FUSE without link).
// Without the variable every call goes to the system as it is.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace zared::testing::shareterms {

inline bool refuses(const char* what)
{
    const char* list = std::getenv("ZARED_SHARE_REFUSES");
    if (!list)
        return false;
    const size_t n = std::strlen(what);
    for (const char* at = list; (at = std::strstr(at, what)) != nullptr; at += n)
        if ((at == list || at[-1] == ',') && (at[n] == 0 || at[n] == ','))
            return true;
    return false;
}

template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace zared::testing::shareterms

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags)
{
    using Fn = int (*)(int, const char*, int, const char*, unsigned int);
    static const Fn system = zared::testing::shareterms::next<Fn>("renameat2");
    if (flags != 0 && zared::testing::shareterms::refuses("rename-flags")) {
        errno = EINVAL;
        return -1;
    }
    return system(olddirfd, oldpath, newdirfd, newpath, flags);
}

extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    using Fn = int (*)(int, const char*, int, const char*, int);
    static const Fn system = zared::testing::shareterms::next<Fn>("linkat");
    if (zared::testing::shareterms::refuses("hard-links")) {
        errno = EPERM;
        return -1;
    }
    return system(olddirfd, oldpath, newdirfd, newpath, flags);
}

extern "C" int link(const char* oldpath, const char* newpath)
{
    using Fn = int (*)(const char*, const char*);
    static const Fn system = zared::testing::shareterms::next<Fn>("link");
    if (zared::testing::shareterms::refuses("hard-links")) {
        errno = EPERM;
        return -1;
    }
    return system(oldpath, newpath);
}
