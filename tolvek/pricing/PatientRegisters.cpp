// The register of beds by profile and the register of treated patients.

#include "DocumentRun.h"

#include "common/ExcelBordersU.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/ExcelRoutines.h"
#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/TolvekUtils.h"

#include <QCoreApplication>
#include <QFile>

namespace zared::pricing {

using tolvek::TrimText;

namespace {

// Builds an A1-style name from a row and a column that both count from 1. The letters have no zero
// digit, hence the c - 1 in both places: column 28 gives B, then (28 - 1) / 26 = 1 gives A in
// front, so row 7 becomes AB7. Column 19, the last of the patient register, is S.
QString cellName(int row, int col)
{
    QString letters;
    for (int c = col; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

// The codes are compared as text after trimming, so the leading zero counts: "05" is listed and
// "5" is not. An empty code is not listed either.
bool listedSocialStatus(const QString& socium)
{
    static const QStringList listed{"00", "05", "06", "07", "08", "09", "10"};
    return listed.contains(TrimText(socium));
}

} // namespace

// ------------------------------------------------------------------ bed-profile register

void DocumentRun::profileRegister()
{
    const QString N = QString::number(stacN());
    // The out-of-territory patients' register has its own names ("Profilsi") and leaves out
    // silently what it cannot build; the whole report's local one stops on a missing template.
    const QString base = inog() ? QStringLiteral("Profilsi") : QStringLiteral("Profils");
    if (inog()) {
        remove(folderFile(base + N + QStringLiteral(".xls")));
    } else if (!state.UploadMode || whole()) {
        // Both names go before any of the returns below, so a run that ends without a register
        // leaves no earlier one behind. An insurer's upload skips this, because its registers are
        // saved through uploadFile and not under these names.
        remove(folderFile(base + N + QStringLiteral(".xls")));
        remove(folderFile(base + QStringLiteral("_NCZ") + N + QStringLiteral(".xls")));
    }
    // With no out-of-territory report numbers there is nothing to bind, and the register is left
    // out without a message.
    if (inog() && state.RepnCount[1] <= 0)
        return;
    const QString path = whole() && !inog() ? requiredTemplate(QStringLiteral("profils.xls"))
                                            : templateIfExists(QStringLiteral("profils.xls"));
    if (path.isEmpty())
        return;
    setCareKind();
    // Two workbooks are built from the same template, one for each value of dopfond. A null
    // dopfond counts as 0 through the coalesce in both queries. The pass with d = 1 holds the
    // stays whose dopfond is 1 and gets _NCZ in its file name. Within a pass q1 gives the
    // profiles, q2 the stays of the current profile, and r is the next sheet row to fill.
    for (int d = 0; d <= 1; ++d) {
        auto book = openTemplate(path);
        xlsx::Worksheet& s = book->activeSheet();
        s.setText(1, 1, QStringLiteral("Реестр коек по профилю с ") + periodBegText() + QStringLiteral(" по ") +
                            periodEndText());
        s.setText(3, 1, lpuText("NAME") + QStringLiteral(" (") + totals.CareKind
                            + (inog() ? QStringLiteral(", иногороднее население)") : QStringLiteral(", местное население)")));
        int r = 7;
        // The grand totals start anew for each workbook, while clearProfile below does the same
        // for each profile. Without this the second workbook's last row would include the sums of
        // the first.
        totals.clearProfileTotals();
        db::Query q1(ibdb(), QStringLiteral(
            "select distinct m.pr_oms, p.name from mtl m join stacion s on s.id_ill = m.id_ill "
            "left join profil p on p.tip_prof = m.pr_oms "
            "where m.repn in (:repn1, :repn2, :repn3, :repn4) and m.oplat = :oplat "
            "and coalesce(s.dopfond, 0) = :dopfond order by m.pr_oms"));
        bindFirstFour(q1);
        q1.setParam("oplat", state.CurOplat);
        q1.setParam("dopfond", d);
        db::Query q2(ibdb(), QStringLiteral(
            "select m.kd, m.kdoms, m.ocncost, m.dopcost, s.socium from mtl m "
            "left join stacion s on s.id_ill = m.id_ill "
            "where m.repn in (:repn1, :repn2, :repn3, :repn4) and m.pr_oms = :pr_oms and m.oplat = :oplat "
            "and coalesce(s.dopfond, 0) = :dopfond %filter order by m.pr_oms"));
        // The filter is set once, before the loop, whereas the parameters are bound again for each
        // profile.
        q2.setMacro("filter", filter.condition());
        for (q1.open(); !q1.eof(); q1.next()) {
            totals.clearProfile();
            bindFirstFour(q2);
            q2.setParam("pr_oms", q1.fieldByName("PR_OMS").isNull() ? QVariant() : QVariant(q1.fieldByName("PR_OMS").asInt()));
            q2.setParam("oplat", state.CurOplat);
            q2.setParam("dopfond", d);
            for (q2.open(); !q2.eof(); q2.next()) {
                const int kd = q2.fieldByName("KD").asInt();
                const int kdoms = q2.fieldByName("KDOMS").asInt();
                const Currency ocn = moneyOf(q2.fieldByName("OCNCOST"));
                const Currency dop = moneyOf(q2.fieldByName("DOPCOST"));
                // Each stay is added to the profile's sum and to the grand total in the same step,
                // so the last row equals the sum of the rows above it: profiles with 40 and 25 bed
                // days give 65.
                totals.ProfKD += kd;
                totals.ProfKDTotal += kd;
                totals.ProfKDOms += kdoms;
                totals.ProfKDOmsTotal += kdoms;
                totals.ProfOcn += ocn;
                totals.ProfOcnTotal += ocn;
                totals.ProfDop += dop;
                totals.ProfDopTotal += dop;
                ++totals.ProfStays;
                ++totals.ProfStaysTotal;
                if (listedSocialStatus(q2.fieldByName("SOCIUM").asString())) {
                    ++totals.ProfStaysSoc;
                    ++totals.ProfStaysSocTotal;
                }
            }
            // q2 is opened again for the next profile with another pr_oms, so it is closed once
            // its rows are read.
            q2.close();
            s.setText(r, 1, TrimText(q1.fieldByName("NAME").asString()));
            putNumber(s, r, 2, totals.ProfKD);
            putNumber(s, r, 3, totals.ProfKDOms);
            // Column 4 is the sum of columns 5 and 6, the main and the additional cost: 900.00 and
            // 100.00 are shown as 1000.00, 900.00 and 100.00. The totals row below keeps the same
            // layout.
            putMoney(s, r, 4, totals.ProfOcn + totals.ProfDop);
            putMoney(s, r, 5, totals.ProfOcn);
            putMoney(s, r, 6, totals.ProfDop);
            putNumber(s, r, 7, totals.ProfStays);
            putNumber(s, r, 8, totals.ProfStaysSoc);
            ++r;
        }
        s.setText(r, 1, QStringLiteral("Итого:"));
        putNumber(s, r, 2, totals.ProfKDTotal);
        putNumber(s, r, 3, totals.ProfKDOmsTotal);
        putMoney(s, r, 4, totals.ProfOcnTotal + totals.ProfDopTotal);
        putMoney(s, r, 5, totals.ProfOcnTotal);
        putMoney(s, r, 6, totals.ProfDopTotal);
        putNumber(s, r, 7, totals.ProfStaysTotal);
        putNumber(s, r, 8, totals.ProfStaysSocTotal);
        // r stands on the totals row here, so the frame takes it in. With no profiles r is still 7
        // and the frame is that single row.
        SetSheetRangeBorders(s, QStringLiteral("A7"), cellName(r, 8));
        // A workbook whose costs add up to 0 is dropped without a file. This is how a report with
        // no stays of dopfond 1 ends up with no _NCZ register.
        if (totals.ProfOcnTotal + totals.ProfDopTotal > Currency{}) {
            // The order of the branches decides the place and the name. A whole upload is tested
            // first and covers both populations, the out-of-territory one in its own folder. After
            // it come the remaining out-of-territory runs, then an insurer's upload, whose name
            // ends in shortName, and last the plain folder file, which carries N in place of the
            // payment tag.
            if (state.UploadMode && whole())
                save(*book, workFile(inog() ? QStringLiteral("Иногородние") : QString(), xlsx::outputFileName(base + (d == 1 ? QStringLiteral("_NCZ") : QString()) + u'('
                                                            + state.OplatTag + QStringLiteral(").xls"))));
            else if (inog())
                save(*book, folderFile(base + (d == 1 ? QStringLiteral("_NCZ") : QString()) + N + QStringLiteral(".xls")));
            else if (state.UploadMode)
                save(*book, uploadFile(QStringLiteral("Profils") + (d == 1 ? QStringLiteral("_NCZ") : QString()) + u'(' +
                                       state.OplatTag + QStringLiteral(")_") + shortName + QStringLiteral(".xls")));
            else
                save(*book, folderFile((d == 1 ? QStringLiteral("Profils_NCZ") : QStringLiteral("Profils")) + N +
                                       QStringLiteral(".xls")));
        }
    }
}

// ------------------------------------------------------------------ patient register

// The children's row under the register's totals: stays of patients under 18 of the first four
// report numbers (or of one package), payment kind 1; each value written only when above 0.
void DocumentRun::childrenRow(xlsx::Worksheet& s, int row, int entry)
{
    // Sums without a group by give exactly one row, with null sums when no child matches, so no
    // end-of-data test is needed. A stay with no age recorded fails the comparison with 18 and is
    // left out.
    db::Query q(ibdb(), QStringLiteral(
        "select sum(iif(s.dopfond = 1, m.ocncost, 0)) as cost_ncz, sum(m.kd) as kd, sum(m.kdoms) as kdoms, "
        "sum(m.kdmes) as kdmes, sum(m.kdsvmes) as kdsvmes, sum(m.kdnot) as kdnot, sum(m.ocncost) as ocncost, "
        "sum(m.ocncostpomes) as ocncostpomes, sum(m.ocncostsvmes) as ocncostsvmes, "
        "sum(coalesce(m.mod_ffoms_cost, 0) + coalesce(m.mod_zared_cost, 0)) as modern, "
        "sum(m.mod_ffoms_cost) as ffoms, sum(m.mod_zared_cost) as zared "
        "from mtl m join stacion s on s.id_ill = m.id_ill "
        "where m.repn in (:repn1, :repn2, :repn3, :repn4) and m.oplat = 1 and s.vozrast < 18"));
    // The whole report's local register passes -1 and gets the first four report numbers. The
    // out-of-territory register passes the index of its package, so that the row covers the same
    // numbers as the totals above it.
    if (entry < 0)
        bindFirstFour(q);
    else
        bindEntry(q, entry);
    q.open();
    s.setText(row, 3, QStringLiteral(" в т.ч. по детям"));
    int col = 7;
    // col moves on even when a value is skipped, which keeps the values under their headings: KD
    // 12, KDOMS 0 and KDMES 5 fill columns 7 and 9 and leave 8 untouched.
    for (const char* f : {"KD", "KDOMS", "KDMES", "KDSVMES", "KDNOT"}) {
        const int v = q.fieldByName(QLatin1String(f)).asInt();
        if (v > 0)
            putNumber(s, row, col, v);
        ++col;
    }
    const Currency zero{};
    // The cost of the dopfond 1 stays is part of both OCNCOST and OCNCOSTPOMES, so it is taken out
    // of columns 14 and 15 and shown apart in column 19. With OCNCOST 1000.00 and ncz 200.00,
    // column 14 gets 800.00. The patients' rows make the same split, which keeps this row
    // comparable with the totals.
    const Currency ncz = moneyOf(q.fieldByName("COST_NCZ"));
    auto money = [&](int c, Currency v) {
        if (v > zero)
            putMoney(s, row, c, v);
    };
    // A package's register always shows the children's cost, 0.00 included.
    if (entry >= 0)
        putMoney(s, row, 14, moneyOf(q.fieldByName("OCNCOST")) - ncz);
    else
        money(14, moneyOf(q.fieldByName("OCNCOST")) - ncz);
    money(15, moneyOf(q.fieldByName("OCNCOSTPOMES")) - ncz);
    money(16, moneyOf(q.fieldByName("OCNCOSTSVMES")));
    money(17, moneyOf(q.fieldByName("MODERN")));
    money(18, moneyOf(q.fieldByName("FFOMS")));
    money(19, moneyOf(q.fieldByName("ZARED")));
    money(19, ncz);
}

namespace {

// One row of q2, copied out so that the query can be closed and the number of patients is known
// before the first one is written. dr is kept as ready text, empty when the date is null. The
// strings are stored as read and trimmed when they are written to the sheet.
struct Patient {
    int idIll = 0;
    QString family, name, father, dr, nomib, seria, number, dSeria, dNomber;
};

} // namespace

// Builds one workbook per entry, and inside it goes from insurers to patients to stays. r is the
// top row of the current six-row block, and everything on the sheet below row 7 is placed relative
// to it. Sums climb in the shared totals: a stay is read into the Stay fields, added to the Pat
// and Reg fields, then cleared. The Pat fields feed the patient's own total rows and the Reg
// fields the rows at the end.
void DocumentRun::patientRegister()
{
    const QString N = QString::number(stacN());
    // The whole report's local register is one list of every patient; the out-of-territory
    // patients' registers (one per package) and an insurer's group the patients per insurer.
    const bool oneList = whole() && !inog();
    if (inog()) {
        remove(folderFile(QStringLiteral("Sreestri") + N + QStringLiteral(".xls")));
        // Cleared ahead of the returns below, so that a run with no packages leaves an empty list
        // and not the documents of the run before.
        state.PackageDocs.clear();
    }
    // The one-list register goes on even with a count of 0, so its required template is still
    // asked for.
    if (state.RepnCount[size_t(population)] <= 0 && !oneList)
        return;
    const QString path = oneList ? requiredTemplate(QStringLiteral("sreestr.xls")) : templateIfExists(QStringLiteral("sreestr.xls"));
    if (path.isEmpty())
        return;
    if (!inog() && (!state.UploadMode || whole()))
        remove(folderFile(QStringLiteral("Sreestr") + N + QStringLiteral(".xls")));
    progress(0, 0);
    setCareKind();
    DocTotals& t = totals;

    // The whole report is one register over the first four local report numbers, its patients
    // in one list with no insurer headings; an insurer's documents have one per package.
    const auto& list = state.RepnList[size_t(population)];
    // Taking the smaller of the two numbers keeps list.at(e) within the list and leaves out
    // entries beyond the count: 3 entries with a count of 2 give 2 workbooks. In the one-list case
    // e is 0 and bindRepns does not use it.
    const int entries = oneList ? 1 : std::min<int>(int(list.size()), state.RepnCount[size_t(population)]);
    auto bindRepns = [&](db::Query& q, int e) {
        if (oneList)
            bindFirstFour(q);
        else
            bindEntry(q, e);
    };
    // A block of three total rows: the caption's row with the bed days and the sum, the main
    // cost's row and the additional cost's row.
    auto totalRows = [&](xlsx::Worksheet& s, int row, const QString& caption, const QString& dopCaption,
                         const DocTotals& v) {
        s.setText(row, 3, caption);
        int col = 7;
        // The five day counts take columns 7 to 11. In column 14 the second and third rows add up
        // to the first, because StayTotal is formed as StayOcn plus StayDop. RegNcz in column 19
        // is not part of that sum: it was already taken out of RegOcn.
        for (int kd : {v.RegKD, v.RegKDOms, v.RegKDMes, v.RegKDSvMes, v.RegKDNot})
            putNumber(s, row, col++, kd);
        putMoney(s, row, 14, v.RegTotal);
        s.setText(row + 1, 3, QStringLiteral("в т.ч. по основн."));
        putMoney(s, row + 1, 14, v.RegOcn);
        putMoney(s, row + 1, 15, v.RegPoMes);
        putMoney(s, row + 1, 16, v.RegSvMes);
        putMoney(s, row + 1, 17, v.RegModern);
        putMoney(s, row + 1, 18, v.RegFfoms);
        putMoney(s, row + 1, 19, v.RegNcz);
        s.setText(row + 2, 3, dopCaption);
        putMoney(s, row + 2, 14, v.RegDop);
    };
    for (int e = 0; e < entries; ++e) {
        auto book = openTemplate(path);
        xlsx::Worksheet& s = book->activeSheet();
        s.setText(1, 1, QStringLiteral("Реестр пролеченных больных с ") + periodBegText() + QStringLiteral(" по ") +
                            periodEndText());
        s.setText(3, 1, lpuText("NAME") + QStringLiteral(" (") + t.CareKind
                            + (inog() ? QStringLiteral(", иногороднее население)") : QStringLiteral(", местное население)")));
        // The template has its first block ready in rows 8 to 13, so the first stay is written
        // with no copying.
        int r = 8;

        // The condition on m.oplat drops cases without a stay of the current payment kind, in
        // spite of the left join. An insurer is therefore listed when one of its patients has such
        // a stay, and the order by policy code fixes the order on the sheet.
        db::Query q1(ibdb(), QStringLiteral(
            "select distinct s.polis, c.comp_name from stacion s "
            "left join company c on c.comp_code = s.polis left join mtl m on m.id_ill = s.id_ill "
            "where s.repn in (:repn1, :repn2, :repn3, :repn4) and m.oplat = :oplat %filter order by s.polis"));
        q1.setMacro("filter", filter.condition());
        bindRepns(q1, e);
        q1.setParam("oplat", state.CurOplat);
        // The register sums are kept per workbook. The one before has been written by now, and its
        // amounts must not run into this one.
        t.clearRegister();
        // The one-list register gets a single empty pair, which makes the insurer loop run exactly
        // once, and q1 is not opened for it.
        QList<std::pair<QString, QString>> insurers; // policy code, name
        if (oneList)
            insurers.append({QString(), QString()});
        else
            for (q1.open(); !q1.eof(); q1.next())
                insurers.append({q1.fieldByName("POLIS").asString(), q1.fieldByName("COMP_NAME").asString()});
        // Every patient of the insurer, whatever his hospital code (a case without one too).
        db::Query q2(ibdb(), QStringLiteral(
            "select s.id_ill, s.family, s.name, s.father, s.dr, s.nomib, s.seria, s.number, s.d_seria, s.d_nomber "
            "from stacion s where s.repn in (:repn1, :repn2, :repn3, :repn4) %polis %filter "
            "order by s.family, s.name, s.father"));
        q2.setMacro("filter", filter.condition());
        // cost_ncz repeats the stay's main cost when dopfond is 1 and is 0 otherwise, null
        // included. The left joins keep a stay whose profile or treatment result has no matching
        // name. The order by nom_mtl sets the order of a patient's blocks.
        db::Query q3(ibdb(), QStringLiteral(
            "select m.stac_diag, m.kod_mes, m.kd, m.kdoms, m.kdmes, m.kdsvmes, m.kdnot, r.name as r_name, "
            "p.name as p_name, m.accomp1, m.accomp2, m.accomp3, m.mes_acc1, m.mes_acc2, m.mes_acc3, "
            "m.accomp_l1, m.accomp_l2, m.accomp_l3, m.cop1cost, m.cop2cost, m.cop3cost, m.dopcost, m.ocncost, "
            "m.ocncostpomes, m.ocncostsvmes, m.nom_mtl, "
            "cast(coalesce(m.mod_ffoms_cost, 0) + coalesce(m.mod_zared_cost, 0) as numeric(15,2)) as modern, "
            "m.mod_ffoms_cost as ffoms, m.mod_zared_cost as zared, "
            "iif(s.dopfond = 1, m.ocncost, 0) as cost_ncz "
            "from mtl m join stacion s on s.id_ill = m.id_ill "
            "left join res_lecen r on r.id = m.res_lechen left join profil p on p.tip_prof = m.pr_oms "
            "where m.id_ill = :id_ill and m.oplat = :oplat order by m.nom_mtl"));

        for (int ii = 0; ii < insurers.size(); ++ii) {
            const auto& [polis, compName] = insurers.at(ii);
            // t is a reference to the shared totals, so this has to be a copy by value. A
            // reference here would follow the sums, and each difference taken after the patients'
            // loop would be 0.
            const DocTotals before = t; // the insurer's totals are what the register gains
            if (inog()) {
                // The name goes four rows above the block: row 4 for the first insurer, and for a
                // later one the row just before its copied heading rows.
                s.setText(r - 4, 2, compName);
                s.modifyStyle(xlsx::RangeRect(r - 4, 2, r - 4, 2), [](xlsx::Style& st) {
                    st.font.bold = true;
                    st.font.italic = true;
                    st.font.size = 8;
                });
            } else if (!whole()) {
                s.setText(4, 1, compName);
                s.modifyStyle(xlsx::RangeRect(4, 1, 4, 1), [](xlsx::Style& st) { st.font.bold = true; });
            }
            bindRepns(q2, e);
            // The macro is set again for each insurer because the policy code changes. The code
            // travels as a bound value of the fragment and is not written into the SQL text. The
            // one-list register gets an empty fragment and so reads the patients of all insurers
            // in a single run.
            q2.setMacro("polis", oneList ? db::SqlFragment()
                                         : db::SqlFragment(QStringLiteral(" and s.polis = :polis")).bind("polis", polis));
            q2.open();
            QList<Patient> patients;
            for (; !q2.eof(); q2.next()) {
                Patient p;
                p.idIll = q2.fieldByName("ID_ILL").asInt();
                p.family = q2.fieldByName("FAMILY").asString();
                p.name = q2.fieldByName("NAME").asString();
                p.father = q2.fieldByName("FATHER").asString();
                p.dr = q2.fieldByName("DR").isNull() ? QString()
                                                     : q2.fieldByName("DR").asDate().toString(QStringLiteral("dd.MM.yyyy"));
                p.nomib = q2.fieldByName("NOMIB").asString();
                p.seria = q2.fieldByName("SERIA").asString();
                p.number = q2.fieldByName("NUMBER").asString();
                p.dSeria = q2.fieldByName("D_SERIA").asString();
                p.dNomber = q2.fieldByName("D_NOMBER").asString();
                patients << p;
            }
            q2.close();
            progress(0, int(patients.size()));
            for (int pi = 0; pi < patients.size(); ++pi) {
                const Patient& p = patients.at(pi);
                q3.setParam("id_ill", p.idIll);
                q3.setParam("oplat", state.CurOplat);
                q3.open();
                t.clearPatient();
                // q2 does not look at the stays, so it can return a patient who has none of the
                // current payment kind. Such a patient is passed over before r moves, and the
                // block waiting at r serves the next one.
                if (q3.isEmpty()) {
                    q3.close();
                    progress(pi + 1, int(patients.size()));
                    continue;
                }
                // The first stay fills the block already standing at r. A further stay first moves
                // r down by six and copies a block there, so three stays from row 8 take rows 8,
                // 14 and 20. After the loop r is the top of the last stay's block, which the
                // patient's total rows rely on.
                for (bool firstStay = true; !q3.eof(); q3.next(), firstStay = false) {
                    if (!firstStay) {
                        r += 6;
                        tolvek::CopyRangeTo(*book, QStringLiteral("A8:S13"), r, 1);
                    }
                    auto f = [&](const char* n) { return q3.fieldByName(QString::fromLatin1(n)); };
                    t.StayKD = f("KD").asInt();
                    t.StayKDOms = f("KDOMS").asInt();
                    t.StayKDMes = f("KDMES").asInt();
                    t.StayKDSvMes = f("KDSVMES").asInt();
                    t.StayKDNot = f("KDNOT").asInt();
                    t.StayNcz = moneyOf(f("COST_NCZ"));
                    // For a stay with dopfond 1, StayNcz equals the whole main cost: OCNCOST
                    // 500.00 gives StayNcz 500.00 and StayOcn 0.00. For other stays StayNcz is 0
                    // and nothing changes. StayNcz has to be set first, since this line and
                    // StayPoMes subtract it, and StayTotal then needs StayOcn and StayDop.
                    t.StayOcn = moneyOf(f("OCNCOST")) - t.StayNcz;
                    t.StayDop = moneyOf(f("DOPCOST"));
                    t.StayTotal = t.StayOcn + t.StayDop;
                    t.StayPoMes = moneyOf(f("OCNCOSTPOMES")) - t.StayNcz;
                    t.StaySvMes = moneyOf(f("OCNCOSTSVMES"));
                    // The family name is cut to 15 characters before trimming, and one letter is
                    // taken of the other two names. If one of them is empty, just its full stop
                    // remains. The text is used again after the loop in the patient's total rows.
                    t.PatFio = TrimText(p.family.left(15)) + u' ' + TrimText(p.name).left(1) + u'.' +
                               TrimText(p.father).left(1) + u'.';
                    // The three texts stand or fall together: if one is empty, or the MES code is
                    // "0", all are blanked. ACCOMP2 with MES_ACC2 "0" thus leaves columns 5 and 6
                    // of row r + 4 empty. The matching COP2COST is written all the same.
                    auto acc = [&](int i, QString& a, QString& mes, QString& level) {
                        a = TrimText(f(QStringLiteral("ACCOMP%1").arg(i).toLatin1().constData()).asString());
                        mes = TrimText(f(QStringLiteral("MES_ACC%1").arg(i).toLatin1().constData()).asString());
                        level = tolvek::LevelMaskText(
                            TrimText(f(QStringLiteral("ACCOMP_L%1").arg(i).toLatin1().constData()).asString()));
                        if (a.isEmpty() || mes.isEmpty() || level.isEmpty() || mes == u"0")
                            a.clear(), mes.clear(), level.clear();
                    };
                    acc(1, t.Acc1, t.MesAcc1, t.AccLevel1);
                    acc(2, t.Acc2, t.MesAcc2, t.AccLevel2);
                    acc(3, t.Acc3, t.MesAcc3, t.AccLevel3);
                    const Currency modern = moneyOf(f("MODERN"));
                    const Currency ffoms = moneyOf(f("FFOMS"));
                    const Currency zared = moneyOf(f("ZARED"));
                    const Currency zero{};

                    // Column 14 runs down the block as total, main cost, additional cost and then
                    // the three accompanying costs, one per row from r to r + 5. A stay writes the
                    // same set of cells whatever its data, empty texts included, because later
                    // blocks are copied from rows 8 to 13, which by then hold the first stay.
                    put(s, r, 1, TrimText(p.seria));
                    put(s, r, 2, TrimText(p.nomib));
                    put(s, r, 3, t.PatFio);
                    put(s, r, 4, TrimText(p.dr));
                    putMoney(s, r, 14, t.StayTotal);
                    // The length is taken after trimming, so padding in the column does not hide a
                    // sixteen-character number. The characters themselves are not checked.
                    const QString number = TrimText(p.number);
                    // The whole report marks a single policy number (sixteen digits) as such.
                    put(s, r + 1, 1, oneList && number.size() == 16 ? QStringLiteral("ЕНП:") + number : number);
                    put(s, r + 1, 5, TrimText(f("STAC_DIAG").asString()));
                    put(s, r + 1, 6, TrimText(f("KOD_MES").asString()));
                    int col = 7;
                    for (int v : {t.StayKD, t.StayKDOms, t.StayKDMes, t.StayKDSvMes, t.StayKDNot})
                        putNumber(s, r + 1, col++, v);
                    put(s, r + 1, 12, TrimText(f("P_NAME").asString()).left(8));
                    put(s, r + 1, 13, TrimText(f("R_NAME").asString()).left(8));
                    putMoney(s, r + 1, 14, t.StayOcn);
                    putMoney(s, r + 1, 15, t.StayPoMes);
                    putMoney(s, r + 1, 16, t.StaySvMes);
                    // The additional tariffs: 0 when not above 0, or, in the out-of-territory
                    // register, nothing at all.
                    for (const auto& [col, v] : {std::pair{17, modern}, {18, ffoms}, {19, zared}}) {
                        if (v > zero)
                            putMoney(s, r + 1, col, v);
                        else if (inog())
                            put(s, r + 1, col, QString());
                        else
                            putMoney(s, r + 1, col, zero);
                    }
                    put(s, r + 2, 1, TrimText(p.dSeria));
                    putMoney(s, r + 2, 14, t.StayDop);
                    put(s, r + 3, 1, TrimText(p.dNomber));
                    put(s, r + 3, 5, t.Acc1);
                    put(s, r + 3, 6, t.MesAcc1 + t.AccLevel1);
                    putMoney(s, r + 3, 14, moneyOf(f("COP1COST")));
                    put(s, r + 4, 5, t.Acc2);
                    put(s, r + 4, 6, t.MesAcc2 + t.AccLevel2);
                    putMoney(s, r + 4, 14, moneyOf(f("COP2COST")));
                    put(s, r + 5, 5, t.Acc3);
                    put(s, r + 5, 6, t.MesAcc3 + t.AccLevel3);
                    putMoney(s, r + 5, 14, moneyOf(f("COP3COST")));

                    // These two amounts have no Stay field, so they go straight from the locals
                    // into the register sums. A value of 0 or below is not added, which agrees
                    // with the cells above, where it is not shown either.
                    if (modern > zero)
                        t.RegModern += modern;
                    if (ffoms > zero)
                        t.RegFfoms += ffoms;
                    // The same stay amounts go to the patient and to the register, which keeps the
                    // final rows equal to the sum of the blocks. A new Stay amount that should
                    // reach the totals has to be added at both levels.
                    t.PatKD += t.StayKD;
                    t.PatKDOms += t.StayKDOms;
                    t.PatKDMes += t.StayKDMes;
                    t.PatKDSvMes += t.StayKDSvMes;
                    t.PatKDNot += t.StayKDNot;
                    t.PatOcn += t.StayOcn;
                    t.PatDop += t.StayDop;
                    t.PatTotal += t.StayTotal;
                    t.PatPoMes += t.StayPoMes;
                    t.PatSvMes += t.StaySvMes;
                    t.PatNcz += t.StayNcz;
                    t.RegKD += t.StayKD;
                    t.RegKDOms += t.StayKDOms;
                    t.RegKDMes += t.StayKDMes;
                    t.RegKDSvMes += t.StayKDSvMes;
                    t.RegKDNot += t.StayKDNot;
                    t.RegOcn += t.StayOcn;
                    t.RegDop += t.StayDop;
                    t.RegTotal += t.StayTotal;
                    t.RegPoMes += t.StayPoMes;
                    t.RegSvMes += t.StaySvMes;
                    t.RegNcz += t.StayNcz;
                    ++t.PatStays;
                    // The Stay fields are cleared last, after both sets of sums have read them.
                    t.clearStay();
                }
                q3.close();
                // A patient with one stay gets no total rows, as they would repeat the block. For
                // several stays the three rows follow directly under the last block, at r + 6 to r
                // + 8.
                if (t.PatStays > 1) {
                    s.setText(r + 6, 2, QStringLiteral("ИТОГО"));
                    s.setText(r + 6, 3, t.PatFio);
                    int col = 7;
                    for (int v : {t.PatKD, t.PatKDOms, t.PatKDMes, t.PatKDSvMes, t.PatKDNot})
                        putNumber(s, r + 6, col++, v);
                    putMoney(s, r + 6, 14, t.PatTotal);
                    s.setText(r + 7, 3, QStringLiteral("в т.ч. по основн."));
                    putMoney(s, r + 7, 14, t.PatOcn);
                    putMoney(s, r + 7, 15, t.PatPoMes);
                    putMoney(s, r + 7, 16, t.PatSvMes);
                    putMoney(s, r + 7, 19, t.PatNcz);
                    s.setText(r + 8, 3, QStringLiteral("в т.ч. по сопутств."));
                    putMoney(s, r + 8, 14, t.PatDop);
                    s.modifyStyle(xlsx::RangeRect(r + 6, 1, r + 8, 19), [](xlsx::Style& st) {
                        st.font.size = 8;
                        st.font.italic = true;
                    });
                    SetSheetRangeBorders(s, cellName(r + 6, 1), cellName(r + 8, 19));
                }
                // Moves past the last block, and past the three total rows if they were written.
                // Two stays from row 8 leave r at 14, the totals take rows 20 to 22, and r becomes
                // 23.
                r += t.PatStays > 1 ? 9 : 6;
                // The next block is prepared only if something will follow it. In the
                // out-of-territory register an insurer's last patient is followed by that
                // insurer's totals, so no block is copied there. Elsewhere the patients of the
                // next insurer simply continue the list.
                const bool more = pi + 1 < patients.size() || (!inog() && ii + 1 < insurers.size());
                if (more)
                    tolvek::CopyRangeTo(*book, QStringLiteral("A8:S13"), r, 1);
                t.PatStays = 0;
                progress(pi + 1, int(patients.size()));
                // Lets Qt handle pending events once per written patient, so that the progress can
                // be repainted. Their handlers run while the workbook and the shared totals are
                // still half filled.
                QCoreApplication::processEvents();
            }
            if (!inog())
                continue;
            // The insurer's totals, then the next insurer's heading rows and first block.
            DocTotals ins;
            // What the register gained since the copy belongs to this insurer: RegKD 100 before
            // and 160 now gives 60. The differences cover all the fields that totalRows reads, and
            // a field added there needs its line here too, or the insurer's rows would show its
            // initial value.
            ins.RegKD = t.RegKD - before.RegKD;
            ins.RegKDOms = t.RegKDOms - before.RegKDOms;
            ins.RegKDMes = t.RegKDMes - before.RegKDMes;
            ins.RegKDSvMes = t.RegKDSvMes - before.RegKDSvMes;
            ins.RegKDNot = t.RegKDNot - before.RegKDNot;
            ins.RegTotal = t.RegTotal - before.RegTotal;
            ins.RegOcn = t.RegOcn - before.RegOcn;
            ins.RegPoMes = t.RegPoMes - before.RegPoMes;
            ins.RegSvMes = t.RegSvMes - before.RegSvMes;
            ins.RegModern = t.RegModern - before.RegModern;
            ins.RegFfoms = t.RegFfoms - before.RegFfoms;
            ins.RegNcz = t.RegNcz - before.RegNcz;
            ins.RegDop = t.RegDop - before.RegDop;
            totalRows(s, r + 1, QStringLiteral("Итого по страх. компании"), QStringLiteral("в т.ч. по сопутств."), ins);
            s.modifyStyle(xlsx::RangeRect(r + 1, 1, r + 3, 19), [](xlsx::Style& st) { st.font.italic = true; });
            tolvek::SetRangeOutline(*book, cellName(r + 1, 1), cellName(r + 3, 19));
            // The next insurer's heading rows and first block; after the last insurer the same
            // rows are left for the register's totals, below the insurer's own.
            r += 5;
            // If r is 14 after the last patient, the totals take rows 15 to 17 and r becomes 19.
            // Template rows 5 to 13 are copied to rows 19 to 27, and the step of 3 below puts r at
            // 22, where the copy of row 8 stands. The insurer's name then goes to row 18.
            if (ii + 1 < insurers.size())
                tolvek::CopyRangeTo(*book, QStringLiteral("A5:S13"), r, 1);
            r += 3;
        }
        if (inog()) {
            s.setText(r - 3, 2, QStringLiteral("По всем страховым организациям"));
            s.modifyStyle(xlsx::RangeRect(r - 3, 2, r - 3, 2), [](xlsx::Style& st) { st.font.bold = true; });
            totalRows(s, r - 2, QStringLiteral("Итого"), QStringLiteral("в т.ч. по сопутств."), t);
            childrenRow(s, r + 1, e);
            tolvek::SetRangeOutline(*book, cellName(r - 2, 1), cellName(r + 1, 19));
            s.setText(r + 3, 2, state.VersionLine);
            s.select(xlsx::RangeRect(8, 1, 8, 1));
            if (t.RegTotal > Currency{}) {
                if (state.UploadMode) {
                    const DocFile out = workFile(QStringLiteral("Иногородние"), xlsx::outputFileName(QStringLiteral("Sreestri") + QString::number(list.at(e).TipStac)
                                                                        + u'(' + state.OplatTag + QStringLiteral(").xls")));
                    save(*book, out);
                    // Relies on save having just put its file at the end of outcome.saved, so
                    // nothing else may be saved between the two lines.
                    state.PackageDocs << outcome.saved.last();
                } else {
                    save(*book, folderFile(QStringLiteral("Sreestri") + N + QStringLiteral(".xls")));
                }
            }
            continue;
        }
        // The register totals under the last block.
        totalRows(s, r + 1, QStringLiteral("Итого:"), QStringLiteral(" в т.ч. по сопутств."), t);
        // The whole report has the children's row as a fourth line under the totals, so its frame
        // ends at r + 4 and the version line moves to r + 6. An insurer's register has three
        // lines, with the frame ending at r + 3 and the version line at r + 5.
        if (whole()) {
            childrenRow(s, r + 4, -1);
            tolvek::SetRangeOutline(*book, cellName(r + 1, 1), cellName(r + 4, 19));
            s.setText(r + 6, 2, state.VersionLine);
            s.select(xlsx::RangeRect(8, 1, 8, 1));
            if (t.RegTotal > Currency{})
                save(*book, state.UploadMode ? workFile({}, xlsx::outputFileName(QStringLiteral("Sreestr(") + state.OplatTag
                                                                             + QStringLiteral(").xls")))
                                             : folderFile(QStringLiteral("Sreestr") + N + QStringLiteral(".xls")));
            continue;
        }
        tolvek::SetRangeOutline(*book, cellName(r + 1, 1), cellName(r + 3, 19));
        s.setText(r + 5, 2, state.VersionLine);
        s.select(xlsx::RangeRect(7, 1, 7, 1));
        // The test here is on the main cost alone, while the other two registers test the total.
        // An insurer's register with main cost 0.00 and additional cost 300.00 is not saved.
        if (t.RegOcn > Currency{}) {
            if (state.UploadMode) {
                const DocFile out = uploadFile(QStringLiteral("Sreestr") + QString::number(state.RepnList[0].at(e).TipStac) +
                                               u'(' + state.OplatTag + QStringLiteral(")_") + shortName +
                                               QStringLiteral(".xls"));
                save(*book, out);
                // The name is noted after the save and inside the cost test, so the list does not
                // get the name of a register that was dropped.
                registers << out.name;
            } else {
                save(*book, folderFile(QStringLiteral("Sreestr") + N + QStringLiteral(".xls")));
            }
        }
    }
}

} // namespace zared::pricing
