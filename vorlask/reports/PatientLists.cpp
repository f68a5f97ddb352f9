#include "PatientLists.h"

#include "ReportShared.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace zared::vorlask {

bool RaiseSamplingMark(db::Connection& report, int idIll, int exp)
{
    return report.execute(QStringLiteral("update STACION s set s.VASEXP = :exp where s.ID_ILL = :id_ill "
                                         "and coalesce(s.VASEXP, 0) < :exp"),
                          {{QStringLiteral("exp"), exp}, {QStringLiteral("id_ill"), idIll}})
        > 0;
}

int RaiseSamplingMarks(db::Connection& report, const std::map<int, int>& marks)
{
    // One statement prepared once: a statement of a few hundred listed cases, prepared anew
    // for every batch, cost its parsing and planning many times over the updates themselves.
    int raised = 0;
    db::Transaction t(report);
    db::Query q(report, QStringLiteral("update STACION s set s.VASEXP = :exp where s.ID_ILL = :id_ill"
                                       " and coalesce(s.VASEXP, 0) < :exp"));
    for (const auto& [idIll, exp] : marks) {
        q.setParam(QStringLiteral("exp"), exp);
        q.setParam(QStringLiteral("id_ill"), idIll);
        raised += q.exec();
    }
    t.commit();
    return raised;
}

int CaseUslOkOf(int tipStac, int oplat)
{
    if (tipStac != 1)
        return tipStac + 20;
    switch (oplat) {
    case 1: return 1;
    case 6: return 11;
    case 7: return 12;
    default: return 0;
    }
}

QString PayKindText(int oplat)
{
    switch (oplat) {
    case 1: return QStringLiteral("ОМС");
    case 2: return QStringLiteral("бюджет");
    case 3: return QStringLiteral("платные услуги");
    case 4: return QStringLiteral("в т.ч. ДМС");
    default: return QStringLiteral("другое");
    }
}

QString AddressText(const QStringList& parts)
{
    QStringList kept;
    for (const QString& p : parts)
        if (!p.trimmed().isEmpty())
            kept << p.trimmed();
    return kept.join(QLatin1Char(' '));
}

QString InsurerText(const ini::IniFile* settings, const QString& polis, const QString& otherText)
{
    const QString code = polis.trimmed();
    if (code == QLatin1String("2778") || code == QLatin1String("2779"))
        return InsurerShortName(settings, code.toInt());
    return otherText;
}

} // namespace zared::vorlask
