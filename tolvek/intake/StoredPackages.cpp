#include "StoredPackages.h"

#include "PackageFolders.h"

#include "tolvek/core/TF_XML_load.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QSet>
#include <QStringList>

namespace zared::intake {

QString StoredPackagesRefusal(db::Connection& reportDb, const tolvek::TolvekRunState& state, const QDate& monthStart)
{
    if (state.SenderList.isEmpty())
        return QString();
    const tolvek::rSender& sender = state.SenderList.first();
    QStringList refused;
    for (const tolvek::rAdresat& recipient : sender.Recipients) {
        const int population = recipient.Kind == 3 ? 1 : 0;
        QSet<int> types;
        for (const tolvek::rRepn& slot : state.RepnList[size_t(population)])
            if (slot.TipStac != 0)
                types << slot.TipStac;
        for (const tolvek::rFile& f : recipient.Packages) {
            bool ok = false;
            const int num = PackageNumberText(f.RegFile).toInt(&ok);
            if (!ok || types.isEmpty())
                continue; // such a package is not taken in at all
            // The reports taken in from it, as the intake records them.
            db::Query q(reportDb, QStringLiteral("select distinct r.repn, r.tip_stac, r.date_pr from xml_files xf\n"
                                                 "join reports r on r.repn = xf.repn\n"
                                                 "where xf.lpu_mcod = :mcod and xf.date_beg = :dbeg and xf.num = :num\n"
                                                 "and xf.code = :code and xf.nschet = :nschet\n"
                                                 "and r.oplat = :oplat and r.inogor = :inogor\n"
                                                 "order by r.repn"));
            q.setParam("mcod", QString::number(sender.Number));
            q.setParam("dbeg", monthStart);
            q.setParam("num", num);
            q.setParam("code", f.AccountCode);
            q.setParam("nschet", f.AccountNo);
            q.setParam("oplat", state.CurOplat);
            q.setParam("inogor", QString::number(population));
            QStringList reports;
            for (q.open(); !q.eof(); q.next()) {
                const int tip = q.fieldByName("TIP_STAC").asInt();
                if (!types.contains(tip))
                    continue;
                const QDateTime taken = q.fieldByName("DATE_PR").asDateTime();
                reports << QStringLiteral("отчет %1 (%2, принят %3)")
                               .arg(q.fieldByName("REPN").asInt())
                               .arg(tolvek::TF_XML_load::TypeCaption(tip).toLower(),
                                    taken.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
            }
            if (!reports.isEmpty())
                refused << QStringLiteral("Пакет %1 не принят: его данные уже есть в базе, %2.")
                               .arg(f.FileName, reports.join(QStringLiteral(", ")));
        }
    }
    if (refused.isEmpty())
        return QString();
    return refused.join(u'\n') + QStringLiteral("\nЧтобы принять пакет заново, удалите названный отчет.");
}

} // namespace zared::intake
