/*
 * Fills a two-sheet workbook on the drug rows of hospital cases: counts of cases per hospital and
 * kind of care first, then the drug rows themselves. run builds one title from the months,
 * residence and types of stay chosen, and binds the same parameters to both queries through one
 * lambda. The queries also share their where clause and the expression for the kind of care. Both
 * sheets therefore describe the same choice of reports, and a change to a shared part has to suit
 * both queries.
 */
#include "DrugDataReport.h"

#include "CommonU.h"
#include "ReportShared.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

namespace zared::vorlask {

QString DrugResidenceText(bool local, bool other)
{
    QString t = QStringLiteral(" (");
    if (local)
        t += QStringLiteral("Мест.+");
    if (other)
        t += QStringLiteral("Иног.");
    // "Мест.+" is added before it is known whether "Иног." follows, so alone it loses its plus and
    // gives " (Мест.); ". With neither flag the brackets stay empty: " (); ".
    if (t.endsWith(u'+'))
        t.chop(1);
    return t + QStringLiteral("); ");
}

QString DrugTypesText(const QList<int>& types)
{
    // The names follow the codes 1 to 4, whatever the order of the list.
    QString t = QStringLiteral("Типы стац: ");
    if (types.contains(1))
        t += QStringLiteral("КС, ");
    if (types.contains(2))
        t += QStringLiteral("Дн.ПриПол., ");
    if (types.contains(3))
        t += QStringLiteral("Дн.НаДому, ");
    if (types.contains(4))
        t += QStringLiteral("Дн.ПриСтац.");
    // Types 1 to 3 end in a comma and a blank, type 4 in a full stop. Types 1 and 2 are thus cut
    // to "Типы стац: КС, Дн.ПриПол.". An empty list still ends in the caption's blank and loses
    // the colon with it, which leaves "Типы стац".
    if (t.endsWith(u' '))
        t.chop(2);
    return t;
}

namespace {

// The kind of care of a report: "КС" or "ДС", then the payment kind.
const char* const kKindOfCare
    = "iif(r.tip_stac = 1, 'КС', 'ДС') || ',' || decode(r.oplat, 1, 'ОМС', 6, 'ВМП', 7, 'Реабил.', '')";

// The conditions both queries share.
const char* const kCommon
    = " where r.see1 = 1 and r.see2 = 1 and r.oplat in (1, 6, 7) and r.date_beg between :dbeg and :dend"
      " and r.oplat = m.oplat and r.inogor in (:inog1, :inog2) and r.tip_stac in (:TS1, :TS2, :TS3, :TS4)";

QString dateText(const db::Field& f)
{
    // A null date gives empty text, so a period without an end reads "01.02.2018 - ".
    return f.isNull() ? QString() : f.asDate().toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

void DrugDataJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    // Neither residence box selects no report.
    const bool local = in.residence == Residence::LocalAndOther || in.residence == Residence::Local;
    const bool other = in.residence == Residence::LocalAndOther || in.residence == Residence::Other;
    // One binding for both queries. The lists in the SQL have a fixed length, so a choice that was
    // not made is filled with a value outside the choices: "2" for a residence, 0 for a type of
    // stay. Types 1 and 4 bind 1, 0, 0, 4.
    const auto bind = [&](db::Query& q) {
        q.setParam(QStringLiteral("dbeg"), QDate(run.context().workYear, in.monthFrom, 1));
        // The first day of the last month is enough, as it is compared with the start of a report:
        // for January to March a report that starts on 1 March is still in.
        q.setParam(QStringLiteral("dend"), QDate(run.context().workYear, in.monthTo, 1));
        q.setParam(QStringLiteral("inog1"), local ? QStringLiteral("0") : QStringLiteral("2"));
        q.setParam(QStringLiteral("inog2"), other ? QStringLiteral("1") : QStringLiteral("2"));
        for (int t = 1; t <= 4; ++t)
            q.setParam(QStringLiteral("TS%1").arg(t), in.tipStacs.contains(t) ? t : 0);
    };
    const QString title = QStringLiteral("Период: ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
        + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(run.context().workYear)
        + DrugResidenceText(local, other) + DrugTypesText(in.tipStacs);

    auto book = run.openTemplate(QStringLiteral("tLekSvod_.xlt"));
    xlsx::Worksheet& sum = book->sheet(1);
    sum.setText(1, 1, title);
    const QString tp = QString::fromUtf8(kKindOfCare);
    // The joins repeat a case for each stage and drug row, hence count(distinct). The inner join
    // with lekar leaves out cases without drug rows. The 3 in group by and order by is the
    // position of TP in the select list.
    db::Query q(run.report(), QStringLiteral(
        "select r.lpu, l.name, %1 TP, cast(count(distinct s.id_ill) as integer) cnt"
        " from stacion s join mtl m on m.id_ill = s.id_ill join reports r on r.repn = s.repn"
        " join lekar le on le.mtl_id = m.id join lpu l on l.id = r.lpu")
                                  .arg(tp)
                              + QString::fromUtf8(kCommon) + QStringLiteral(" group by r.lpu, l.name, 3 order by r.lpu, 3"));
    bind(q);
    int row = 3;
    for (q.open(); !q.eof(); q.next(), ++row) {
        run.checkCancel();
        sum.setNumber(row, 1, q.fieldByName(QStringLiteral("LPU")).asInt());
        sum.setText(row, 2, q.fieldByName(QStringLiteral("NAME")).asString());
        sum.setText(row, 3, q.fieldByName(QStringLiteral("TP")).asString());
        sum.setNumber(row, 4, q.fieldByName(QStringLiteral("CNT")).asInt());
    }

    // Identical drug rows of a stage are one row of the list (grouped by every column). A
    // missing unit leaves the value alone: no blank and no unit name are made up for it.
    db::Query d(run.report(), QStringLiteral(
        "select r.lpu, l.name lpu_name, s.id_ill, m.nom_mtl, s.in_stac, m.startd, m.finish, s.nomib,"
        " iif(trim(s.polis) in ('2778', '2779'), trim(s.polis), '') SMO, %1 TP,"
        " s.family, s.name, s.father, s.dr, p.name prof_name, tl.name_rus TNN,"
        " iif(char_length(trim(fl.name_full)) <= 50, fl.name_full, fl.name_short) FORM_NAME, lm.name_rus MNN,"
        " le.doz_val || coalesce(' ' || md.name, '') DOZA, le.kol_val || coalesce(' ' || mk.name, '') KOLVO,"
        " le.dbeg, le.dend"
        " from stacion s join mtl m on m.id_ill = s.id_ill join reports r on r.repn = s.repn"
        " join lekar le on le.mtl_id = m.id join lpu l on l.id = r.lpu"
        " join profil p on p.tip_prof = m.pr_oms"
        " left join spr_lekar_mnn lm on lm.id = le.mnn"
        " left join spr_lekar_trn tl on cast(tl.id as varchar(20)) = le.tnn"
        " left join spr_lekar_form fl on fl.id = le.forma"
        " left join spr_lekar_measure md on md.id = le.doz_ed"
        " left join spr_lekar_measure mk on mk.id = le.kol_ed")
                                  .arg(tp)
                              + QString::fromUtf8(kCommon)
                              + QStringLiteral(" group by 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,"
                                               " 21, 22"
                                               " order by 1, 10, 5, 3, 4, 21"));
    // The numbers in group by and order by above are positions in the select list, where 10 is TP,
    // 5 in_stac and 21 dbeg; a column added in the middle shifts them. The drug dictionaries are
    // left-joined, so a row with an unknown code stays in the list with an empty name, while a
    // stage without a matching profile drops out.
    bind(d);
    xlsx::Worksheet& list = book->sheet(2);
    list.setText(1, 1, title);
    row = 3;
    for (d.open(); !d.eof(); d.next(), ++row) {
        run.checkCancel();
        const auto text = [&](const char* field) { return d.fieldByName(QString::fromLatin1(field)).asString(); };
        list.setNumber(row, 1, d.fieldByName(QStringLiteral("LPU")).asInt());
        list.setText(row, 2, text("LPU_NAME"));
        list.setText(row, 3, text("PROF_NAME"));
        list.setText(row, 4, text("NOMIB"));
        list.setText(row, 5, dateText(d.fieldByName(QStringLiteral("STARTD"))) + QStringLiteral(" - ")
                                 + dateText(d.fieldByName(QStringLiteral("FINISH"))));
        list.setText(row, 6, text("TP"));
        // The query lets two insurer numbers through and gives empty text for the rest, a null
        // policy included, so toInt gets digits.
        const QString smo = text("SMO");
        list.setText(row, 7, smo.isEmpty() ? QStringLiteral("Иногор.") : InsurerShortName(run.context().settings, smo.toInt()));
        list.setText(row, 8, text("FAMILY"));
        list.setText(row, 9, text("NAME"));
        list.setText(row, 10, text("FATHER"));
        list.setText(row, 11, dateText(d.fieldByName(QStringLiteral("DR"))));
        list.setText(row, 12, text("MNN"));
        list.setText(row, 13, text("TNN"));
        // The query takes the short name when the full one is over 50 characters or null.
        list.setText(row, 14, text("FORM_NAME"));
        list.setText(row, 15, dateText(d.fieldByName(QStringLiteral("DBEG"))) + QStringLiteral(" - ")
                                  + dateText(d.fieldByName(QStringLiteral("DEND"))));
        list.setText(row, 16, text("DOZA"));
        list.setText(row, 17, text("KOLVO"));
    }
    run.save(*book, QStringLiteral("tLekSvod_.xlt"));
}

} // namespace zared::vorlask
