#include "PatientLists.h"

#include "ReportShared.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace zared::vorlask {

SamplingMarks RaiseSamplingMarks(db::Connection& report, const std::map<int, int>& marks)
{
    SamplingMarks out;
    if (marks.empty())
        return out;
    // Each case takes its turn with the workplaces working on it, in a unit of an attachment of
    // its own that never waits: the mark's update takes the case's row as it writes it, and the
    // engine refuses it at once while another workplace's unit holds the case (its sanctions
    // being written). That case is left out for the caller to name, the rest are marked, and the
    // batch neither hangs on one case nor fails for it; a case already marked as high is not
    // written, so not taken. One statement, prepared once, takes and marks: a taking of its own
    // before it wrote every row twice, and on a region's year the marks then cost a fifth of the
    // report.
    db::Connection own(db::StatementPath::Direct);
    // A few updates need no cache: the engine's own, not the one the workplace's connection may
    // have been sized with for reading a year (in-process each attachment maps one of its own).
    own.open(report.params().sideAttachment());
    db::Transaction unit(own, db::LockWait::Refuse);
    db::Query q(own, QStringLiteral("update STACION s set s.VASEXP = :exp where s.ID_ILL = :id_ill"
                                    " and coalesce(s.VASEXP, 0) < :exp"));
    for (const auto& [idIll, exp] : marks) {
        q.setParam(QStringLiteral("exp"), exp);
        q.setParam(QStringLiteral("id_ill"), idIll);
        try {
            out.raised += q.exec();
        } catch (const db::DbError& e) {
            // The engine undoes the refused statement alone; the unit goes on with the others.
            if (!e.heldElsewhere())
                throw;
            out.held.push_back(idIll);
        }
    }
    unit.commit();
    return out;
}

QString HeldCaseName(int idIll, const QString& fio, const QString& nomib, const QString& hospital)
{
    return QStringLiteral("случай %1: %2, история болезни %3, %4").arg(idIll).arg(fio.trimmed(), nomib.trimmed(), hospital.trimmed());
}

QString HeldCasesWarning(const QStringList& named)
{
    return QStringLiteral("Отметка на экспертизу не поставлена случаям, с которыми сейчас работают на другом рабочем месте:\n%1\n"
                          "Остальные отметки поставлены. Постройте отчет еще раз, когда работа с этими случаями закончится.")
        .arg(named.join(QLatin1Char('\n')));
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
