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

class FolderClaim;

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
    // A case the error kept out (0: none; below 0: a record kept out before it had a case) and
    // what it claims: the claim stands on the error's line of the act, as a refused case's does.
    int IdIll = 0;
    Currency Claim;
};

// One addressee of a report slot: the package formed for it and its account.
struct rSMOf {
    int Smo = 0;          // addressee number, as XML_FILES.SMO_MCOD
    int Num = 0;          // package number
    QString AccountNo;    // NSCHET
    int AccountCode = 0;  // CODE
    QDate AccountDate;    // DSCHET
};

// One report slot of one population (local or out-of-territory patients).
struct rRepn {
    int RepN = 0;
    std::uint8_t TipStac = 0; // type of stay 1..4; 0 marks a removed slot
    QList<rSMOf> Parts;
    Currency SumV;
    Currency SumVOne;
};

// One package of a recipient.
struct rFile {
    QString FileName;     // the zip as found, or the register file to be written
    QString AccountNo;    // NSCHET
    int AccountCode = 0;  // CODE
    QDate AccountDate;    // DSCHET
    QString PersFile;     // persons file, base name without extension
    QString RegFile;      // register file, base name without extension
};

// A recipient of packages. Kind: 0 not recognised, 1 hospital, 2 insurer, 3 the fund (whose
// packages hold the out-of-territory patients). Number: hospital number, insurer 1 or 2, fund.
struct rAdresat {
    QString Code;
    std::uint8_t Kind = 0;
    int Number = 0;
    QString Name;
    QList<rFile> Packages;
    bool TypeT = false;
    bool TypeH = false;
    std::array<bool, 4> TypeFlags{}; // types of stay 1..4
};

// A source of packages; Number is the hospital's MCOD for a hospital.
struct rSender {
    QString Code;
    std::uint8_t Kind = 0;
    int Number = 0;
    int LpuId = 0;
    QString Name;
    QList<rAdresat> Recipients;
};

// The claimed sums of one stay of a received patient.
struct StaySum {
    std::int16_t NomMtl = 0;
    double SumV = 0;
    double SumVOne = 0;
};

// The reports a formed package stands for, marked uploaded only once it is delivered.
struct HeldUploadMark {
    QString package; // the package's file name
    QList<int> repns;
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
    bool UnknownSmoFound = false; // an XML case's insurer was not found; the act tells it
    bool XmlCasesLoaded = false;  // the last XML intake left PacientList not empty
    // Document files packed with the registers of the run's packages.
    QStringList PackageDocs;
    // Why the last forming run wrote no package (as its act says), for the batch upload.
    QStringList FormingStops;
    // Set by the batch upload: the packages formed do not mark their reports uploaded; they are
    // held here until the package stands whole in the transport folder.
    bool HoldUploadMarks = false;
    QList<HeldUploadMark> HeldUploadMarks;

    // The report folder the intake button took for the run it starts, before it touched
    // anything there; the engine of the run goes on with it (FolderClaim). Null between runs.
    std::shared_ptr<FolderClaim> HandedFolder;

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
