#include "LicenceExpiry.h"

namespace zared::intake {

QString WarnExpiringLicences(ActWriter& act, SqlSource& reportDb, int lpuId, int tipStac,
                             const QDate& intakeDate)
{
    // The intake date is bound, never spliced into the statement.
    const QString sql = QStringLiteral(
        "select p.NAME, pl.DATE_END\n"
        "from PASS_LPU pl, PROFIL p\n"
        "where\n"
        "  (pl.MZ in (1,3)) and\n"
        "  (pl.PROF_CODE=p.TIP_PROF) and\n"
        "  (pl.LPU_CODE=:lpu) and\n"
        "  (pl.TIP_STAC=:tip_stac) and\n"
        "  (pl.DATE_END>=:d_on) and\n"
        "  (pl.DATE_BEG<=:d_on) and\n"
        "  (pl.DATE_END<=:d_last)");
    const QList<SqlRow> rows = reportDb.select(sql, {{"lpu", lpuId},
                                                     {"tip_stac", tipStac},
                                                     {"d_on", intakeDate},
                                                     {"d_last", intakeDate.addDays(30)}});
    QString message;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const SqlRow& r = rows.at(i);
        QVariant end = r.value(QStringLiteral("DATE_END"));
        const QDate endDate = end.typeId() == QMetaType::QDateTime ? end.toDateTime().date() : end.toDate();
        const QString line = r.value(QStringLiteral("NAME")).toString().trimmed()
            + QStringLiteral(". Окончание лицензии: ") + endDate.toString(QStringLiteral("dd.MM.yyyy"));
        if (i == 0)
            act.line(QStringLiteral("Обнаружены заканчивающиеся лицензии:"));
        act.line(line);
        message += line + QChar(13);
    }
    return message;
}

} // namespace zared::intake
