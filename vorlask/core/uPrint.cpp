/*
 * Produces two printed documents from database data: the invoice register as a workbook and the
 * expert act as a text document. For the register, a request picks the template and the sheets,
 * and FillInvoiceRegisterSheet runs one query per sheet, with a plan query per hospital when a
 * period is asked for. BuildInvoiceRegister returns the filled workbook and lets errors through,
 * while PrintInvoiceRegister reports filling errors and hands the result on for output. The act
 * collects placeholder values from the register window's current row and replaces them in its
 * template.
 */
#include "uPrint.h"

#include "CommonU.h"
#include "OutputFiles.h"
#include "WxDBaseU.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/docx/DocxDocument.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "platform/dialogs/Failure.h"

#include <array>

namespace zared::vorlask {

namespace {

// One sheet of the register: the type of stay of r_s4et, its comparison, the plan's type.
struct SheetKind {
    const char* name;
    // Used together with eq: 1 with "=" selects type 1, 1 with "<>" selects everything else.
    int ts;
    const char* eq;
    // The value 5 makes the plan query take every plan type except 1, matching the "<>" of "СЗП".
    int planTs;
    int firstCol; // column of N_ST (or of the plan's bed days, or of KDOMS for "СЗП")
};

constexpr std::array<SheetKind, 5> Sheets = {{
    {"СП", 1, "=", 1, 2},
    {"СЗП", 1, "<>", 5, 3},
    {"Ст.стац.", 4, "=", 4, 3},
    {"Ст.пол.", 2, "=", 2, 3},
    {"Ст.дом", 3, "=", 3, 3},
}};

// The template's fixed rows, which the rows of the hospitals pass over.
constexpr std::array<int, 5> FixedRows = {35, 45, 53, 57, 58};

// The inner part sums accepted, paid cases per hospital, taking the smallest invoice number and
// the earliest date when there are several. The right join adds the hospitals that have reports
// but no matching cases; their figures are NULL, yet they still take a row. The macros STACION and
// NEPRIK mark where the filter for unattached patients goes, and EQ takes the sheet's comparison.
const QString RegisterSql = QStringLiteral(
    "select ls.id2, dt.n_st, dt.d_st, dt.kdoms, dt.ocncost from (select l.id,l.id2,min(r.n_st) n_st,"
    "min(r.d_st) d_st,sum(m.kdoms) kdoms, sum(m.ocncost-coalesce(m.mod_ffoms_cost,0)-coalesce(m.mod_zared_cost,0)-"
    " coalesce(m.mod_train_cost,0)-coalesce(m.onech_cost,0)) ocncost from reports r join mtl m on r.repn=m.repn "
    "join lpu l on r.lpu=l.id %STACION where exists (select 1 from lpu_mcod lm where lm.lpu_id=l.id) "
    "and r.tip_stac %EQ :ts and r.oplat=1 "
    "and (extract(month from r.date_beg)>=:month1) and (extract(month from r.date_end)<=:month2) and r.see1=1 "
    "and r.see2=1 and m.oplat=1 %NEPRIK group by l.id,l.id2 order by l.id2) dt right join (select l.id2 ID2 "
    "from lpu l join reports r on r.lpu=l.id group by l.id2) ls on ls.id2=dt.id2 where ls.id2 is not null");

// An aggregate without grouping returns one row even when no plan matches, so the caller can read
// its fields without testing for an empty result. The sums are then NULL and the plan cells stay
// untouched. Both months of the range are included.
const QString PlanSql = QStringLiteral(
    "select sum(p2.sum_r)+sum(p2.sum_s) +sum(p2.sum_g)+sum(p2.sum_k) rub, sum(p2.ry_m)+sum(p2.sy_m)+sum(p2.gy_m)"
    "+sum(p2.ky_m) KD from planindex p join plan2month p2 on p2.plan_idx=p.id join lpu l on l.id=p.lpu "
    "where l.id2=:LPU and (p.ts=:TS or (5=:TS and p.ts<>1)) and p.oplat=1 and (p2.n_month between :M1 and :M2)");

// A money field written as a number, exact to the kopeck; NULL leaves the cell alone.
void putMoney(xlsx::Worksheet& s, int row, int col, const db::Field& f)
{
    if (!f.isNull())
        s.setNumber(row, col, double(f.asKopecks()) / 100.0);
}

// Passes the value on in the field's own type, so one helper serves both the date and the bed
// days; NULL leaves the template's cell as it is.
void putValue(xlsx::Worksheet& s, int row, int col, const db::Field& f)
{
    if (!f.isNull())
        s.setVariant(row, col, f.value());
}

} // namespace

// MonthTo shows only for a period, but the register query uses both months regardless, so a
// single-month request needs MonthTo equal to MonthFrom.
QString InvoiceRegisterMonthText(const InvoiceRegisterRequest& request)
{
    QString text = MonthName(request.MonthFrom);
    if (request.ForPeriod)
        text += QStringLiteral(" - ") + MonthName(request.MonthTo);
    return text;
}

void FillInvoiceRegisterSheet(xlsx::Workbook& book, db::Connection& db, const QString& SheetName,
                              const InvoiceRegisterRequest& request)
{
    const SheetKind* kind = nullptr;
    for (const SheetKind& k : Sheets) {
        if (SheetName == QString::fromUtf8(k.name))
            kind = &k;
    }
    // The name is checked against the table before the workbook is searched, because the query
    // cannot be set up without the sheet's type and comparison.
    if (!kind)
        throw std::runtime_error("Не верная структура файла-шаблона");
    xlsx::Worksheet* sheet = book.findSheet(SheetName);
    if (!sheet)
        throw std::runtime_error(QStringLiteral("Не верная структура файла-шаблона: нет листа \"%1\"")
                                     .arg(SheetName).toStdString());
    // Each fill activates its own sheet, so a finished register is left on the last one filled:
    // "СП", or "Ст.дом" when only unattached patients are asked for.
    book.activate(sheet->index());

    db::Query reg(db, RegisterSql);
    reg.setParam(QStringLiteral("ts"), kind->ts);
    reg.setParam(QStringLiteral("month1"), request.MonthFrom);
    reg.setParam(QStringLiteral("month2"), request.MonthTo);
    reg.setMacro(QStringLiteral("EQ"), db::SqlFragment(QString::fromLatin1(kind->eq)));
    // The joined condition requires a code to be present. Without that test a NULL code would
    // equal none of the hospital's codes, and patients with no attachment on record would be
    // counted as attached elsewhere.
    if (request.UnattachedOnly) {
        // Local residents whose attachment code is none of the hospital's.
        reg.setMacro(QStringLiteral("STACION"),
                     db::SqlFragment(QStringLiteral("join stacion s on s.id_ill=m.id_ill and s.mcod is not null and not "
                                                     "exists (select 1 from lpu_mcod lm where lm.lpu_id=l.id and "
                                                     "lm.mcod=s.mcod)")));
        // The fragment carries its own parameter, so inogor is bound only when the text that
        // mentions it is part of the query.
        reg.setMacro(QStringLiteral("NEPRIK"),
                     db::SqlFragment(QStringLiteral(" and r.inogor=:inogor")).bind(QStringLiteral("inogor"), QStringLiteral("0")));
    } else {
        // Empty fragments still have to be set, so that the macro marks do not remain in the SQL.
        reg.setMacro(QStringLiteral("STACION"), db::SqlFragment());
        reg.setMacro(QStringLiteral("NEPRIK"), db::SqlFragment());
    }
    reg.open();

    sheet->setText(4, 1, QStringLiteral("Реестр счетов, предъявленных учреждениями здравоохранения за ")
                             + InvoiceRegisterMonthText(request) + QLatin1Char(' ')
                             + QString::number(request.WorkYear) + QStringLiteral(" г."));

    db::Query plan(db, PlanSql);
    const bool szp = kind->ts == 1 && QLatin1String(kind->eq) == QLatin1String("<>");
    // Hospitals start at row 11, below the heading written to row 4.
    int row = 11;
    for (; !reg.eof(); reg.next()) {
        // The column moves on by two after the leading pair. For a period "СП" has the plan in 2
        // and 3 and the actual figures in 4 and 5; the other sheets are one column further right.
        // "СЗП" for a single month has no leading pair, so its bed days and cost go straight into
        // 3 and 4.
        int col = kind->firstCol;
        if (request.ForPeriod) {
            // One plan query serves all hospitals and is closed before each new set of parameters.
            plan.close();
            plan.setParam(QStringLiteral("LPU"), reg.fieldByName(QStringLiteral("ID2")).value());
            plan.setParam(QStringLiteral("TS"), kind->planTs);
            plan.setParam(QStringLiteral("M1"), request.MonthFrom);
            plan.setParam(QStringLiteral("M2"), request.MonthTo);
            plan.open();
            // Plan bed days go through the money helper too, which keeps two decimals: 150.5 is
            // read as 15050 and written as 150.5.
            putMoney(*sheet, row, col, plan.fieldByName(QStringLiteral("KD")));
            putMoney(*sheet, row, col + 1, plan.fieldByName(QStringLiteral("RUB")));
            col += 2;
        } else if (!szp) {
            const db::Field nst = reg.fieldByName(QStringLiteral("N_ST"));
            if (!nst.isNull())
                sheet->enter(row, col, nst.asString().trimmed());
            putValue(*sheet, row, col + 1, reg.fieldByName(QStringLiteral("D_ST")));
            col += 2;
        }
        putValue(*sheet, row, col, reg.fieldByName(QStringLiteral("KDOMS")));
        putMoney(*sheet, row, col + 1, reg.fieldByName(QStringLiteral("OCNCOST")));
        // The row advances even when all figures were NULL, so such a hospital keeps an empty line
        // of its own.
        ++row;
        // One pass is enough only because FixedRows is ascending: after row 56 the counter becomes
        // 57, then 58, then 59. In another order a hospital could land on a fixed row.
        for (int fixed : FixedRows) {
            if (row == fixed)
                ++row;
        }
    }
    reg.close();
}

namespace {

// The name serves twice, for finding the template and for naming the saved output.
QString registerTemplate(const InvoiceRegisterRequest& request)
{
    return request.ForPeriod ? QStringLiteral("t48M.xlt") : QStringLiteral("t48.xlt");
}

// The sheets are filled one after another and the first error ends the work, leaving the later
// sheets as they are in the template.
void FillInvoiceRegister(xlsx::Workbook& book, db::Connection& db, const InvoiceRegisterRequest& request)
{
    QStringList sheets = {QStringLiteral("СЗП"), QStringLiteral("Ст.стац."), QStringLiteral("Ст.пол."),
                          QStringLiteral("Ст.дом")};
    if (!request.UnattachedOnly)
        sheets << QStringLiteral("СП");
    for (const QString& name : sheets)
        FillInvoiceRegisterSheet(book, db, name, request);
}

} // namespace

std::unique_ptr<xlsx::Workbook> BuildInvoiceRegister(db::Connection& db, const QString& templateDir,
                                                     const InvoiceRegisterRequest& request)
{
    auto book = xlsx::Workbook::fromTemplate(xlsx::templatePath(templateDir, registerTemplate(request)));
    FillInvoiceRegister(*book, db, request);
    return book;
}

QString PrintInvoiceRegister(db::Connection& db, const InvoiceRegisterRequest& request)
{
    // A template that cannot be opened is the caller's failure; filling it is reported here.
    auto book = xlsx::Workbook::fromTemplate(xlsx::templatePath(TemplateDir, registerTemplate(request)));
    try {
        FillInvoiceRegister(*book, db, request);
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Реестр счетов не сформирован: ") + dialogs::describeFailure(e));
        return QString();
    }
    return ShowOutputWorkbook(*book, registerTemplate(request));
}

void TInvoiceRegister::PrintInvoiceRegister(int MonthFrom, int MonthTo, bool UnattachedOnly, bool ForPeriod)
{
    InvoiceRegisterRequest request;
    request.MonthFrom = MonthFrom;
    request.MonthTo = MonthTo;
    request.UnattachedOnly = UnattachedOnly;
    request.ForPeriod = ForPeriod;
    // The year is not an argument of the interface; it is taken from the program's current working
    // year.
    request.WorkYear = WorkYear;
    // The namespace is spelled out because the plain name would find this method and hide the free
    // function.
    vorlask::PrintInvoiceRegister(WxDBase->MainSDB, request);
}

// ---- Expert act -----------------------------------------------------------------------------

QString get_noz(db::Connection& db, const QString& code)
{
    db::Query q(db, QStringLiteral("select n.naim from nozolog n where n.code=:code"));
    q.setParam(QStringLiteral("code"), code);
    q.open();
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("NAIM")).asString();
}

