#include "BudgetLoad.h"

#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/WorkbookChoice.h"
#include "tolvek/core/ReportPeriod.h"
#include "tolvek/core/WorkbookNumbers.h"
#include "tolvek/intake/ActWriter.h"
#include "tolvek/intake/CaseLoader.h"
#include "tolvek/intake/LoadFaults.h"
#include "tolvek/intake/LocalChecks.h"
#include "platform/db/ColumnCheck.h"
#include "platform/dialogs/Failure.h"

#include <QCoreApplication>
#include <QHash>
#include <cmath>
#include <optional>

namespace zared::budget {

using tolvek::UpperCaseRus;

namespace {

const QDate kZeroDate(1899, 12, 30);

// One record of a report-folder table with the old engine's reading rules: a blank field is
// empty text, 0 or the zero date; a field the table lacks is an error unless read as optional.
class Fields {
public:
    explicit Fields(const SqlRow& row) : row_(row) {}
    bool has(const char* name) const { return row_.contains(QLatin1String(name)); }
    QVariant raw(const char* name) const
    {
        const QVariant* value = row_.find(QLatin1String(name));
        if (!value)
            throw std::runtime_error(std::string("в таблице нет поля ") + name);
        return *value;
    }
    QString text(const char* name) const { return textOf(raw(name)); }
    QString upper(const char* name) const { return UpperCaseRus(text(name)); }
    qint64 integer(const char* name) const { return integerOf(raw(name), name); }
    QDate date(const char* name) const { return dateOf(raw(name)); }
    QString diagnosis(const char* name) const { return intake::load::Diagnosis(text(name)); }
    // A stage's accompanying diagnosis: null when the field is empty, as the compulsory intake
    // stores it, so that every reader counts an empty one as none.
    QVariant accompanying(const char* name) const
    {
        const QString d = diagnosis(name).trimmed();
        return d.isEmpty() ? QVariant() : QVariant(d);
    }
    // Null when the table has no such field.
    QVariant optionalText(const char* name) const { return has(name) ? QVariant(text(name)) : QVariant(); }
    QVariant optionalInt(const char* name) const { return has(name) ? QVariant(integer(name)) : QVariant(); }
    QVariant optionalDate(const char* name) const { return has(name) ? QVariant(date(name)) : QVariant(); }

