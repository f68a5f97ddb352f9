#pragma once

#include "IntakeSources.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

namespace zared::intake {

// What a finding does to its row: a sanction (МЭК in pass 1, МЭЭ in pass 2) that also
// appends the message, a blocking error, a permissible one, an excluding one of pass 2 (the
// row leaves the list of permissible errors), an error of the hospital-side program.
enum class CheckKind { Mek, Mee, Blocking, Permissible, Excluding, HospProg };

struct CheckHit {
    CheckKind kind = CheckKind::Blocking;
    int code = 0; // sanction code of Mek and Mee
    QString message;
    friend bool operator==(const CheckHit&, const CheckHit&) = default;
};

// What the checks of a row need beside the row of SP_PROVERKI.
struct CheckContext {
    // The run.
    int curOplat = 1;
    int whoDetail = 1;
    bool intake = true;         // "Принять"; false: "Сформировать"
    bool uploadMode = false;
    int xmlRepKind = 0;
    bool notOms = false;        // "Прием не ОМС" checked
    int monthIndex = 0;         // 0 = January
    int year = 0;               // the report year
    bool dupProfileLicences = false;
    QString homeTerritoryCode;  // the fund's own territory code of the insurers
    // The row's case.
    bool faultyDoc = false;     // the identity document failed its check at the load
    bool caseHasVidmtl1 = false;
    // From the case's report row (XML reports of 2017 on).
    QVariant pPer;
    QVariant talD;
    QVariant talP;
    QDate reportDateEnd;
    // First service line of the stay (cases with a stay of the service kind).
    int mtluslErr = 0;
    QString mtluslUslug;
};

// The value of a column of a row of the check procedure (a null value when the row has none).
// The rows of a statement share their columns: a name's column is looked up once for all of
// them instead of at every read of every row.
QVariant CheckValue(const SqlRow& row, const char* name);

// Pass 1, before the stays of the payment kind are looked at: the checks of XML reports and
// the faulty identity document.
QList<CheckHit> Pass1Leading(const SqlRow& row, const CheckContext& ctx);
// Pass 1 after the repeated-stay check: blocking errors and МЭК sanctions, in their order.
QList<CheckHit> Pass1Table(const SqlRow& row, const CheckContext& ctx);
// Pass 2 after the overlap check: permissible and excluding errors, the МЭЭ of the joint stay.
QList<CheckHit> Pass2Table(const SqlRow& row, const CheckContext& ctx);
// Pass 3: errors of the hospital-side program.
QList<CheckHit> Pass3Table(const SqlRow& row);

} // namespace zared::intake
