#include "ReportShared.h"

#include "ReportRules.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"


namespace zared::vorlask {

namespace {
const QString kSection = QStringLiteral("Reports");
} // namespace

HospitalList HospitalListAtStart(int workYear)
{
    return startsOnOldLpuList(workYear) ? HospitalList::All : HospitalList::WithBeds;
}

QList<Hospital> LoadHospitals(db::Connection& connection, HospitalList list)
{
    db::Query q(connection, list == HospitalList::All
                                ? QStringLiteral("select ID, NAME, LPU_GRPS, OLD_GRPS, LPU_SELO from LPU order by ID")
                                : QStringLiteral("select ID, NAME, LPU_GRPS, OLD_GRPS, LPU_SELO from LPU where IS_STAC = 1 "
                                                 "order by ID"));
    QList<Hospital> out;
    for (q.open(); !q.eof(); q.next())
        out << Hospital{q.fieldByName(QStringLiteral("ID")).asInt(), q.fieldByName(QStringLiteral("NAME")).asString(),
                        q.fieldByName(QStringLiteral("LPU_GRPS")).asInt(),
                        q.fieldByName(QStringLiteral("OLD_GRPS")).asInt(),
                        q.fieldByName(QStringLiteral("LPU_SELO")).asInt() == 1};
    return out;
}

QList<Hospital> ListedHospitals(const ReportRun& run)
{
    if (run.context().listedHospitals)
        return *run.context().listedHospitals;
    return LoadHospitals(run.report(), run.context().hospitalList);
}

QString HospitalName(db::Connection& connection, int lpu)
{
    db::Query q(connection, QStringLiteral("select NAME from LPU where ID = :id"));
    q.setParam(QStringLiteral("id"), lpu);
    q.open();
    if (q.eof())
        throw ReportInputError(QStringLiteral("ЛПУ с кодом %1 нет в справочнике").arg(lpu));
    return q.fieldByName(QStringLiteral("NAME")).asString();
}

bool TakesPart(const Hospital& h, const QSet<int>& marked, const QSet<int>& groups)
{
    return marked.contains(h.id) || groups.contains(GroupAll) || (h.group >= 1 && h.group <= 5 && groups.contains(h.group))
        || (h.rural && groups.contains(GroupRural));
}

QList<Hospital> SelectHospitals(const QList<Hospital>& all, const QSet<int>& marked, const QSet<int>& groups)
{
    QList<Hospital> out;
    for (const Hospital& h : all)
        if (TakesPart(h, marked, groups))
            out << h;
    return out;
}

int TotalsGroup(const Hospital& h, int workYear)
{
    int group = h.group;
    if (workYear >= 2009 && h.id == 48 && group == 5)
        group = h.oldGroup;
    return group >= 1 && group <= 5 ? group : 6;
}

qint64 GroupTotals::value(int group, int row, int col) const
{
    const auto it = values_.find({group, row, col});
    return it == values_.end() ? 0 : it->second;
}

QString StateOfBaseTitle(const QDateTime& now)
{
    return QStringLiteral("по состоянию базы на ") + now.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(", ")
        + now.toString(QStringLiteral("hh:mm:ss"));
}

QString InsurerShortName(const ini::IniFile* settings, int code)
{
    QString def;
    if (code == 2778)
        def = QStringLiteral("Заречье-Мед");
    else if (code == 2779)
        def = QStringLiteral("Здоровье");
    else
        return QString::number(code);
    const QString key = QStringLiteral("Insurer%1").arg(code);
    return settings ? settings->readString(kSection, key, def).trimmed() : def;
}

QStringList CheckReportSettings(const ini::IniFile* settings)
{
    QStringList problems;
    if (const QString home = HomeRegionProblem(ReadHomeRegion(settings)); !home.isEmpty())
        problems << home;
    for (int code : {2778, 2779})
        if (InsurerShortName(settings, code).isEmpty())
            problems << QStringLiteral("Не задано краткое название СМО %1 ([%2] Insurer%1)").arg(code).arg(kSection);
    return problems;
}

} // namespace zared::vorlask
