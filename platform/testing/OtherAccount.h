#pragma once

// Ordinary accounts of this machine for the tests that show what a user of the fund meets: the
// suite runs as root, whom the database engine and the file system let do anything, so such a
// test runs its programs as an unprivileged uid of its own, with a name and a home (the system's
// account database does not know the uid: the names come from files of the test through
// libnss_wrapper), and two of them may share a group, as the fund's economists share the report
// folders.
//
//   QString why;
//   const auto b = OtherAccount::create(QStringLiteral("zared-b"), machine, &why);
//   if (!b) GTEST_SKIP() << why.toStdString();
//   const ChildEnd end = runChildTaskAs(*b, "FormTheReport", {...});

#include "ChildTask.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace zared::testing {

class OtherAccount {
public:
    // An account of its own uid, named `name`, in the group `group` (made for the first account
    // that names it; all accounts of one group share it, as their only supplementary group), its
    // home `<machine>/<name>` made for it. `machine` is a folder of the test that every account
    // may reach (made 0755 here). Nothing when the suite does not run as root, or this build
    // cannot be reached by another uid: `whyNot` says why (a test then skips). Throws
    // std::runtime_error when what the suite installs for it (setpriv, libnss_wrapper) is missing.
    static std::optional<OtherAccount> create(const QString& name, const QString& machine, QString* whyNot,
                                              const QString& group = QStringLiteral("zared-staff"));

    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    gid_t groupId() const { return group_; }
    const QString& name() const { return name_; }
    const QString& home() const { return home_; }

    // The words that run a program as this account (its own environment: HOME, the names, the
    // current environment's PATH and locale).
    QStringList command(const QString& program, const QStringList& args = {}) const;
    // The environment such a program gets; `extra` entries ("KEY=value") over it.
    QStringList environment(const QStringList& extra = {}) const;
    // Gives the file or folder to this account and the group, with the mode given.
    static bool share(const QString& path, const OtherAccount& owner, int mode);
    // The words that switch to this account before a program's own; the environment as given
    // to them, or the account's own alone.
    QStringList switching(bool resetEnvironment) const;

private:
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    gid_t group_ = 0;
    QString name_;
    QString home_;
    QString names_; // the folder of the passwd and group files the names come from
};

// A child task run as `account` (see ChildTask.h): the test executable started through setpriv
// with the account's uid, group and environment, with `extraEnv` over it. Its temporary folder and
// settings are in the account's home.
ChildEnd runChildTaskAs(const OtherAccount& account, const QString& name, const QStringList& args,
                        const QString& killAt = {}, const QStringList& extraEnv = {}, int timeoutMs = 300000);

} // namespace zared::testing
