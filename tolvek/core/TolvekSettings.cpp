/*
 * Turns the two ini files of the intake program into values the rest of it can use.
 * ReadTolvekOptions starts from the defaults of the options struct and lays over them the file's
 * keys, then an environment override and the older sender code keys, so later steps win. The small
 * readers fetch one value each, and the path functions only build names without looking at the
 * disk. Reading the hospital program's folder is the one step that may also write to the settings.
 */
#include "TolvekSettings.h"

#include "common/BoundedSetting.h"

#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"

#include <QDir>

namespace zared::tolvek {

namespace {
const QString Options = QStringLiteral("Options");
}

int TolvekOptions::senderCodeFor(int whoDetail) const
{
    // Any other role leaves the string empty, and toInt turns an empty or non-numeric code into 0.
    // With the default codes, 2778 gives 34001 and 1 gives 0.
    const QString code = whoDetail == 2778 ? InsurerFedCode2778 : whoDetail == 2779 ? InsurerFedCode2779 : QString();
    return code.toInt();
}

QString TolvekOptions::fileMask(bool excelChecked) const
{
    // With RegionCode "34" the package part becomes "?M34*_*.zip".
    if (excelChecked)
        return QStringLiteral("*.txt;*.dbf;*.xls;*.xlsx;?M") + RegionCode + QStringLiteral("*_*.zip");
    return QStringLiteral("*.txt;*.prn;*.dbf");
}

TolvekOptions ReadTolvekOptions(const ini::IniFile& ini)
{
    TolvekOptions o;
    // Literal defaults here repeat the struct's initialisers, so a changed default must be changed
    // in both places. Calls that pass the member itself as fallback need no such care.
    o.Oplat = ini.readInteger(Options, QStringLiteral("Oplat"), 1);
    // An empty value names no database: the default stands, and the start says so.
    const QString database = ini.readString(Options, QStringLiteral("IBDBase"), QString());
    // Trimming serves the test alone: a value of spaces counts as empty, but a real one is stored
    // as read.
    o.IBDBaseFromFile = !database.trimmed().isEmpty();
    if (o.IBDBaseFromFile)
        o.IBDBase = database;
    o.CSbase = ini.readString(Options, QStringLiteral("CSbase"), QString());
    o.WHO = ini.readString(Options, QStringLiteral("WHO"), QStringLiteral("lpu"));
    o.Who_Detail = ini.readInteger(Options, QStringLiteral("Who_Detail"), 1);
    o.AKTConStr = ini.readString(Options, QStringLiteral("AKTConStr"), QString());
    o.MyComp = ini.readString(Options, QStringLiteral("MyComp"), QString());
    o.REPPATH = ini.readString(Options, QStringLiteral("REPPATH"), o.REPPATH);
    // The same bound as Vorlask's; a value outside it is named in the program's log.
    const BoundedSetting lockTimeout = ReadLockTimeout(ini, Options);
    // The value is taken whether or not a problem is reported; the problem only adds a log line.
    o.LockTimeout = lockTimeout.value;
    if (!lockTimeout.problem.isEmpty())
        log::write(lockTimeout.problem);

    o.AdminPassword = ini.readString(QStringLiteral("Params"), QStringLiteral("AdminPassword"), o.AdminPassword);
    // Read after the file so that the environment wins; a variable set but empty counts as unset.
    const QByteArray env = qgetenv(AdminPasswordEnv);
    if (!env.isEmpty())
        o.AdminPassword = QString::fromLocal8Bit(env);
    o.RegionCode = ini.readString(QStringLiteral("Region"), QStringLiteral("RegionCode"), o.RegionCode);
    o.HomeRegionCode = zared::HomeRegionCode(&ini);
    o.FundSite = ini.readString(QStringLiteral("Region"), QStringLiteral("FundSite"), o.FundSite);
    o.FundPhone = ini.readString(QStringLiteral("Region"), QStringLiteral("FundPhone"), o.FundPhone);
    o.FundContact = ini.readString(QStringLiteral("Region"), QStringLiteral("FundContact"), o.FundContact);
    o.InsurerCaption1 = ini.readString(QStringLiteral("Region"), QStringLiteral("InsurerCaption1"), o.InsurerCaption1);
    o.InsurerCaption2 = ini.readString(QStringLiteral("Region"), QStringLiteral("InsurerCaption2"), o.InsurerCaption2);
    const QString region = QStringLiteral("Region");
    // Each member is both fallback and target, so a missing key keeps its default.
    for (auto [key, value] : {std::pair{"InsurerFedCode2778", &o.InsurerFedCode2778},
                              std::pair{"InsurerFedCode2779", &o.InsurerFedCode2779},
                              std::pair{"InsurerShortName2778", &o.InsurerShortName2778},
                              std::pair{"InsurerShortName2779", &o.InsurerShortName2779},
                              std::pair{"InsurerFullName2778", &o.InsurerFullName2778},
                              std::pair{"InsurerFullName2779", &o.InsurerFullName2779},
                              std::pair{"HomeTerritoryOkato", &o.HomeTerritoryOkato},
                              std::pair{"OwnPolicyCode", &o.OwnPolicyCode},
                              std::pair{"TransportFolder", &o.TransportFolder}})
        *value = ini.readString(region, QLatin1String(key), *value).trimmed();
    // Files of earlier versions kept the insurer's own code in a key of its own as well: where
    // they name no federal code, the code they detected packages by stays in force.
    for (auto [key, value] : {std::pair{"2778", &o.InsurerFedCode2778}, std::pair{"2779", &o.InsurerFedCode2779}}) {
        // This must follow the loop above, which would otherwise overwrite the result. The key's
        // presence is tested, not its value, because a default looks the same as a configured
        // code. SenderCode2778=41001 without InsurerFedCode2778 replaces "34001" with "41001";
        // zero or less changes nothing.
        const int earlier = ini.readInteger(region, QStringLiteral("SenderCode") + QLatin1String(key), 0);
        if (!ini.valueExists(region, QStringLiteral("InsurerFedCode") + QLatin1String(key)) && earlier > 0)
            *value = QString::number(earlier);
    }
    // Splitting an empty setting still yields one empty piece, hence the check. "m340001,
    // ,M340002" gives M340001 and M340002; duplicates stay.
    for (const QString& code : ini.readString(region, QStringLiteral("PolyclinicDayMcods"), QString()).split(u','))
        if (!code.trimmed().isEmpty())
            o.PolyclinicDayMcods << code.trimmed().toUpper();
    return o;
}

QString ReadStacionarPath(ini::IniFile& ini)
{
    const QString key = QStringLiteral("StacionarPath");
    // The written key lets a user find it in the file and fill it in; later calls then take the
    // read below.
    if (!ini.valueExists(Options, key)) {
        ini.writeString(Options, key, QString());
        return {};
    }
    return ini.readString(Options, key, QString());
}

QString ReadTemplateDir(const QString& programDir)
{
    const ini::IniFile ini(ProgramSettingsPath(programDir));
    return ini.readString(Options, QStringLiteral("ExcelPath"), QString());
}

QString ConfiguredProgram(const ini::IniFile& ini, const QString& ext)
{
    return ini.readString(QStringLiteral("Programs"), ext, QString());
}

QString WorkingSettingsPath(const QString& startFolder)
{
    return QDir(startFolder).filePath(QStringLiteral("tolvek.ini"));
}

QString ProgramSettingsPath(const QString& programDir)
{
    // Differs from the working file's name only by the capital letter, so where file names ignore
    // case and both folders are the same, the two paths name one file.
    return QDir(programDir).filePath(QStringLiteral("Tolvek.ini"));
}

} // namespace zared::tolvek
