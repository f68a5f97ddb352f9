#include "CaseLoader.h"

#include "LocalChecks.h"

#include "tolvek/core/Currency.h"

#include "platform/db/ColumnCheck.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zared::intake {

using tolvek::UpperCaseRus;

namespace {

using load::FieldDate;
using load::FieldInteger;
using load::FieldText;

// The column of each field the load reads, found once for all the rows of a table (they share
// their names). The names are string literals, known by their address.
class FieldIndex {
public:
    explicit FieldIndex(const char* file) : file_(file) {}
    // The table's file, "stacion.dbf".
    const char* file() const { return file_; }
    // The row's value of `name`; null when the row has no such field.
    const QVariant* find(const SqlRow& row, const char* name)
    {
        const std::shared_ptr<const SqlRow::Columns>& columns = row.columns();
        if (!columns)
            return row.find(QLatin1String(name));
        if (columns != columns_) {
            columns_ = columns;
            index_.clear();
        }
        auto it = index_.find(name);
        if (it == index_.end())
            it = index_.emplace(name, columns->indexOf(QLatin1String(name))).first;
        if (it->second >= 0)
            return &row.valueAt(it->second);
        return row.hasAddedNames() ? row.find(QLatin1String(name)) : nullptr;
    }

private:
    const char* file_;
    // Held, so that no other statement's names can take their place at the same address.
    std::shared_ptr<const SqlRow::Columns> columns_;
    std::unordered_map<const char*, int> index_;
};

// The case's record of a dBase table: every field named must be there, but for the optional ones.
class Record {
public:
    Record(const SqlRow& row, FieldIndex& fields) : row_(row), fields_(fields) {}
    bool has(const char* name) const { return fields_.find(row_, name) != nullptr; }
    const QVariant& raw(const char* name) const
    {
        const QVariant* value = fields_.find(row_, name);
        if (!value)
            throw MissingField(QString::fromLatin1(fields_.file()), QString::fromLatin1(name));
        return *value;
    }
    QVariant optional(const char* name) const
    {
        const QVariant* value = fields_.find(row_, name);
        return value ? *value : QVariant();
    }
    QString text(const char* name) const { return FieldText(raw(name)); }
    QString upper(const char* name) const { return UpperCaseRus(text(name)); }
    QString trimUpper(const char* name) const { return UpperCaseRus(text(name).trimmed()); }
    qint64 integer(const char* name) const { return FieldInteger(raw(name)); }
    QDate date(const char* name) const { return FieldDate(raw(name)); }
    QString diagnosis(const char* name) const { return load::Diagnosis(text(name)); }

private:
    const SqlRow& row_;
    FieldIndex& fields_;
};

// Rows of one table inserted with the same columns, named in the same order, row after row:
// the list of columns is made once and handed over as the very same list every time.
class TableInsert {
public:
    TableInsert(SqlSource& db, QString table)
        : db_(db)
        , table_(std::move(table))
    {
    }

    void operator()(std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        if (!sameNames(values)) {
            names_.clear();
            columns_.clear();
            for (const auto& v : values) {
                names_.push_back(v.first);
                columns_ << QString::fromLatin1(v.first);
            }
        }
        QVariantList row;
        row.reserve(qsizetype(values.size()));
        for (const auto& v : values)
            row << v.second;
        db_.insert(table_, columns_, row);
    }

private:
    bool sameNames(std::initializer_list<std::pair<const char*, QVariant>> values) const
    {
        if (values.size() != names_.size())
            return false;
        auto name = names_.begin();
        for (const auto& v : values) {
            if (v.first != *name && std::strcmp(v.first, *name) != 0)
                return false;
            ++name;
        }
        return true;
    }

    SqlSource& db_;
    QString table_;
    std::vector<const char*> names_;
    QStringList columns_;
};

// A field's value as an integer column within [min, max] stores it without converting it: a
// whole number as it stands; none for text, a fraction or a number out of range.
std::optional<qint64> StoredWhole(const QVariant& v, qint64 min, qint64 max)
{
    qint64 n = 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        n = v.toLongLong();
        break;
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || d < double(min) || d > double(max))
            return std::nullopt;
        n = qint64(d);
        break;
    }
    default:
        return std::nullopt;
    }
    if (n < min || n > max)
        return std::nullopt;
    return n;
}

// Numbers of a generator (the one GETID_ILL or GETMTL_ID steps) taken a block at a time: one
// round trip for a half instead of one a row, the same numbers in the same order.
class IdBlock {
public:
    IdBlock(SqlSource& db, QString generator)
        : db_(db)
        , generator_(std::move(generator))
    {
    }

    // Takes `count` numbers at once for the next calls of next().
    void reserve(qint64 count)
    {
        if (count <= 0)
            return;
        const QList<SqlRow> rows = db_.select(
            QStringLiteral("select gen_id(") + generator_ + QStringLiteral(", cast(:n as bigint)) as LAST_ID from rdb$database"),
            {{"n", count}});
        if (rows.isEmpty())
            throw std::runtime_error(generator_.toStdString() + " gave no number");
        end_ = rows.first().value(QStringLiteral("LAST_ID")).toLongLong();
        next_ = end_ - count + 1;
    }

    int next()
    {
        if (next_ > end_)
            reserve(1);
        return int(next_++);
    }

private:
    SqlSource& db_;
    QString generator_;
    qint64 next_ = 1;
    qint64 end_ = 0;
};

// The rows of one of the report's tables grouped by the case (ID) they belong to, in the order
// the table holds them: the table is read once per half instead of once per case. A table whose
// ID is not a number is looked up case by case, as the local SQL compares it.
class RowsByCase {
public:
    RowsByCase(ReportFolder& folder, QString table)
        : folder_(folder)
        , table_(std::move(table))
    {
    }

    // The rows whose ID is the case's ID, compared as numbers (as the statements compare them).
    QList<SqlRow> of(const QVariant& caseId, const QString& oneCaseSql, const QVariantMap& params)
    {
        if (!loaded_)
            load();
        if (!grouped_)
            return folder_.select(oneCaseSql, params);
        return groups_.value(caseId.toDouble());
    }

private:
    void load()
    {
        loaded_ = true;
        QHash<double, QList<SqlRow>> groups;
        for (const SqlRow& row : folder_.tableRows(table_)) {
            const QVariant id = row.value(QStringLiteral("ID"));
            if (!id.isValid() || id.isNull())
                continue;
            switch (id.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::Double:
                groups[id.toDouble()].append(row);
                break;
            default:
                return;
            }
        }
        groups_ = std::move(groups);
        grouped_ = true;
    }

    ReportFolder& folder_;
    QString table_;
    bool loaded_ = false;
    bool grouped_ = false;
    QHash<double, QList<SqlRow>> groups_;
};


