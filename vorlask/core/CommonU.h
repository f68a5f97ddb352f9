#pragma once

#include "common/HostRoutines.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zared::registry {
class Registry;
}
namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// ---- Working state of the program -------------------------------------------
// Plain process-wide variables read by every window; only the UI thread touches
// them. Texts start empty, numbers at 0 and flags false.

// Logins are in force: the account belongs to the domain "OMS" and no
// "no_auth.key" lies beside the program.
inline bool AuthMode = false;
// Working year of the chosen database.
inline quint16 WorkYear = 0;
// Type of stay chosen in the main window (1..4).
inline quint8 TipStac = 0;
// Type of stay chosen in the report history window.
inline quint8 HistTipStac = 0;
// Current payment kind: 1, 2, 6 or 7.
inline int CurOplat = 0;
// 1 when WorkYear is after 2005: queries add payment-kind conditions.
inline int UseOplatFilter = 0;
// Template folder, without a trailing separator.
inline QString TemplateDir;
inline QString IntakeProgramPath;
inline QString ReportsProgramPath;
// Folder of the licence edit journal, without a trailing separator; empty: no journal.
inline QString LicenseJournalDir;
// This computer's name in upper case, at most 15 characters.
inline QString ComputerName;
// This computer may edit the hospital-licence reference book.
inline bool LicenseEditor = false;
inline QString CurUserName;
inline QString CurPassword;
// Set whenever the report database connects; never cleared.
inline bool ServerOK = false;
// Period end of the report opened in the register.
inline QDate ReportEndDate;
// Version text of the open database, at most DBVersionMaxLength characters.
inline QString DBVersion;
constexpr int DBVersionMaxLength = 25;
// While false the register's row-change handlers do nothing.
inline bool DetailScrollOn = false;

// The register's filter state (set, reset and read by the register alone).
inline int RegFilterInterrupt = 0;
inline int RegFilterIntensive = 0;
inline int RegFilterExtren = 0;
inline int RegFilterKuracia = 0;
inline int RegFilterKsgFrom = 0;
inline int RegFilterKsgTo = 0;
inline QString RegFilterResult;
inline QString RegFilterIshod;
inline QString RegFilterMkb;
inline QString RegFilterMes;
inline QString RegFilterProfile;
inline QString RegFilterRaion;
inline QString RegFilterMesStac;
inline QString RegFilterExpert;
inline QString RegFilterMidKd;

// Stores a database version text, cut to DBVersionMaxLength characters.
void SetDBVersion(const QString& text);
// Puts every variable above back to its start value (tests, a new login).
void ResetWorkingState();

// ---- Text and naming ----------------------------------------------------------

// Trimmed text with its first character in upper case and the rest in lower case.
QString CapitalizeFirst(const QString& s);
// Each word (ended by a blank or a hyphen, which stays with it) capitalised;
// separators survive as they were.
QString CapitalizeWords(const QString& s);
// Text padded with blanks on the left to Width; a longer text cut to Width - 2
// characters followed by "..".
QString PadText(const QString& text, int width);
// Position, counted from the end of S, of the last character of the last
// occurrence of SubStr (1: it ends S); 0 when absent; 1 for an empty SubStr.
int LastPos(const QString& subStr, const QString& s);
// Level-of-care letter as a code: "Р" 51, "Г" 52, "К" 53, anything else 0.
int LevelCode(const QString& level);

// ---- Dates -------------------------------------------------------------------

// Thrown for a month or year that does not make a date.
class DateEncodeError : public std::invalid_argument {
public:
    DateEncodeError() : std::invalid_argument("Invalid argument to date encode") {}
};

// Lower-case nominative month name ("январь" ... "декабрь").
QString MonthNameOfDate(const QDate& date);
// The name of a month by number; empty for anything but 1..12. The built-in lower-case name,
// except while a report of the report window runs: then the name its period combos show, the
// year database's MONTHS.NAME (ScopedMonthNames).
QString MonthName(int month);
// MONTHS.NAME of the months 1..12 of a year database, in month order; a month without a row
// or without a name keeps the built-in name.
QStringList ReadMonthNames(db::Connection& connection);
// An insurer's name as the companies' book of the year database has it (COMPANY.COMP_NAME of its
// code), else "СМО " and the code: the menus and the windows that name an insurer by its code.
QString InsurerBookName(db::Connection& connection, const QString& code);
// Makes MonthName answer with these names (twelve, January first; an empty one keeps the
// built-in name) until it goes out of scope; an empty list changes nothing. The report window
// and the driver set it around one run of a report.
class ScopedMonthNames {
public:
    explicit ScopedMonthNames(const QStringList& names);
    ~ScopedMonthNames();
    ScopedMonthNames(const ScopedMonthNames&) = delete;
    ScopedMonthNames& operator=(const ScopedMonthNames&) = delete;

private:
    QStringList previous_;
};
quint16 YearOfDate(const QDate& date);
quint16 MonthOfDate(const QDate& date);
quint16 DayOfDate(const QDate& date);
// First and last day of Month in WorkYear; throws DateEncodeError when they make no date.
void MonthBounds(quint8 month, QDate& firstDay, QDate& lastDay);
// Day 1 of the month before today's (today from the host clock).
QDate FirstDayOfPrevMonth();
QDate FirstDayOfPrevMonth(const QDate& today);

// ---- System ------------------------------------------------------------------

// Host name of a dotted IPv4 address by reverse lookup; empty when none is found.
QString GetHostByIP(const QString& ip);
// "RU" (any case) activates the Russian layout "00000419", "EN" the US one
// "00000409"; anything else does nothing.
void SwitchKeyboard(const QString& lang);

// Name of the database engine's InterBase driver key whose open defaults are kept.
inline const QString BdeIbOpenKey = QStringLiteral("Settings/DRIVERS/INTRBASE/DB OPEN");
// Writes the missing InterBase driver defaults ("COMMIT RETAIN" = "FALSE",
// "ROLE NAME" = "", "WAIT ON LOCKS" = "FALSE") into the database engine's
// settings store; false when the driver key does not exist there.
bool SetBdeIbDefaults();
// The same on a given settings store (must be open; a closed one gives false).
bool SetBdeIbDefaults(registry::Registry& engineSettings);

} // namespace zared::vorlask
