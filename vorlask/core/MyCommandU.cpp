/*
 * Splits the commands that update scripts carry, checks their names and runs the one that exists,
 * which fills empty SUMV values in the acts database. Both the check and the run go through
 * ParseScriptCommand, and the run then picks the function by name. FillActSums2016 reads and
 * updates sanctions over data.con1 while data.ibDB is moved from one year database to the next to
 * supply the costs. A failure text is left in the global ScriptCommandError, from which
 * RunScriptCommand copies it to its caller.
 */
#include "MyCommandU.h"

#include "OwnSanctions.h"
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
    // A new command needs a branch here besides its entry in KnownScriptCommands: with the entry
    // alone it passes IsKnownScriptCommand and then fails here.
    if (name == QLatin1String("upd_act_sum2016"))
        ok = FillActSums2016(data);
    if (!ok)
        error = ScriptCommandError;
    return ok;
}

bool FillActSums2016(TWxDBase& data)
{
    // Counts as success, and neither connection is touched.
    if (data.WhoDetail == 1)
        return true;
    if (!data.con1.isOpen() && data.AdoEnabled)
        data.ConnectActs();
    if (!data.con1.isOpen()) {
        ScriptCommandError = QStringLiteral("Отсутствует подключение к базе актов");
        return false;
    }

    // The sanctions without the case's cost, year by year, of the kinds of care the command
    // fills (the in-patient ones and 13); each is filled from the database of its own year, and
    // only when that database has its report with the sanction's date in the report's period
    // and its case in the report.
    const QList<int> kinds = InPatientKinds() + QList<int>{13};
    // The order by year keeps the rows of one year together, so the loop switches the year
    // database only when the year changes.
    db::Query qry3(data.con1, QStringLiteral(
        "select DISTINCT s.IDCASE, extract(year from s.DATE_REPORT) tYear, s.ID_REPORT, s.DATE_REPORT from sank s\n"
        "where %1 and s.SUMV is NULL\n"
        "order by tYear").arg(InPatientRows(QStringLiteral("s."), kinds)));
    bool ok = true;
    // No row has the year -1, so the first row always connects its database.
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
            const int repn = qry3.fieldByName(QStringLiteral("ID_REPORT")).asInt();
            const QVariant idcase = qry3.fieldByName(QStringLiteral("IDCASE")).value();
            const std::optional<SankReport> report = ReportOfDatabase(data.ibDB, repn);
            const QDate dated = qry3.fieldByName(QStringLiteral("DATE_REPORT")).asDate();
            // The report number alone is not enough: the sanction's date must also lie in the
            // report's period, both ends included. A row that fails is skipped and keeps its empty
            // SUMV.
            if (!report || dated < report->from || dated > report->to || idcase.isNull())
                continue;
            if (data.ibDB.scalar(QStringLiteral("select first 1 1 from stacion where id_ill=:idcase and repn=:repn"),
                                 {{QStringLiteral("idcase"), idcase}, {QStringLiteral("repn"), repn}})
                    .isNull())
                continue;
            db::Query ibq1(data.ibDB, QStringLiteral("select sum(m.ocncost) cost from stacion s\n"
                                                     "join mtl m on m.id_ill=s.id_ill\n"
                                                     "join reports r on r.repn=s.repn\n"
                                                     "where r.see1=1 and r.see2=1 and r.oplat=m.oplat and s.id_ill=:idcase "
                                                     "and s.repn=:repn"));
            ibq1.setParam(QStringLiteral("idcase"), idcase);
            ibq1.setParam(QStringLiteral("repn"), repn);
            ibq1.open();
            QCoreApplication::processEvents();
            const db::Field cost = ibq1.fieldByName(QStringLiteral("COST"));
            const SankScope scope = OwnRowsOfCase(*report, idcase, QString(), kinds);
            // The added condition on sumv leaves costs that are already stored as they are.
            db::Query qry4(data.con1, QStringLiteral("update free_sank set sumv=:SUMV where ") + scope.where
                                          + QStringLiteral(" and sumv is null"));
            scope.bind(qry4);
            // A sum over no matching stages is NULL and is stored as 0, so a row filled this way
            // no longer counts as empty in a later run.
            qry4.setKopecks(QStringLiteral("SUMV"), cost.isNull() ? 0 : cost.asKopecks());
            qry4.exec();
        }
    } catch (...) {
        data.ibDB.close();
        throw;
    }
    // Reached after a failed connection too; from here on the caller finds data.ibDB closed,
    // whatever it was connected to before.
    data.ibDB.close();
    return ok;
}

} // namespace zared::vorlask