// The selection of the half's records. With `unknown` (the records that cannot be loaded as
// they stand are looked for), both populations are taken and a field that does not read counts
// as matching: a condition that is unknown for a record keeps it.
QString selectionConditions(const CaseLoadInput& in, bool hasRepeatUpl, const UnknownFields* unknown = nullptr)
{
    QString period = QStringLiteral("((s.OUT_STAC>=:ps) and (s.OUT_STAC<=:pp) and (s.RES_LECEN<>6)) or "
                                    "((s.DZ>=:ps) and (s.DZ<=:pp) and (s.RES_LECEN=6))");
    if (hasRepeatUpl)
        period += QStringLiteral(" or (s.REPEAT_UPL=1)");
    QString filled;
    for (const char* name : {"FAMILY", "NAME", "POL", "OBL", "NOMIB", "SOCIUM", "IN_STAC", "OUT_STAC", "DZ", "POL_OBL"}) {
        const QString field = QString::fromLatin1(name);
        const QString test = QStringLiteral(" and s.") + field + QStringLiteral(" is not null");
        if (unknown && unknown->contains(field))
            filled += QStringLiteral(" and (s.") + field + QStringLiteral(" is not null or s.rowid in ")
                + RecordList(unknown->value(field)) + QLatin1Char(')');
        else
            filled += test;
    }
    const QString conditions = QStringLiteral("(s.TIP_STAC=:tip)") + filled + QStringLiteral(" and (") + period
        + QLatin1Char(')');
    if (unknown)
        return QStringLiteral("((") + conditions + QStringLiteral(") is not 0)");
    return conditions + QStringLiteral(" and (s.POL_OBL") + (in.population == 0 ? QStringLiteral("=") : QStringLiteral("<>"))
        + QStringLiteral(":home)");
}

QVariantMap selectionParams(const CaseLoadInput& in)
{
    return {{"tip", in.tipStac}, {"ps", in.periodBeg}, {"pp", in.periodEnd}, {"home", in.homeRegionCode},
            {"oplat", in.oplat}};
}

bool hasRepeatUpl(ReportFolder& folder)
{
    return folder.fieldNames(QStringLiteral("stacion.dbf")).contains(QStringLiteral("REPEAT_UPL"));
}

} // namespace

namespace load {

QString SourceField(const QString& table, const QString& column)
{
    static const QHash<QString, QString> renamed = {
        {QStringLiteral("STACION.IDCASE"), QStringLiteral("ID")},
        {QStringLiteral("STACION.STAC_DIAGS"), QStringLiteral("STAC_DIAG")},
        {QStringLiteral("STACION.KOD_MESS"), QStringLiteral("KOD_MES")},
        {QStringLiteral("STACION.AIDS_RESULT"), QStringLiteral("AIDS_RESUL")},
        {QStringLiteral("STACION.SRES_LECHEN"), QStringLiteral("RES_LECEN")},
        {QStringLiteral("STACION.SISHOD_LECE"), QStringLiteral("ISHOD_LECE")},
        {QStringLiteral("STACION.PR_NOV"), QStringLiteral("REPEAT_UPL")},
        {QStringLiteral("MTL.KASH_MES"), QStringLiteral("KACH_MES")},
        {QStringLiteral("MTL.STARTD"), QStringLiteral("START")},
        {QStringLiteral("MTL.FINISH"), QStringLiteral("END")},
        {QStringLiteral("MTL.KOD_MES_IT"), QStringLiteral("REANIM")},
        {QStringLiteral("OPERAT.OPER"), QStringLiteral("OPERATION")},
        {QStringLiteral("OPERAT.DATE_OPER"), QStringLiteral("DATA_OPER")},
    };
    const QString key = table.toUpper() + QLatin1Char('.') + column.toUpper();
    return renamed.value(key, column.toUpper());
}

// The value of a dBase field as text: empty for a blank field, whole numbers without decimals.
QString FieldText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (std::floor(d) == d && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    return v.toString();
}

qint64 FieldInteger(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Double:
        return qint64(std::trunc(v.toDouble()));
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QString: {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return 0;
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        if (!ok)
            throw tolvek::ConversionError("'" + t.toStdString() + "' is not a valid integer value");
        return n;
    }
    default:
        return v.toLongLong();
    }
}

QDate FieldDate(const QVariant& v)
{
    if (!v.isValid() || v.isNull() || !v.toDate().isValid())
        return QDate(1899, 12, 30);
    return v.toDate();
}


QString Diagnosis(const QString& t)
{
    const QString u = UpperCaseRus(t);
    if (u.size() == 4 && u.at(3) == QLatin1Char('.'))
        return u.left(3);
    return u;
}

QString AlignRight(const QString& t, int width)
{
    const QString v = t.trimmed();
    if (v.size() >= width)
        return v.left(width);
    return QString(width - v.size(), QLatin1Char(' ')) + v;
}

int Urmes(const QString& kodMes)
{
    const QString k = kodMes.trimmed();
    if (k.size() == 5 || k.size() == 7) {
        bool ok = false;
        const qint64 n = k.toLongLong(&ok);
        return ok ? int(n / 1000000) : 0;
    }
    if (k.size() >= 16) {
        const QChar c = k.at(11);
        return c.isDigit() ? c.digitValue() + 2 : 0;
    }
    return 0;
}

bool FaultyDocument(const SqlRow& s, int population, const QString& homeRegionCode)
{
    const QVariant dokument = s.value(QStringLiteral("DOKUMENT"));
    const qint64 dok = FieldInteger(dokument);
    if (population == 1 && dok == 0 && FieldInteger(s.value(QStringLiteral("OBL"))) != homeRegionCode.trimmed().toLongLong())
        return true;
    const QString dSeria = UpperCaseRus(FieldText(s.value(QStringLiteral("D_SERIA"))));
    const QString dNomber = FieldText(s.value(QStringLiteral("D_NOMBER")));
    const bool fDocs9 = s.contains(QStringLiteral("F_DOCS")) && FieldInteger(s.value(QStringLiteral("F_DOCS"))) == 9;
    if ((dok == 1 || dok == 3) && !fDocs9) {
        const QString trimmedNumber = dNomber.trimmed();
        const bool seriaShape = dSeria.size() == 5 && dSeria.at(0).isDigit() && dSeria.at(1).isDigit()
            && dSeria.at(2) == QLatin1Char(' ') && dSeria.at(3).isDigit() && dSeria.at(4).isDigit();
        bool numberDigits = dNomber.size() >= 6;
        for (int i = 0; numberDigits && i < 6; ++i)
            numberDigits = dNomber.at(i).isDigit();
        if (dSeria.size() != 5 || trimmedNumber.size() < 6 || trimmedNumber.size() > 7 || !seriaShape || !numberDigits)
            return true;
    }
    if (FieldText(dokument) == QLatin1String("5") && (dNomber.isEmpty() || dNomber.trimmed() == QLatin1String("-")))
        return true;
    return false;
}

void KindOfCare(const QVariant& vidPom, int tipStac, int& oplat, int& vidPomOut)
{
    qint64 v = 0;
    bool read = vidPom.isValid();
    if (read) {
        try {
            v = FieldInteger(vidPom);
        } catch (const tolvek::ConversionError&) {
            read = false;
        }
    }
    if (read && v != 0 && v != 1) {
        vidPomOut = int(v);
    } else if (oplat == 7) {
        // Rehabilitation has a kind of care of its own, which every reader takes for it.
        vidPomOut = 5;
    } else if (tipStac == 1 || tipStac == 4) {
        vidPomOut = oplat / 6 + 31;
    } else {
        vidPomOut = 13;
    }
    if (oplat != 7 && vidPomOut == 5)
        oplat = 7;
}

int AgeInMonths(const QDate& birth, const QDate& admission)
{
    return int(std::trunc(double(birth.daysTo(admission)) / 30.4375));
}

QString LatinShapes(const QString& t)
{
    static const QString cyr = QStringLiteral("аАВсСеЕНКМоОрРТхХу");
    static const QString lat = QStringLiteral("aABcCeEHKMoOpPTxXy");
    QString out = t;
    for (QChar& c : out) {
        const qsizetype i = cyr.indexOf(c);
        if (i >= 0)
            c = lat.at(i);
    }
    return out;
}

