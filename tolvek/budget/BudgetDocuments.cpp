/*
 * Builds three Excel documents from a costed budget report: a summary invoice, a register of bed
 * profiles and a register of treated patients. MakeBudgetDocuments gathers the shared heading and
 * the report folder, then runs the three builders, each of which opens its own template, queries
 * the stages of payment kind 2, fills cells by fixed row and column, and saves. The figures are
 * read from the MTL columns, so days and costs must have been written to the database beforehand.
 * A missing template drops only its own document, and the returned list is made from the files
 * found in the folder at the end.
 */
#include "BudgetDocuments.h"

#include "AcceptBudgetReport.h"

#include "common/ExcelBordersU.h"
#include "platform/xlsx/CellRef.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/os/FolderHandle.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/ExcelRoutines.h"
#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/intake/CostReconciliation.h"
#include "tolvek/pricing/ReportDocuments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zared::budget {

using intake::SqlRow;
using tolvek::Currency;

namespace {

// The text appears in brackets after the hospital name in the headings; an unknown type gives an
// empty string there and does not stop the documents.
QString careKind(int tipStac)
{
    switch (tipStac) {
    case 1: return QStringLiteral("стационарная медицинская помощь");
    case 2: return QStringLiteral("дневной стационар при поликлинике");
    case 3: return QStringLiteral("дневной стационар на дому");
    case 4: return QStringLiteral("дневной стационар при стационаре");
    default: return QString();
    }
}

QString t(const SqlRow& r, const char* name)
{
    return r.value(QLatin1String(name)).toString().trimmed();
}

int n(const SqlRow& r, const char* name)
{
    return r.value(QLatin1String(name)).toInt();
}

// Amounts are held and added as Currency and become a double only when amount() puts them in a
// cell, so long registers gather no binary rounding error.
Currency money(const SqlRow& r, const char* name)
{
    return intake::CurrencyOf(r.value(QLatin1String(name)));
}

void amount(xlsx::Worksheet& s, int row, int col, Currency v)
{
    s.setNumber(row, col, v.toDouble());
}

// A document of the report folder: the folder held by its handle, and the document's name there.
struct Result {
    // This is a reference, so the handle has to outlive the Result; MakeBudgetDocuments keeps both
    // as locals, with the folder declared first.
    const os::FolderHandle& folder;
    QString name;
};

// The template, the earlier result removed; null (and the act told) when the template is missing.
std::unique_ptr<xlsx::Workbook> openTemplate(BudgetRun& run, const char* templateName, const Result& result)
{
    // The old document goes before the template is looked for. If the template is missing, no file
    // of that name remains, and the final check in MakeBudgetDocuments does not report a document
    // from an earlier run.
    result.folder.remove(result.name);
    const QString path = xlsx::templatePath(run.State.TemplateDir, QString::fromLatin1(templateName));
    if (!QFileInfo::exists(path)) {
        run.Act.line(QStringLiteral("Не найден шаблон ") + QFileInfo(path).fileName() + QStringLiteral(": документ ")
                     + result.name + QStringLiteral(" не сформирован."));
        return nullptr;
    }
    return xlsx::Workbook::open(path);
}

// An empty fund row is meaningful: it tells the summary invoice to leave the fund's lines out. The
// dates are already formatted as text.
struct Heading {
    QString care, from, to;
    SqlRow lpu, fund;
};

void summaryInvoice(BudgetRun& run, const Heading& h, const Result& result)
{
    auto book = openTemplate(run, "\\sfakt.xls", result);
    if (!book)
        return;
    // An aggregate without grouping yields one row even when no stage matches, and coalesce turns
    // its nulls into zeros, so the invoice is still produced. Stages priced from services are
    // included, since only the payment kind is tested.
    const SqlRow sum = run.ReportSql()
                           .select(QStringLiteral("select cast(coalesce(sum(KDOMS), 0) as integer) as KD, "
                                                  "cast(coalesce(sum(OCNCOST), 0) as varchar(30)) as COST, "
                                                  "cast(coalesce(sum(DOPCOST), 0) as varchar(30)) as DOP "
                                                  "from MTL where REPN = :repn and OPLAT = 2"),
                                   {{"repn", run.State.CurRepN}})
                           .value(0);
    xlsx::Worksheet& s = book->activeSheet();
    s.setText(1, 1, QStringLiteral("Сводный реестр № _____ от  ___________"));
    s.setText(3, 2, t(h.lpu, "FNAME") + QStringLiteral(" (") + h.care + QLatin1Char(')'));
    s.setText(4, 2, t(h.lpu, "ADR") + QStringLiteral(", тел. ") + t(h.lpu, "PHONE_GLV"));
    s.setText(5, 2, t(h.lpu, "P_C") + QLatin1Char(' ') + t(h.lpu, "BANK"));
    s.setText(6, 2, t(h.lpu, "INN") + QLatin1Char('/') + t(h.lpu, "KPP"));
    s.setText(7, 2, t(h.lpu, "BIKBANK"));
    s.setText(9, 2, QStringLiteral("ГУЗО Велигорской области"));
    // The cells keep what the template holds when the fund's details are not filled in.
    if (!h.fund.isEmpty()) {
        s.setText(10, 2, t(h.fund, "ADDRESS") + QStringLiteral(", тел. ") + t(h.fund, "PHONE"));
        s.setText(11, 2, t(h.fund, "P_C") + QLatin1Char(' ') + t(h.fund, "BANK"));
        s.setText(12, 2, t(h.fund, "INN") + QLatin1Char('/') + t(h.fund, "KPP"));
        s.setText(13, 2, t(h.fund, "BIKBANK"));
    }
    const Currency total = money(sum, "COST") + money(sum, "DOP");
    s.setText(16, 1, QStringLiteral("Оказанная медицинская помощь с ") + h.from + QStringLiteral(" по ") + h.to);
    s.setNumber(16, 3, n(sum, "KD"));
    s.setNumber(16, 5, 18);
    amount(s, 16, 9, total);
    // The invoice has a single line of care, so the total row repeats the days and the amount of
    // row 16.
    s.setText(17, 1, QStringLiteral("ВСЕГО"));
    s.setNumber(17, 3, n(sum, "KD"));
    amount(s, 17, 9, total);
    SetSheetRangeBorders(s, QStringLiteral("A16"), QStringLiteral("I17"));
    s.setText(19, 1, QStringLiteral("Руководитель"));
    s.setText(19, 2, pricing::ShortenedName(t(h.lpu, "GL_VR")));
    s.setText(19, 5, QStringLiteral("Главный бухгалтер"));
    s.setText(19, 9, pricing::ShortenedName(t(h.lpu, "GL_BX")));
    s.setText(21, 1, QStringLiteral("М.П."));
    book->saveAs(result.folder, result.name);
}

// Grouping is by PR_OMS, which the costing sets to the OMS code of the stage's bed profile. Since
// PR_OMS is the only grouping column, the name is taken with max(). The count and the social-group
// figure are of stages, not patients: a patient with two stages in one profile counts twice.
void bedProfiles(BudgetRun& run, const Heading& h, const Result& result)
{
    auto book = openTemplate(run, "\\profils.xls", result);
    if (!book)
        return;
    xlsx::Worksheet& s = book->activeSheet();
    s.setText(1, 1, QStringLiteral("Реестр коек по профилю с ") + h.from + QStringLiteral(" по ") + h.to);
    s.setText(3, 1, t(h.lpu, "NAME") + QStringLiteral(" (") + h.care + QLatin1Char(')'));
    // One row per profile, keyed: the sums of its stages and how many of them are of the
    // social groups the register counts apart.
    const QList<SqlRow> profiles = run.ReportSql().select(
        QStringLiteral("select m.PR_OMS, max(p.NAME) as NAME, cast(sum(coalesce(m.KD, 0)) as integer) as KD, "
                       "cast(sum(coalesce(m.KDOMS, 0)) as integer) as KDOMS, "
                       "cast(sum(coalesce(m.OCNCOST, 0)) as varchar(30)) as OCN, "
                       "cast(sum(coalesce(m.DOPCOST, 0)) as varchar(30)) as DOP, cast(count(*) as integer) as CNT, "
                       "cast(sum(iif(trim(s.SOCIUM) in ('00', '05', '06', '07', '08', '09', '10'), 1, 0)) as integer) "
                       "as SOC from MTL m join STACION s on s.ID_ILL = m.ID_ILL "
                       "left join PROFIL p on p.TIP_PROF = m.PR_OMS "
                       "where m.REPN = :repn and m.OPLAT = 2 group by m.PR_OMS order by m.PR_OMS"),
        {{"repn", run.State.CurRepN}});
    // Row 7 is the first data row under the template's heading, and row then stays one past the
    // last line written.
    int row = 7;
    int kd = 0, kdoms = 0, cnt = 0, soc = 0;
    Currency ocn, dop;
    // Used for the profile rows and for the total, so their columns cannot drift apart. Column 4
    // is the sum of the main cost in column 5 and the additional cost in column 6.
    const auto line = [&](int r, const QString& name, int a, int b, Currency o, Currency d, int c, int so) {
        s.setText(r, 1, name);
        s.setNumber(r, 2, a);
        s.setNumber(r, 3, b);
        amount(s, r, 4, o + d);
        amount(s, r, 5, o);
        amount(s, r, 6, d);
        s.setNumber(r, 7, c);
        s.setNumber(r, 8, so);
    };
    int position = 0;
    for (const SqlRow& p : profiles) {
        line(row++, t(p, "NAME"), n(p, "KD"), n(p, "KDOMS"), money(p, "OCN"), money(p, "DOP"), n(p, "CNT"), n(p, "SOC"));
        kd += n(p, "KD");
        kdoms += n(p, "KDOMS");
        ocn += money(p, "OCN");
        dop += money(p, "DOP");
        cnt += n(p, "CNT");
        soc += n(p, "SOC");
        // The position is raised before the call, so the last profile reports a full bar.
        run.Step(++position, int(profiles.size()));
        QCoreApplication::processEvents();
    }
    // Three profiles fill rows 7 to 9, the total goes to row 10 and the borders cover A7:H10. With
    // no profiles, the total itself stands in row 7.
    line(row, QStringLiteral("Итого:"), kd, kdoms, ocn, dop, cnt, soc);
    SetSheetRangeBorders(s, QStringLiteral("A7"), QStringLiteral("H") + QString::number(row));
    book->saveAs(result.folder, result.name);
}

// Day counts and amounts of a stage, a case or the report.
struct Sums {
    int kd = 0, kdoms = 0, kdmes = 0, kdsvmes = 0, kdnot = 0;
    Currency ocn, dop, pomes, svmes;
    // Works on any row that carries these MTL columns; a null day count reads as 0. The patient
    // register uses it at three levels: one stage, the stages of a case, and the whole report.
    void add(const SqlRow& m)
    {
        kd += n(m, "KD");
        kdoms += n(m, "KDOMS");
        kdmes += n(m, "KDMES");
        kdsvmes += n(m, "KDSVMES");
        kdnot += n(m, "KDNOT");
        ocn += money(m, "OCNCOST");
        dop += money(m, "DOPCOST");
        pomes += money(m, "OCNCOSTPOMES");
        svmes += money(m, "OCNCOSTSVMES");
    }
    void writeDays(xlsx::Worksheet& s, int row) const
    {
        // The order of this array is the order of the sheet's columns: KD goes to column 7 and
        // KDNOT to column 11. Reordering it would put figures under the wrong headings.
        const int days[] = {kd, kdoms, kdmes, kdsvmes, kdnot};
        for (int i = 0; i < 5; ++i)
            s.setNumber(row, 7 + i, days[i]);
    }
};

// The family name is cut to 15 characters and followed by two initials. The full stops are added
// regardless, so a patient without a patronymic gets an initial followed by two stops.
QString patientName(const SqlRow& c)
{
    const QString name = t(c, "NAME");
    const QString father = t(c, "FATHER");
    return t(c, "FAMILY").left(15) + QLatin1Char(' ') + name.left(1) + QLatin1Char('.') + father.left(1) + QLatin1Char('.');
}

void patientRegister(BudgetRun& run, const Heading& h, const Result& result)
{
    auto book = openTemplate(run, "\\sreestr.xls", result);
    if (!book)
        return;
    xlsx::Worksheet& s = book->activeSheet();
    s.setText(1, 1, QStringLiteral("Реестр пролеченных больных с ") + h.from + QStringLiteral(" по ") + h.to);
    s.setText(3, 1, t(h.lpu, "NAME") + QStringLiteral(" (") + h.care + QLatin1Char(')'));
    intake::SqlSource& db = run.ReportSql();
    // The exists clause looks at the payment kind only, while the stage query below also requires
    // the report number, so a case may come back without stages; the code after the stage loop
    // allows for that.
    const QList<SqlRow> cases = db.select(
        QStringLiteral("select s.ID_ILL, s.FAMILY, s.NAME, s.FATHER, s.DR, s.NOMIB, s.NUM_KARTA, s.SERIA, s.NUMBER, "
                       "s.D_SERIA, s.D_NOMBER from STACION s where s.REPN = :repn and exists "
                       "(select 1 from MTL m where m.ID_ILL = s.ID_ILL and m.OPLAT = 2) "
                       "order by s.FAMILY, s.NAME, s.FATHER, s.ID_ILL"),
        {{"repn", run.State.CurRepN}});
    // The stage block is rows 8 to 13 of the template; a stage or case after the first gets a
    // copy of it.
    const QString block = QStringLiteral("A8:S13");
    Sums report;
    // r is the first row of the six-row block being filled, and cell positions below are offsets
    // from it. After the last case it points to the first free row.
    int r = 8;
    int position = 0;
    for (int ci = 0; ci < cases.size(); ++ci) {
        const SqlRow& c = cases.at(ci);
        const QList<SqlRow> stages = db.select(
            QStringLiteral("select m.*, p.NAME as P_NAME, rl.NAME as R_NAME, "
                           "cast(m.OCNCOST as varchar(30)) as OCNCOST_T from MTL m "
                           "left join PROFIL p on p.TIP_PROF = m.PR_OMS left join RES_LECEN rl on rl.ID = m.RES_LECHEN "
                           "where m.ID_ILL = :id and m.REPN = :repn and m.OPLAT = 2 order by m.NOM_MTL, m.ID"),
            {{"id", c.value(QStringLiteral("ID_ILL"))}, {"repn", run.State.CurRepN}});
        Sums own;
        const QString name = patientName(c);
        for (int si = 0; si < stages.size(); ++si) {
            const SqlRow& m = stages.at(si);
            // The first stage of a case finds its block in place, either from the template or
            // copied at the end of the previous case, so only later stages make a copy.
            if (si > 0) {
                r += 6;
                tolvek::CopyRangeTo(*book, block, r, 1);
            }
            s.setText(r, 1, t(c, "SERIA"));
            s.setText(r, 2, t(c, "NOMIB"));
            s.setText(r, 3, name);
            const QDate dr = c.value(QStringLiteral("DR")).toDate();
            if (dr.isValid())
                s.setDate(r, 4, dr);
            amount(s, r, 14, money(m, "OCNCOST") + money(m, "DOPCOST"));
            s.setText(r + 1, 1, t(c, "NUMBER"));
            s.setText(r + 1, 5, t(m, "STAC_DIAG"));
            s.setText(r + 1, 6, t(m, "KOD_MES"));
            Sums stage;
            stage.add(m);
            // The days take columns 7 to 11 of the block's second row, between the standard's code
            // in column 6 and the profile name in column 12.
            stage.writeDays(s, r + 1);
            s.setText(r + 1, 12, t(m, "P_NAME").left(8));
            s.setText(r + 1, 13, t(m, "R_NAME").left(8));
            amount(s, r + 1, 14, money(m, "OCNCOST"));
            amount(s, r + 1, 15, money(m, "OCNCOSTPOMES"));
            amount(s, r + 1, 16, money(m, "OCNCOSTSVMES"));
            s.setText(r + 2, 1, t(c, "D_SERIA"));
            amount(s, r + 2, 14, money(m, "DOPCOST"));
            s.setText(r + 3, 1, t(c, "D_NOMBER"));
            // The field names are built from the number: 2 reads ACCOMP2, MES_ACC2, ACCOMP_L2 and
            // COP2COST and fills row r + 4. The joined byte array lives until the end of the full
            // expression, so the pointer handed to t() or money() stays valid for the call.
            for (int a = 1; a <= 3; ++a) {
                const QByteArray k = QByteArray::number(a);
                const QString acc = t(m, (QByteArray("ACCOMP") + k).constData());
                const QString mes = t(m, (QByteArray("MES_ACC") + k).constData());
                const QString level = tolvek::LevelMaskText(t(m, (QByteArray("ACCOMP_L") + k).constData()));
                // An accompanying diagnosis is shown only when its code, its standard and its
                // level are all present and the standard is not "0". The amount is written in
                // either case.
                const bool shown = !acc.isEmpty() && !mes.isEmpty() && !level.isEmpty() && mes != QLatin1String("0");
                // Both cells are written even when there is nothing to show, so text already in
                // the block does not stay.
                s.setText(r + 2 + a, 5, shown ? acc : QString());
                s.setText(r + 2 + a, 6, shown ? mes + level : QString());
                amount(s, r + 2 + a, 14, money(m, (QByteArray("COP") + k + "COST").constData()));
            }
            own.add(m);
            report.add(m);
        }
        // A case with one stage needs no total, since it would repeat the block above. Here r is
        // still the start of the last stage's block, so r + 6 is the row right after it.
        if (stages.size() > 1) {
            s.setText(r + 6, 2, QStringLiteral("ИТОГО"));
            s.setText(r + 6, 3, name);
            own.writeDays(s, r + 6);
            amount(s, r + 6, 14, own.ocn + own.dop);
            s.setText(r + 7, 3, QStringLiteral("в т.ч. по основн."));
            amount(s, r + 7, 14, own.ocn);
            amount(s, r + 7, 15, own.pomes);
            amount(s, r + 7, 16, own.svmes);
            s.setText(r + 8, 3, QStringLiteral("в т.ч. по сопутств."));
            amount(s, r + 8, 14, own.dop);
            s.modifyStyle(xlsx::RangeRect(r + 6, 1, r + 8, 19), [](xlsx::Style& st) {
                st.font.size = 8;
                st.font.italic = true;
            });
            SetSheetRangeBorders(s, QStringLiteral("A") + QString::number(r + 6), QStringLiteral("S") + QString::number(r + 8));
        }
        // Six rows are taken by the last block and three more by the case total. A first case with
        // two stages has blocks at rows 8 and 14 and its total in rows 20 to 22, so the next case
        // starts at row 23. A case without stages does not move r.
        if (!stages.isEmpty())
            r += stages.size() > 1 ? 9 : 6;
        // The block for the next case is prepared here; after the last case no copy is made, which
        // would leave an empty block above the report total.
        if (ci + 1 < cases.size())
            tolvek::CopyRangeTo(*book, block, r, 1);
        run.Step(++position, int(cases.size()));
        QCoreApplication::processEvents();
    }
    // One row is left free before the report total. With a single one-stage case r is 14, so the
    // total fills rows 15 to 17 and the version line goes to row 20.
    s.setText(r + 1, 3, QStringLiteral("Итого:"));
    report.writeDays(s, r + 1);
    amount(s, r + 1, 14, report.ocn + report.dop);
    s.setText(r + 2, 3, QStringLiteral("в т.ч. по основн."));
    amount(s, r + 2, 14, report.ocn);
    amount(s, r + 2, 15, report.pomes);
    amount(s, r + 2, 16, report.svmes);
    s.setText(r + 3, 3, QStringLiteral(" в т.ч. по сопутств."));
    amount(s, r + 3, 14, report.dop);
    tolvek::SetRangeOutline(*book, QStringLiteral("A") + QString::number(r + 1), QStringLiteral("P") + QString::number(r + 3));
    s.setText(r + 6, 2, run.State.VersionLine);
    book->saveAs(result.folder, result.name);
}

} // namespace

