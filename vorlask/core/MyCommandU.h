#pragma once

// The commands an update script may call ("/*$name % message */" lines) and the one command
// the program knows, upd_act_sum2016.

#include <QString>
#include <QStringList>

namespace zared::vorlask {

class TWxDBase;

// Names of the commands scripts may use (exact, case-sensitive).
inline const QStringList KnownScriptCommands = {QStringLiteral("upd_act_sum2016")};
// Text of the last command failure.
inline QString ScriptCommandError;

// Splits a command text ("$name % message */"): with a "%", the name is the trimmed text
// between the "$" and the "%", the argument starts two characters after the "%" and stops
// three characters before the end; without one, the name is everything after the "$" and the
// argument is empty.
void ParseScriptCommand(const QString& command, QString& argument, QString& name);
// True for a known name; otherwise false with `error` := the command's argument.
bool IsKnownScriptCommand(const QString& command, QString& error);
// Runs a known command; false (with `error` := ScriptCommandError) when it failed or is unknown.
bool RunScriptCommand(TWxDBase& data, const QString& command, QString& error);

// upd_act_sum2016: fills the case cost SUMV of the acts database's in-patient sanctions that
// have none from the accepted stages of the year databases, each from the database of its year,
// and only when that database has the sanction's report (the sanction dated within the report's
// period) with its case. Nothing to do at workplaces with Who_Detail 1.
bool FillActSums2016(TWxDBase& data);

} // namespace zared::vorlask