QDate NewbornLimit(const QDate& birth)
{
    const QDate firstOfNext = QDate(birth.year(), birth.month(), 1).addMonths(1);
    // A day the next month lacks (born on the 31st) stands for that month's last day.
    return QDate(firstOfNext.year(), firstOfNext.month(), std::min(birth.day(), firstOfNext.daysInMonth()));
}

} // namespace load

// The stacion rows a condition selects, in record order (the order of a scan of the table). The
// statement names the records; their rows come from the table's reading, which the checks
// before loading and the first half's load share (the table has a hundred fields).
static QList<SqlRow> StacionRowsWhere(ReportFolder& folder, const QString& where, const QVariantMap& params)
{
    const QString from = QStringLiteral(" from stacion s where ") + where + QStringLiteral(" order by s.rowid");
    // Once that reading is let go (the half after the first), the statement reads only the
    // records it selects instead of the whole table.
    if (!folder.keepsTableRows(QStringLiteral("stacion")))
        return folder.select(QStringLiteral("select s.rowid as DBF_RECNO, s.*") + from, params);
    const QList<SqlRow> selected = folder.select(QStringLiteral("select s.rowid as DBF_RECNO") + from, params);
    QHash<int, SqlRow> byRecord;
    for (const SqlRow& row : folder.tableRows(QStringLiteral("stacion")))
        byRecord.insert(row.value(kRecordNumber).toInt(), row);
    QList<SqlRow> rows;
    for (const SqlRow& r : selected) {
        const auto row = byRecord.constFind(r.value(kRecordNumber).toInt());
        if (row == byRecord.constEnd()) // the file changed between the two readings
            return folder.select(QStringLiteral("select s.rowid as DBF_RECNO, s.*") + from, params);
        rows << *row;
    }
    return rows;
}

QList<SqlRow> SelectHalfCases(ReportFolder& folder, const CaseLoadInput& in)
{
    return StacionRowsWhere(folder,
                            selectionConditions(in, hasRepeatUpl(folder))
                                + QStringLiteral(" and exists (select 1 from mtl m where (m.ID=s.ID) and (m.OPLAT=:oplat))"),
                            selectionParams(in));
}

int CountHalfStays(ReportFolder& folder, const CaseLoadInput& in)
{
    const QList<SqlRow> rows = folder.select(
        QStringLiteral("select count(*) as CNT from mtl m where (m.OPLAT=:oplat) and m.ID in (select s.ID from stacion s "
                       "where ")
            + selectionConditions(in, hasRepeatUpl(folder)) + QLatin1Char(')'),
        selectionParams(in));
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("CNT")).toInt();
}

const FieldUses& LoadedFields(const QString& tableFileName)
{
    using U = FieldUse;
    // The fields the load reads, as it reads them (those the Parts give a value for when they
    // cannot be read, as VMP_MET, VID_POM, DOPFOND and STAGE, are not listed).
    static const FieldUses stacion = {
        {"ID", U::Number},         {"TIP_STAC", U::Number},   {"POL", U::Number},        {"DR", U::Date},
        {"OBL", U::Number},        {"G_S", U::Number},        {"NOMIB", U::AsStored},    {"DOKUMENT", U::Number},
        {"KATEGOR", U::Number},    {"OTDELENIE", U::Count},   {"IN_STAC", U::Date},      {"OUT_STAC", U::Date},
        {"PROF_DIAG", U::AsStored}, {"KOD_MES", U::AsStored}, {"FIRST", U::Number},      {"RW_RESULT", U::Number},
        {"TRAVMA", U::Number},     {"AIDS_RESUL", U::Number}, {"BL1_POVOD", U::Number},  {"BL1_START", U::Date},
        {"BL1_END", U::Date},      {"BL1_FIRST", U::Number},  {"BL1_POL", U::Number},    {"BL1_VOZR", U::Number},
        {"NAPRAVLEN", U::Number},  {"DZ", U::Date},           {"RES_LECEN", U::Number},  {"ISHOD_LECE", U::Number},
        {"ACCOMP_L1", U::Number},  {"ACCOMP_L2", U::Number},  {"ACCOMP_L3", U::Number},  {"DISE_TIME", U::Number},
        {"SOOTVTSTV", U::Number},  {"DATA_ZAPOL", U::Date},   {"NUM_KARTA", U::Number},  {"DATE_CONS", U::Date},
        {"F_STREET", U::Number},   {"F_NPUNKT", U::Number},   {"F_DELEGAT", U::Number},  {"F_STATUS", U::Number},
        {"F_DOCS", U::Number},     {"DATE_N", U::Date},       {"DATE_E", U::Date},       {"VPOLIS", U::Number},
        {"REPEAT_UPL", U::Number}};
    static const FieldUses mtl = {
        {"ID", U::Number},          {"NOM_MTL", U::Number},     {"OPLAT", U::Number},       {"OTDELENIE", U::Count},
        {"PROFILE", U::Number},     {"KOD_MES", U::AsStored},   {"STAN_OBSL", U::AsStored}, {"STAN_LECEN", U::AsStored},
        {"KACH_MES", U::Number},    {"RES_LECHEN", U::AsStored}, {"ISHOD_LECE", U::AsStored}, {"KURACIA", U::AsStored},
        {"EXTREN", U::AsStored},    {"INTENSIV", U::Count},     {"REANIM", U::Number},      {"INTERRUPT", U::AsStored},
        {"START", U::Date},         {"END", U::Date},           {"VIDMTL", U::Number},      {"APPEND", U::Number},
        {"APP_KD", U::Count},       {"MES_ACC1", U::AsStored},  {"MES_ACC2", U::AsStored},  {"MES_ACC3", U::AsStored},
        {"ACCOMP_L1", U::AsStored}, {"ACCOMP_L2", U::AsStored}, {"ACCOMP_L3", U::AsStored}};
    static const FieldUses operat = {{"ID", U::Number},        {"OPERATION", U::Number}, {"ANAESTHES", U::Number},
                                     {"DATA_OPER", U::Date},   {"APP_ENDOK", U::Number}, {"APP_LASER", U::Number},
                                     {"APP_KRIOG", U::Number}};
    static const FieldUses parents = {{"ID", U::Number}, {"DR", U::Date}};
    static const FieldUses mtlusl = {{"ID", U::Number}, {"NOM_MTL", U::Number}, {"DOKAZ", U::Date}, {"KOLVO", U::Count}};
    static const FieldUses none;
    const QString t = tableFileName.toLower();
    return t == u"stacion.dbf" ? stacion
        : t == u"mtl.dbf"      ? mtl
        : t == u"operat.dbf"   ? operat
        : t == u"parents.dbf"  ? parents
        : t == u"mtlusl.dbf"   ? mtlusl
                               : none;
}