// The heading is read once and shared, so the three documents carry the same hospital, dates and
// kind of care.
QStringList MakeBudgetDocuments(BudgetRun& run)
{
    intake::SqlSource& db = run.ReportSql();
    Heading h;
    h.care = careKind(run.Selection.TipStac);
    h.from = run.State.PeriodBeg.toString(QStringLiteral("dd.MM.yyyy"));
    h.to = run.State.PeriodEnd.toString(QStringLiteral("dd.MM.yyyy"));
    // value(0) gives an empty row when the hospital is not found, and its heading fields then read
    // as blank text.
    h.lpu = db.select(QStringLiteral("select * from LPU where ID = :id"), {{"id", run.State.CurLpuId}}).value(0);
    // The fund's details are row 4 of ZARED; the database is created with that row empty.
    h.fund = db.select(QStringLiteral("select * from ZARED where ID = 4"), {}).value(0);
    bool fundFilled = false;
    // One filled field is enough to count the fund's details as present; the others may then be
    // blank on the invoice.
    for (const char* field : {"ADDRESS", "PHONE", "P_C", "BANK", "INN", "KPP", "BIKBANK"})
        fundFilled = fundFilled || !t(h.fund, field).isEmpty();
    if (!fundFilled) {
        // Clearing the row is what makes summaryInvoice skip its fund lines, as the row itself
        // exists and would not otherwise test as empty.
        h.fund = {};
        run.Act.line(QStringLiteral("Реквизиты фонда (таблица ZARED, строка 4) не заполнены: в сводном реестре они оставлены пустыми."));
    }
    const QString tip = QString::number(run.Selection.TipStac);
    // Written at the report folder's descriptor, as the run reached it: never through a link put
    // under a document's name.
    const os::FolderHandle folder = run.Folder ? run.Folder->handle() : os::FolderHandle::open(run.Selection.ReportFolder);
    // The type number is part of each name, so documents for different kinds of care can lie in
    // one folder without replacing each other.
    const Result sfakt{folder, xlsx::outputFileName(QStringLiteral("Sfakt") + tip + QStringLiteral(".xls"))};
    const Result profils{folder, xlsx::outputFileName(QStringLiteral("Profils") + tip + QStringLiteral(".xls"))};
    const Result sreestr{folder, xlsx::outputFileName(QStringLiteral("Sreestr") + tip + QStringLiteral(".xls"))};
    run.Progress(QStringLiteral("Формирование сводного реестра..."));
    summaryInvoice(run, h, sfakt);
    run.Progress(QStringLiteral("Формирование реестра профилей коек..."));
    bedProfiles(run, h, profils);
    run.Progress(QStringLiteral("Формирование реестра пролеченных больных..."));
    patientRegister(run, h, sreestr);
    QStringList made;
    // The folder is asked rather than the builders, which return nothing. A document skipped for
    // want of a template is therefore absent from the list, and the order stays invoice, profiles,
    // patients.
    for (const Result* f : {&sfakt, &profils, &sreestr})
        if (folder.entry(f->name).isFile())
            made << folder.filePath(f->name);
    return made;
}

} // namespace zared::budget
