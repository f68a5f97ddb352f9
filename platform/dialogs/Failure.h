#pragma once

#include "Dialogs.h"

#include <QString>

#include <exception>

namespace zared::dialogs {

// A failure as the user reads it: one Russian sentence that names what failed (the database
// and its path, the file, the disk) and what to do. The engine's English text and the
// statement never reach it; they go to the program's log (see describeFailure).
//  - a database failure is told by its kind: no space or an I/O error on the database, a
//    record busy in another transaction, a repeated key, a broken link between records,
//    a missing right, a lost connection; a message our own procedures raise in Russian is
//    told as it is; anything else is "an error with the database" and a pointer to the log;
//  - a system failure (errno) by its code, with the path where it is known;
//  - an exception whose text is already Russian is our own and passes unchanged.
QString failureText(const std::exception& e);

// The sentence for errno `code` on `path` ("Нет места на диске: не удалось записать файл ...").
// `path` may be empty.
QString systemFailureText(int code, const QString& path = QString());
// The reason alone, to follow "Не удалось ... файл X: " ("диск доступен только для чтения").
QString systemReason(int code);

// Everything the administrator needs: the exception's full text (the engine's message, its
// codes, the statement) and the database it happened on.
QString failureDetails(const std::exception& e);

// Writes the details to the program's log, under `context` (the caption or what was being
// done), and returns the sentence for the user. Use it wherever a caught exception becomes
// a text the user reads: a message box, a line of the act, a status line.
QString describeFailure(const std::exception& e, const QString& context = QString());

// The one message box for a failure: the sentence as an error box under `caption`, the
// details to the log.
void showFailure(const QString& caption, const std::exception& e, const QString& context = QString());

} // namespace zared::dialogs