const QStringList& FieldsTheLoadNeeds(const QString& tableFileName)
{
    // The fields the load and its selection read without asking whether the table has them.
    static const QStringList stacion = {
        "ID",         "TIP_STAC",   "FAMILY",     "NAME",       "FATHER",     "POL",        "DR",        "RESP",
        "OBL",        "RAION",      "PUNCT",      "STRIT",      "HOUSE",      "COURP",      "FLAT",      "G_S",
        "NOMIB",      "DOKUMENT",   "SERIA",      "NUMBER",     "POLIS",      "SOCIUM",     "OTDELENIE", "DISE_TIME",
        "IN_STAC",    "IN_STAC_T",  "OUT_STAC",   "OUT_STAC_T", "PROF_DIAG",  "FIRST",      "ACCOMP_L1", "ACCOMP_L2",
        "ACCOMP_L3",  "RW_RESULT",  "AIDS_RESUL", "TRAVMA",     "KOD_MES",    "RES_LECEN",  "ISHOD_LECE", "SOOTVTSTV",
        "BL1_START",  "BL1_END",    "BL1_FIRST",  "BL1_POVOD",  "BL1_POL",    "BL1_VOZR",   "FIO",       "DATA_ZAPOL",
        "DZ",         "NAPRAVLEN",  "D_SERIA",    "D_NOMBER",   "POL_OBL",    "KATEGOR",    "KOD_LPU",   "NUM_KARTA",
        "NAPR_DIAG",  "COMP1",      "COMP2",      "COMP3",      "ACCOMP1",    "ACCOMP2",    "ACCOMP3",   "STAC_DIAG",
        "DATE_N",     "DATE_E",     "VPOLIS",     "MCOD",       "HASH"};
    static const QStringList mtl = {
        "ID",        "KURACIA",   "STAN_OBSL", "STAN_LECEN", "KACH_MES",  "INTERRUPT", "KOD_MES",   "START",
        "NOM_MTL",   "MES_ACC1",  "ACCOMP_L1", "MES_ACC2",   "ACCOMP_L2", "MES_ACC3",  "ACCOMP_L3", "RES_LECHEN",
        "ISHOD_LECE", "EXTREN",   "PROFILE",   "END",        "DETECT",    "INTENSIV",  "REANIM",    "OPLAT",
        "OTDELENIE", "COMP1",     "COMP2",     "COMP3",      "ACCOMP1",   "ACCOMP2",   "ACCOMP3",   "STAC_DIAG",
        "DREANIM",   "APPEND",    "APP_KD",    "VR_SPEC",    "VR_FIO"};
    static const QStringList operat = {"ID",  "OPERATION", "COMPLIC",   "ANAESTHES", "DATA_OPER", "TIME_OPER",
                                       "FIO", "APP_ENDOK", "APP_LASER", "APP_KRIOG", "USLUG"};
    static const QStringList parents = {"ID",   "SERIA", "NUMBER", "FAMILY", "NAME", "FATHER",
                                        "DR",   "DOC_S", "DOC_N",  "ADR",    "OBL"};
    static const QStringList mtlusl = {"ID", "NOM_MTL", "DOKAZ", "USLUG", "KOLVO"};
    static const QStringList none;
    const QString t = tableFileName.toLower();
    return t == u"stacion.dbf" ? stacion
        : t == u"mtl.dbf"      ? mtl
        : t == u"operat.dbf"   ? operat
        : t == u"parents.dbf"  ? parents
        : t == u"mtlusl.dbf"   ? mtlusl
                               : none;
}

bool LoadReadsTable(const QString& tableFileName, const QDate& periodBeg)
{
    const QString t = tableFileName.toLower();
    if (t == u"parents.dbf")
        return periodBeg >= QDate(2009, 4, 1);
    if (t == u"mtlusl.dbf")
        return periodBeg >= QDate(2011, 1, 1);
    return !FieldsTheLoadNeeds(t).isEmpty();
}

MissingField::MissingField(const QString& file, const QString& field)
    : std::runtime_error(QStringLiteral("В таблице %1 нет поля %2, без которого случаи не загружаются.")
                             .arg(file, field)
                             .toStdString())
    , file_(file)
    , field_(field)
{
}

QString RecordList(const QList<int>& records)
{
    QStringList numbers;
    for (int r : records)
        numbers << QString::number(r);
    return QLatin1Char('(') + numbers.join(QLatin1Char(',')) + QLatin1Char(')');
}

UnloadableCases CollectUnloadableCases(ReportFolder& folder, const QStringList& dependentFiles,
                                       const std::function<const FieldUses&(const QString&)>& uses,
                                       const std::function<QString(const UnknownRecords&)>& where,
                                       const QVariantMap& params)
{
    UnloadableCases out;
    const QString stacionFile = QStringLiteral("stacion.dbf");
    const QList<localsql::UnconvertedValue> stacionValues = folder.unconvertedValues(stacionFile);
    const UnconvertedByRecord stacionBad = IndexUnconverted(stacionValues);
    out.memos = UnreadableMemos(stacionFile, stacionValues);

    // The tables of the cases' other rows, as the load reads them, grouped by case.
    struct Dependent {
        QString file;
        UnconvertedByRecord bad;
        QHash<double, QList<SqlRow>> byCase;
    };
    QList<Dependent> dependents;
    QList<LoadFault> noCase;
    UnknownRecords unknown;
    for (const QString& file : dependentFiles) {
        if (!folder.hasFile(file))
            continue;
        const QList<localsql::UnconvertedValue> values = folder.unconvertedValues(file);
        out.memos += UnreadableMemos(file, values);
        Dependent d{file, IndexUnconverted(values), {}};
        for (const SqlRow& row : folder.tableRows(file.left(file.size() - 4))) {
            const int record = row.value(kRecordNumber).toInt();
            const auto bad = d.bad.constFind(record);
            if (bad != d.bad.constEnd() && bad->contains(QStringLiteral("ID"))) {
                // A record that belongs to no case the load can tell.
                noCase += RecordFaults(file, row, QString(), uses(file), d.bad);
                if (file == u"mtl.dbf")
                    unknown.stayId << record;
                continue;
            }
            if (file == u"mtl.dbf" && bad != d.bad.constEnd() && bad->contains(QStringLiteral("OPLAT")))
                unknown.stayKind << record;
            const QVariant id = row.value(QStringLiteral("ID"));
            if (id.isValid() && !id.isNull())
                d.byCase[id.toDouble()].append(row);
        }
        dependents << d;
    }

    // The run's records, a field that does not read taken as matching.
    for (auto r = stacionBad.constBegin(); r != stacionBad.constEnd(); ++r)
        for (auto f = r->constBegin(); f != r->constEnd(); ++f)
            unknown.fields[f.key()] << r.key();
    for (const SqlRow& row : StacionRowsWhere(folder, where(unknown), params)) {
        const QString nomib = FieldText(row.value(QStringLiteral("NOMIB")));
        QList<LoadFault> faults = RecordFaults(stacionFile, row, nomib, uses(stacionFile), stacionBad);
        const QVariant id = row.value(QStringLiteral("ID"));
        if (id.isValid() && !id.isNull())
            for (const Dependent& d : dependents)
                for (const SqlRow& dependent : d.byCase.value(id.toDouble()))
                    faults += RecordFaults(d.file, dependent, nomib, uses(d.file), d.bad);
        if (faults.isEmpty())
            continue;
        out.faults += faults;
        out.records.insert(row.value(kRecordNumber).toInt());
    }
    out.faults += noCase;
    return out;
}