QList<std::pair<QString, QString>> ExpertActValues(db::Connection& db, const IExpertActSource& source,
                                                   const QDate& today)
{
    // Reads a field as trimmed text; a NULL value becomes an empty string, so its placeholder is
    // replaced by nothing instead of staying visible in the act.
    auto text = [&source](const char* field) { return source.ReestrValue(QLatin1String(field)).toString().trimmed(); };
    const QString accomp = text("ACCOMP1");
    // Kept as a variant so that NULL can be told from zero: NULL prints as empty, while 0 prints
    // as "0".
    const QVariant kd = source.ReestrValue(QStringLiteral("KDMTL"));
    return {
        {QStringLiteral("###Date&"), today.toString(QStringLiteral("dd.MM.yyyy"))},
        {QStringLiteral("###SMO&"), text("COMP_NAME")},
        {QStringLiteral("###LPU&"), source.LabelLPU()},
        {QStringLiteral("###N_ST&"), text("N_ST")},
        {QStringLiteral("###SN&"), text("SERIA") + QLatin1Char(' ') + text("NUMBER")},
        {QStringLiteral("###NOMIB&"), text("NOMIB")},
        {QStringLiteral("###MKB&"), text("NAIM")},
        {QStringLiteral("###SOPUT&"), accomp.isEmpty() ? QString() : get_noz(db, accomp).trimmed()},
        {QStringLiteral("###IN_STAC&"), FieldText(source.ReestrValue(QStringLiteral("IN_STAC")))},
        {QStringLiteral("###OUT_STAC&"), FieldText(source.ReestrValue(QStringLiteral("OUT_STAC")))},
        {QStringLiteral("###COST&"), FieldText(source.ReestrValue(QStringLiteral("MTLCOSTMTL"))) + QStringLiteral(" р.")},
        {QStringLiteral("###KD&"), kd.isNull() ? QString() : QString::number(kd.toLongLong())},
        {QStringLiteral("###VRFIO&"), text("FIO")},
    };
}

QString PrintExpertAct(db::Connection& db, const IExpertActSource* source, const QDate& today)
{
    // Tested before the template is opened, so a missing window causes neither an error nor a
    // file.
    if (!source)
        return QString();
    auto doc = docx::DocxDocument::fromTemplate(xlsx::templatePath(TemplateDir, QStringLiteral("act.dot")));
    for (const auto& [placeholder, value] : ExpertActValues(db, *source, today))
        doc->replaceAll(placeholder, value);
    // The document is saved through a callback because the final path is chosen by ShowOutputFile,
    // not known here.
    return ShowOutputFile(QStringLiteral("act"), QStringLiteral(".docx"),
                          [&doc](const QString& path) { doc->saveAs(path); });
}

} // namespace zared::vorlask
