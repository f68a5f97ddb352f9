#pragma once

// Routines the report intake, the budget intake and the cost calculation share: kopeck
// rounding, age, bed days with the holiday calendar, working days, level-of-care masks,
// licence dates, name checks and the diagnosis-list test.

#include "Currency.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace zared::db {
class Connection;
}

namespace zared::os {
class FolderHandle;
}

namespace zared::tolvek {

// The value rounded to whole kopecks, halves to the even neighbour.
Currency RoundToKopecks(Currency value);

// Full years from birthDate to onDate, never negative.
int AgeInYears(const QDate& birthDate, const QDate& onDate);

// One exception of a hospital to the holiday calendar.
struct HolidayException {
    QDate day;
    int dayType = 0; // 1: works on a holiday; 2: does not work on a working day
};

// The holiday calendar with one hospital's exceptions, as the day counts read it.
struct HolidayCalendar {
    int lpuId = 0;
    QSet<QDate> holidays;
    QList<HolidayException> exceptions; // ordered by day, as the database gives them

    bool isHoliday(const QDate& d) const { return holidays.contains(d); }
    bool hasWorkException(const QDate& d) const;   // day type 1 on d
    bool hasAnyWorkException() const;              // any day type 1 at all
    bool hasDayOffException(const QDate& d) const; // day type 2 on d
    // Day type of the first exception on d, if any.
    std::optional<int> firstExceptionType(const QDate& d) const;
};

// Days of one stay: round-the-clock (tipStac 1) counts end - begin; the day hospitals and the
// hospital at home count both ends less the non-working days of the hospital. Equal moments
// give 1, a discharge before the admission 0.
int CountBedDays(const HolidayCalendar& calendar, int tipStac, const QDateTime& dateBeg,
                 const QDateTime& dateEnd);
int CountBedDays(const HolidayCalendar& calendar, int tipStac, const QDate& dateBeg,
                 const QDate& dateEnd);

// The same count with the hospitals that worked on Sunday 11 January 2009 (their stays over
// that day count one day more); CountBedDays names 25 and 24.
int CountStayDays(const HolidayCalendar& calendar, int tipStac, const QDateTime& dateBeg,
                  const QDateTime& dateEnd, const QList<int>& workedJan11);

// The calendar and the hospital's exceptions as the report database holds them.
HolidayCalendar LoadHolidayCalendar(db::Connection& ibdb, int lpuId);

// How many of the dates ("dd.MM.yyyy") are working days of the hospital. A text that is no
// date throws ConversionError.
int CountWorkingDays(const HolidayCalendar& calendar, const QStringList& dates);

// "(1)", "(2)", "(12)", "(3)", "(13)", "(23)", "(123)" for the masks 1 to 7; empty for an
// empty code or another number. A code that is no whole number throws ConversionError.
QString LevelMaskText(const QString& code);

// One licence period of a hospital's profile; an open end licenses nothing.
struct LicencePeriod {
    QDate dateBeg;
    QDate dateEnd; // null when the row has none
};
// True when some period (in their order) holds d with both ends included.
bool IsLicensedDate(const QList<LicencePeriod>& periods, const QDate& d);
// The licence periods of a hospital's profile for a type of stay, by start.
QList<LicencePeriod> LoadLicencePeriods(db::Connection& ibdb, int lpuId, int tipStac, int profCode);

// Removes the records marked as deleted from the table (".dbf" added when the name has no
// extension) of the folder, under an exclusive lock. A table another program holds, or a name
// that leaves the folder, throws.
void PackDbf(const QString& folder, const QString& tableName);
// The same in a folder reached through its handle: no link is followed.
void PackDbf(const os::FolderHandle& folder, const QString& tableName);

// Latin a-z and Cyrillic а-я to upper case; every other character (ё among them) stays.
QString UpperCaseRus(const QString& s);
// Every occurrence of oldPart replaced, from the left, never re-scanned; empty oldPart: no change.
QString ReplaceText(const QString& s, const QString& oldPart, const QString& newPart);
// The forbidden signs of a name in the fixed order ". , : ; _ \".
QString BadNameSigns(const QString& s);
// Whether the diagnosis code is covered by the list of codes and code ranges. A range
// whose number positions are not digits throws ConversionError.
bool DiagInList(const QString& diag, const QString& diagList);

} // namespace zared::tolvek