UnloadableCases FindUnloadableCases(ReportFolder& folder, const CaseLoadInput& in)
{
    QStringList files;
    for (const QString& file : {QStringLiteral("mtl.dbf"), QStringLiteral("operat.dbf"), QStringLiteral("parents.dbf"),
                                QStringLiteral("mtlusl.dbf")})
        if (LoadReadsTable(file, in.periodBeg))
            files << file;
    const bool repeatUpl = hasRepeatUpl(folder);
    return CollectUnloadableCases(
        folder, files, LoadedFields,
        [&](const UnknownRecords& unknown) {
            // A stay of the case's payment kind (a kind that does not read counts): the case's
            // own stays by its key, any stay whose key does not read, or any stay at all when
            // the case's own key does not read. Three lookups joined by "or" instead of one
            // with "or" inside: that one matched every stay against every case.
            const QString ofKind = QStringLiteral("(m.OPLAT=:oplat or m.rowid in ") + RecordList(unknown.stayKind)
                + QLatin1Char(')');
            return selectionConditions(in, repeatUpl, &unknown.fields)
                + QStringLiteral(" and (exists (select 1 from mtl m where m.ID=s.ID and ") + ofKind
                + QStringLiteral(") or exists (select 1 from mtl m where m.rowid in ") + RecordList(unknown.stayId)
                + QStringLiteral(" and ") + ofKind + QStringLiteral(") or (s.rowid in ")
                + RecordList(unknown.fields.value(QStringLiteral("ID")))
                + QStringLiteral(" and exists (select 1 from mtl m where ") + ofKind + QStringLiteral(")))");
        },
        selectionParams(in));
}

