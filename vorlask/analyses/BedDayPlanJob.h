#pragma once

// ЭКОН1 for the working years before 2010 (page 1, job "page-1" of PlanExecutionJob.h): the planned bed-days of each hospital and
// bed profile for the period against the bed-days presented and paid by ОМС, by level of care
// Р, Г, К, with the share of intensive-care days; a block per hospital, then a block per checked
// group. Two variants, by the page's box "по шифру профиля в коде МЭС" (bit 0 of "variant"):
//   by the ОМС bed profile of each stage (procedure SP_GETKDBYLEVEL, the plan of PLANINDEX),
//   by the bed profile inside the stage's MES code (SP_GETKDBYLEVEL_MES, the plan of
//   SP_GETKDPLAN; the therapy profile split into "Терапия" and "Педиатрия").
// Bit 1 of "variant" ("плановые показатели за месяц"): the plan columns hold monthly values.
// Grid "page" (SGKDProfile) and, with "excel", the workbook t1 with the column of the average
// yearly beds of the plan ("Количество коек").

#include "ReportJob.h"

namespace zared::vorlask {

// The plan share of a period: annual × months / divisor (12, or the divisor of the 2009
// exceptions), rounded to the nearest integer with halves to even.
qint64 PlanShare(qint64 annual, int months, int divisor);
// The divisor of a hospital's profile: 12, except in 2009 for hospitals 29 and 33 with profile
// 11 (9) and for every profile of hospital 72 (8).
int PlanDivisor(int workYear, int lpu, int profile);

// The calculation (the page's job "page-1" runs it for the working years before 2010, with the
// inputs it has checked: period, type of stay, residence, variant, marks, groups, export).
void CalcBedDayPlan(ReportRun& run);

} // namespace zared::vorlask
