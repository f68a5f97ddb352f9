/*
 * Builds a workbook of the treatment stages that earn an extra payment and totals them by payment
 * code. The run picks the hospitals, reopens one query for each of them, writes the patient rows
 * to one sheet and folds the same rows into per-code lines through MergeUDate. Those lines go to
 * the totals sheet and are merged again into a list over all hospitals, which closes the report.
 * Two row counters, one per sheet, run on through the hospital loop, so the place of a block
 * depends on the blocks before it. Sums stay in whole kopecks until a cell is written.
 */
#include "MesExtraPayReport.h"

#include "CommonU.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <algorithm>

namespace zared::vorlask {

void MergeUDate(QList<UDate>& lines, const UDate& line)
{
    // Only Code decides a match, so Cost and Name stay those of the first line seen for a code.
    auto it = std::find_if(lines.begin(), lines.end(), [&](const UDate& u) { return u.Code == line.Code; });
    if (it == lines.end()) {
        UDate copy = line;
        copy.Count = 0;
        lines << copy;
        // Appending may reallocate the list, so the iterator is taken anew.
        it = lines.end() - 1;
    }
    // A new line starts from 0, so both paths add here: counts 2 and 3 for one code end as a
    // single line with 5.
    it->Count += line.Count;
}

QStringList MesExtraPayJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpus"), QStringLiteral("residence"),
            QStringLiteral("variant")};
}

void MesExtraPayJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    // The run adds 1 to this value, so 0 to 2 here become payment choices 1 to 3 there.
    if (inputs.variant < 0 || inputs.variant > 2)
        throw ReportInputError(QStringLiteral("Вид оплаты: 0 ОМС, 1 Бюджет, 2 ОМС+Бюджет"));
}

namespace {

double money(qint64 kopecks)
{
    // 12345 kopecks give 123.45; the division comes last, so products and sums are made in exact
    // integers.
    return double(kopecks) / 100;
}

} // namespace

void MesExtraPayJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    db::Connection& c = run.report();

    // 1. The hospitals: the marked ones in the text order of their ids, else every hospital with
    // an accepted report.
    QList<int> hospitals;
    if (in.selLpu.isEmpty()) {
        // The list is not limited to the report period, so a hospital may have no matching stage;
        // the main loop then passes over it.
        db::Query list(c, QStringLiteral("select l.id from lpu l join reports r on r.lpu = l.id"
                                         " where r.see1 = 1 and r.see2 = 1 group by l.id order by l.id"));
        for (list.open(); !list.eof(); list.next())
            hospitals << list.field(0).asInt();
    } else {
        QStringList texts;
        for (int id : in.selLpu)
            texts << QString::number(id);
        // Sorting as text puts 10 before 2, unlike the numeric order of the branch above.
        texts.sort();
        for (const QString& t : texts)
            hospitals << t.toInt();
    }

    // 2.-3. The workbook.
    auto book = run.openTemplate(QStringLiteral("T61.xlt"));
    book->renameSheet(2, QStringLiteral("Итоги"));
    book->renameSheet(1, QStringLiteral("Пациенты"));
    // A third sheet of the template is dropped before the references to the other two are taken.
    if (book->sheetCount() >= 3)
        book->deleteSheet(3);
    xlsx::Worksheet& pat = book->sheet(1);
    xlsx::Worksheet& tot = book->sheet(2);
    const QString period = QStringLiteral("За период: ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
        + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(run.context().workYear) + QStringLiteral("г.");
    for (xlsx::Worksheet* s : {&pat, &tot}) {
        s->freezePanes(5, 1);
        s->setText(1, 1, title());
        s->setText(2, 1, period);
    }
    const auto bold = [](xlsx::Worksheet& s, int row, int col) { s.range(row, col, row, col).setBold(true); };

    // The stages with their rules; payment choice 3 takes ОМС and budget together.
    const int choice = in.variant + 1;
    // One row stands for a patient, start date, diagnosis and payment code. The join to operations
    // can repeat a stage once per operation, hence the distinct count. A rule with an operation
    // list needs an operation dated within the stage; a rule without one accepts the stage either
    // way. A diagnosis matches in full or by its first three characters, and an empty end date
    // leaves a rule open-ended.
    db::Query q(c, QStringLiteral(
        "select l.name lpu_name, l.id, st.name TS, s.nomib, s.family, s.name, s.father, m.startd, dc.dc_id, dl.cost,"
        " coalesce(dl.name, '') usname, m.stac_diag, cast(count(distinct m.id) as integer) cnt"
        " from dopcost_mes dc join mtl m on m.kod_mes = dc.kod_mess"
        " join stacion s on s.id_ill = m.id_ill join reports r on r.repn = m.repn"
        " join stacionar st on st.id = r.tip_stac join lpu l on l.id = r.lpu"
        " join dcmes_list dl on dl.dc_id = dc.dc_id"
        " left join operat op on (op.id_ill = m.id_ill and (op.date_oper between m.startd and m.finish))"
        " where r.date_beg >= :dePS and r.date_end <= :dePP and r.see1 = 1 and r.see2 = 1 and %pay"
        " and dc.datefrom <= r.date_beg and (dc.dateto >= r.date_end or dc.dateto is null)"
        " and (dc.lpu = '*' or dc.lpu like '%,' || r.lpu || ',%')"
        " and (dc.diag = '*' or dc.diag like '%' || trim(m.stac_diag) || ',%'"
        "  or dc.diag like '%' || substring(m.stac_diag from 1 for 3) || ',%')"
        " and l.id = :lpu and (r.inogor = :ing or :ing_all = 2)"
        " and (dc.oper_cod is null or dc.oper_cod like '%,' || trim(op.oper) || ',%')"
        " and (dc.stan_ksg is null or (dc.stan_ksg like '%' || m.stan_obsl || ',%'"
        "  and dc.stan_ksg like '%' || m.stan_lecen || ',%'))"
        " group by l.name, l.id, st.name, s.nomib, s.family, s.name, s.father, m.startd, dc.dc_id, dl.cost, dl.name,"
        " m.stac_diag"
        " order by dc.dc_id, st.name, s.family, s.name"));
    // Choice 3 tests a range and needs no parameter; the other choices bind their own value, which
    // must match on both the report and the stage.
    q.setMacro(QStringLiteral("pay"), choice == 3
                                          ? db::SqlFragment(QStringLiteral("r.oplat < 3 and m.oplat < 3"))
                                          : db::SqlFragment(QStringLiteral("r.oplat = :opl and m.oplat = :opl"))
                                                .bind(QStringLiteral("opl"), choice));
    q.setParam(QStringLiteral("dePS"), run.dateBeg());
    q.setParam(QStringLiteral("dePP"), run.dateEnd());
    // With 2 the condition on :ing_all is true for every report, so the residence no longer
    // filters.
    const int ing = in.residence == Residence::Local ? 0 : in.residence == Residence::Other ? 1 : 2;
    q.setParam(QStringLiteral("ing"), QString::number(ing));
    q.setParam(QStringLiteral("ing_all"), ing);

    // P and S are the current rows of the patient and totals sheets; both start on row 5, where
    // the first hospital's name goes.
    int P = 5, S = 5;
    // A total's lines on the totals sheet, each price with its count and cost, and its "Итого:"
    // row, on which S ends.
    const auto writeTotal = [&](const QList<UDate>& list) {
        qint64 sum = 0;
        for (const UDate& u : list) {
            ++S;
            tot.setText(S, 1, u.Name);
            tot.setNumber(S, 2, money(u.Cost));
            tot.setNumber(S, 3, u.Count);
            tot.setNumber(S, 4, money(u.Cost * u.Count));
            sum += u.Cost * u.Count;
        }
        ++S;
        tot.setText(S, 1, QStringLiteral("Итого:"));
        tot.setNumber(S, 4, money(sum));
        bold(tot, S, 1);
        bold(tot, S, 4);
    };
    QList<UDate> all;
    run.progress(0, int(hospitals.size()));
    int done = 0;
    for (int lpu : hospitals) {
        run.checkCancel();
        run.progress(++done);
        // Only the hospital changes between openings; the period, payment and residence parameters
        // set above stay in force.
        q.close();
        q.setParam(QStringLiteral("lpu"), lpu);
        q.open();
        // Leaving before the name is written keeps hospitals without matching stages off both
        // sheets and leaves P and S unchanged.
        if (q.eof())
            continue;
        const QString name = q.fieldByName(QStringLiteral("LPU_NAME")).asString();
        pat.setText(P, 1, name);
        bold(pat, P, 1);
        tot.setText(S, 1, name);
        bold(tot, S, 1);
        QList<UDate> lines;
        int n = 0;
        for (; !q.eof(); q.next()) {
            ++P;
            pat.setNumber(P, 1, ++n);
            pat.setText(P, 2, q.fieldByName(QStringLiteral("FAMILY")).asString());
            pat.setText(P, 3, q.fieldByName(QStringLiteral("NAME")).asString());
            pat.setText(P, 4, q.fieldByName(QStringLiteral("FATHER")).asString());
            if (!q.fieldByName(QStringLiteral("STARTD")).isNull())
                pat.setDate(P, 5, q.fieldByName(QStringLiteral("STARTD")).asDate());
            const int cnt = q.fieldByName(QStringLiteral("CNT")).asInt();
            pat.setNumber(P, 6, cnt);
            pat.setText(P, 7, q.fieldByName(QStringLiteral("NOMIB")).asString());
            pat.setText(P, 8, q.fieldByName(QStringLiteral("TS")).asString());
            const qint64 cost = q.fieldByName(QStringLiteral("COST")).asKopecks();
            pat.setNumber(P, 9, money(cost));
            MergeUDate(lines, UDate{q.fieldByName(QStringLiteral("DC_ID")).asInt(), cnt, cost,
                                    q.fieldByName(QStringLiteral("USNAME")).asString()});
        }
        ++P;
        pat.setText(P, 1, QStringLiteral("ВСЕГО по данному ЛПУ:"));
        bold(pat, P, 1);
        for (const UDate& u : lines) {
            ++P;
            pat.setText(P, 2, u.Name);
            pat.setNumber(P, 5, money(u.Cost));
            pat.setNumber(P, 6, u.Count);
            pat.setNumber(P, 9, money(u.Cost * u.Count));
            // The hospital's line already carries its summed count, so merging it adds the whole
            // hospital to the grand total at once.
            MergeUDate(all, u);
        }
        // This leaves two blank rows before the next hospital's name.
        P += 3;
        writeTotal(lines);
        // With two codes the name is on row 5, the codes on 6 and 7 and the sum on 8, so the next
        // name goes to row 10.
        S += 2;
    }
    run.progress(0);
    // An empty grand list means that no hospital gave a row; the user gets a message and no
    // workbook is saved.
    if (all.isEmpty()) {
        run.message(NoExtraPayCaseText);
        return;
    }
    tot.setText(S, 1, QStringLiteral("Итоги по всем ЛПУ:"));
    bold(tot, S, 1);
    writeTotal(all);
    run.save(*book, QStringLiteral("T61.xlt"));
}

} // namespace zared::vorlask
