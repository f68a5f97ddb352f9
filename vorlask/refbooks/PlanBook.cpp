#include "PlanBook.h"

#include "DbfLoad.h"
#include "HospitalRows.h"
#include "common/LockOrder.h"

#include "CommonU.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/StoredProc.h"
#include "platform/db/RowEdit.h"
#include "platform/db/Transaction.h"
#include "platform/db/Turn.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <algorithm>

namespace zared::vorlask {

namespace {

const QString kError = QStringLiteral("Ошибка");
const QString kInfo = QStringLiteral("Информация");

// One field of an exchange file and the column it carries.
struct ExchangeField {
    const char* dbf;
    const char* column;
    char type;
    int width;
    int decimals;
};

const QList<ExchangeField> kProfPlan = {
    {"ID", "ID", 'N', 11, 0}, {"LPU", "LPU", 'N', 3, 0}, {"OPLAT", "OPLAT", 'N', 1, 0}, {"TS", "TS", 'N', 1, 0},
    {"PROFILE", "PROFILE", 'N', 2, 0}, {"RY", "RY", 'N', 5, 0}, {"GY", "GY", 'N', 5, 0}, {"KY", "KY", 'N', 5, 0},
    {"SY", "SY", 'N', 5, 0}, {"YEARMID", "YEARMIDBED", 'N', 5, 0}, {"YEARWORK", "YEARWORKBED", 'N', 5, 0},
    {"LONGTM", "LONGTIMEILL", 'N', 15, 2}, {"YEARS", "YEARS", 'N', 4, 0}, {"PG_RY", "PG_RY", 'N', 10, 0},
    {"PG_KY", "PG_KY", 'N', 10, 0}, {"PG_GY", "PG_GY", 'N', 10, 0}, {"PG_SY", "PG_SY", 'N', 10, 0},
    {"SUM_RY", "SUM_RY", 'N', 15, 2}, {"SUM_KY", "SUM_KY", 'N', 15, 2}, {"SUM_GY", "SUM_GY", 'N', 15, 2},
    {"SUM_SY", "SUM_SY", 'N', 15, 2}, {"GR_COST", "GR_COST", 'N', 15, 2}, {"GG_COST", "GG_COST", 'N', 15, 2},
    {"GK_COST", "GK_COST", 'N', 15, 2}, {"GS_COST", "GS_COST", 'N', 15, 2}, {"NSZ", "NSZ", 'N', 1, 0},
};

const QList<ExchangeField> kPlanIdx = {
    {"ID", "ID", 'N', 11, 0}, {"PLAN_IDX", "PLAN_IDX", 'N', 11, 0}, {"N_MONTH", "N_MONTH", 'N', 2, 0},
    {"RY_M", "RY_M", 'N', 7, 0}, {"SY_M", "SY_M", 'N', 7, 0}, {"GY_M", "GY_M", 'N', 7, 0}, {"KY_M", "KY_M", 'N', 7, 0},
    {"SUM_R", "SUM_R", 'N', 15, 2}, {"SUM_G", "SUM_G", 'N', 15, 2}, {"SUM_K", "SUM_K", 'N', 15, 2},
    {"SUM_S", "SUM_S", 'N', 15, 2}, {"PGR_M", "PGR_M", 'N', 7, 0}, {"PGS_M", "PGS_M", 'N', 7, 0},
    {"PGG_M", "PGG_M", 'N', 7, 0}, {"PGK_M", "PGK_M", 'N', 7, 0},
};

const QList<ExchangeField> kPlanDiv = {
    {"ID", "ID", 'N', 11, 0}, {"PLAN2MONTH", "PLAN2MONTH_ID", 'N', 11, 0}, {"V_RY", "V_RY", 'N', 11, 0},
    {"D_RY", "D_RY", 'N', 11, 0}, {"V_GY", "V_GY", 'N', 11, 0}, {"D_GY", "D_GY", 'N', 11, 0},
    {"V_KY", "V_KY", 'N', 11, 0}, {"D_KY", "D_KY", 'N', 11, 0}, {"V_SY", "V_SY", 'N', 11, 0},
    {"D_SY", "D_SY", 'N', 11, 0},
};

const QList<ExchangeField> kPlanCommon = {
    {"ID", "ID", 'N', 11, 0}, {"LPU", "LPU", 'N', 3, 0}, {"TS", "TS", 'N', 1, 0}, {"STACQ", "STACSQ", 'N', 15, 2},
    {"FONDCOST", "FONDCOST", 'N', 15, 2}, {"MEDFIO", "MEDFIO", 'C', 50, 0}, {"PP_1", "PP_1", 'N', 15, 2},
    {"PP_2", "PP_2", 'N', 15, 2}, {"PP_3", "PP_3", 'N', 15, 2}, {"STFIN1", "STFIN1", 'N', 15, 2},
    {"STFIN2", "STFIN2", 'N', 15, 2}, {"STFIN3", "STFIN3", 'N', 15, 2}, {"STFIN4", "STFIN4", 'N', 15, 2},
    {"STFIN5", "STFIN5", 'N', 15, 2}, {"MEDCOST", "MEDCOST", 'N', 15, 2}, {"MIDYEARB", "MIDYEARBED", 'N', 11, 0},
    {"PGGCOST", "PGGCOST", 'N', 15, 2}, {"PIMEDH", "PIMEDHELP", 'N', 11, 0}, {"PIMONE", "PIMONEYOUT", 'N', 15, 2},
};

QList<dbf::FieldDef> fieldDefs(const QList<ExchangeField>& fields)
{
    QList<dbf::FieldDef> defs;
    for (const ExchangeField& f : fields)
        defs.append({QString::fromLatin1(f.dbf), f.type, f.width, f.decimals});
    return defs;
}

QList<ExpectedField> expected(const QList<ExchangeField>& fields)
{
    QList<ExpectedField> out;
    for (const ExchangeField& f : fields)
        out.append({f.dbf, f.type, false});
    return out;
}

// A database value as the value of a dBase field: whole numbers for N(w,0), text trimmed.
QVariant toDbf(const ExchangeField& f, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    if (f.type == 'C')
        return v.toString().trimmed();
    if (f.decimals == 0)
        return QVariant(qint64(std::llround(v.toDouble())));
    return QVariant(v.toDouble());
}

// A dBase value as bound into the database: money and fractions exact to the field's
// decimals, text as read.
QVariant fromDbf(const ExchangeField& f, const dbf::DbfRecord& r)
{
    const QString name = QString::fromLatin1(f.dbf);
    if (r.isNull(name))
        return QVariant();
    if (f.type == 'C')
        return r.text(name);
    if (f.decimals == 0)
        return QVariant(r.toInt(name));
    // The decimal text keeps the value exact up to the column (numeric(15,2)).
    return DbfDecimal(r, name, f.decimals);
}

QString insertSql(const QString& table, const QList<ExchangeField>& fields, const QStringList& extra = {})
{
    QStringList cols, params;
    for (const ExchangeField& f : fields) {
        cols << QString::fromLatin1(f.column);
        params << QStringLiteral(":") + QString::fromLatin1(f.column);
    }
    for (const QString& e : extra) {
        cols << e;
        params << QStringLiteral(":") + e;
    }
    return QStringLiteral("insert into %1 (%2) values (%3)").arg(table, cols.join(QStringLiteral(", ")),
                                                                   params.join(QStringLiteral(", ")));
}

// Appends every row of `select` to a new `file` in `folder`.
void writeTable(db::Connection& c, dbf::DbfTable& out, const QString& select, const QList<ExchangeField>& fields,
                int& done, int total)
{
    db::Query q(c, select);
    for (q.open(); !q.eof(); q.next()) {
        dbf::FieldValues values;
        for (const ExchangeField& f : fields)
            values.append({QString::fromLatin1(f.dbf), toDbf(f, q.fieldByName(QString::fromLatin1(f.column)).value())});
        out.append(values);
        LoadStep(++done, total);
    }
    out.close();
}

// The editable columns of a plan row and of a month (the names come from here only).
const QStringList kPlanColumns = {
    QStringLiteral("PROFILE"), QStringLiteral("YEARMIDBED"), QStringLiteral("KID_BED"),
    QStringLiteral("PG_RY"), QStringLiteral("PG_SY"), QStringLiteral("PG_GY"), QStringLiteral("PG_KY"),
    QStringLiteral("RY"), QStringLiteral("SY"), QStringLiteral("GY"), QStringLiteral("KY"),
    QStringLiteral("SUM_RY"), QStringLiteral("SUM_SY"), QStringLiteral("SUM_GY"), QStringLiteral("SUM_KY"),
    QStringLiteral("YEARWORKBED"), QStringLiteral("LONGTIMEILL"),
};
const QStringList kMonthColumns = {
    QStringLiteral("PGR_M"), QStringLiteral("PGS_M"), QStringLiteral("PGG_M"), QStringLiteral("PGK_M"),
    QStringLiteral("RY_M"), QStringLiteral("SY_M"), QStringLiteral("GY_M"), QStringLiteral("KY_M"),
    QStringLiteral("SUM_R"), QStringLiteral("SUM_S"), QStringLiteral("SUM_G"), QStringLiteral("SUM_K"),
    QStringLiteral("COMMENTS"),
};
const QStringList kDivColumns = {
    QStringLiteral("V_RY"), QStringLiteral("D_RY"), QStringLiteral("V_GY"), QStringLiteral("D_GY"),
    QStringLiteral("V_KY"), QStringLiteral("D_KY"), QStringLiteral("V_SY"), QStringLiteral("D_SY"),
};
const QStringList kBedColumns = {QStringLiteral("KOLVO"), QStringLiteral("DET_KOLVO"), QStringLiteral("DATEBEG"),
                                 QStringLiteral("DATEEND")};

// The values of `values` whose names are in `allowed` (any case), keyed by the allowed name.
QVariantMap pick(const QVariantMap& values, const QStringList& allowed)
{
    QVariantMap out;
    for (auto it = values.begin(); it != values.end(); ++it) {
        for (const QString& a : allowed)
            if (a.compare(it.key(), Qt::CaseInsensitive) == 0)
                out.insert(a, it.value());
    }
    return out;
}

// The columns of an edit whose names are in `allowed` (any case), named as allowed.
db::RowEdit pick(const db::RowEdit& edit, const QStringList& allowed)
{
    db::RowEdit out = edit;
    out.columns.clear();
    QList<int> from;
    for (int i = 0; i < edit.columns.size(); ++i)
        for (const QString& a : allowed)
            if (a.compare(edit.columns[i].column, Qt::CaseInsensitive) == 0) {
                db::EditedColumn c = edit.columns[i];
                c.column = a;
                out.columns << c;
                from << i;
            }
    // The form's ways of showing a value follow its columns.
    if (edit.shown)
        out.shown = [shown = edit.shown, from](int i, const QVariant& v) { return shown(from[i], v); };
    if (edit.text)
        out.text = [text = edit.text, from](int i, const QVariant& v) { return text(from[i], v); };
    return out;
}

// "insert into <table> (<names>) values (:<names>)" for the values' names (all of them from
// the fixed column lists above).
QString insertValuesSql(const QString& table, const QVariantMap& values)
{
    QStringList params;
    for (const QString& c : values.keys())
        params << QStringLiteral(":") + c;
    return QStringLiteral("insert into %1 (%2) values (%3)")
        .arg(table, values.keys().join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
}

QString updateSql(const QString& table, const QVariantMap& values, const QString& where)
{
    QStringList sets;
    for (auto it = values.begin(); it != values.end(); ++it)
        sets << it.key() + QStringLiteral(" = :") + it.key();
    return QStringLiteral("update %1 set %2 where %3").arg(table, sets.join(QStringLiteral(", ")), where);
}

} // namespace

int getCountRow(db::Connection& connection, const QString& table)
{
    static const QStringList allowed = {QStringLiteral("planindex"), QStringLiteral("plan2month"), QStringLiteral("plan_div")};
    const QString t = table.trimmed().toLower();
    if (!allowed.contains(t))
        throw db::DbError(QStringLiteral("Таблица %1 не относится к плановым показателям").arg(table));
    return connection.scalar(QStringLiteral("select CAST(count(*) AS INTEGER) as CNT from ") + t).toInt();
}

// ---- plan rows and months --------------------------------------------------------------------

QString PlanBook::hospitalName(int lpu) const
{
    const QString name = connection_.scalar(QStringLiteral("select trim(NAME) from LPU where ID = :lpu"),
                                            {{QStringLiteral("lpu"), lpu}})
                             .toString();
    return name.isEmpty() ? QString::number(lpu) : name;
}

QString PlanBook::planName(int lpu, int year, const QVariant& profile, bool nsz) const
{
    QString profileName = connection_.scalar(QStringLiteral("select trim(NAME) from PROFIL where TIP_PROF = :p"),
                                             {{QStringLiteral("p"), profile}})
                              .toString();
    if (profileName.isEmpty())
        profileName = profile.toString();
    return QStringLiteral("плановый показатель ЛПУ «%1» на %2 год по профилю «%3»%4")
        .arg(hospitalName(lpu), QString::number(year), profileName,
             nsz ? QStringLiteral(" (НСЗ)") : QString());
}

QString PlanBook::planRowName(int id) const
{
    db::Query q(connection_, QStringLiteral("select LPU, YEARS, PROFILE, NSZ from PLANINDEX where ID = :id"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    if (q.eof())
        return QStringLiteral("плановый показатель %1").arg(id);
    return planName(q.fieldByName(QStringLiteral("LPU")).asInt(), q.fieldByName(QStringLiteral("YEARS")).asInt(),
                    q.fieldByName(QStringLiteral("PROFILE")).value(), q.fieldByName(QStringLiteral("NSZ")).asInt() == 1);
}

QString PlanBook::bedPeriodName(int lpu, const QDateTime& start) const
{
    return QStringLiteral("период плана коек ЛПУ «%1» с %2")
        .arg(hospitalName(lpu), start.isValid() ? start.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("—"));
}

QString PlanBook::planMonthName(int monthId) const
{
    db::Query q(connection_, QStringLiteral("select PLAN_IDX, N_MONTH from PLAN2MONTH where ID = :id"));
    q.setParam(QStringLiteral("id"), monthId);
    q.open();
    if (q.eof())
        return QStringLiteral("месяц %1 планового показателя").arg(monthId);
    return planRowName(q.fieldByName(QStringLiteral("PLAN_IDX")).asInt()) + QStringLiteral(", месяц «%1»")
        .arg(MonthName(q.fieldByName(QStringLiteral("N_MONTH")).asInt()));
}

template <class Name, class Work>
auto PlanBook::inPlanTurn(Name&& name, Work&& work)
{
    // Within an outer unit the outer one names what it gave up on.
    const bool nested = connection_.inTransaction();
    try {
        return db::inTurn(connection_, std::forward<Work>(work));
    } catch (const HospitalBusy&) {
        // The hospital, taken first, names itself and what holds it.
        throw;
    } catch (const db::BusyError& e) {
        // Every unit on a plan takes its plan row first: what another workplace holds is the
        // plan, which the user knows by its hospital, year and profile, not by its key. The
        // names are read once the unit has ended.
        if (nested)
            throw;
        QString named = e.row();
        try {
            named = name();
        } catch (const db::DbError&) {
            // The name could not be read: the refusal as the unit gave it.
        }
        throw db::BusyError(e, named);
    }
}

std::optional<int> PlanBook::storePlanRow(const QVariant& id, const db::RowEdit& edit, const PlanScope& scope)
{
    const db::RowEdit columns = pick(edit, kPlanColumns);
    QVariantMap row = columns.edited();
    if (row.value(QStringLiteral("PROFILE")).isNull() || row.value(QStringLiteral("PROFILE")).toString().trimmed().isEmpty()) {
        dialogs::dialogs().information(kInfo, QStringLiteral("Перед записью планового показателя необходимо заполнить все поля"));
        return std::nullopt;
    }
    const auto name = [&] {
        return id.isNull() ? planName(scope.lpu, scope.year, row.value(QStringLiteral("PROFILE")), scope.nsz)
                           : planRowName(id.toInt());
    };
    return inPlanTurn(name, [&](db::Turn&) {
        int key = 0;
        if (id.isNull()) {
            TakeHospitalsToWrite(connection_, {scope.lpu});
            row.insert(QStringLiteral("TS"), scope.ts);
            row.insert(QStringLiteral("LPU"), scope.lpu);
            row.insert(QStringLiteral("OPLAT"), scope.oplat);
            row.insert(QStringLiteral("YEARS"), scope.year);
            row.insert(QStringLiteral("NSZ"), scope.nsz ? 1 : 0);
            key = connection_.scalar(QStringLiteral("select next value for GEN_PLANINDEX_ID from rdb$database")).toInt();
            row.insert(QStringLiteral("ID"), key);
            connection_.execute(insertValuesSql(QStringLiteral("PLANINDEX"), row), row);
        } else {
            // Only what the user changed, over what the form read: another workplace's change
            // of the row meanwhile is told, not written over.
            key = id.toInt();
            // The hospital, then the plan row, as every unit that writes its months takes them,
            // also when the user changed nothing of it and only its months are made to agree.
            TakeHospitalsOfRow(connection_, QStringLiteral("PLANINDEX"), key);
            takePlanRow(key);
            db::writeEditedRow(connection_, QStringLiteral("PLANINDEX"), QStringLiteral("ID"), key, columns);
        }
        connection_.execute(QStringLiteral("execute procedure upd_month (:id)"), {{QStringLiteral("id"), key}});
        // The months now agree with the year; the average costs follow the stored figures.
        rollUp(key);
        return std::optional<int>(key);
    });
}

void PlanBook::deletePlanRow(int id)
{
    const QString name = planRowName(id);
    inPlanTurn([&] { return name; }, [&](db::Turn&) {
        TakeHospitalsOfRowToDelete(connection_, QStringLiteral("PLANINDEX"), id);
        db::taking(name, [&] { return connection_.execute(QStringLiteral("delete from PLANINDEX where ID = :id"), {{QStringLiteral("id"), id}}); });
    });
}

bool PlanBook::takePlanRow(int id)
{
    return !connection_.scalar(QStringLiteral("select ID from PLANINDEX where ID = :id with lock"), {{QStringLiteral("id"), id}})
                .isNull();
}

int PlanBook::takePlanOfMonth(int monthId)
{
    TakeHospitalsOfRow(connection_, QStringLiteral("PLAN2MONTH"), monthId);
    const QVariant plan = connection_.scalar(QStringLiteral("select PLAN_IDX from PLAN2MONTH where ID = :id"),
                                             {{QStringLiteral("id"), monthId}});
    if (plan.isNull() || !takePlanRow(plan.toInt()))
        throw db::RowChangedError(db::rowGoneMessage(), true);
    return plan.toInt();
}

void PlanBook::rollUp(int id)
{
    inPlanTurn([&] { return planRowName(id); }, [&](db::Turn&) {
        // The plan row is taken (after its hospital) before its months are read: a month another
        // workplace stores meanwhile waits for this unit, and one it stored before is read here.
        TakeHospitalsOfRow(connection_, QStringLiteral("PLANINDEX"), id);
        takePlanRow(id);
        db::Query sums(connection_,
            QStringLiteral("select coalesce(sum(RY_M), 0) RY, coalesce(sum(GY_M), 0) GY, coalesce(sum(KY_M), 0) KY, "
                           "coalesce(sum(SY_M), 0) SY, coalesce(sum(SUM_R), 0) SR, coalesce(sum(SUM_S), 0) SS, "
                           "coalesce(sum(SUM_G), 0) SG, coalesce(sum(SUM_K), 0) SK, coalesce(sum(PGR_M), 0) PR, "
                           "coalesce(sum(PGS_M), 0) PS, coalesce(sum(PGG_M), 0) PG, coalesce(sum(PGK_M), 0) PK "
                           "from PLAN2MONTH where PLAN_IDX = :id"));
        sums.setParam(QStringLiteral("id"), id);
        sums.open();
        auto whole = [&](const char* f) { return qint64(std::llround(sums.fieldByName(QString::fromLatin1(f)).asDouble())); };
        const char* levels[4][3] = {{"SR", "PR", "R"}, {"SS", "PS", "S"}, {"SG", "PG", "G"}, {"SK", "PK", "K"}};
        db::Query up(connection_,
            QStringLiteral("update PLANINDEX set RY = :ry, GY = :gy, KY = :ky, SY = :sy, PG_RY = :pg_r, PG_SY = :pg_s, "
                           "PG_GY = :pg_g, PG_KY = :pg_k, SUM_RY = :sum_r, SUM_SY = :sum_s, SUM_GY = :sum_g, SUM_KY = :sum_k, "
                           "GR_COST = :cost_r, GS_COST = :cost_s, GG_COST = :cost_g, GK_COST = :cost_k where ID = :id"));
        up.setParam(QStringLiteral("id"), id);
        up.setParam(QStringLiteral("ry"), whole("RY"));
        up.setParam(QStringLiteral("gy"), whole("GY"));
        up.setParam(QStringLiteral("ky"), whole("KY"));
        up.setParam(QStringLiteral("sy"), whole("SY"));
        for (const auto& level : levels) {
            const QString l = QString::fromLatin1(level[2]).toLower();
            const qint64 kopecks = sums.fieldByName(QString::fromLatin1(level[0])).asKopecks();
            const qint64 count = whole(level[1]);
            qint64 cost = 0;
            if (count != 0) {
                if (l == QLatin1String("r")) {
                    cost = kopecks / count; // the plain quotient, cut to the column's kopecks
                } else {
                    const qint64 twice = 2 * (kopecks < 0 ? -kopecks : kopecks) + count;
                    cost = twice / (2 * count) * ((kopecks < 0) != (count < 0) ? -1 : 1);
                }
            }
            up.setParam(QStringLiteral("pg_") + l, count);
            up.setKopecks(QStringLiteral("sum_") + l, kopecks);
            up.setKopecks(QStringLiteral("cost_") + l, cost);
        }
        up.exec();
    });
}

void PlanBook::storeMonth(int monthId, const db::RowEdit& edit)
{
    const db::RowEdit columns = pick(edit, kMonthColumns);
    // The month and the year it adds up to are written in one unit that first takes the plan
    // row: two workplaces storing two months of one plan take turns, the later one starts over
    // and sums both months, and a refusal leaves neither the month nor the year written.
    inPlanTurn([&] { return planMonthName(monthId); }, [&](db::Turn&) {
        const int plan = takePlanOfMonth(monthId);
        if (db::writeEditedRow(connection_, QStringLiteral("PLAN2MONTH"), QStringLiteral("ID"), monthId, columns))
            rollUp(plan);
    });
}

// ---- splits ------------------------------------------------------------------------------------

QSet<int> PlanBook::splitMonthIds(int id) const
{
    QSet<int> out;
    db::Query q(connection_, QStringLiteral("select m.ID from PLAN2MONTH m where m.PLAN_IDX = :id and "
                                            "exists (select 1 from PLAN_DIV d where d.PLAN2MONTH_ID = m.ID)"));
    q.setParam(QStringLiteral("id"), id);
    for (q.open(); !q.eof(); q.next())
        out.insert(q.field(0).asInt());
    return out;
}

void PlanBook::storeSplit(int monthId, const QVariantMap& values, bool fillAll)
{
    const QVariantMap row = pick(values, kDivColumns);
    inPlanTurn([&] { return planMonthName(monthId); }, [&](db::Turn&) {
        const int planIdx = takePlanOfMonth(monthId);
        QVariantMap params = row;
        params.insert(QStringLiteral("month_id"), monthId);
        const QVariant existing = connection_.scalar(
            QStringLiteral("select first 1 ID from PLAN_DIV where PLAN2MONTH_ID = :id order by ID"), {{QStringLiteral("id"), monthId}});
        if (existing.isNull()) {
            QVariantMap values = row;
            values.insert(QStringLiteral("PLAN2MONTH_ID"), monthId);
            connection_.execute(insertValuesSql(QStringLiteral("PLAN_DIV"), values), values);
        } else if (!row.isEmpty()) {
            connection_.execute(updateSql(QStringLiteral("PLAN_DIV"), row, QStringLiteral("PLAN2MONTH_ID = :month_id")), params);
        }
        if (fillAll)
            connection_.execute(QStringLiteral("execute procedure fill_div (:plan2month_id)"),
                                {{QStringLiteral("plan2month_id"), monthId}});
        connection_.execute(QStringLiteral("execute procedure update_sum_month (:plan_idx)"),
                            {{QStringLiteral("plan_idx"), planIdx}});
        rollUp(planIdx);
    });
}

void PlanBook::deleteSplit(int monthId)
{
    inPlanTurn([&] { return planMonthName(monthId); }, [&](db::Turn&) {
        const int planIdx = takePlanOfMonth(monthId);
        connection_.execute(QStringLiteral("delete from PLAN_DIV where PLAN2MONTH_ID = :id"), {{QStringLiteral("id"), monthId}});
        connection_.execute(QStringLiteral("execute procedure update_sum_month (:plan_idx)"),
                            {{QStringLiteral("plan_idx"), planIdx}});
        rollUp(planIdx);
    });
}

DivSplit::DivSplit(std::array<int, 3> monthValues, std::array<std::optional<int>, 3> adults,
                   std::array<std::optional<int>, 3> children)
    : month_(monthValues), adults_(adults), children_(children)
{
}

void DivSplit::edit(int level, bool adultsEdit, int value)
{
    const size_t i = size_t(level);
    const int month = month_[i];
    const int v = std::clamp(value, 0, std::max(month, 0));
    (adultsEdit ? adults_ : children_)[i] = v;
    (adultsEdit ? children_ : adults_)[i] = month - v;
}

QVariantMap DivSplit::values() const
{
    QVariantMap out;
    const char* names[3] = {"RY", "GY", "KY"};
    for (size_t i = 0; i < 3; ++i) {
        out.insert(QStringLiteral("V_") + QLatin1String(names[i]), adults_[i] ? QVariant(*adults_[i]) : QVariant());
        out.insert(QStringLiteral("D_") + QLatin1String(names[i]), children_[i] ? QVariant(*children_[i]) : QVariant());
    }
    return out;
}

// ---- bed periods ---------------------------------------------------------------------------------

QDateTime PlanBook::lastBedPlanStart(int lpu, int ts, int profil) const
{
    const QVariant v = connection_.scalar(
        QStringLiteral("select max(k.datebeg) dbeg from plan_koek k where k.lpu = :lpu and k.ts = :ts and k.profil = :prf"),
        {{QStringLiteral("lpu"), lpu}, {QStringLiteral("ts"), ts}, {QStringLiteral("prf"), profil}});
    return v.isNull() ? QDateTime() : v.toDateTime();
}

QString PlanBook::bedPeriodRefusal(const QDateTime& start, const QDateTime& now, const QDateTime& lastStart)
{
    if (!start.isValid())
        return QStringLiteral("Укажите дату начала нового периода");
    if (start > now)
        return QStringLiteral("Дата начала нового периода не может быть позже текущей даты");
    if (lastStart.isValid() && start <= lastStart)
        return QStringLiteral("Дата начала нового периода должна быть позже начала предыдущего периода (%1)")
            .arg(lastStart.toString(QStringLiteral("dd.MM.yyyy")));
    return QString();
}

QString PlanBook::storeNewBedPeriod(int lpu, int ts, int profil, const QVariantMap& values, const QDateTime& now)
{
    QVariantMap row = pick(values, kBedColumns);
    QVariant startValue = row.value(QStringLiteral("DATEBEG"));
    QDateTime start = startValue.isNull() ? QDateTime() : startValue.toDateTime();
    if (!start.isValid() && startValue.canConvert<QDate>() && startValue.toDate().isValid())
        start = startValue.toDate().startOfDay();
    // The hospital names itself (HospitalBusy); past it the unit waits only for the previous
    // period, which it closes.
    const auto name = [&] { return bedPeriodName(lpu, lastBedPlanStart(lpu, ts, profil)); };
    return inPlanTurn(name, [&](db::Turn& turn) {
        // The hospital's row is taken first: a period another workplace opens meanwhile is
        // seen as the previous one, never opened beside this, and none is opened for a hospital
        // another workplace deleted.
        TakeHospitalsToWrite(connection_, {lpu});
        const QDateTime last = lastBedPlanStart(lpu, ts, profil);
        const QString refusal = bedPeriodRefusal(start, now, last);
        if (!refusal.isEmpty()) {
            turn.unit().rollback();
            return refusal;
        }
        if (last.isValid())
            connection_.execute(QStringLiteral("update plan_koek set dateend = :dend where lpu = :lpu and ts = :ts and "
                                               "profil = :prf and datebeg = :dbeg"),
                                {{QStringLiteral("dend"), start}, {QStringLiteral("lpu"), lpu}, {QStringLiteral("ts"), ts},
                                 {QStringLiteral("prf"), profil}, {QStringLiteral("dbeg"), last}});
        QVariantMap inserted = row;
        inserted.insert(QStringLiteral("DATEBEG"), start);
        inserted.insert(QStringLiteral("LPU"), lpu);
        inserted.insert(QStringLiteral("TS"), ts);
        inserted.insert(QStringLiteral("PROFIL"), profil);
        connection_.execute(insertValuesSql(QStringLiteral("plan_koek"), inserted), inserted);
        return QString();
    });
}

void PlanBook::storeBedPeriod(int id, const db::RowEdit& edit)
{
    const db::RowEdit columns = pick(edit, kBedColumns);
    const auto name = [&] {
        db::Query q(connection_, QStringLiteral("select LPU, DATEBEG from PLAN_KOEK where ID = :id"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        return q.eof() ? QStringLiteral("период плана коек %1").arg(id)
                       : bedPeriodName(q.fieldByName(QStringLiteral("LPU")).asInt(), q.fieldByName(QStringLiteral("DATEBEG")).asDateTime());
    };
    inPlanTurn(name, [&](db::Turn&) {
        TakeHospitalsOfRow(connection_, QStringLiteral("PLAN_KOEK"), id);
        db::writeEditedRow(connection_, QStringLiteral("plan_koek"), QStringLiteral("ID"), id, columns);
    });
}

void PlanBook::deleteLeftBedPeriod(int id)
{
    db::Query q(connection_, QStringLiteral("select LPU, DATEBEG from PLAN_KOEK where ID = :id"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    const QString named = q.eof() ? QStringLiteral("период плана коек %1").arg(id)
                                  : bedPeriodName(q.fieldByName(QStringLiteral("LPU")).asInt(),
                                                  q.fieldByName(QStringLiteral("DATEBEG")).asDateTime());
    q.close();
    inPlanTurn([&] { return named; }, [&](db::Turn&) {
        TakeHospitalsOfRowToDelete(connection_, QStringLiteral("PLAN_KOEK"), id);
        // Only a period whose hospital the book no longer holds: one of a hospital added under
        // the code meanwhile is that hospital's.
        db::taking(named, [&] {
            return connection_.execute(QStringLiteral("delete from PLAN_KOEK k where k.ID = :id "
                                                      "and not exists (select 1 from LPU h where h.ID = k.LPU)"),
                                       {{QStringLiteral("id"), id}});
        });
    });
}

void PlanBook::deleteLeftGeneralFigures(int id)
{
    const QVariant lpu = connection_.scalar(QStringLiteral("select LPU from PISTAC where ID = :id"), {{QStringLiteral("id"), id}});
    const QString named = QStringLiteral("плановые показатели по стационару ЛПУ %1").arg(lpu.isNull() ? QStringLiteral("?") : lpu.toString());
    inPlanTurn([&] { return named; }, [&](db::Turn&) {
        TakeHospitalsOfRowToDelete(connection_, QStringLiteral("PISTAC"), id);
        db::taking(named, [&] {
            return connection_.execute(QStringLiteral("delete from PISTAC p where p.ID = :id "
                                                      "and not exists (select 1 from LPU h where h.ID = p.LPU)"),
                                       {{QStringLiteral("id"), id}});
        });
    });
}

// ---- exchange ------------------------------------------------------------------------------------

bool PlanBook::exportPlans(const QString& folder)
{
    auto& ui = dialogs::dialogs();
    const QString cannot = QStringLiteral("Выгрузка плановых показателей невозможна");
    dbf::CreateOptions overwrite;
    overwrite.overwrite = true;
    dbf::DbfTable plan, idx, div;
    try {
        plan = dbf::DbfTable::create(QDir(folder).filePath(QStringLiteral("ProfPlan.dbf")), fieldDefs(kProfPlan), overwrite);
        idx = dbf::DbfTable::create(QDir(folder).filePath(QStringLiteral("PlanIdx.dbf")), fieldDefs(kPlanIdx), overwrite);
        div = dbf::DbfTable::create(QDir(folder).filePath(QStringLiteral("PlanDiv.dbf")), fieldDefs(kPlanDiv), overwrite);
    } catch (const dbf::DbfError& e) {
        ui.error(kError, cannot + QStringLiteral("\n") + e.message());
        return false;
    }
    try {
        const int total = getCountRow(connection_, QStringLiteral("planindex"))
            + getCountRow(connection_, QStringLiteral("plan2month")) + getCountRow(connection_, QStringLiteral("plan_div"));
        int done = 0;
        writeTable(connection_, plan, QStringLiteral("select * from PLANINDEX order by ID"), kProfPlan, done, total);
        writeTable(connection_, idx, QStringLiteral("select * from PLAN2MONTH order by ID"), kPlanIdx, done, total);
        writeTable(connection_, div, QStringLiteral("select * from plan_div order by id"), kPlanDiv, done, total);
    } catch (const dbf::DbfError& e) {
        ui.error(kError, cannot + QStringLiteral("\n") + e.message());
        return false;
    } catch (const db::DbError& e) {
        ui.error(kError, cannot + QStringLiteral("\n") + dialogs::describeFailure(e));
        return false;
    }
    ui.information(kInfo, QStringLiteral("Выгрузка плановых показателей прошла успешно.\n\rФайлы находятся в папке ")
                              + QDir::toNativeSeparators(folder));
    return true;
}

namespace {

// Inserts every record of `src` into `table`; a failure names the file and the record.
void loadRecords(db::Connection& c, const dbf::DbfTable& src, const QString& file, const QString& table,
                 const QList<ExchangeField>& fields, const QVariantMap& fixed, int& done, int total)
{
    QList<ExchangeField> carried;
    for (const ExchangeField& f : fields)
        if (!fixed.contains(QString::fromLatin1(f.column)))
            carried << f;
    const QString sql = insertSql(table, carried, fixed.keys());
    for (dbf::DbfCursor r(src); !r.eof(); r.next()) {
        QVariantMap params = fixed;
        for (const ExchangeField& f : carried)
            params.insert(QString::fromLatin1(f.column), fromDbf(f, r.record()));
        try {
            c.execute(sql, params);
        } catch (const db::DbError& e) {
            throw db::DbError(DbfRecordFailure(file, r.record().recordNumber(), e.message()));
        }
        LoadStep(++done, total);
    }
}

} // namespace

namespace {

// A row of a plan table as the database holds it: every column by its upper-case name.
using StoredRow = QVariantMap;

QList<StoredRow> storedRows(db::Connection& c, const QString& select)
{
    db::Query q(c, select);
    QList<StoredRow> rows;
    for (q.open(); !q.eof(); q.next()) {
        StoredRow row;
        for (const QString& name : q.fieldNames()) {
            const db::Field f = q.fieldByName(name);
            row.insert(name.toUpper(), f.isNull() ? QVariant() : f.value());
        }
        rows << row;
    }
    return rows;
}

int key(const QVariantMap& row, const char* column) { return row.value(QString::fromLatin1(column)).toInt(); }

// Whether the file's field holds exactly what the unload writes for `stored`: then the file
// carries that value as far as its field can (a bed day of 100.50 is written as 101), and the
// stored value is kept.
bool fileCarries(const dbf::DbfTable& table, const dbf::DbfRecord& record, const ExchangeField& f, const QVariant& stored)
{
    const int i = table.fieldIndex(QString::fromLatin1(f.dbf));
    try {
        return table.encodeField(i, toDbf(f, stored)) == record.raw(i);
    } catch (const dbf::DbfError&) {
        return false;
    }
}

// The values a record gives its row: the file's, except where the file holds what the
// replaced row would be written as (its own value stays) and the columns the file does not
// carry (the replaced row's, or none for a new row).
QVariantMap mergedValues(const dbf::DbfTable& table, const dbf::DbfRecord& record, const QList<ExchangeField>& fields,
                         const StoredRow* replaced, const QStringList& notCarried)
{
    QVariantMap params;
    for (const ExchangeField& f : fields) {
        const QString column = QString::fromLatin1(f.column);
        params.insert(column, replaced && fileCarries(table, record, f, replaced->value(column)) ? replaced->value(column)
                                                                                                  : fromDbf(f, record));
    }
    for (const QString& column : notCarried)
        params.insert(column, replaced ? replaced->value(column) : QVariant());
    return params;
}

// What an import changes, worked out before anything is deleted.
struct PlanImport {
    QList<int> hospitals;                  // the hospitals the files carry, in order
    QMap<int, QList<int>> replacedYears;   // their plan rows' years before the load
    QHash<int, const StoredRow*> planOf;   // file plan key -> the plan row it replaces
    QHash<int, const StoredRow*> monthOf;  // file month key -> the month it replaces
    QList<int> orphanMonths, orphanDivs;   // keys the files carry of rows that belong to no plan
};

} // namespace

bool PlanBook::importPlans(const QString& folder, int workYear)
{
    auto& ui = dialogs::dialogs();
    const QStringList names = {QStringLiteral("ProfPlan.dbf"), QStringLiteral("PlanIdx.dbf"), QStringLiteral("PlanDiv.dbf")};
    QStringList paths;
    for (const QString& n : names) {
        const QString p = dbf::resolveFile(folder, n);
        if (p.isEmpty()) {
            ui.error(kError, QStringLiteral("Загрузка плановых показателей невозможна т.к. отсутствует файл %1").arg(n));
            return false;
        }
        paths << p;
    }
    const QString cannot = QStringLiteral("Загрузка плановых показателей невозможна");
    DbfSource plan, idx, div;
    if (!plan.open(paths[0], expected(kProfPlan), cannot) || !idx.open(paths[1], expected(kPlanIdx), cannot)
        || !div.open(paths[2], expected(kPlanDiv), cannot))
        return false;
    // The files replace the plans of the hospitals they carry; other hospitals keep theirs.
    // A replaced row keeps what the files do not carry: KID_BED, DATEFROM, DATETO of the plan
    // row, the months' comments, and every value the file holds only as far as its field can.
    const QList<StoredRow> plans = storedRows(connection_, QStringLiteral("select * from PLANINDEX order by ID"));
    const QList<StoredRow> months = storedRows(connection_, QStringLiteral("select * from PLAN2MONTH order by ID"));
    const QList<StoredRow> divs = storedRows(connection_, QStringLiteral("select ID, PLAN2MONTH_ID from PLAN_DIV order by ID"));
    PlanImport work;
    QSet<int> hospitalSet;
    for (dbf::DbfCursor r(plan.table()); !r.eof(); r.next()) {
        const int lpu = int(r.record().toInt(QStringLiteral("LPU")));
        if (!hospitalSet.contains(lpu)) {
            hospitalSet.insert(lpu);
            work.hospitals << lpu;
        }
    }
    QHash<int, const StoredRow*> planById, monthById;
    QSet<int> replacedPlans, replacedMonths;
    for (const StoredRow& p : plans) {
        planById.insert(key(p, "ID"), &p);
        if (hospitalSet.contains(key(p, "LPU"))) {
            replacedPlans.insert(key(p, "ID"));
            QList<int>& years = work.replacedYears[key(p, "LPU")];
            const int year = key(p, "YEARS");
            if (!years.contains(year))
                years << year;
        }
    }
    for (const StoredRow& m : months) {
        monthById.insert(key(m, "ID"), &m);
        if (replacedPlans.contains(key(m, "PLAN_IDX")))
            replacedMonths.insert(key(m, "ID"));
    }
    QHash<int, int> divMonth;
    for (const StoredRow& d : divs)
        divMonth.insert(key(d, "ID"), key(d, "PLAN2MONTH_ID"));
    auto hospitalOfMonth = [&](int monthKey) {
        const StoredRow* m = monthById.value(monthKey);
        const StoredRow* p = m ? planById.value(key(*m, "PLAN_IDX")) : nullptr;
        return p ? key(*p, "LPU") : 0;
    };
    auto refuse = [&](const QString& file, int recno, const QString& reason) {
        ui.error(kError, cannot + QStringLiteral("\n") + DbfRecordFailure(file, recno, reason));
        return false;
    };
    const QString taken = QStringLiteral("ключ ID = %1 занят строкой ЛПУ %2, плановые показатели которого файлы не "
                                         "содержат и загрузка не заменяет");

    // Plan rows: a key of another hospital's row refuses the load; each record takes the row
    // of its hospital, payment kind, type of stay, profile and NSZ it replaces (the one with
    // its own key first, then the working year's, then the lowest key).
    QSet<const StoredRow*> matched;
    auto identity = [](const QVariantMap& v) {
        return QStringLiteral("%1/%2/%3/%4/%5")
            .arg(v.value(QStringLiteral("LPU")).toInt())
            .arg(v.value(QStringLiteral("OPLAT")).toInt())
            .arg(v.value(QStringLiteral("TS")).toInt())
            .arg(v.value(QStringLiteral("PROFILE")).toInt())
            .arg(v.value(QStringLiteral("NSZ")).toInt());
    };
    QList<dbf::DbfRecord> planRecords;
    for (dbf::DbfCursor r(plan.table()); !r.eof(); r.next())
        planRecords << r.record();
    for (int pass = 0; pass < 2; ++pass) {
        for (const dbf::DbfRecord& rec : planRecords) {
            const int id = int(rec.toInt(QStringLiteral("ID")));
            if (work.planOf.contains(id))
                continue;
            QVariantMap fileRow;
            for (const char* c : {"LPU", "OPLAT", "TS", "PROFILE", "NSZ"})
                fileRow.insert(QString::fromLatin1(c), rec.toInt(QString::fromLatin1(c)));
            const StoredRow* own = planById.value(id);
            if (pass == 0) {
                if (own && !replacedPlans.contains(id))
                    return refuse(names[0], rec.recordNumber(), taken.arg(id).arg(key(*own, "LPU")));
                if (own && !matched.contains(own) && identity(*own) == identity(fileRow)) {
                    work.planOf.insert(id, own);
                    matched.insert(own);
                }
                continue;
            }
            const StoredRow* best = nullptr;
            for (const StoredRow& p : plans) {
                if (matched.contains(&p) || !replacedPlans.contains(key(p, "ID")) || identity(p) != identity(fileRow))
                    continue;
                if (!best || (key(p, "YEARS") == workYear && key(*best, "YEARS") != workYear))
                    best = &p;
            }
            work.planOf.insert(id, best);
            if (best)
                matched.insert(best);
        }
    }
    // Months: the month of the same number of the plan row replaced.
    QHash<QPair<int, int>, const StoredRow*> monthOfPlan;
    for (const StoredRow& m : months)
        if (replacedMonths.contains(key(m, "ID")) && !monthOfPlan.contains({key(m, "PLAN_IDX"), key(m, "N_MONTH")}))
            monthOfPlan.insert({key(m, "PLAN_IDX"), key(m, "N_MONTH")}, &m);
    for (dbf::DbfCursor r(idx.table()); !r.eof(); r.next()) {
        const dbf::DbfRecord& rec = r.record();
        const int id = int(rec.toInt(QStringLiteral("ID")));
        if (const StoredRow* own = monthById.value(id); own && !replacedMonths.contains(id)) {
            if (planById.contains(key(*own, "PLAN_IDX")))
                return refuse(names[1], rec.recordNumber(), taken.arg(id).arg(hospitalOfMonth(id)));
            work.orphanMonths << id; // a month of no plan row: nothing of anyone's
        }
        const StoredRow* replacedPlan = work.planOf.value(int(rec.toInt(QStringLiteral("PLAN_IDX"))));
        work.monthOf.insert(id, replacedPlan ? monthOfPlan.value({key(*replacedPlan, "ID"), int(rec.toInt(QStringLiteral("N_MONTH")))})
                                             : nullptr);
    }
    for (dbf::DbfCursor r(div.table()); !r.eof(); r.next()) {
        const dbf::DbfRecord& rec = r.record();
        const int id = int(rec.toInt(QStringLiteral("ID")));
        if (!divMonth.contains(id) || replacedMonths.contains(divMonth.value(id)))
            continue;
        if (monthById.contains(divMonth.value(id)))
            return refuse(names[2], rec.recordNumber(), taken.arg(id).arg(hospitalOfMonth(divMonth.value(id))));
        work.orphanDivs << id;
    }

    try {
        db::Transaction tr(connection_);
        // The hospitals the files carry first: none the book does not hold gets rows (a blank
        // hospital field names none).
        QList<int> named = work.hospitals;
        named.removeAll(0);
        TakeHospitalsToWrite(connection_, named, HospitalCodes::OfFile);
        for (int lpu : work.hospitals) {
            const QVariantMap l{{QStringLiteral("l"), lpu}};
            connection_.execute(QStringLiteral("delete from PLAN_DIV where PLAN2MONTH_ID in (select m.ID from PLAN2MONTH m "
                                               "join PLANINDEX p on p.ID = m.PLAN_IDX where p.LPU = :l)"),
                                l);
            connection_.execute(QStringLiteral("delete from PLAN2MONTH where PLAN_IDX in (select ID from PLANINDEX where LPU = :l)"), l);
            connection_.execute(QStringLiteral("delete from PLANINDEX where LPU = :l"), l);
        }
        for (int id : std::as_const(work.orphanMonths))
            connection_.execute(QStringLiteral("delete from PLAN2MONTH where ID = :id"), {{QStringLiteral("id"), id}});
        for (int id : std::as_const(work.orphanDivs))
            connection_.execute(QStringLiteral("delete from PLAN_DIV where ID = :id"), {{QStringLiteral("id"), id}});
        const int total = plan.table().liveRecordCount() + idx.table().liveRecordCount() + div.table().liveRecordCount();
        int done = 0;
        const QStringList planKept = {QStringLiteral("KID_BED"), QStringLiteral("DATEFROM"), QStringLiteral("DATETO")};
        QList<ExchangeField> planFields;
        for (const ExchangeField& f : kProfPlan)
            if (QLatin1String(f.column) != QLatin1String("YEARS"))
                planFields << f;
        const QString planSql = insertSql(QStringLiteral("PLANINDEX"), planFields, planKept + QStringList{QStringLiteral("YEARS")});
        const QString monthSql = insertSql(QStringLiteral("PLAN2MONTH"), kPlanIdx, {QStringLiteral("COMMENTS")});
        for (dbf::DbfCursor r(idx.table()); !r.eof(); r.next()) {
            const dbf::DbfRecord& rec = r.record();
            const QVariantMap params = mergedValues(idx.table(), rec, kPlanIdx, work.monthOf.value(int(rec.toInt(QStringLiteral("ID")))),
                                                    {QStringLiteral("COMMENTS")});
            try {
                connection_.execute(monthSql, params);
            } catch (const db::DbError& e) {
                throw db::DbError(DbfRecordFailure(names[1], rec.recordNumber(), e.message()));
            }
            LoadStep(++done, total);
        }
        for (const dbf::DbfRecord& rec : std::as_const(planRecords)) {
            QVariantMap params = mergedValues(plan.table(), rec, planFields, work.planOf.value(int(rec.toInt(QStringLiteral("ID")))),
                                              planKept);
            params.insert(QStringLiteral("YEARS"), workYear);
            try {
                connection_.execute(planSql, params);
            } catch (const db::DbError& e) {
                throw db::DbError(DbfRecordFailure(names[0], rec.recordNumber(), e.message()));
            }
            LoadStep(++done, total);
        }
        loadRecords(connection_, div.table(), names[2], QStringLiteral("PLAN_DIV"), kPlanDiv, {}, done, total);
        connection_.execute(QStringLiteral("execute procedure PLAN_KEYS_AFTER_IMPORT"));
        tr.commit();
    } catch (const db::DbError& e) {
        ui.error(kError, dialogs::describeFailure(e));
        return false;
    }
    QStringList replaced;
    for (int lpu : std::as_const(work.hospitals)) {
        const QString name = connection_.scalar(QStringLiteral("select NAME from LPU where ID = :l"), {{QStringLiteral("l"), lpu}})
                                 .toString()
                                 .trimmed();
        QStringList years;
        QList<int> ys = work.replacedYears.value(lpu);
        std::sort(ys.begin(), ys.end());
        for (int y : ys)
            years << (y ? QString::number(y) : QStringLiteral("без года"));
        replaced << (name.isEmpty() ? QString::number(lpu) : QStringLiteral("%1 %2").arg(lpu).arg(name)) + QStringLiteral(": ")
                + (years.isEmpty() ? QStringLiteral("не было") : years.join(QStringLiteral(", ")));
    }
    ui.information(kInfo, QStringLiteral("Плановые показатели успешно загружено\n"
                                         "Заменены плановые показатели ЛПУ (годы заменённых строк):\n")
                              + replaced.join(QLatin1Char('\n'))
                              + QStringLiteral("\nЗагруженные строки отнесены к %1 году.").arg(workYear));
    return true;
}

bool PlanBook::exportPistac(const QString& folder)
{
    auto& ui = dialogs::dialogs();
    try {
        dbf::CreateOptions overwrite;
        overwrite.overwrite = true;
        dbf::DbfTable out = dbf::DbfTable::create(QDir(folder).filePath(QStringLiteral("PlanCommon.dbf")),
                                                  fieldDefs(kPlanCommon), overwrite);
        int done = 0;
        const int total = connection_.scalar(QStringLiteral("select count(*) from PISTAC")).toInt();
        writeTable(connection_, out, QStringLiteral("select * from PISTAC order by ID"), kPlanCommon, done, total);
    } catch (const dbf::DbfError& e) {
        ui.error(kError, QStringLiteral("Выгрузка плановых показателей невозможна\n") + e.message());
        return false;
    } catch (const db::DbError& e) {
        ui.error(kError, QStringLiteral("Выгрузка плановых показателей невозможна\n") + dialogs::describeFailure(e));
        return false;
    }
    ui.information(kInfo, QStringLiteral("Выгрузка плановых показателей прошла успешно.\n\rФайлы находятся в папке ")
                              + QDir::toNativeSeparators(folder));
    return true;
}

bool PlanBook::importPistac(const QString& path)
{
    auto& ui = dialogs::dialogs();
    DbfSource src;
    if (!src.open(path, expected(kPlanCommon), QStringLiteral("Загрузка плановых показателей невозможна")))
        return false;
    const QList<int> hospitals = HospitalsOfFile(src.table(), QStringLiteral("LPU"));
    try {
        db::Transaction tr(connection_);
        // The hospitals the file carries first: none the book does not hold gets rows.
        TakeHospitalsToWrite(connection_, hospitals, HospitalCodes::OfFile);
        connection_.execute(QStringLiteral("delete from PISTAC"));
        int done = 0;
        loadRecords(connection_, src.table(), QFileInfo(path).fileName(), QStringLiteral("PISTAC"), kPlanCommon, {}, done,
                    src.table().liveRecordCount());
        connection_.execute(QStringLiteral("execute procedure PLAN_KEYS_AFTER_IMPORT"));
        tr.commit();
    } catch (const db::DbError& e) {
        ui.error(kError, dialogs::describeFailure(e));
        return false;
    }
    ui.information(kInfo, QStringLiteral("Плановые показатели успешно загружены"));
    return true;
}

} // namespace zared::vorlask
