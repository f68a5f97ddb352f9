#pragma once

// The settings of the intake program: "tolvek.ini" in the folder the program was started
// from (section Options, plus the deployment's Params and Region values) and "Tolvek.ini"
// beside the program (the template folder).

#include "common/HomeRegion.h"

#include "platform/db/Transaction.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace zared::ini {
class IniFile;
}

namespace zared::tolvek {

struct TolvekOptions {
    int Oplat = 1;
    QString IBDBase = QDir::homePath() + QStringLiteral("/zared/Bases/Stac_2008.fdb");
    bool IBDBaseFromFile = false; // IBDBase names a database; else the default above is used
    QString CSbase;
    QString WHO = QStringLiteral("lpu");
    int Who_Detail = 1;
    QString AKTConStr;
    QString MyComp;
    QString REPPATH = QDir::homePath() + QStringLiteral("/zared");
    // [Options] LockTimeout: the seconds a write waits for a row another workplace holds
    // (platform/db/Transaction.h), within the range of common/BoundedSetting.h.
    int LockTimeout = db::kDefaultLockTimeout;

    // Deployment values.
    QString AdminPassword = QStringLiteral("masterkey");
    QString RegionCode = QStringLiteral("34");
    // [Region] HomeRegionCode: the policy region code of local patients as the report tables
    // write it (POL_OBL, four characters); every other code is an out-of-territory patient.
    // The same setting as Vorlask's (common/HomeRegion.h).
    QString HomeRegionCode = DefaultHomeRegionCode();
    // [Region] FundSite: the fund's web site, where the act sends the hospital for the latest
    // version of its reporting program.
    QString FundSite = QStringLiteral("www.zared-oms.ru");
    // [Region] FundPhone, FundContact: the fund's telephone and contact person (in the dative)
    // the budget act names for the removal of doubled record ids.
    QString FundPhone;
    QString FundContact;
    // [Region] InsurerCaption1, InsurerCaption2: the two insurers' column captions (8
    // characters) of the budget act's plan table by insurer.
    QString InsurerCaption1 = QStringLiteral("СМО 2778");
    QString InsurerCaption2 = QStringLiteral("СМО 2779");
    // [Region] the parties of the package exchange: the federal numbers of the two insurers
    // (party codes "S" + number; InsurerFedCode2778 and InsurerFedCode2779: the code the
    // packages formed for an insurer carry and the one its own intake looks for), their short
    // names (as a source) and full names (as a recipient), the OKATO of the fund's territory,
    // the fund's own policy code, and the hospital party codes ("M" + six digits, separated by
    // ",") whose ordinary packages hold only day stays at a polyclinic. The fund's own party
    // code is "T" + RegionCode.
    QString InsurerFedCode2778 = QStringLiteral("34001");
    QString InsurerFedCode2779 = QStringLiteral("34002");
    QString InsurerShortName2778 = QStringLiteral("Заречье-Мед");
    QString InsurerShortName2779 = QStringLiteral("Здоровье");
    QString InsurerFullName2778 = QStringLiteral("СМО \"Заречье-Мед\"");
    QString InsurerFullName2779 = QStringLiteral("СМО \"Здоровье\"");
    QString HomeTerritoryOkato = QStringLiteral("18000");
    QString OwnPolicyCode = QStringLiteral("34");
    QStringList PolyclinicDayMcods;
    // [Region] TransportFolder: the root of the outgoing transport, one folder per hospital
    // (LPU.UPLOAD_DIR), where "Выгрузить всех" delivers the fund's packages; empty: none.
    QString TransportFolder;

    // The package sender code of this installation: the exchange code of the insurer whose
    // policy code is the role number (InsurerFedCode2778, InsurerFedCode2779), else 0.
    int senderCodeFor(int whoDetail) const;
    // The file list's mask: the region's packages "?M<region>*_*.zip" besides the tables, texts
    // and workbooks, the ".xlsx" ones the program forms among them (a Windows "*.xls" took in
    // the longer extension as well).
    QString fileMask(bool excelChecked) const;
};

// Environment variable that overrides the administrator password of the settings file.
inline constexpr const char* AdminPasswordEnv = "ZARED_ADMIN_PASSWORD";

// Reads the options of "tolvek.ini" (missing keys and unreadable numbers: the defaults).
TolvekOptions ReadTolvekOptions(const ini::IniFile& ini);

// The folder of the hospital-side program's database: the key Options/StacionarPath; a
// missing key is written with an empty value. Any failure gives an empty folder.
QString ReadStacionarPath(ini::IniFile& ini);

// The template folder: [Options] ExcelPath of "Tolvek.ini" in the program's folder, as written.
QString ReadTemplateDir(const QString& programDir);

// The commands configured for opening files by extension (section Programs of "tolvek.ini",
// key = the extension without the dot, e.g. rar=/usr/bin/rar): the lookup AssociatedProgram
// reads. An empty command means none is configured.
QString ConfiguredProgram(const ini::IniFile& ini, const QString& ext);

// Full paths of the two settings files.
QString WorkingSettingsPath(const QString& startFolder);   // <start folder>/tolvek.ini
QString ProgramSettingsPath(const QString& programDir);    // <program folder>/Tolvek.ini

} // namespace zared::tolvek
