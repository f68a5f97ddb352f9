#pragma once

// The small reference books without widgets: the holiday calendar with the hospitals'
// exceptions, the drug directory, the veterans' register, the services priced per service
// and the additional costs of clinical-statistical groups. Every load checks its file's
// fields before the first change and runs in one transaction: a failed load leaves the old
// rows and names the bad record. Every load and unload tells its result.

#include <QDate>
#include <QString>
#include <QVariant>

namespace zared::db {
class Connection;
class Query;
}

namespace zared::vorlask {

// The open end of a row of KSG_COST_2 (the empty date of the old programs).
inline const QDate kEmptyDate(1899, 12, 30);

class SmallBooks {
public:
    explicit SmallBooks(db::Connection& connection) : connection_(connection) {}

    // Holidays: the calendar replaced from a "holiday.dbf" (HOLIDAY, HOLINAME), and written
    // out (newest first) to a new file `path`. Return the rows, -1 when refused or failed.
    int loadHolidays(const QString& path);
    int unloadHolidays(const QString& path, bool replace);
    // An exception of hospital `lpu` on `day`, of the day type named `dayTypeName` (its
    // code is stored). Returns the new row's key; refused (told) for an unknown name, or a
    // hospital another workplace deleted or holds. Each writer of the exceptions takes the
    // hospital first (HospitalRows.h).
    QVariant addHolidayException(int lpu, const QDate& day, const QString& dayTypeName);
    // The exception `id` changed to these values: only what differs from `read` (LPU_CODE,
    // EXCEPT_DAY, DAY_TYPE as the list showed them), over what was read. False (told) when
    // refused as above, when another workplace changed one of those meanwhile (named) or when
    // the row is gone.
    bool changeHolidayException(const QVariant& id, const QVariantMap& read, int lpu, const QDate& day,
                                const QString& dayTypeName);
    // Removes the exception `id`; false (told) when refused.
    bool deleteHolidayException(const QVariant& id);

    // Drugs from and to "drugs.dbf" (dBase IV, DOS code page; the file is never replaced).
    int loadDrugs(const QString& path);
    int unloadDrugs(const QString& path);

    // The register month shown for `date`: "m_1".."m_4" for January to April 2010, else "m_4".
    static QString VeteranMonthColumn(const QDate& date);
    // Why `date` is refused as the start of a veterans' register (empty: accepted). An empty
    // date has its own message when `emptyHasOwnMessage`, else the range message.
    static QString VeteranDateRefusal(const QDate& date, bool emptyHasOwnMessage = true);
    // LOAD_VETERAN for every record of the file, month = the date's month.
    int loadVeterans(const QString& path, const QDate& date);
    // DEL_VETERAN; false (told) when the date is refused.
    bool deleteVeterans(const QDate& date, bool all);
    // The row of `rows` (every column of VETERAN) of the person searched, ignoring case:
    // surname alone, surname and name, or all three when a patronymic is given; -1 if none.
    static int FindVeteran(const db::Query& rows, const QString& family, const QString& name, const QString& father);

    // Services from "lst_usl.dbf" (ID stored as text).
    int loadServices(const QString& path);
    // KSG extras from "dopksg.dbf": a repeated id is taken once; an empty end date is open.
    int loadKsgExtras(const QString& path);

private:
    db::Connection& connection_;
};

} // namespace zared::vorlask
