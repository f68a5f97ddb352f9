#pragma once

// The menu command "обновление базы": brings the report database up to the program's version
// with one of the fund's update scripts.
//
// A script is read three times: a check pass refuses it (and ends the program) when it calls
// a command this program does not know; a header pass takes the version it leads to, the
// lowest database version it accepts ("/*needVer=...*/") and the sequences to reset; the body
// pass runs its blocks, each ended by a version marker, in a transaction of its own and writes
// the version of each block into DBVERSIONS. Lines holding only "@" separate the statements.

#include "VorlaskServices.h"

#include "platform/db/DbError.h"

#include <QString>
#include <QStringList>

namespace zared::vorlask {

class TWxDBase;

class TUpdateScript {
public:
    enum class Outcome {
        Cancelled,  // no file chosen: nothing changed
        Stopped,    // refused or stopped with its message; the program goes on
        EndProgram, // the script ran (or named an unknown command): the program ends
    };

    explicit TUpdateScript(TWxDBase& data);

    // Started with "-debug": a failing statement shows the server's own message.
    bool Debug = false;

    // N16Click: the warning, the file choice and the update.
    Outcome N16Click();
    // The update from a chosen file. A failing statement throws the DbError of
    // SQLScriptUpdateScriptError after the block was rolled back.
    Outcome Apply(const QString& path);

    // The error a failing statement reaches the user with.
    static db::DbError SQLScriptUpdateScriptError(const db::DbError& error, bool debug);

    // Each block executed, as the lines sent (for the journal of a run and tests).
    QList<QStringList> ExecutedBlocks;

private:
    void execute(const QStringList& lines);
    void writeVersion();

    TWxDBase& data_;
    QString curVersion_;
    QString newVersion_;
};

// The command behind N16, installed at start: only the administrator's connection updates the
// database; a run that ends the program closes the main window.
class TUpdateScriptsCommand : public IWindowCommand {
public:
    void Run(TMainForm& main) override;
};

} // namespace zared::vorlask
