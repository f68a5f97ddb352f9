#pragma once

// "Проверка иногородних": the out-of-territory patients of the report lying in the report
// folder checked in its dBase tables for impossible codes and missing particulars, before any
// intake. The findings go into a protocol "Инг_<date><time>.txt" in the report folder (CP1251,
// CR LF); nothing is written to the report database.

#include "IntakeSources.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zared::intake {

struct InogCheckInput {
    QString ReportFolder;
    int Month = 1;          // 1..12
    int Year = 0;
    int TipStac = 1;        // 1..4
    QString LpuName;
    QString Urov;           // the hospital's level ("Г", "Р", ...)
    QString HomeRegionCode;
    QDateTime Now;
    std::function<void(int position, int maximum)> Step; // per case; may be empty
};

struct InogCheckResult {
    QString Protocol;        // the protocol's path
    QStringList MissingTables;
    int Findings = 0;
};

// "ИВАНОВ И.П. (№ ист.бол. 101)" of a case row.
QString FormatCaseIdentity(const SqlRow& stacion);
// The findings of one stage of the case (stages whose VIDMTL is not 0 have none).
QStringList StageFindings(const SqlRow& stage, int tipStac, const QString& urov);
// The findings of the case: its own particulars, its stages of payment kind 1 in order (for the
// last stage's result and outcome) and its first representative, if any.
QStringList CaseFindings(const SqlRow& stacion, const QList<SqlRow>& stages, const std::optional<SqlRow>& parent);

// Writes the protocol of the report folder. Errors of the tables propagate.
InogCheckResult CheckInogReport(const InogCheckInput& in);

} // namespace zared::intake