CaseLoadResult LoadHalfCases(ReportFolder& folder, SqlSource& db, const QList<SqlRow>& selectedRows,
                             const CaseLoadInput& in)
{
    CaseLoadResult result;
    // The cases refused before the load for values that cannot be read are passed over.
    QList<SqlRow> stacionRows;
    for (const SqlRow& row : selectedRows)
        if (!in.refusedRecords.contains(row.value(kRecordNumber).toInt()))
            stacionRows << row;
    const bool local = in.population == 0;
    const bool withParents =
        folder.hasFile(QStringLiteral("parents.dbf")) && LoadReadsTable(QStringLiteral("parents.dbf"), in.periodBeg);
    const bool withServices =
        folder.hasFile(QStringLiteral("mtlusl.dbf")) && LoadReadsTable(QStringLiteral("mtlusl.dbf"), in.periodBeg);
    int position = 0;
    if (in.progress)
        in.progress(0, int(stacionRows.size()));
    RowsByCase stagesByCase(folder, QStringLiteral("mtl"));
    RowsByCase operationsByCase(folder, QStringLiteral("Operat"));
    RowsByCase parentsByCase(folder, QStringLiteral("parents"));
    RowsByCase servicesByCase(folder, QStringLiteral("mtlusl"));
    // LST_KOIKI by bed type: the OMS profile and the bed profile of a stage.
    struct Beds {
        QVariant oms;
        QVariant newBed;
    };
    QHash<qint64, Beds> bedsByProfile;
    FieldIndex stacionFields("stacion.dbf"), stageFields("mtl.dbf"), operationFields("operat.dbf"),
        parentFields("parents.dbf"), serviceFields("mtlusl.dbf");
    TableInsert insertCase(db, QStringLiteral("STACION"));
    TableInsert insertStage(db, QStringLiteral("MTL"));
    TableInsert insertDiagnosis(db, QStringLiteral("DIAGS"));
    TableInsert insertOperation(db, QStringLiteral("OPERAT"));
    TableInsert insertParent(db, QStringLiteral("PARENTS"));
    TableInsert insertService(db, QStringLiteral("MTLUSL"));
    result.derivedColumnsFilled = true;
    IdBlock caseIds(db, QStringLiteral("GEN_ID_ILL"));
    IdBlock stageIds(db, QStringLiteral("GEN_MTL_ID"));
    if (!stacionRows.isEmpty()) {
        qint64 stageCount = 0;
        for (const SqlRow& row : stacionRows) {
            const QVariant& caseId = Record(row, stacionFields).raw("ID");
            stageCount += stagesByCase.of(caseId, QStringLiteral("select rowid as DBF_RECNO, * from mtl where id=:id"), {{"id", caseId}}).size();
        }
        caseIds.reserve(stacionRows.size());
        stageIds.reserve(stageCount);
    }

    for (const SqlRow& row : stacionRows) {
        const Record s(row, stacionFields);
        // The case's other rows are those whose ID is this one's, as the selection joined them.
        const QVariant& caseId = s.raw("ID");
        const qint64 caseKey = s.integer("ID");
        const QList<SqlRow> stages =
            stagesByCase.of(caseId, QStringLiteral("select rowid as DBF_RECNO, * from mtl where id=:id"), {{"id", caseId}});
        const int idIll = caseIds.next();
        // The record whose rows are being written, for a value its column cannot take.
        QString sourceFile = QStringLiteral("stacion.dbf");
        int sourceRecord = row.value(kRecordNumber).toInt();
        const auto from = [&](const char* file, const SqlRow& source) {
            sourceFile = QString::fromLatin1(file);
            sourceRecord = source.value(kRecordNumber).toInt();
        };
        try {
            if (load::FaultyDocument(row, in.population, in.homeRegionCode))
                result.FaultyDocCases.insert(idIll);

            QString polis = s.text("POLIS");
            const QString polisTrim = polis.trimmed();
            static const QStringList replaced = {QStringLiteral("14"), QStringLiteral("1775"), QStringLiteral("2566"),
                                                 QStringLiteral("2216")};
            if (polisTrim.isEmpty() || (local && replaced.contains(polisTrim)))
                polis = QStringLiteral("0");

            QVariant nomib = s.text("NOMIB");
            if (in.yearText == QLatin1String("2014")) {
                // Written from its value as a number, in its shortest form.
                const QVariant n = s.raw("NOMIB");
                nomib = n.isNull() ? QString() : QString::number(n.toDouble(), 'g', 15);
            }
            const QString kodMes = s.text("KOD_MES");
            const QDate dr = s.date("DR");
            const QDate inStac = s.date("IN_STAC");
            const QVariant vov = s.has("VOV") ? QVariant(in.periodBeg <= QDate(2010, 5, 1) ? s.integer("VOV") : 0)
                                              : QVariant();
            auto optionalDate = [&](const char* name) {
                return s.has(name) ? QVariant(FieldDate(s.optional(name))) : QVariant();
            };
            auto optionalText = [&](const char* name) { return s.has(name) ? QVariant(FieldText(s.optional(name))) : QVariant(); };
            auto optionalInt = [&](const char* name) { return s.has(name) ? QVariant(FieldInteger(s.optional(name))) : QVariant(); };
            auto emptyOrDate = [&](const char* name) {
                return s.text(name).trimmed().isEmpty() ? QVariant() : QVariant(s.date(name));
            };
            qint64 dopfond = 0;
            try {
                dopfond = s.has("DOPFOND") ? s.integer("DOPFOND") : 0;
            } catch (const tolvek::ConversionError&) {
                dopfond = 0;
            }
            // The code as the hospital wrote it; a blank one is empty text, not no value.
            QString kodLpu = s.text("KOD_LPU");
            if (kodLpu.isNull())
                kodLpu = QStringLiteral("");
            // The case's stage count as UpdateLoadedHalf counts it, the greatest stored stage
            // number, when every number is stored as it stands; else the update counts it.
            QVariant mtlcnt;
            for (const SqlRow& stageRow : stages) {
                const QVariant nom = stageRow.value(QStringLiteral("NOM_MTL"));
                if (nom.isNull())
                    continue;
                const std::optional<qint64> n = StoredWhole(nom, std::numeric_limits<qint16>::min(),
                                                            std::numeric_limits<qint16>::max());
                if (!n) {
                    result.derivedColumnsFilled = false;
                    mtlcnt = QVariant();
                    break;
                }
                if (mtlcnt.isNull() || *n > mtlcnt.toLongLong())
                    mtlcnt = *n;
            }

            insertCase({{"ID_ILL", idIll},
                       {"REPN", in.curRepN},
                       {"FAMILY", s.upper("FAMILY")},
                       {"NAME", s.upper("NAME")},
                       {"FATHER", s.upper("FATHER")},
                       {"POL", s.integer("POL")},
                       {"DR", dr},
                       {"RESP", s.text("RESP")},
                       {"OBL", s.integer("OBL")},
                       {"RAION", s.upper("RAION")},
                       {"PUNCT", s.upper("PUNCT")},
                       {"STRIT", s.upper("STRIT")},
                       {"HOUSE", s.text("HOUSE")},
                       {"COURP", s.upper("COURP")},
                       {"FLAT", s.text("FLAT")},
                       {"G_S", s.integer("G_S")},
                       {"NOMIB", nomib},
                       {"DOKUMENT", s.integer("DOKUMENT")},
                       {"D_SERIA", s.upper("D_SERIA")},
                       {"D_NOMBER", s.text("D_NOMBER")},
                       {"SERIA", load::AlignRight(s.upper("SERIA"), 9)},
                       {"NUMBER", load::AlignRight(s.text("NUMBER"), 16)},
                       {"POLIS", polis},
                       {"POL_OBL", s.text("POL_OBL")},
                       {"SOCIUM", s.text("SOCIUM")},
                       {"KATEGOR", s.integer("KATEGOR")},
                       {"OTDELENIE", s.integer("OTDELENIE")},
                       {"IN_STAC", inStac.startOfDay()},
                       {"OUT_STAC", s.date("OUT_STAC").startOfDay()},
                       {"NAPR_DIAG", s.diagnosis("NAPR_DIAG")},
                       {"PROF_DIAG", s.diagnosis("PROF_DIAG")},
                       {"STAC_DIAGS", s.diagnosis("STAC_DIAG")},
                       {"KOD_MESS", kodMes.trimmed().isEmpty() ? QString() : kodMes},
                       {"FIRST", s.integer("FIRST")},
                       {"RW_RESULT", s.integer("RW_RESULT")},
                       {"TRAVMA", s.integer("TRAVMA")},
                       {"AIDS_RESULT", s.integer("AIDS_RESUL")},
                       {"BL1_POVOD", s.integer("BL1_POVOD")},
                       {"COMP1", s.diagnosis("COMP1")},
                       {"COMP2", s.diagnosis("COMP2")},
                       {"COMP3", s.diagnosis("COMP3")},
                       {"BL1_START", s.date("BL1_START")},
                       {"BL1_END", s.date("BL1_END")},
                       {"BL1_FIRST", s.integer("BL1_FIRST")},
                       {"BL1_POL", s.integer("BL1_POL")},
                       {"BL1_VOZR", s.integer("BL1_VOZR")},
                       {"NAPRAVLEN", s.integer("NAPRAVLEN")},
                       {"FIO", s.upper("FIO")},
                       {"DZ", s.date("DZ")},
                       {"VOZRAST", tolvek::AgeInYears(dr, inStac)},
                       {"SRES_LECHEN", s.integer("RES_LECEN")},
                       {"SISHOD_LECE", s.integer("ISHOD_LECE")},
                       {"ACCOMP1", s.diagnosis("ACCOMP1")},
                       {"ACCOMP2", s.diagnosis("ACCOMP2")},
                       {"ACCOMP3", s.diagnosis("ACCOMP3")},
                       {"ACCOMP_L1", s.integer("ACCOMP_L1")},
                       {"ACCOMP_L2", s.integer("ACCOMP_L2")},
                       {"ACCOMP_L3", s.integer("ACCOMP_L3")},
                       {"DISE_TIME", s.integer("DISE_TIME")},
                       {"IN_STAC_T", s.text("IN_STAC_T")},
                       {"OUT_STAC_T", s.text("OUT_STAC_T")},
                       {"SOOTVTSTV", s.integer("SOOTVTSTV")},
                       {"DATA_ZAPOL", s.date("DATA_ZAPOL")},
                       {"NUM_KARTA", s.integer("NUM_KARTA")},
                       {"KOD_LPU", kodLpu},
                       {"VOZRASTM", load::AgeInMonths(dr, inStac)},
                       {"DATE_CONS", optionalDate("DATE_CONS")},
                       {"CONSENT", optionalText("CONSENT")},
                       {"F_PLACEW", optionalText("F_PLACEW")},
                       {"F_OKSM", optionalText("F_OKSM")},
                       {"F_STREET", optionalInt("F_STREET")},
                       {"F_NPUNKT", optionalInt("F_NPUNKT")},
                       {"F_DELEGAT", optionalInt("F_DELEGAT")},
                       {"F_STATUS", optionalInt("F_STATUS")},
                       {"F_DOCS", optionalInt("F_DOCS")},
                       {"VOV", vov},
                       {"DATE_N", emptyOrDate("DATE_N")},
                       {"DATE_E", emptyOrDate("DATE_E")},
                       {"VPOLIS", s.integer("VPOLIS")},
                       {"MCOD", s.text("MCOD")},
                       {"HASH", s.text("HASH")},
                       {"DOPFOND", dopfond},
                       {"IDCASE", caseKey},
                       {"PR_NOV", s.has("REPEAT_UPL") && FieldInteger(s.optional("REPEAT_UPL")) == 1 ? 1 : 0},
                       {"MTLCNT", mtlcnt}});

            for (const SqlRow& stageRow : stages) {
                const Record m(stageRow, stageFields);
                from("mtl.dbf", stageRow);
                const qint64 profile = m.integer("PROFILE");
                auto known = bedsByProfile.constFind(profile);
                if (known == bedsByProfile.constEnd()) {
                    const QList<SqlRow> koiki = db.select(
                        QStringLiteral("select oms, new_bed from LST_KOIKI where tip=:p_tip"), {{"p_tip", profile}});
                    Beds beds;
                    beds.oms = koiki.isEmpty() || koiki.first().value(QStringLiteral("OMS")).isNull()
                        ? QVariant(0)
                        : koiki.first().value(QStringLiteral("OMS"));
                    if (!koiki.isEmpty())
                        beds.newBed = koiki.first().value(QStringLiteral("NEW_BED"));
                    known = bedsByProfile.insert(profile, beds);
                }
                const QVariant prOms = known->oms;
                // The bed profile UpdateLoadedHalf looks up by the stored bed type: none for a
                // blank one; a type the column would have to convert is left to the update.
                QVariant profilBed;
                const QVariant rawProfile = m.raw("PROFILE");
                if (!rawProfile.isNull()) {
                    const std::optional<qint64> stored = StoredWhole(rawProfile, std::numeric_limits<qint32>::min(),
                                                                     std::numeric_limits<qint32>::max());
                    if (stored && *stored == profile)
                        profilBed = known->newBed;
                    else
                        result.derivedColumnsFilled = false;
                }
                const int mtlId = stageIds.next();

                // The three accompanying diagnoses of the stage and its three complications.
                struct Accompanying {
                    const char* accomp;
                    const char* mesAcc;
                    const char* accompL;
                    const char* comp;
                };
                static constexpr Accompanying kAccompanying[3] = {{"ACCOMP1", "MES_ACC1", "ACCOMP_L1", "COMP1"},
                                                                  {"ACCOMP2", "MES_ACC2", "ACCOMP_L2", "COMP2"},
                                                                  {"ACCOMP3", "MES_ACC3", "ACCOMP_L3", "COMP3"}};
                QVariant vAccomp[3], vMesAcc[3], vAccompL[3], vComp[3];
                for (int i = 0; i < 3; ++i) {
                    const Accompanying& a = kAccompanying[i];
                    if (!m.text(a.accomp).trimmed().isEmpty()) {
                        const QString mes = m.text(a.mesAcc).trimmed();
                        insertDiagnosis({{"MTL_ID", mtlId},
                                         {"DIAG", m.trimUpper(a.accomp)},
                                         {"MES", mes.isEmpty() ? QVariant() : QVariant(mes)},
                                         {"VR_ACTION", m.raw(a.accompL)},
                                         {"STATUS", 23}});
                        vAccomp[i] = m.trimUpper(a.accomp);
                        vMesAcc[i] = m.trimUpper(a.mesAcc);
                        vAccompL[i] = m.raw(a.accompL);
                    }
                    if (!m.text(a.comp).trimmed().isEmpty()) {
                        insertDiagnosis({{"MTL_ID", mtlId},
                                         {"DIAG", m.trimUpper(a.comp)},
                                         {"MES", QVariant()},
                                         {"VR_ACTION", QVariant()},
                                         {"STATUS", 22}});
                        vComp[i] = m.trimUpper(a.comp);
                    }
                }

                int oplat = int(m.integer("OPLAT"));
                int vidPom = 0;
                load::KindOfCare(m.optional("VID_POM"), in.tipStac, oplat, vidPom);
                const QString stageMes = m.text("KOD_MES");
                QVariant kodMesValue;
                if (stageMes.trimmed().isEmpty())
                    kodMesValue = QString();
                else
                    kodMesValue = local ? stageMes.trimmed() : stageMes;
                const qint64 reanim = m.integer("REANIM");
                QVariant vmpMet = local ? QVariant(0) : QVariant();
                if (m.integer("OPLAT") == 6 && m.has("VMP_MET")) {
                    try {
                        vmpMet = FieldInteger(m.optional("VMP_MET"));
                    } catch (const tolvek::ConversionError&) {
                    }
                }
                const QDate start = m.date("START");
                const QDate finish = m.date("END");

                insertStage({{"ID", mtlId},
                             {"ID_ILL", idIll},
                             {"REPN", in.curRepN},
                             {"NOM_MTL", m.raw("NOM_MTL")},
                             {"OPLAT", oplat},
                             {"OTDELENIE", m.raw("OTDELENIE")},
                             {"PROFILE", m.raw("PROFILE")},
                             {"PR_OMS", prOms},
                             {"STAC_DIAG", m.diagnosis("STAC_DIAG")},
                             {"KOD_MES", kodMesValue},
                             {"STAN_OBSL", m.raw("STAN_OBSL")},
                             {"STAN_LECEN", m.raw("STAN_LECEN")},
                             {"KASH_MES", m.integer("KACH_MES")},
                             {"RES_LECHEN", m.raw("RES_LECHEN")},
                             {"ISHOD_LECE", m.raw("ISHOD_LECE")},
                             {"KURACIA", m.raw("KURACIA")},
                             {"EXTREN", m.raw("EXTREN")},
                             {"INTENSIV", m.raw("INTENSIV")},
                             {"KOD_MES_IT", reanim != 0 ? QString::number(reanim) : QStringLiteral("")},
                             {"INTERRUPT", m.raw("INTERRUPT")},
                             {"STARTD", start},
                             {"FINISH", finish},
                             {"REANIM", reanim},
                             {"DREANIM", m.diagnosis("DREANIM")},
                             {"DETECT", m.text("DETECT")},
                             {"VIDMTL", m.has("VIDMTL") ? FieldInteger(m.optional("VIDMTL")) : 0},
                             {"KDGUZO", tolvek::CountBedDays(in.calendar, in.tipStac, start, finish)},
                             {"URMES", load::Urmes(stageMes)},
                             {"APPEND", m.integer("APPEND")},
                             {"APP_KD", m.integer("APP_KD")},
                             {"VR_SPEC", m.text("VR_SPEC")},
                             {"VR_FIO", m.text("VR_FIO")},
                             {"VMP_MET", vmpMet},
                             {"VID_POM", vidPom},
                             {"CRITERIES", m.has("CRITERIES") ? QVariant(FieldText(m.optional("CRITERIES"))) : QVariant()},
                             {"ACCOMP1", vAccomp[0]},
                             {"MES_ACC1", vMesAcc[0]},
                             {"ACCOMP_L1", vAccompL[0]},
                             {"COMP1", vComp[0]},
                             {"ACCOMP2", vAccomp[1]},
                             {"MES_ACC2", vMesAcc[1]},
                             {"ACCOMP_L2", vAccompL[1]},
                             {"COMP2", vComp[1]},
                             {"ACCOMP3", vAccomp[2]},
                             {"MES_ACC3", vMesAcc[2]},
                             {"ACCOMP_L3", vAccompL[2]},
                             {"COMP3", vComp[2]},
                             {"PROFIL_BED", profilBed}});
                ++result.stages;
            }

            for (const SqlRow& opRow :
                 operationsByCase.of(caseId, QStringLiteral("select rowid as DBF_RECNO, * from Operat where id=:id"), {{"id", caseKey}})) {
                const Record o(opRow, operationFields);
                from("operat.dbf", opRow);
                insertOperation({{"ID_ILL", idIll},
                           {"REPN", in.curRepN},
                           {"OPER", o.integer("OPERATION")},
                           {"COMPLIC", o.text("COMPLIC")},
                           {"ANAESTHES", o.integer("ANAESTHES")},
                           {"DATE_OPER", o.date("DATA_OPER")},
                           {"TIME_OPER", o.text("TIME_OPER")},
                           {"APP_ENDOK", o.integer("APP_ENDOK")},
                           {"APP_LASER", o.integer("APP_LASER")},
                           {"APP_KRIOG", o.integer("APP_KRIOG")},
                           {"FIO", o.text("FIO")},
                           {"USLUG", local ? o.text("USLUG") : load::LatinShapes(o.text("USLUG"))}});
            }

            if (withParents) {
                for (const SqlRow& pRow :
                     parentsByCase.of(caseId, QStringLiteral("select rowid as DBF_RECNO, * from parents where id=:id"), {{"id", caseKey}})) {
                    const Record p(pRow, parentFields);
                    from("parents.dbf", pRow);
                    insertParent({{"ID_ILL", idIll},
                               {"REPN", in.curRepN},
                               {"FAMILY", p.trimUpper("FAMILY")},
                               {"NAME", p.trimUpper("NAME")},
                               {"FATHER", p.trimUpper("FATHER")},
                               {"DR", p.date("DR")},
                               {"SERIA", p.trimUpper("SERIA")},
                               {"NUMBER", p.text("NUMBER")},
                               {"POLIS", QVariant()},
                               {"DOC_S", p.text("DOC_S")},
                               {"DOC_N", p.text("DOC_N")},
                               {"ADR", p.text("ADR")},
                               {"OBL", p.text("OBL")}});
                }
            }

            if (withServices) {
                for (const SqlRow& uRow :
                     servicesByCase.of(caseId, QStringLiteral("select rowid as DBF_RECNO, * from mtlusl where id=:p_id"), {{"p_id", caseId.toDouble()}})) {
                    const Record u(uRow, serviceFields);
                    from("mtlusl.dbf", uRow);
                    QVariant stage;
                    if (u.has("STAGE")) {
                        try {
                            stage = FieldInteger(u.optional("STAGE"));
                        } catch (const tolvek::ConversionError&) {
                        }
                    }
                    insertService({{"ID_ILL", idIll},
                               {"REPN", in.curRepN},
                               {"NOM_MTL", u.integer("NOM_MTL")},
                               {"DOKAZ", u.date("DOKAZ")},
                               {"USLUG", u.text("USLUG")},
                               {"KOLVO", u.integer("KOLVO")},
                               {"STAGE", stage}});
                }
            }
        } catch (const db::ColumnValueError& e) {
            // A value its column cannot take: the case goes out whole, named by its record.
            DeleteCase(db, idIll);
            result.FaultyDocCases.remove(idIll);
            result.refused.append(ColumnFault(sourceFile, sourceRecord, s.text("NOMIB"), e));
            ++result.refusedCases;
            ++position;
            if (in.progress)
                in.progress(position, int(stacionRows.size()));
            continue;
        }
        ++result.cases;
        ++position;
        if (in.progress)
            in.progress(position, int(stacionRows.size()));
        QCoreApplication::processEvents();
    }

    MarkNewborns(db, in.curRepN);
    AssignOperationsToStays(db, in.curRepN);
    return result;
}