    static QString textOf(const QVariant& v) { return intake::load::FieldText(v); }
    static qint64 integerOf(const QVariant& v, const char* name)
    {
        try {
            return intake::load::FieldInteger(v);
        } catch (const tolvek::ConversionError&) {
            throw tolvek::ConversionError(QStringLiteral("'%1' в поле %2 не целое число")
                                              .arg(v.toString().trimmed(), QLatin1String(name))
                                              .toStdString());
        }
    }
    static QDate dateOf(const QVariant& v) { return intake::load::FieldDate(v); }

private:
    const SqlRow& row_;
};

void insertRow(SqlSource& db, const QString& table, const QList<std::pair<QString, QVariant>>& values)
{
    QStringList columns, params;
    QVariantMap bound;
    for (const auto& [column, value] : values) {
        columns << column;
        params << QLatin1Char(':') + column.toLower();
        bound.insert(column.toLower(), value);
    }
    db.execute(QStringLiteral("insert into ") + table + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
                   + QStringLiteral(") values (") + params.join(QStringLiteral(", ")) + QLatin1Char(')'),
               bound);
}

int procedureValue(SqlSource& db, const QString& procedure, const QString& output)
{
    const QList<SqlRow> rows = db.select(QStringLiteral("select ") + output + QStringLiteral(" from ") + procedure, {});
    if (rows.isEmpty())
        throw std::runtime_error(procedure.toStdString() + " не выдала номер");
    return rows.first().value(output.toUpper()).toInt();
}

using intake::RecordList;
using intake::UnknownFields;

// The budget selection on stacion.dbf as "s". With `unknown` (the cases that cannot be loaded
// as they stand are looked for) a field that does not read counts as matching: a condition that
// is unknown for a record keeps it.
QString caseConditions(const UnknownFields* unknown = nullptr)
{
    QString filled;
    for (const char* name : {"FAMILY", "NAME", "POL", "OBL", "NOMIB", "SOCIUM", "IN_STAC", "OUT_STAC", "DZ", "POL_OBL",
                             "NUM_KARTA"}) {
        const QString field = QString::fromLatin1(name);
        if (unknown && unknown->contains(field))
            filled += QStringLiteral(" and (s.") + field + QStringLiteral(" is not null or s.rowid in ")
                + RecordList(unknown->value(field)) + QLatin1Char(')');
        else
            filled += QStringLiteral(" and s.") + field + QStringLiteral(" is not null");
    }
    const QString conditions = QStringLiteral("s.TIP_STAC=:tip") + filled
        + QStringLiteral(" and (((s.OUT_STAC>=:ps) and (s.OUT_STAC<=:pp) and (s.RES_LECEN<>6)) or "
                         "((s.DZ>=:ps) and (s.DZ<=:pp) and (s.RES_LECEN=6)))");
    return unknown ? QStringLiteral("((") + conditions + QStringLiteral(") is not 0)") : conditions;
}

const QString kCaseConditions = caseConditions();

QVariantMap caseParams(int tipStac, const QDate& ps, const QDate& pp)
{
    return {{"tip", tipStac}, {"ps", ps}, {"pp", pp}};
}

QDateTime at(const QDate& d)
{
    return d.startOfDay();
}

} // namespace

namespace bload {

QString Seria(const QString& t)
{
    return UpperCaseRus(t.trimmed()).left(16).rightJustified(9, QLatin1Char(' '));
}

QString Number(const QString& t)
{
    return t.trimmed().left(16).rightJustified(16, QLatin1Char(' '));
}

QString Polis(const QString& t)
{
    static const QStringList placeholders = {QStringLiteral("14"), QStringLiteral("1775"), QStringLiteral("2566"),
                                             QStringLiteral("2216")};
    const QString trimmed = t.trimmed();
    return trimmed.isEmpty() || placeholders.contains(trimmed) ? QStringLiteral("0") : t;
}

int Urmes(qint64 kodMes)
{
    return int(kodMes / 1000000);
}

} // namespace bload

QString BudgetCaseFilter()
{
    return kCaseConditions;
}

QVariantMap BudgetCaseParams(int tipStac, const QDate& periodBeg, const QDate& periodEnd)
{
    return caseParams(tipStac, periodBeg, periodEnd);
}

QList<SqlRow> SelectBudgetCases(ReportFolder& folder, int tipStac, const QDate& ps, const QDate& pp,
                                const QSet<int>& refusedRecords)
{
    QList<SqlRow> cases;
    for (const SqlRow& row : folder.select(QStringLiteral("select s.rowid as DBF_RECNO, s.* from stacion s where ")
                                               + kCaseConditions,
                                           caseParams(tipStac, ps, pp)))
        if (!refusedRecords.contains(row.value(intake::kRecordNumber).toInt()))
            cases << row;
    return cases;
}

bool HasBudgetStays(ReportFolder& folder, int tipStac, const QDate& ps, const QDate& pp, const QSet<int>& refusedRecords)
{
    const QList<SqlRow> rows = folder.select(
        QStringLiteral("select count(*) as CNT from mtl m where m.OPLAT=2 and m.ID in (select s.ID from stacion s where ")
            + kCaseConditions + QStringLiteral(" and s.rowid not in ") + RecordList(refusedRecords.values())
            + QLatin1Char(')'),
        caseParams(tipStac, ps, pp));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("CNT")).toInt() > 0;
}

