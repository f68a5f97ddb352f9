#pragma once

// Which rows of the shared acts table `sank` are this report database's work (the rule both
// programs share, common/SankScope.h), and the case sums of STACION that the sanctions make.

#include "common/SankScope.h"

#include <QString>

namespace zared::vorlask {

using zared::AnyReportKinds;
using zared::InPatientKinds;
using zared::InPatientRows;
using zared::IsInPatientUslOk;
using zared::OwnRows;
using zared::OwnRowsOfCase;
using zared::RemoveSanctionsOfReport;
using zared::ReportKinds;
using zared::ReportOfDatabase;
using zared::ReportSanctions;
using zared::ReportsOfDatabase;
using zared::ReportUslOk;
using zared::SankReport;
using zared::SankScope;

// ---- the case's sanction sums -------------------------------------------------------------------

// A case has one sum column for each kind, SUM_MEK, SUM_MEE, SUM_EKMP: every sanction the
// window adds counts in the column of its kind, whoever it is addressed to, and every report
// reads them there. A column may hold more than the acts rows stand for (an intake without the
// acts database, a package's total): it moves only by the amounts added, deleted or moved.
QString SumColumn(int kind);
// The insurer-addressed sums SMO_MEE and SMO_EKMP of the expertises (kinds 2, 3): written by
// older versions and other programs, shown by the window as summary entries; empty for a МЭК.
QString InsurerSumColumn(int kind);

// The expert-review mark of STACION.EXPERT for the kinds present: 4 for МЭК, 1 for МЭЭ, 2 for
// ЭКМП added and capped at 6; empty for none.
QString ExpertMark(bool mek, bool mee, bool ekmp);
// The mark with one more kind added to an existing mark.
QString ExpertMarkWith(const QString& expert, int kind);

} // namespace zared::vorlask
