#pragma once

// The organisation lists of the reference books and their loads from the fund's dBase
// files: departments of a hospital with their bed profiles, insurers, territories,
// operations / anaesthesia / complications, non-working pensioners, doctors' specialities;
// the removal of a hospital; the list of the database's tables. Each load runs in one
// transaction: a failure leaves the book as it was. Every load tells its result.

#include <QDate>
#include <QString>
#include <QStringList>

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

class ReportEvents;

class OrgBooks {
public:
    explicit OrgBooks(db::Connection& connection) : connection_(connection) {}

    // The departments of `lpu` from "otdel.dbf" and "nastr.dbf" of `folder` (asks first).
    // Returns the departments loaded, -1 when refused, declined or failed.
    int loadBranches(int lpu, const QString& folder, const QDate& today);
    // Insurers from "company.dbf"; `deleteAll` empties the book first, `oem` converts names.
    int loadCompanies(const QString& path, bool deleteAll, bool oem);
    // Territories from "terr.dbf": new codes only.
    int loadTerritories(const QString& path);
    // One of "LST_OPER", "ANEST", "COMPOPER" from its file.
    int loadSimpleBook(const QString& table, const QString& path, bool oem);
    // Non-working pensioners from "reestrsv.dbf" (numbers without "-" and blanks).
    int loadPensioners(const QString& path);
    // Doctors' specialities from "spez2006.dbf".
    int loadSpecialities(const QString& path);

    // Removes a hospital with every row that names it, after the question, as one unit of work
    // over the report database and the acts database of `events` (the sanctions of its
    // reports): all of it or, with a message naming what stands in the way, nothing. Refused
    // while a report of it is being taken in (the hospital's row held by the intake, or its
    // report marked by a live intake run), while an act holds a sanction of its reports, while
    // the acts database is configured but not connected and its reports have sanctions, and
    // while another hospital names it as its successor. Needs the right.
    bool deleteHospital(int lpu, ReportEvents& events);

    // The database's own tables, by name.
    QStringList tableNames() const;
    // `name` when it is one of tableNames() (any case), else empty.
    QString checkedTableName(const QString& name) const;

    // The pensioner number as stored: without "-" and blanks.
    static QString CleanSnils(const QString& snils);

private:
    db::Connection& connection_;
};

} // namespace zared::vorlask