void AssignOperationsToStays(SqlSource& db, int repn)
{
    // One statement walks each case's stays in the order of their numbers (a stay without a
    // number first, as if it were number 0; stays of one number in the order of their keys). A
    // step matches the case's operations against the stays of its number. Whether the step
    // before left its latest operation on its stay's last day ("sel") decides whether this
    // step's stays take an operation on their first day. Every operation gets the number of
    // the last step that took it; one no step takes keeps its number.
    db.execute(
        QStringLiteral(
            "merge into operat o using ("
            " with recursive walk (id_ill, stay_id, nom, q, last_nom, step, sel) as ("
            "  select m.id_ill, m.id, m.nom_mtl, coalesce(m.nom_mtl, 0),"
            "   (select max(x.nom_mtl) from mtl x where x.id_ill = m.id_ill), 1, 0"
            "  from mtl m"
            "  where m.repn = :repn and exists (select 1 from operat x where x.id_ill = m.id_ill)"
            // The report's stays are found by the case's index alone ("+ 0"): walking the
            // report's index for every case made the statement grow with the square of the report.
            "   and not exists (select 1 from mtl f where f.id_ill = m.id_ill and f.repn + 0 = :repn"
            "    and ((f.nom_mtl is null and (m.nom_mtl is not null or f.id < m.id))"
            "     or f.nom_mtl < m.nom_mtl or (f.nom_mtl = m.nom_mtl and f.id < m.id)))"
            "  union all"
            "  select n.id_ill, n.id, n.nom_mtl, coalesce(n.nom_mtl, 0), w.last_nom, w.step + 1,"
            // The step's latest operation (of two stays that took the same one, the later stay's):
            // on the last day of its stay or not; none taken: not, unless the step had no stay at
            // all (a stay without a number and none numbered 0).
            "   coalesce((select first 1 iif(o.date_oper = m.finish, 1, 0)"
            "     from mtl m join operat o on o.id_ill = m.id_ill"
            "     where m.id_ill = w.id_ill and m.nom_mtl = w.q"
            "      and (o.date_oper > m.startd or (o.date_oper = m.startd and w.sel <> 1))"
            "      and (o.date_oper < m.finish or (o.date_oper = m.finish and (w.last_nom = w.q or m.oplat = 6)))"
            "     order by o.date_oper desc, o.id desc, m.id desc),"
            "    iif(exists (select 1 from mtl m where m.id_ill = w.id_ill and m.nom_mtl = w.q), 0, w.sel))"
            "  from walk w"
            "  join mtl n on n.id = (select first 1 f.id from mtl f"
            "   where f.id_ill = w.id_ill and f.repn + 0 = :repn"
            "    and ((w.nom is null and (f.nom_mtl is not null or f.id > w.stay_id))"
            "     or f.nom_mtl > w.nom or (f.nom_mtl = w.nom and f.id > w.stay_id))"
            "   order by f.nom_mtl, f.id))"
            " select distinct t.id, t.q from ("
            "  select o.id, w.q, w.step, max(w.step) over (partition by o.id) as last_step"
            "  from walk w"
            "  join mtl m on m.id_ill = w.id_ill and m.nom_mtl = w.q"
            "  join operat o on o.id_ill = m.id_ill"
            "   and (o.date_oper > m.startd or (o.date_oper = m.startd and w.sel <> 1))"
            "   and (o.date_oper < m.finish or (o.date_oper = m.finish and (w.last_nom = w.q or m.oplat = 6)))) t"
            " where t.step = t.last_step) a "
            "on o.id = a.id "
            "when matched then update set o.nom_mtl = a.q"),
        {{"repn", repn}});
}

