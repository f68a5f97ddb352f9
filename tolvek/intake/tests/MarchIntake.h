#pragma once

// What the intake window hands its engine for hospital 1's March 2018 report of compulsory
// insurance, round-the-clock stays, taken in on 05.04.2018: the start the intake tests share.

#include "AcceptOmsReport.h"
#include "LoadFixture.h"

#include <QDate>
#include <QString>

namespace zared::intake::testing {

inline void marchIntake(tolvek::TolvekRunState& state, IntakeSelection& s, const QString& folder, int whoDetail = 1)
{
    state.CurLpuId = 1;
    state.CurOplat = 1;
    state.PeriodBeg = QDate(2018, 3, 1);
    state.PeriodEnd = QDate(2018, 3, 31);
    state.VersionTag = QStringLiteral("Tolvek v.2.1.0 от 01.02.2018");
    state.VersionLine = QStringLiteral("Версия TOLVEK 5.1");
    s.TipStac = 1;
    s.IntakeDateText = QStringLiteral("05.04.2018");
    s.ReportFolder = folder;
    s.LpuFullName = QStringLiteral("Областная клиническая больница");
    s.WhoDetail = whoDetail;
    s.YearText = QStringLiteral("2018");
    s.HomeRegionCode = kHome;
}

} // namespace zared::intake::testing
