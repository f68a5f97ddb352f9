#pragma once

// What the administrator section does with the server's accounts, the roles and the journal,
// without windows.
//
// Accounts are Firebird 3's SQL users (SEC$USERS; CREATE, ALTER, DROP USER). Those statements
// take no parameters, so a user name is accepted only as a plain identifier, upper-cased, and
// names and passwords go in as quoted literals. A person's surname is kept in the first-name
// field, the given name in the middle-name field and the patronymic in the last-name field.

#include "platform/db/Connection.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace zared::vorlask {

struct UserInfo {
    QString UserName;
    QString FirstName;  // "Фамилия"
    QString MiddleName; // "Имя"
    QString LastName;   // "Отчество"
    // First, middle and last name joined by single blanks.
    QString FullName() const;
};

namespace accounts {

// A quoted SQL string literal.
QString Literal(const QString& text);
// The upper-cased name when it is a plain identifier (a Latin letter or "_" first, then Latin
// letters, digits, "_" or "$", at most 31 characters); empty otherwise.
QString PlainUserName(const QString& name);

// All accounts of the server (SYSDBA included), ordered by name.
QList<UserInfo> ListUsers(db::Connection& c);
// The one account of that name, if the connection may see it.
bool FindUser(db::Connection& c, const QString& name, UserInfo& out);
void AddUser(db::Connection& c, const UserInfo& user, const QString& password);
// Sets every name as given, an empty one included; an empty password keeps the stored one.
void ModifyUser(db::Connection& c, const UserInfo& user, const QString& password);
void DeleteUser(db::Connection& c, const QString& name);
// The password of the connection's own user.
void ChangeOwnPassword(db::Connection& c, const QString& password);

// Role of each user (user name upper-cased and trimmed -> trimmed role).
QHash<QString, QString> UserRoles(db::Connection& c);
// The database's roles, trimmed, ordered by name.
QStringList RoleNames(db::Connection& c);
// DEFINE_ROLE of the report database.
void AssignRole(db::Connection& c, const QString& userName, const QString& roleName);

// The error lines of the account form ("\n\r" before each), empty when it may be saved.
QStringList ValidateUserInfo(bool adding, const QString& userName, const QString& password,
                             const QString& confirmation, const QString& role, const QStringList& roles);
// The server keeps each part of a person's name in 32 bytes of UTF-8 (16 Russian letters): the
// error line of each box ("Фамилия", "Имя", "Отчество") whose trimmed text is longer.
QStringList ValidateFullName(const QString& family, const QString& name, const QString& father);

} // namespace accounts

// ---- the event journal ---------------------------------------------------------------------

enum class TimeRange { All = 0, Today = 1, Yesterday = 2, LastWeek = 3, Custom = 4 };

// The period a choice of cbTimeRange sets into the two date edits (both empty for "Вся
// активность"), from the moment `now`.
void TimeRangeDates(TimeRange range, const QDateTime& now, QDate& from, QDate& to);

// An IPv4 address as four octets; false for a text that is not a.b.c.d with octets 0..255.
bool ParseIPv4(const QString& text, std::array<int, 4>& octets);
// The range is valid when every octet of the end is at least the same octet of the start.
bool IPRangeValid(const QString& from, const QString& to);

struct JournalFilter {
    bool AllActions = true;
    bool Login = false, Logout = false, Print = false;
    bool AllUsers = true;
    QStringList Users;
    bool UseIPFilter = false;
    QString IPFrom, IPTo;
    TimeRange Range = TimeRange::All;
    QDate From, To;
};

struct JournalRow {
    QDateTime When;
    QString Date;   // the caption: the moment as text
    QString User;
    QString Host;
    QString Action;
};

// The journal's text of an action ("C", "D", or "P" with its kind of print and comment).
QString JournalActionText(const QString& action, int typeP, const QString& comment);
// The rows of AUDIT under the filter, newest first. Every value is bound: the accounts, the
// address range as numbers and the period from the start of its first day to the end of its
// last.
QList<JournalRow> LoadJournal(db::Connection& c, const JournalFilter& filter);

} // namespace zared::vorlask