const intake::FieldUses& BudgetLoadedFields(const QString& tableFileName)
{
    using U = intake::FieldUse;
    static const intake::FieldUses stacion = {
        {"ID", U::Number},          {"FAMILY", U::AsStored},    {"NAME", U::AsStored},      {"FATHER", U::AsStored},
        {"POL", U::Number},         {"OBL", U::Number},         {"G_S", U::Number},         {"DOKUMENT", U::Number},
        {"KATEGOR", U::Number},     {"OTDELENIE", U::Count},    {"DR", U::Date},            {"IN_STAC", U::Date},
        {"OUT_STAC", U::Date},      {"BL1_START", U::Date},     {"BL1_END", U::Date},       {"DZ", U::Date},
        {"DATA_ZAPOL", U::Date},    {"RESP", U::AsStored},      {"HOUSE", U::AsStored},     {"FLAT", U::AsStored},
        {"D_NOMBER", U::AsStored},  {"POL_OBL", U::AsStored},   {"SOCIUM", U::AsStored},    {"IN_STAC_T", U::AsStored},
        {"OUT_STAC_T", U::AsStored}, {"RAION", U::AsStored},    {"PUNCT", U::AsStored},     {"STRIT", U::AsStored},
        {"COURP", U::AsStored},     {"D_SERIA", U::AsStored},   {"FIO", U::AsStored},       {"NOMIB", U::AsStored},
        {"SERIA", U::AsStored},     {"NUMBER", U::AsStored},    {"POLIS", U::AsStored},     {"NAPR_DIAG", U::AsStored},
        {"PROF_DIAG", U::AsStored}, {"COMP1", U::AsStored},     {"COMP2", U::AsStored},     {"COMP3", U::AsStored},
        {"ACCOMP1", U::AsStored},   {"ACCOMP2", U::AsStored},   {"ACCOMP3", U::AsStored},   {"STAC_DIAG", U::AsStored},
        {"KOD_MES", U::Number},     {"FIRST", U::Number},       {"RW_RESULT", U::Number},   {"TRAVMA", U::Number},
        {"BL1_FIRST", U::Number},   {"BL1_POVOD", U::Number},   {"BL1_POL", U::Number},     {"BL1_VOZR", U::Number},
        {"NAPRAVLEN", U::Number},   {"ACCOMP_L1", U::Number},   {"ACCOMP_L2", U::Number},   {"ACCOMP_L3", U::Number},
        {"DISE_TIME", U::Number},   {"SOOTVTSTV", U::Number},   {"OPLAT", U::Number},       {"NUM_KARTA", U::Number},
        {"AIDS_RESUL", U::Number},  {"RES_LECEN", U::Number},   {"ISHOD_LECE", U::Number},  {"DATE_CONS", U::Date},
        {"DATE_N", U::Date},        {"DATE_E", U::Date},        {"CONSENT", U::AsStored},   {"F_PLACEW", U::AsStored},
        {"F_OKSM", U::AsStored},    {"F_STREET", U::Number},    {"F_NPUNKT", U::Number},    {"F_DELEGAT", U::Number},
        {"F_STATUS", U::Number},    {"F_DOCS", U::Number},      {"VOV", U::Number}};
    static const intake::FieldUses mtl = {
        {"ID", U::Number},          {"NOM_MTL", U::Number},     {"OPLAT", U::Number},       {"OTDELENIE", U::Count},
        {"PROFILE", U::Number},     {"KOD_MES", U::Number},     {"MES_ACC1", U::Number},    {"MES_ACC2", U::Number},
        {"MES_ACC3", U::Number},    {"APPEND", U::Number},      {"APP_KD", U::Count},       {"KACH_MES", U::Number},
        {"STAC_DIAG", U::AsStored}, {"ACCOMP1", U::AsStored},   {"ACCOMP2", U::AsStored},   {"ACCOMP3", U::AsStored},
        {"DREANIM", U::AsStored},   {"ACCOMP_L1", U::AsStored}, {"ACCOMP_L2", U::AsStored}, {"ACCOMP_L3", U::AsStored},
        {"STAN_OBSL", U::AsStored}, {"STAN_LECEN", U::AsStored}, {"RES_LECHEN", U::AsStored}, {"ISHOD_LECE", U::AsStored},
        {"KURACIA", U::AsStored},   {"EXTREN", U::AsStored},    {"INTENSIV", U::Count},     {"INTERRUPT", U::AsStored},
        {"REANIM", U::Number},      {"START", U::Date},         {"END", U::Date},           {"COMP1", U::AsStored},
        {"COMP2", U::AsStored},     {"COMP3", U::AsStored},     {"DETECT", U::AsStored},    {"VR_SPEC", U::AsStored},
        {"VR_FIO", U::AsStored},    {"VIDMTL", U::Number}};
    static const intake::FieldUses otpusk = {
        {"ID", U::Number}, {"NOM_MTL", U::Number}, {"NACH", U::Date}, {"KON", U::Date}};
    static const intake::FieldUses mtlusl = {{"ID", U::Number},      {"NOM_MTL", U::Number}, {"DOKAZ", U::Date},
                                             {"USLUG", U::AsStored}, {"KOLVO", U::Count}};
    static const intake::FieldUses operat = {
        {"ID", U::Number},         {"OPERATION", U::AsStored}, {"COMPLIC", U::AsStored},  {"ANAESTHES", U::Number},
        {"DATA_OPER", U::Date},    {"TIME_OPER", U::AsStored}, {"APP_ENDOK", U::Number},  {"APP_LASER", U::Number},
        {"APP_KRIOG", U::Number},  {"FIO", U::AsStored}};
    static const intake::FieldUses none;
    const QString t = tableFileName.toLower();
    return t == u"stacion.dbf" ? stacion
        : t == u"mtl.dbf"      ? mtl
        : t == u"otpusk.dbf"   ? otpusk
        : t == u"mtlusl.dbf"   ? mtlusl
        : t == u"operat.dbf"   ? operat
                               : none;
}