void MarkNewborns(SqlSource& db, int repn)
{
    const QList<SqlRow> rows = db.select(
        QStringLiteral("select p.ID_ILL as P_ID, s.ID_ILL as S_ID, s.POL, s.DR, s.IN_STAC "
                       "from PARENTS p "
                       "join REPORTS r on r.REPN = p.REPN "
                       "join PARENTS p1 on p1.FAMILY = p.FAMILY and p1.NAME = p.NAME and p1.FATHER = p.FATHER "
                       "and p1.DR = p.DR "
                       "join REPORTS r1 on r1.REPN = p1.REPN "
                       "join STACION s on s.ID_ILL = p1.ID_ILL "
                       "where p.REPN = :repn and r1.LPU = r.LPU and r1.DATE_BEG = r.DATE_BEG "
                       "and (r1.REPN = r.REPN or (r1.SEE1 = 1 and r1.SEE2 = 1)) "
                       "order by p.ID_ILL, s.ID_ILL"),
        {{"repn", repn}});
    QSet<int> numbered;
    // The number each newborn's stay ends with: a stay found again through another namesake of
    // its carer takes the later number, as if each were written as found, but is written once.
    QHash<int, QString> novorOf;
    QList<int> order;
    int carer = 0;
    int counter = 0;
    for (const SqlRow& row : rows) {
        const QDate dr = row.value(QStringLiteral("DR")).toDate();
        const QDate in = row.value(QStringLiteral("IN_STAC")).toDate();
        if (!dr.isValid() || !in.isValid() || !(in < load::NewbornLimit(dr)))
            continue;
        const int pId = row.value(QStringLiteral("P_ID")).toInt();
        const int sId = row.value(QStringLiteral("S_ID")).toInt();
        if (pId != carer) {
            carer = pId;
            if (numbered.contains(pId)) {
                counter = -1;
            } else {
                numbered.insert(sId);
                counter = 0;
            }
        }
        if (counter == -1)
            continue;
        ++counter;
        const QString novor = QString::number(row.value(QStringLiteral("POL")).toInt())
            + dr.toString(QStringLiteral("ddMMyy")) + QString::number(counter);
        if (!novorOf.contains(sId))
            order.append(sId);
        novorOf.insert(sId, QString::number(novor.toLongLong()));
    }
    for (int sId : order)
        db.execute(QStringLiteral("update stacion s set s.novor=:novor where s.id_ill=:id_ill"),
                   {{"novor", novorOf.value(sId)}, {"id_ill", sId}});
}

void UpdateLoadedHalf(SqlSource& db, int repn)
{
    db.execute(QStringLiteral("update mtl m set m.profil_bed=(select l.new_bed from lst_koiki l where l.tip=m.profile) "
                              "where m.repn=:repn"),
               {{"repn", repn}});
    db.execute(QStringLiteral("update stacion s set s.mtlcnt=(select max(m.nom_mtl) from mtl m where m.id_ill=s.id_ill) "
                              "where s.repn=:repn"),
               {{"repn", repn}});
}

} // namespace zared::intake
