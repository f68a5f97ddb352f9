#pragma once

// The run state of the intake program: one instance for the whole process, through which the
// intake window, the intake engines, the pricing and the document builders hand values to one
// another. Each run resets the parts it uses at its start; nothing else resets it.
//
// The case-cost state (stages without cost, grouper candidates) lives with the pricing.

#include "Currency.h"

#include <QDate>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

namespace zared::tolvek {

// A warning of the current intake for the act.
struct rWarn {
    int Code = 0;
    QString Head;
    QString Text;
};

// A sanction of the current case: kind 1 МЭК, 2 МЭЭ, 3 ЭКМП.
struct rMEK {
    int CaseId = 0;
    std::int16_t SankCode = 0;
    QString Text;
    std::uint8_t Kind = 0;
};

// An error met while loading an XML register.
struct rOsh {
    QString Text1;
    QString Text2;
    QString Text3;
};

// One insurer part of a report.
struct rSMOf {
    int SmoCode = 0;
    int PackNo = 0;
    QString NSchet;
    int Code = 0;
    QDate DSchet;
};

// One report of one population (local or out-of-territory patients).
struct rRepn {
    int RepN = 0;
    std::uint8_t TipStac = 0;
    QList<rSMOf> SmoParts;
    Currency SumV;
    Currency SumVOne;
};

// One file of a package.
struct rFile {
    QString PackageName;
    QString AccountNumber;
    int AccountCode = 0;
    QDate AccountDate;
    QString PersonsFile;
    QString RegisterFile;
};

// A recipient of a package.
struct rAdresat {
    QString Code;
    std::uint8_t Population = 0;
    int Kind = 0;
    QList<rFile> Files;
};

// A sender of packages.
struct rSender {
    int Code = 0; // the hospital's MCOD
    int LpuId = 0;
    QString Name;
    QList<rAdresat> Adresats;
};

// The claimed sums of one stay of a received patient.
struct StaySum {
    std::int16_t NomMtl = 0;
    double SumV = 0;
    double SumVOne = 0;
};

// One received patient of an XML register.
struct oPacient {
    int IdIll = 0;
    QString IdPac;
    QString NHistory;
    QList<StaySum> StaySums;
};

struct TolvekRunState {
    // Chosen in the intake window.
    int CurOplat = 1;
    int CurLpuId = 0;
    QDate PeriodBeg;
    QDate PeriodEnd;

    // Act of the last run and its files.
    QString ActFileName;
    std::shared_ptr<QFile> ActFile;
    std::shared_ptr<QFile> ActFileB;
    QString ActTimeTag;

    QString StacFolder;
    QString OplatFolder;
    QString OplatTag;
    QString RepDir;

    int CurRepN = 0;
    int CurIdIll = 0;
    int RepnLocal = 0;
    int RepnInog = 0;
    std::array<QList<rRepn>, 2> RepnList;   // 0 local, 1 out-of-territory patients
    std::array<std::int16_t, 2> RepnCount{};
    QList<rSender> SenderList;
    int SenderCode = 0;
    bool UploadMode = false;
    bool UploadProceed = false;
    std::uint8_t XmlRepKind = 0;

    QList<rWarn> WarnList;
    QList<rMEK> MekList;
    QList<rOsh> OshList;
    QList<oPacient> PacientList;

    // Trace of the operation-cost calculation ("AnalizOperat.txt").
    std::shared_ptr<QFile> OperatLog;
    bool OperatLogOn = false;

    // Version texts written into registers and quoted in the act.
    QString ProgVersion;
    QString VersionLine;
    QString VersionTag;
    QString TemplateDir;

    // Start-up state.
    bool InOmsDomain = false;
    QString CmdUserName;
    bool DiagMessages = false;
    bool WindowReady = false;
    QString BrowsedFolder;
};

// The process's run state.
TolvekRunState& RunState();

} // namespace zared::tolvek
