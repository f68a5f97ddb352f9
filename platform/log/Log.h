#pragma once

#include <QString>

namespace zared::log {

// The program's log file: every line is appended with the date and time in front. The
// message boxes say what failed in Russian; what the engine or the system said, and the
// statement, go here for the administrator. No password or other secret is ever written.
//
// Sets the file the program writes to (empty: lines go to the console, which a file set keeps
// them from).
void setFile(const QString& path);
// The log file of a command-line tool: "<tool>.log" in the account's data folder of the tool
// (~/.local/share/ZARED/<tool>/), set for the rest of the process and returned.
QString setToolFile(const QString& tool);
// The file in force; empty when none is set.
QString file();

// Appends one entry ("dd.MM.yyyy hh:mm:ss text"); a text of several lines is kept as it is.
// A log that cannot be written loses the entry and nothing else: the failure being logged
// must still reach the user.
void write(const QString& text);

// Sets a log file for its lifetime and restores the previous one.
class ScopedFile {
public:
    explicit ScopedFile(const QString& path);
    ~ScopedFile();
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

private:
    QString previous_;
};

} // namespace zared::log
