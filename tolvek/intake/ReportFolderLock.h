#pragma once

#include "tolvek/core/ReportFolders.h"

#include <QString>

namespace zared::intake {

// One intake run per report folder, across processes and workstations: a lock file created
// atomically in the folder (never through a link), held with an advisory lock while the run
// works and removed at its end. A lock left by a crashed run of this machine (its process
// gone) is taken over; a lock of a live run, or of another machine, refuses the second run.
class ReportFolderLock {
public:
    static inline const QString& kFileName = tolvek::IntakeLockFileName; // ".tolvek-intake.lock"

    ReportFolderLock() = default;
    ~ReportFolderLock();
    ReportFolderLock(const ReportFolderLock&) = delete;
    ReportFolderLock& operator=(const ReportFolderLock&) = delete;

    // Takes the lock for this process; false with holder() set when another run has it.
    // Throws runtime_error when the lock file cannot be created at all.
    bool acquire(const QString& folder, const QString& host, const QString& user);
    void release();
    bool held() const { return fd_ >= 0; }

    // Who holds the folder, as the refusal names it: "ws-12 (процесс 4711, ivanov, с 09:07:30
    // 05.03.2014)"; empty when unknown.
    QString holder() const { return holder_; }

    // The message of a refused run.
    static QString BusyMessage(const QString& folder, const QString& holder);

private:
    int fd_ = -1;
    QString path_;
    QString holder_;
};

} // namespace zared::intake
