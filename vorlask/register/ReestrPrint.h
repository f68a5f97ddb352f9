#pragma once

// The print of the register's marked cases ("t33"): one row per treatment stage with the
// case's data, the filters in force described in the heading.

#include "RegisterModel.h"

#include <QSet>
#include <QString>

#include <vector>

namespace zared::db {
class Connection;
}
namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

// What the filters in force select, in words ("без критериев отбора" when nothing).
// resultNames / ishodNames: the names of the ticked results and outcomes; profileName and
// insurerName the chosen profile's and insurer's names.
QString FilterDescription(const RegisterQueryFilters& q, const RecordFilters& r, const QString& profileName,
                          const QStringList& resultNames, const QStringList& ishodNames, const QString& insurerName);

// The same with the names read where they are kept: results and outcomes from the filter's
// captions, the profile from PROFIL, the insurer from COMPANY.
QString FilterDescription(db::Connection& c, const RegisterQueryFilters& q, const RecordFilters& r);

struct RegisterPrintHeader {
    QString lpu, ogrn, ts, month, inog, filter;
    int workYear = 0;
    // The conditions that decide the optional columns.
    bool condLpu = true, condTipStac = true, condOplat = true, sortBySmo = false;
    bool mesFilter = false; // the register's MES macro is set: stages without a cost are passed over
    QDate onDate;           // the report's end date for the stage query
    int curOplat = 1;
};

// Short names of the insurer column: out of territory, 2778, 2779 (settings [Params]
// InsurerShort2778 and InsurerShort2779 of "vorlask.ini"); a local case of another insurer shows
// its code.
struct InsurerShortNames {
    QString outOfTerritory = QStringLiteral("Иног.");
    QString i2778 = QStringLiteral("2778");
    QString i2779 = QStringLiteral("2779");
};

// Fills the workbook made from "t33.xlt"; returns the number of stage rows printed.
int PrintRegister(xlsx::Workbook& book, db::Connection& c, const RegisterPrintHeader& h, const RegisterRows& rows,
                  const std::vector<int>& listed, const QSet<int>& marks, const InsurerShortNames& insurers = {});

// The marked cases as the audit lists them: ascending.
QList<qint64> MarkedIds(const QSet<int>& marks);

} // namespace zared::vorlask
