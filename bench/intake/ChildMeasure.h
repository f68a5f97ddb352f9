#pragma once

// A benchmark's step measured alone: run in a child process of its own, so that the peak memory
// printed is that step's, with its time and what it says.

#include <QElapsedTimer>
#include <QString>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace zared::bench {

// Runs `work` in a child process; prints its time, its peak resident memory and what it says.
inline void measure(const QString& what, const std::function<QString()>& work)
{
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        QString outcome;
        try {
            outcome = work();
        } catch (const std::exception& e) {
            outcome = QStringLiteral("FAILED: ") + QString::fromUtf8(e.what());
        }
        const QByteArray text = outcome.left(600).toUtf8();
        (void)!write(fds[1], text.constData(), size_t(text.size()));
        _exit(0);
    }
    close(fds[1]);
    QElapsedTimer t;
    t.start();
    QByteArray outcome;
    char buf[512];
    for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) > 0;)
        outcome.append(buf, got);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::printf("  %-30s %8.2f s %7.0f MB peak  %s\n", what.toUtf8().constData(), double(t.nsecsElapsed()) / 1e9,
                double(usage.ru_maxrss) / 1024.0, outcome.constData());
}

} // namespace zared::bench
