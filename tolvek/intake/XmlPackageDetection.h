#pragma once

// Whether the report folder holds XML register packages (zip files exchanged between the
// hospitals, the insurers and the fund) instead of the hospital's dBase tables, or, when the
// fund or an insurer forms packages, which stored reports are to be formed. The detection
// fills the package lists of the run state (senders with their recipients and packages,
// report slots per population and type of stay), unpacks every package into "temp" of the
// report folder, reads each register's account header and cases, and lets the operator
// confirm the payment kind and the types of stay in the window "Выбор файла с данными".

#include "tolvek/core/RunState.h"

#include <QString>
#include <QStringList>

namespace zared::db {
class Connection;
}

namespace zared::tolvek {
class TF_XML_load;
class TfmTolvek;
}

namespace zared::intake {

// The parties of the package exchange (settings of the installation).
struct ExchangeCodes {
    QString FundRegionCode;             // the fund: party code "T" + it, addressee number it
    QString InsurerCode1, InsurerCode2; // federal numbers of the insurers 2778 and 2779
    QString InsurerShortName1, InsurerShortName2;
    QString InsurerFullName1, InsurerFullName2;
    QStringList PolyclinicDayMcods;     // hospital party codes ("M" + number)
};

// What the detection reads of the intake window.
struct DetectionInput {
    QString ReportFolder;
    int MonthIndex = 0;   // 0 January
    QString YearText;     // four digits
    int Rgps = 0;         // 0 "Принять", 1 "Сформировать"
    int VidOpIndex = 0;   // payment-kind list index
    int WhoDetail = 1;
    ExchangeCodes Codes;
    // Where the folders made to unpack packages are noted before they are made, so that the next
    // start removes those a killed detection left empty (empty: not noted).
    QString JournalFolder;
};

struct DetectionResult {
    bool Found = false;
    bool Proceed = false;
    int VidOpIndex = -1;  // the payment-kind list index the operator chose; -1: unchanged
};

// The detection. `proceed` comes in as the caller's value: a silent search without a message
// leaves it. Messages are shown (through the dialogs service) also when silent. It empties the
// report folder's "temp": the caller holds the folder for its run (tolvek::FolderClaim), or the
// folder is a working folder of its own.
DetectionResult DetectXmlPackages(tolvek::TolvekRunState& state, db::Connection& reportDb, tolvek::TF_XML_load& window,
                                  const DetectionInput& in, bool silent, bool proceed);

// The party code of an insurer's own installation in package names: "S" + its exchange code,
// the code the packages formed for it carry; "S" + senderCode for any other role.
QString OwnPartyCode(int whoDetail, const ExchangeCodes& codes, int senderCode);
// The names of the packages an insurer's intake looks for in a report folder.
QStringList OwnPackageMasks(int whoDetail, const ExchangeCodes& codes, int senderCode, int monthIndex,
                            const QString& yearText);
// The links in `folder` under a name of `masks` (any letter case), sorted: the detection never
// follows one, so a package placed as a link is refused, and the act names it.
QStringList PackageLinksIn(const QString& folder, const QStringList& masks);

// Appends a report slot of the type to the population's list.
void AddRepnEntry(tolvek::TolvekRunState& state, int population, int tipStac);
// Marks the first slot of the type in each population as removed (type 0).
void ClearRepnType(tolvek::TolvekRunState& state, int tipStac);
// The window's source and recipients from the first sender.
void FillXmlLoadLabels(const tolvek::TolvekRunState& state, tolvek::TF_XML_load& window);

// The detection over the intake window (its folder, month, year, mode, payment kind, role, report
// database and settings) and the process's choice window; the operator's payment kind is set on
// the window without forgetting its folder.
void DetectForWindow(tolvek::TfmTolvek& window, bool silent, bool& found, bool& proceed);

// Installs the detection as the intake button's package detector (over the intake window,
// its report database and its settings).
void InstallPackageDetector();

// The exchange codes of the window's settings.
ExchangeCodes ExchangeCodesOf(const tolvek::TfmTolvek& window);

} // namespace zared::intake