intake::UnloadableCases FindUnloadableBudgetCases(ReportFolder& folder, int tipStac, const QDate& ps, const QDate& pp)
{
    intake::UnloadableCases found = intake::CollectUnloadableCases(
        folder,
        {QStringLiteral("mtl.dbf"), QStringLiteral("otpusk.dbf"), QStringLiteral("mtlusl.dbf"), QStringLiteral("operat.dbf")},
        BudgetLoadedFields, [](const intake::UnknownRecords& unknown) { return caseConditions(&unknown.fields); },
        caseParams(tipStac, ps, pp));
    // The budget's load reads each case's rows by statement: the tables' whole reading would
    // only hold memory through the run.
    folder.forgetTableRows();
    return found;
}

QString BudgetWorkbook(ReportFolder& folder, const QString& baseName)
{
    return folder.chooseWorkbook(baseName + QStringLiteral(".xls")).read;
}

InvoiceTotals CheckBudgetWorkbooks(ReportFolder& folder, intake::ActWriter& act, int tipStac)
{
    InvoiceTotals r;
    const QString t = QString::number(tipStac);
    QString invoice;
    bool missing = false;
    const struct {
        const char* stem;
        bool required;
    } documents[] = {{"sfakt", true}, {"sreestr", true}, {"profils", false}};
    for (const auto& d : documents) {
        const QString name = QString::fromLatin1(d.stem) + t + QStringLiteral(".xls");
        const tolvek::WorkbookChoice c = folder.chooseWorkbook(name);
        // Which was read where the hospital's workbook and a formed one stood side by side; a
        // link, a pipe or a folder under the name, or two that cannot be told apart, named.
        if (!c.note.isEmpty())
            act.line(c.note);
        if (c.read.isEmpty()) {
            act.line(!c.refusal.isEmpty() ? c.refusal : QStringLiteral("Отсутствует файл ") + tolvek::HospitalWorkbookNames(name));
            missing = missing || d.required;
        }
        if (qstrcmp(d.stem, "sfakt") == 0)
            invoice = c.read;
    }
    if (missing) {
        act.line();
        act.line(QStringLiteral("Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы."));
        act.stopEndingWithRule();
        r.stop = true;
        return r;
    }

    // Row 17 of the active sheet: the totals line, the bed days (column 3), the sum (column 9).
    QString problem;
    QString label, bedDays, sum;
    try {
        const auto cell = [&](int column) {
            const QStringList texts = folder.sheetColumn(invoice, column, 17, 17);
            return texts.isEmpty() ? QString() : texts.first().trimmed();
        };
        label = cell(1);
        bedDays = cell(3);
        sum = cell(9);
    } catch (const std::exception& e) {
        problem = QStringLiteral("Файл %1 не читается: %2").arg(invoice, dialogs::describeFailure(e));
    }
    if (problem.isEmpty() && UpperCaseRus(label).contains(QStringLiteral("ВСЕГО")) && !bedDays.isEmpty()
        && !sum.isEmpty()) {
        const auto number = [&](const QString& text, int column) -> std::optional<tolvek::Currency> {
            const std::optional<tolvek::Currency> v = tolvek::AmountFromCellText(text);
            if (!v)
                problem = QStringLiteral("Строка 17 файла %1: в графе %2 не число \"%3\".").arg(invoice).arg(column).arg(text);
            return v;
        };
        const auto days = number(bedDays, 3);
        const auto amount = days ? number(sum, 9) : std::nullopt;
        if (days && days->raw % tolvek::Currency::Scale != 0)
            problem = QStringLiteral("Строка 17 файла %1: в графе 3 не целое число \"%2\".").arg(invoice, bedDays);
        if (problem.isEmpty() && days && amount) {
            r.bedDays = int(days->raw / tolvek::Currency::Scale);
            r.sum = *amount;
            return r;
        }
    }
    if (!problem.isEmpty())
        act.line(problem);
    act.line(QStringLiteral("Неверный формат файла счет-фактуры! Дальнейший прием невозможен."));
    r.stop = true;
    return r;
}

