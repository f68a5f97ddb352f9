#include "MyCommandU.h"

#include "WxDBaseU.h"

#include "platform/db/Query.h"

#include <QCoreApplication>

namespace zared::vorlask {

void ParseScriptCommand(const QString& command, QString& argument, QString& name)
{
    const qsizetype p = command.indexOf(QLatin1Char('%'));
    if (p < 0) {
        name = command.mid(1);
        argument.clear();
        return;
    }
    name = command.mid(1, p - 1).trimmed();
    const qsizetype from = p + 2;
    const qsizetype to = command.size() - 3;
    argument = to > from ? command.mid(from, to - from) : QString();
}

bool IsKnownScriptCommand(const QString& command, QString& error)
{
    QString argument, name;
    ParseScriptCommand(command, argument, name);
    if (KnownScriptCommands.contains(name))
        return true;
    error = argument;
    return false;
}

bool RunScriptCommand(TWxDBase& data, const QString& command, QString& error)
{
    QString argument, name;
    ParseScriptCommand(command, argument, name);
    bool ok = false;
    if (name == QLatin1String("upd_act_sum2016"))
        ok = FillActSums2016(data);
    if (!ok)
        error = ScriptCommandError;
    return ok;
}

bool FillActSums2016(TWxDBase& data)
{
    if (data.WhoDetail == 1)
        return true;
    if (!data.con1.isOpen() && data.AdoEnabled)
        data.ConnectActs();
    if (!data.con1.isOpen()) {
        ScriptCommandError = QStringLiteral("Отсутствует подключение к базе актов");
        return false;
    }

    // The payment-and-stay codes of the in-patient sanctions.
    db::Query qry3(data.con1, QStringLiteral(
        "select DISTINCT s.IDCASE, extract(year from s.DATE_REPORT) tYear, s.ID_REPORT, s.SUMV from sank s\n"
        "where s.USL_OK in (1,11,12,13,22,23,24) and s.SUMV is NULL\n"
        "order by tYear"));
    db::Query qry4(data.con1, QStringLiteral("update free_sank set sumv=:SUMV\n"
                                             "where ID_REPORT=:repn and idcase=:IDCASE and sumv is null"));
    bool ok = true;
    int year = -1;
    try {
        for (qry3.open(); ok && !qry3.eof(); qry3.next()) {
            const int rowYear = qry3.fieldByName(QStringLiteral("TYEAR")).asInt();
            if (rowYear != year) {
                year = rowYear;
                data.ibDB.close();
                if (!data.ConnectYearBase(quint16(year))) {
                    ScriptCommandError =
                        QStringLiteral("Отсутствует подключение к базе экспертизы стационаров %1 года").arg(year);
                    ok = false;
                    break;
                }
            }
            db::Query ibq1(data.ibDB, QStringLiteral("select sum(m.ocncost) cost from stacion s\n"
                                                     "join mtl m on m.id_ill=s.id_ill\n"
                                                     "join reports r on r.repn=s.repn\n"
                                                     "where r.see1=1 and r.see2=1 and r.oplat=m.oplat and s.id_ill=:idcase"));
            ibq1.setParam(QStringLiteral("idcase"), qry3.fieldByName(QStringLiteral("IDCASE")).value());
            ibq1.open();
            if (!ibq1.isEmpty()) {
                const db::Field cost = ibq1.fieldByName(QStringLiteral("COST"));
                qry4.setKopecks(QStringLiteral("SUMV"), cost.isNull() ? 0 : cost.asKopecks());
                qry4.setParam(QStringLiteral("repn"), qry3.fieldByName(QStringLiteral("ID_REPORT")).value());
                qry4.setParam(QStringLiteral("IDCASE"), qry3.fieldByName(QStringLiteral("IDCASE")).value());
                qry4.exec();
            }
            QCoreApplication::processEvents();
        }
    } catch (...) {
        data.ibDB.close();
        throw;
    }
    data.ibDB.close();
    return ok;
}

} // namespace zared::vorlask
