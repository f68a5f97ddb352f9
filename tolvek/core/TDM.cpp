/*
 * Keeps the process-wide pointer to the data module, opens the identification and acts databases,
 * and stores and finds a report's FILE_OSH path. DM() returns null until SetDM has been given a
 * module.
 */
#include "TDM.h"

#include "RunState.h"
#include "common/HostRoutines.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/SchemaSync.h"
#include "platform/dialogs/Failure.h"

namespace zared::tolvek {

namespace {
TDM* g_dm = nullptr;
}

TDM* DM() { return g_dm; }
void SetDM(TDM* dm) { g_dm = dm; }

TDM::TDM(QObject* parent)
    : QObject(parent)
{
}

TDM::~TDM()
{
    // Another module may have been set since; its pointer is left alone.
    if (g_dm == this)
        g_dm = nullptr;
}

void TDM::DataModuleCreate(const QStringList& arguments)
{
    TolvekRunState& rs = RunState();
    rs.InOmsDomain = IsDomainAuth();
    rs.CmdUserName.clear();
    // The first argument is taken as the user name when at least two are given; otherwise the name
    // stays empty.
    if (rs.InOmsDomain && arguments.size() >= 2)
        rs.CmdUserName = arguments.first();
}

// Closes first, so it can be called again to reconnect. A std::exception becomes a false result
// with its text in why, if given, whereas ConnectActs lets its errors go on.
bool TDM::ConnectIdentBase(QString* why)
{
    try {
        CS_base.close();
        CS_base.open({CS_baseName, QStringLiteral("SYSDBA"), AdminPassword, QString()});
        return true;
    } catch (const std::exception& e) {
        if (why)
            *why = dialogs::describeFailure(e);
        return false;
    }
}

void TDM::ConnectActs()
{
    con1.close();
    con1.open({con1ConnectionString, QStringLiteral("SYSDBA"), AdminPassword, QString()});
    // An acts database of an earlier version gets what this version's sanction writers use;
    // a failure leaves it unconnected, and the intake refuses to go on, as for a failed connect.
    try {
        db::syncActsDatabase(con1);
    } catch (...) {
        con1.close();
        throw;
    }
}

void TDM::upRep(db::Connection& ibdb, int repn, const QString& path)
{
    db::Query q(ibdb, QStringLiteral("update REPORTS set FILE_OSH = :p_PATH where REPN = :p_REPN"));
    q.setParam(QStringLiteral("p_PATH"), path);
    q.setParam(QStringLiteral("p_REPN"), repn);
    q.exec();
}

// Takes the report with the latest DATE_PR when several match, and gives an empty string when none
// does. periodBeg must equal DATE_BEG at midnight.
QString TDM::file_osh(db::Connection& ibdb, int lpu, const QDate& periodBeg, int oplat, int tipStac)
{
    db::Query q(ibdb, QStringLiteral("select first 1 r.FILE_OSH from REPORTS r"
                                     " where r.LPU = :lpu and r.DATE_BEG = :db and r.OPLAT = :oplat"
                                     " and r.TIP_STAC = :ts and r.INOGOR = '0'"
                                     " order by r.DATE_PR desc"));
    q.setParam(QStringLiteral("lpu"), lpu);
    q.setParam(QStringLiteral("db"), QDateTime(periodBeg, QTime(0, 0)));
    q.setParam(QStringLiteral("oplat"), oplat);
    q.setParam(QStringLiteral("ts"), tipStac);
    q.open();
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("FILE_OSH")).asString().trimmed();
}

} // namespace zared::tolvek