int InsertBudgetReport(SqlSource& db, const BudgetLoadInput& in)
{
    const int repn = procedureValue(db, QStringLiteral("GETREPN"), QStringLiteral("RREPN"));
    insertRow(db, QStringLiteral("REPORTS"),
              {{"REPN", repn},
               {"LPU", in.lpuId},
               {"OPLAT", 2},
               {"TIP_STAC", in.tipStac},
               {"INOGOR", QStringLiteral("0")},
               {"DATE_BEG", at(tolvek::ReportMonthStartOf(in.periodBeg))},
               {"DATE_END", at(tolvek::ReportMonthEndOf(in.periodEnd))},
               {"DATE_PR", in.now},
               {"SUM_SF", in.invoiceRead ? QVariant(in.invoiceSum.toDouble()) : QVariant()},
               {"SEE1", 0},
               {"SEE2", 0},
               {"SEE3", 0},
               {"FILE_OSH", in.actFileName},
               {"WHO_PRIN", in.computerName.toUpper()}});
    return repn;
}

BudgetLoadResult LoadBudgetCases(ReportFolder& folder, SqlSource& db, int repn, const QList<SqlRow>& cases,
                                 const BudgetLoadInput& in)
{
    BudgetLoadResult result;
    const int t = in.tipStac;
    const bool withLeave = folder.hasFile(QStringLiteral("otpusk.dbf"));
    const bool withServices = folder.hasFile(QStringLiteral("mtlusl.dbf"));
    const bool mtlHasVidmtl = folder.fieldNames(QStringLiteral("mtl.dbf")).contains(QStringLiteral("VIDMTL"));
    QHash<qint64, QVariant> prOmsOf; // LST_KOIKI.OMS by bed profile, read once each
    const auto prOms = [&](qint64 profile) {
        const auto it = prOmsOf.constFind(profile);
        if (it != prOmsOf.constEnd())
            return it.value();
        const QList<SqlRow> rows =
            db.select(QStringLiteral("select OMS from LST_KOIKI where TIP=:p_tip"), {{"p_tip", profile}});
        const QVariant oms = rows.isEmpty() || rows.first().value(QStringLiteral("OMS")).isNull()
            ? QVariant(0)
            : rows.first().value(QStringLiteral("OMS"));
        prOmsOf.insert(profile, oms);
        return oms;
    };

    int position = 0;
    if (in.progress)
        in.progress(0, int(cases.size()));
    for (const SqlRow& row : cases) {
        const Fields s(row);
        const qint64 caseKey = s.integer("ID");
        const QList<SqlRow> stages = folder.select(QStringLiteral("select rowid as DBF_RECNO, * from mtl where ID=:id"),
                                                   {{"id", double(caseKey)}});
        const int idIll = procedureValue(db, QStringLiteral("GETID_ILL"), QStringLiteral("RID_ILL"));
        // The record whose rows are being written, for a value its column cannot take.
        QString sourceFile = QStringLiteral("stacion.dbf");
        int sourceRecord = row.value(intake::kRecordNumber).toInt();
        const auto from = [&](const char* file, const SqlRow& source) {
            sourceFile = QString::fromLatin1(file);
            sourceRecord = source.value(intake::kRecordNumber).toInt();
        };
        try {
            const QDate dr = s.date("DR");
            const QDate inStac = s.date("IN_STAC");
            const QDate outStac = s.date("OUT_STAC");
            const qint64 ishod = s.integer("ISHOD_LECE");
            const int kdf = tolvek::CountBedDays(in.calendar, t, inStac, outStac) + (ishod == 8 && inStac < outStac ? 1 : 0);

            insertRow(db, QStringLiteral("STACION"),
                      {{"ID_ILL", idIll},
                       {"REPN", repn},
                       {"FAMILY", s.upper("FAMILY")},
                       {"NAME", s.upper("NAME")},
                       {"FATHER", s.upper("FATHER")},
                       {"POL", s.integer("POL")},
                       {"OBL", s.integer("OBL")},
                       {"G_S", s.integer("G_S")},
                       {"DOKUMENT", s.integer("DOKUMENT")},
                       {"KATEGOR", s.integer("KATEGOR")},
                       {"OTDELENIE", s.integer("OTDELENIE")},
                       {"DR", dr},
                       {"IN_STAC", at(inStac)},
                       {"OUT_STAC", at(outStac)},
                       {"BL1_START", s.date("BL1_START")},
                       {"BL1_END", s.date("BL1_END")},
                       {"DZ", s.date("DZ")},
                       {"DATA_ZAPOL", s.date("DATA_ZAPOL")},
                       {"RESP", s.text("RESP")},
                       {"HOUSE", s.text("HOUSE")},
                       {"FLAT", s.text("FLAT")},
                       {"D_NOMBER", s.text("D_NOMBER")},
                       {"POL_OBL", s.text("POL_OBL")},
                       {"SOCIUM", s.text("SOCIUM")},
                       {"IN_STAC_T", s.text("IN_STAC_T")},
                       {"OUT_STAC_T", s.text("OUT_STAC_T")},
                       {"RAION", s.upper("RAION")},
                       {"PUNCT", s.upper("PUNCT")},
                       {"STRIT", s.upper("STRIT")},
                       {"COURP", s.upper("COURP")},
                       {"D_SERIA", s.upper("D_SERIA")},
                       {"FIO", s.upper("FIO")},
                       {"NOMIB", s.text("NOMIB")},
                       {"SERIA", bload::Seria(s.text("SERIA"))},
                       {"NUMBER", bload::Number(s.text("NUMBER"))},
                       {"POLIS", bload::Polis(s.text("POLIS"))},
                       {"NAPR_DIAG", s.diagnosis("NAPR_DIAG")},
                       {"PROF_DIAG", s.diagnosis("PROF_DIAG")},
                       {"COMP1", s.diagnosis("COMP1")},
                       {"COMP2", s.diagnosis("COMP2")},
                       {"COMP3", s.diagnosis("COMP3")},
                       {"ACCOMP1", s.diagnosis("ACCOMP1")},
                       {"ACCOMP2", s.diagnosis("ACCOMP2")},
                       {"ACCOMP3", s.diagnosis("ACCOMP3")},
                       {"STAC_DIAGS", s.diagnosis("STAC_DIAG")},
                       {"KOD_MESS", QString::number(s.integer("KOD_MES"))},
                       {"FIRST", s.integer("FIRST")},
                       {"RW_RESULT", s.integer("RW_RESULT")},
                       {"TRAVMA", s.integer("TRAVMA")},
                       {"BL1_FIRST", s.integer("BL1_FIRST")},
                       {"BL1_POVOD", s.integer("BL1_POVOD")},
                       {"BL1_POL", s.integer("BL1_POL")},
                       {"BL1_VOZR", s.integer("BL1_VOZR")},
                       {"NAPRAVLEN", s.integer("NAPRAVLEN")},
                       {"ACCOMP_L1", s.integer("ACCOMP_L1")},
                       {"ACCOMP_L2", s.integer("ACCOMP_L2")},
                       {"ACCOMP_L3", s.integer("ACCOMP_L3")},
                       {"DISE_TIME", s.integer("DISE_TIME")},
                       {"SOOTVTSTV", s.integer("SOOTVTSTV")},
                       {"OPLAT", s.integer("OPLAT")},
                       {"NUM_KARTA", QString::number(s.integer("NUM_KARTA"))},
                       {"AIDS_RESULT", s.integer("AIDS_RESUL")},
                       {"SRES_LECHEN", s.integer("RES_LECEN")},
                       {"SISHOD_LECE", ishod},
                       {"VOZRAST", tolvek::AgeInYears(dr, inStac)},
                       {"KDF", kdf},
                       {"DATE_CONS", s.optionalDate("DATE_CONS")},
                       {"DATE_N", s.optionalDate("DATE_N")},
                       {"DATE_E", s.optionalDate("DATE_E")},
                       {"CONSENT", s.optionalText("CONSENT")},
                       {"F_PLACEW", s.optionalText("F_PLACEW")},
                       {"F_OKSM", s.optionalText("F_OKSM")},
                       {"F_STREET", s.optionalInt("F_STREET")},
                       {"F_NPUNKT", s.optionalInt("F_NPUNKT")},
                       {"F_DELEGAT", s.optionalInt("F_DELEGAT")},
                       {"F_STATUS", s.optionalInt("F_STATUS")},
                       {"F_DOCS", s.optionalInt("F_DOCS")},
                       {"VOV", s.optionalInt("VOV")}});

            if (stages.isEmpty()) {
                // A case without stages keeps one placeholder stage of payment kind 0.
                QList<std::pair<QString, QVariant>> cols{
                    {"ID", procedureValue(db, QStringLiteral("GETMTL_ID"), QStringLiteral("MTL_ID"))},
                    {"ID_ILL", idIll},
                    {"REPN", repn},
                    {"STARTD", kZeroDate},
                    {"FINISH", kZeroDate},
                    {"VIDMTL", mtlHasVidmtl ? -1 : 0}};
                for (const char* c : {"NOM_MTL", "OPLAT", "OTDELENIE", "PROFILE", "MES_ACC1", "MES_ACC2", "MES_ACC3",
                                      "ACCOMP_L1", "ACCOMP_L2", "ACCOMP_L3", "STAN_OBSL", "STAN_LECEN", "KASH_MES",
                                      "RES_LECHEN", "ISHOD_LECE", "KURACIA", "EXTREN", "INTENSIV", "KOD_MES_IT",
                                      "INTERRUPT", "REANIM", "KDGUZO", "URMES", "APPEND", "APP_KD", "KOD_MES"})
                    cols.append({QLatin1String(c), 0});
                for (const char* c : {"STAC_DIAG", "COMP1", "COMP2", "COMP3", "DREANIM", "DETECT", "VR_SPEC", "VR_FIO"})
                    cols.append({QLatin1String(c), QString()});
                // No accompanying diagnosis, stored as every stage stores none.
                for (const char* c : {"ACCOMP1", "ACCOMP2", "ACCOMP3"})
                    cols.append({QLatin1String(c), QVariant()});
                insertRow(db, QStringLiteral("MTL"), cols);
            }
            for (const SqlRow& stageRow : stages) {
                from("mtl.dbf", stageRow);
                const Fields m(stageRow);
                const qint64 profile = m.integer("PROFILE");
                const qint64 kodMes = m.integer("KOD_MES");
                const qint64 reanim = m.integer("REANIM");
                const QDate start = m.date("START");
                const QDate end = m.date("END");
                insertRow(db, QStringLiteral("MTL"),
                          {{"ID", procedureValue(db, QStringLiteral("GETMTL_ID"), QStringLiteral("MTL_ID"))},
                           {"ID_ILL", idIll},
                           {"REPN", repn},
                           {"NOM_MTL", m.integer("NOM_MTL")},
                           {"OPLAT", m.integer("OPLAT")},
                           {"OTDELENIE", m.integer("OTDELENIE")},
                           {"PROFILE", profile},
                           {"KOD_MES", QString::number(kodMes)},
                           {"MES_ACC1", QString::number(m.integer("MES_ACC1"))},
                           {"MES_ACC2", QString::number(m.integer("MES_ACC2"))},
                           {"MES_ACC3", QString::number(m.integer("MES_ACC3"))},
                           {"APPEND", m.integer("APPEND")},
                           {"APP_KD", m.integer("APP_KD")},
                           {"KASH_MES", m.integer("KACH_MES")},
                           {"PR_OMS", prOms(profile)},
                           {"STAC_DIAG", m.diagnosis("STAC_DIAG")},
                           {"ACCOMP1", m.accompanying("ACCOMP1")},
                           {"ACCOMP2", m.accompanying("ACCOMP2")},
                           {"ACCOMP3", m.accompanying("ACCOMP3")},
                           {"DREANIM", m.diagnosis("DREANIM")},
                           {"ACCOMP_L1", m.raw("ACCOMP_L1")},
                           {"ACCOMP_L2", m.raw("ACCOMP_L2")},
                           {"ACCOMP_L3", m.raw("ACCOMP_L3")},
                           {"STAN_OBSL", m.raw("STAN_OBSL")},
                           {"STAN_LECEN", m.raw("STAN_LECEN")},
                           {"RES_LECHEN", m.raw("RES_LECHEN")},
                           {"ISHOD_LECE", m.raw("ISHOD_LECE")},
                           {"KURACIA", m.raw("KURACIA")},
                           {"EXTREN", m.raw("EXTREN")},
                           {"INTENSIV", m.raw("INTENSIV")},
                           {"INTERRUPT", m.raw("INTERRUPT")},
                           {"KOD_MES_IT", QString::number(reanim)},
                           {"REANIM", reanim},
                           {"STARTD", start},
                           {"FINISH", end},
                           {"COMP1", m.text("COMP1")},
                           {"COMP2", m.text("COMP2")},
                           {"COMP3", m.text("COMP3")},
                           {"DETECT", m.text("DETECT")},
                           {"VR_SPEC", m.text("VR_SPEC")},
                           {"VR_FIO", m.text("VR_FIO")},
                           {"VIDMTL", mtlHasVidmtl ? m.integer("VIDMTL") : 0},
                           {"KDGUZO", tolvek::CountBedDays(in.calendar, t, start, end)},
                           {"URMES", bload::Urmes(kodMes)}});
            }

            if (withLeave) {
                for (const SqlRow& lRow :
                     folder.select(QStringLiteral("select rowid as DBF_RECNO, * from otpusk where ID=:id"), {{"id", caseKey}})) {
                    from("otpusk.dbf", lRow);
                    const Fields l(lRow);
                    insertRow(db, QStringLiteral("OTPUSK"),
                              {{"ID_ILL", idIll},
                               {"REPN", repn},
                               {"NOM_MTL", l.integer("NOM_MTL")},
                               {"NACH", l.date("NACH")},
                               {"KON", l.date("KON")}});
                }
            }
            if (withServices) {
                for (const SqlRow& uRow :
                     folder.select(QStringLiteral("select rowid as DBF_RECNO, * from mtlusl where ID=:p_id"),
                                   {{"p_id", double(caseKey)}})) {
                    from("mtlusl.dbf", uRow);
                    const Fields u(uRow);
                    insertRow(db, QStringLiteral("MTLUSL"),
                              {{"ID_ILL", idIll},
                               {"REPN", repn},
                               {"NOM_MTL", u.integer("NOM_MTL")},
                               {"DOKAZ", u.date("DOKAZ")},
                               {"USLUG", u.text("USLUG")},
                               {"KOLVO", u.integer("KOLVO")}});
                }
            }
            for (const SqlRow& oRow :
                 folder.select(QStringLiteral("select rowid as DBF_RECNO, * from operat where ID=:id"), {{"id", caseKey}})) {
                from("operat.dbf", oRow);
                const Fields o(oRow);
                insertRow(db, QStringLiteral("OPERAT"),
                          {{"ID_ILL", idIll},
                           {"REPN", repn},
                           {"OPER", o.text("OPERATION")},
                           {"COMPLIC", o.text("COMPLIC")},
                           {"ANAESTHES", o.integer("ANAESTHES")},
                           {"DATE_OPER", o.date("DATA_OPER")},
                           {"TIME_OPER", o.text("TIME_OPER")},
                           {"APP_ENDOK", o.integer("APP_ENDOK")},
                           {"APP_LASER", o.integer("APP_LASER")},
                           {"APP_KRIOG", o.integer("APP_KRIOG")},
                           {"FIO", o.text("FIO")}});
            }
        } catch (const db::ColumnValueError& e) {
            // A value its column cannot take: the case goes out whole, named by its record.
            db.execute(QStringLiteral("delete from otpusk where id_ill=:id_ill"), {{"id_ill", idIll}});
            intake::DeleteCase(db, idIll);
            result.refused.append(intake::ColumnFault(sourceFile, sourceRecord, s.text("NOMIB"), e));
            ++result.refusedCases;
            ++position;
            if (in.progress)
                in.progress(position, int(cases.size()));
            continue;
        }
        ++result.cases;
        ++position;
        if (in.progress)
            in.progress(position, int(cases.size()));
        QCoreApplication::processEvents();
    }

    // The register and the case card join a case's last stage by MTLCNT.
    db.execute(QStringLiteral("update STACION s set s.MTLCNT=(select max(m.NOM_MTL) from MTL m where m.ID_ILL=s.ID_ILL) "
                              "where s.REPN=:repn"),
               {{"repn", repn}});
    return result;
}

} // namespace zared::budget
