/*
 * Shows the stages of one case, one at a time, and prints the form of the stage on view.
 * TFormMTL::Prepare opens the list of stages; a move through it reruns the queries that depend on
 * the stage, and Field turns a field name into the text that both windows and both printed forms
 * display. An ordinary stage is shown by TFormMTL and a service stage by TfmMTLUSL, which reads
 * the same open list through a reference. ShowStages swaps the two windows: result 2 means "go on
 * in the other window", another result ends the viewing. Prepare therefore has to run before
 * ShowStages. The free functions hold the price, decoding and formatting rules that Field relies
 * on.
 */
#include "FormMTLU.h"

#include "CommonU.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/SqlFragment.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/HostFacts.h"
#include "platform/print/FormPage.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace zared::vorlask {

// Chooses the price tables by the last three characters of the database version: "399" gives
// Ksg14, "400" to "499" give Ksg15, "500" and above give Ksg. A tail that is shorter than three
// characters or not a number counts as the newest scheme.
MtlScheme MtlSchemeOf(const QString& dbVersion)
{
    // The tail stays text: with three digits on both sides, comparing the strings orders them as
    // the numbers would.
    const QString tail = dbVersion.right(3);
    bool ok = false;
    tail.toInt(&ok);
    if (!ok || tail.size() < 3 || tail >= QLatin1String("500"))
        return MtlScheme::Ksg;
    return tail >= QLatin1String("400") ? MtlScheme::Ksg15 : MtlScheme::Ksg14;
}

// Builds the statement that lists the stages of a case, with two computed columns: ksgur, the
// group code with its level in brackets, and cost_ksg, its price. Both are subqueries over the
// scheme's price table. The result still holds the macro %oplat and the parameter :p_ID_ILL, which
// Prepare fills before opening.
QString MtlSqlText(MtlScheme scheme)
{
    // A stage gets at most one price row: the one of its own type of stay before the
    // day-hospital and the common rows.
    const QString tsMatch = QStringLiteral(
        "(kc.ts = r.tip_stac or (kc.ts = 5 and r.tip_stac <> 1) or kc.ts = 6)");
    // Ranks the rows that tsMatch lets through, and "first 1" takes the best. For tip_stac 2 a row
    // with ts 2 wins, then ts 5, then ts 6; for tip_stac 1 a ts 5 row is filtered out, so ts 6
    // follows directly.
    const QString tsOrder = QStringLiteral(" order by iif(kc.ts = r.tip_stac, 0, iif(kc.ts = 5, 1, 2))");
    QString from, ksg, cost, extraJoin;
    // One subquery that yields `what` from the best matching price row. The code and the price are
    // both made through it with the same condition and ranking, so that they describe the same
    // row. The five texts go in with a single arg call, which does not look for place markers
    // inside the inserted texts.
    auto pick = [&](const QString& table, const QString& where, const QString& what) {
        return QStringLiteral("(select first 1 %1 from %2 kc where %3 and %4%5)").arg(what, table, where, tsMatch, tsOrder);
    };
    if (scheme == MtlScheme::Ksg14) {
        // The stage level: from the leading digit of a numeric standard code, or the hospital's.
        const QString d = QStringLiteral(
            "trunc(iif(trim(mtl.kod_mes) similar to '[0-9]{1,15}', cast(trim(mtl.kod_mes) as bigint), null) / 1000000)");
        // %1 is the standard code divided by 1000000. With 3, 4 or 5 the level comes from the
        // code: 4012345 gives 4 and so 'Г'. With 6 and more it is the hospital's own level. In
        // both branches lpu_selo = 1 turns 'Р' into 'С'. A code that is not numeric gives null, so
        // no level: the brackets stay empty and the price is null.
        const QString lvl = QStringLiteral(
            "(case when %1 < 6 then (case when l.lpu_selo = 1 and %1 = 3 then 'С' when %1 = 3 then 'Р' when %1 = 4 then 'Г' "
            "when %1 = 5 then 'К' end) when %1 >= 6 then (case when l.lpu_selo = 1 and trim(l.urov) = 'Р' then 'С' "
            "else trim(l.urov) end) end)").arg(d);
        // The price must be valid on the day the report's stay began, r.date_beg; an empty end
        // date means still valid. The other schemes keep the same rule under other column names.
        const QString where = QStringLiteral(
            "kc.ksg_id = mtl.ksg_id and kc.datefrom <= r.date_beg and (kc.dateto >= r.date_beg or kc.dateto is null)");
        ksg = pick(QStringLiteral("ksg_cost14"), where,
                   QStringLiteral("kc.ksg || '(' || (case %1 when 'Р' then 'РУ' when 'С' then 'РСУ' when 'Г' then 'ГУ' "
                                  "when 'К' then 'КУ' else '' end) || ')'").arg(lvl));
        cost = pick(QStringLiteral("ksg_cost14"), where,
                    QStringLiteral("case %1 when 'Р' then kc.r_ur when 'С' then kc.s_ur when 'Г' then kc.g_ur "
                                   "when 'К' then kc.k_ur end").arg(lvl));
        // Only this scheme's level expression reads the hospital, through the alias l, so the join
        // is added here and left out for the other schemes.
        extraJoin = QStringLiteral("  left join lpu l on l.id = r.lpu\n");
    } else {
        // In the two later schemes the level is stored in the stage as ur_cost, so nothing is
        // derived from the standard code. The schemes differ in the table, its date columns and
        // the key: ksg against ksg_id, both compared with mtl.ksg_id.
        const bool newest = scheme == MtlScheme::Ksg;
        const QString table = newest ? QStringLiteral("spr_ksg_cost") : QStringLiteral("ksg15_cost");
        const QString key = newest ? QStringLiteral("kc.ksg") : QStringLiteral("kc.ksg_id");
        const QString where = newest
            ? QStringLiteral("kc.ksg = mtl.ksg_id and kc.dbeg <= r.date_beg and (kc.dend >= r.date_beg or kc.dend is null)")
            : QStringLiteral("kc.ksg_id = mtl.ksg_id and kc.datebeg <= r.date_beg and (kc.dateend >= r.date_beg or kc.dateend is null)");
        // Levels 1, 3, 4 and 5 have a name here and a price column below. With another ur_cost the
        // brackets stay empty and the price is null.
        ksg = pick(table, where,
                   key + QStringLiteral(" || '(' || (case mtl.ur_cost when 1 then 'Рур' when 3 then 'Гур' when 4 then 'Кур' "
                                        "when 5 then 'Фур' else '' end) || ')'"));
        cost = pick(table, where,
                    QStringLiteral("case mtl.ur_cost when 1 then kc.r_ur when 3 then kc.g_ur when 4 then kc.k_ur "
                                   "when 5 then kc.f_ur end"));
    }
    // The lookups are left joins, so a stage with an unknown code still appears, with an empty
    // name. The join with reports is an inner one: a stage without its report is not listed. The
    // name aliases are the keys used by Field, and the order by nom_mtl is the order in which
    // Prior and Next walk. arg leaves %oplat alone because no digit follows its percent sign.
    return QStringLiteral(
               "select mtl.*, pr.name, trim(nz.naim) as naim, trim(nz1.naim) as naim_1, trim(nz2.naim) as naim_2,\n"
               "  trim(nz3.naim) as naim_3, st.name as name_1, st2.name as name_2, rl.name as name_3, il.name as name_4,\n"
               "  y.yesorno, r.tip_stac as r_tip_stac,\n"
               "  %1 as ksgur,\n"
               "  %2 as cost_ksg\n"
               "from mtl\n"
               "  join reports r on r.repn = mtl.repn\n"
               "%3"
               "  left join profil pr on pr.tip_prof = mtl.pr_oms\n"
               "  left join nozolog nz on nz.code = mtl.stac_diag\n"
               "  left join nozolog nz1 on nz1.code = mtl.accomp1\n"
               "  left join nozolog nz2 on nz2.code = mtl.accomp2\n"
               "  left join nozolog nz3 on nz3.code = mtl.accomp3\n"
               "  left join standart st on st.mykey = mtl.stan_obsl\n"
               "  left join standart st2 on st2.mykey = mtl.stan_lecen\n"
               "  left join res_lecen rl on rl.id = mtl.res_lechen\n"
               "  left join ishod_lece il on il.mykey = mtl.ishod_lece\n"
               "  left join yesno y on y.mykey = mtl.append\n"
               "where mtl.id_ill = :p_ID_ILL %oplat\n"
               "order by mtl.nom_mtl")
        .arg(ksg, cost, extraJoin);
}

// Takes the key of the bed-day price list out of a standard code: the profile (tip), the type of
// stay (ts) and the age group (voz). Two layouts are told apart by length: under 16 characters the
// numeric one, otherwise the one with a letter prefix. A type of stay of 0 makes CostOneKd give no
// price.
BedDayKey BedDayKeyOf(const QString& kodMes)
{
    BedDayKey k;
    // A text of fewer than four characters is too short to hold a key, and the default one goes
    // back.
    if (kodMes.size() < 4)
        return k;
    const QString code = kodMes.trimmed();
    bool ok = false;
    // For example "3121" followed by more digits gives profile 12, type of stay 1 for the leading
    // 3, and "В" because the fourth character is 1.
    if (code.size() < 16) {
        // Numeric standard codes: profile in characters 2-3, type of stay by the first digit.
        k.tip = code.mid(1, 2).toInt(&ok);
        // A profile that is not a number becomes 0, but the type of stay and the age group are
        // still read.
        if (!ok)
            k.tip = 0;
        const QChar d = code.at(0);
        k.ts = d <= QLatin1Char('5') && d >= QLatin1Char('0') ? 1
            : d == QLatin1Char('6')                           ? 3
            : d == QLatin1Char('7')                           ? 2
            : d == QLatin1Char('8')                           ? 4
            : d == QLatin1Char('9')                           ? 9
                                                              : 0;
        k.voz = code.mid(3, 1) == QLatin1String("1") ? QStringLiteral("В") : QStringLiteral("Д");
        return k;
    }
    // The long layout: the prefix takes characters 1-2, the profile characters 4-6 and the age
    // mark character 10. So a code that starts with "ДП" and has "034" in characters 4-6 gives
    // type of stay 2 and profile 34.
    k.tip = code.mid(3, 3).toInt(&ok);
    if (!ok)
        k.tip = 0;
    const QString p = code.left(2);
    // Any other prefix has no type of stay, hence no price.
    k.ts = p == QStringLiteral("КС") ? 1 : p == QStringLiteral("ДП") ? 2 : p == QStringLiteral("ДД") ? 3
        : p == QStringLiteral("ДС")                                  ? 4
                                                                     : 0;
    // Here both 1 and 3 stand for "В", while the short layout accepts only 1.
    const QString c10 = code.mid(9, 1);
    k.voz = c10 == QLatin1String("1") || c10 == QLatin1String("3") ? QStringLiteral("В") : QStringLiteral("Д");
    return k;
}

// Names the price column of koiki14 for a hospital's level. With gospLpu = 1 the columns ending in
// _G are used and lpuSelo plays no part; otherwise lpuSelo = 1 moves level "Р" to S_UR. An unknown
// level gives an empty string, which the caller must treat as "no price".
QString BedDayColumn(const QString& urov, int lpuSelo, int gospLpu)
{
    const QString u = urov.trimmed();
    if (gospLpu == 1) {
        if (u == QStringLiteral("Р"))
            return QStringLiteral("R_UR_G");
        if (u == QStringLiteral("Г"))
            return QStringLiteral("G_UR_G");
        if (u == QStringLiteral("К"))
            return QStringLiteral("K_UR_G");
        return QString();
    }
    if (u == QStringLiteral("Р"))
        return lpuSelo == 1 ? QStringLiteral("S_UR") : QStringLiteral("R_UR");
    if (u == QStringLiteral("Г"))
        return QStringLiteral("G_UR");
    if (u == QStringLiteral("К"))
        return QStringLiteral("K_UR");
    return QString();
}

// The price of one bed day in kopecks, or 0 when there is none: a year before 2011, a stage whose
// kind is not 0, no share of the territorial programme, a code without a type of stay, an invalid
// discharge date, an unknown hospital or level, or no matching price row. terPr serves only as
// that condition; its amount does not enter the price.
qint64 CostOneKd(db::Connection& c, int workYear, int vidMtl, const QString& kodMes, const QDate& outStac, int lpu,
                 qint64 terPr)
{
    // These checks need no database, so they come before the two queries.
    if (workYear < 2011 || vidMtl != 0 || terPr == 0)
        return 0;
    const BedDayKey key = BedDayKeyOf(kodMes);
    if (key.ts == 0 || !outStac.isValid())
        return 0;
    db::Query l(c, QStringLiteral("select urov, lpu_selo, gosp_lpu from lpu where id = :id"));
    l.setParam(QStringLiteral("id"), lpu);
    l.open();
    if (l.isEmpty())
        return 0;
    // The column name is put into the SQL text, since a parameter cannot stand for a column. That
    // works because BedDayColumn returns one of its own literals or an empty string, and the empty
    // one has to be stopped before the query is built.
    const QString column = BedDayColumn(l.fieldByName(QStringLiteral("UROV")).asString(),
                                        l.fieldByName(QStringLiteral("LPU_SELO")).asInt(),
                                        l.fieldByName(QStringLiteral("GOSP_LPU")).asInt());
    if (column.isEmpty())
        return 0;
    // Profiles are matched through profil, because the price list refers to tip_prof while the
    // code carries prof_mes. prof_mes is text: the pattern admits up to nine digits before the
    // cast, which fits an integer, and other values become null and match nothing. Of several rows
    // valid on the discharge day, the one that began last wins.
    db::Query q(c, QStringLiteral(
        "select first 1 k.%1 as price from koiki14 k join profil p on p.tip_prof = k.tip_koiki\n"
        "where iif(trim(p.prof_mes) similar to '[0-9]{1,9}', cast(trim(p.prof_mes) as integer), null) = :tip\n"
        "  and k.vozr = :voz and k.ts = :ts and k.datefrom <= :d and (k.dateto >= :d or k.dateto is null)\n"
        "order by k.datefrom desc").arg(column));
    q.setParam(QStringLiteral("tip"), key.tip);
    q.setParam(QStringLiteral("voz"), key.voz);
    q.setParam(QStringLiteral("ts"), key.ts);
    q.setParam(QStringLiteral("d"), outStac);
    q.open();
    return q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("PRICE")).asKopecks();
}

// Turns a coded value of a stage into the words shown for it. `field` is the display name used by
// the windows, such as KVD1 or KACH, not the column the value came from; Field does that mapping.
// A null, a code outside the list or an unknown field gives an empty string.
QString MtlDecoding(const QString& field, const QVariant& v, const QDate& reportEnd)
{
    const bool isNull = v.isNull() || !v.isValid();
    // Null becomes -1, which matches no word. This keeps "not filled in" apart from 0, which means
    // "нет" for the yes/no fields.
    const int c = isNull ? -1 : int(std::llround(v.toDouble()));
    // Reports that end before 1 August 2004 use the older wording. Without a valid report date the
    // newer wording applies.
    const bool old = reportEnd.isValid() && reportEnd < QDate(2004, 8, 1);
    // Codes count from 1: code 2 of {"легкая", "ср. степени", "тяжелая"} gives "ср. степени", and
    // code 0 or 4 gives nothing.
    auto pick = [c](std::initializer_list<const char*> names) {
        int i = 1;
        for (const char* n : names)
            if (i++ == c)
                return QString::fromUtf8(n);
        return QString();
    };
    const QString f = field.toUpper();
    // The code is a sum of 1, 2 and 4, one for each action. In the newer list these are к, л and
    // д, so 5 reads "к+д". In the older one they are диаг, конс and леч, so 5 reads "диаг+леч".
    // The order inside the lists must therefore not change.
    if (f.startsWith(QLatin1String("KVD")))
        return old ? pick({"диаг", "конс", "диаг+конс", "леч", "диаг+леч", "конс+леч", "конс+леч+диаг"})
                   : pick({"к", "л", "к+л", "д", "к+д", "л+д", "к+л+д"});
    if (f == QLatin1String("KACH"))
        return pick({"достигнуты", "не достигнуты"});
    if (f == QLatin1String("KUR"))
        return pick({"легкая", "ср. степени", "тяжелая"});
    // INTEN is a yes/no mark in the older reports and falls through to the next case, a plain
    // number, in the newer ones.
    if (f == QLatin1String("EXTR") || f == QLatin1String("INTER") || (f == QLatin1String("INTEN") && old))
        return c == 1 ? QStringLiteral("да") : c == 0 ? QStringLiteral("нет") : QString();
    if (f == QLatin1String("INTEN"))
        return isNull ? QString() : QString::number(c);
    return QString();
}

// The doctor's speciality as text. Up to 2014 it is empty. Later an empty or zero prvs falls back
// to the stage's own vrSpec, and another code is looked up in v004; a code not found there gives
// an empty string.
QString SpecName(db::Connection& c, int workYear, const QVariant& prvs, const QString& vrSpec)
{
    if (workYear <= 2014)
        return QString();
    const QString code = prvs.isNull() ? QStringLiteral("0") : QString::number(prvs.toLongLong());
    if (code == QLatin1String("0"))
        return vrSpec.trimmed();
    // Finds the entries whose code is the beginning of the given one and at most two characters
    // shorter, shortest first. For 112233 these are 1122, 11223 and 112233, where they exist, so
    // the joined names run from the general speciality to the narrow one.
    db::Query q(c, QStringLiteral(
        "select mspname from v004 where cast(:kod as varchar(20)) starting with trim(idmsp) and char_length(trim(idmsp)) >= :minlen\n"
        "order by char_length(trim(idmsp))"));
    q.setParam(QStringLiteral("kod"), code);
    q.setParam(QStringLiteral("minlen"), code.size() - 2);
    q.open();
    QStringList names;
    for (q.first(); !q.eof(); q.next())
        names << q.fieldByName(QStringLiteral("MSPNAME")).asString().trimmed();
    return names.join(QStringLiteral(" \\ "));
}

// Writes an amount in kopecks as roubles with two decimals: 123456 gives "1234.56" and 7 gives
// "0.07". The sign is set apart first, because -5 / 100 is 0 and the minus would be lost; -5 comes
// out as "-0.05".
QString KopecksText(qint64 kopecks)
{
    const qint64 a = kopecks < 0 ? -kopecks : kopecks;
    return (kopecks < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char('.')
        + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

namespace {

// The heading text for a payment kind; kinds other than 1, 6 and 7 have none and give an empty
// string.
QString kindText(int oplat)
{
    return oplat == 1 ? QStringLiteral("ОМС") : oplat == 6 ? QStringLiteral("ВМП") : oplat == 7 ? QStringLiteral("Реабил.") : QString();
}

// Money columns of the stage shown in roubles and kopecks.
bool isMoney(const QString& n)
{
    // The names are in upper case, so the caller has to convert first, as Field does. A column
    // left out of the list would be shown as the database gives it, without the two fixed
    // decimals.
    static const QStringList money{"OCNCOST", "DOPCOST", "COST_KSG", "ONECH_COST", "MOD_TRAIN_COST"};
    return money.contains(n);
}

} // namespace

// Builds the empty window with the drugs above and the diagnoses below; Open fills both tables.
// The widgets are created without a parent and pass to the dialog through its layouts.
TfmLekar::TfmLekar(TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , data_(data)
{
    setObjectName(QStringLiteral("fmLekar"));
    setWindowTitle(QStringLiteral("Список назначенных препаратов"));
    resize(760, 520);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Всего назначено препаратов:")));
    lb2 = new QLabel;
    top->addWidget(lb2, 1);
    lay->addLayout(top);
    drugs = new QTableWidget(0, 5);
    drugs->setHorizontalHeaderLabels({QStringLiteral("Препарат:"), QStringLiteral("Форма выпуска:"), QStringLiteral("Дозировка:"),
                                      QStringLiteral("Общ. кол-во:"), QStringLiteral("Период:")});
    diags = new QTableWidget(0, 3);
    diags->setHorizontalHeaderLabels({QStringLiteral("МКБ"), QStringLiteral("Наименование"), QStringLiteral("Тип")});
    for (QTableWidget* t : {drugs, diags}) {
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->horizontalHeader()->setStretchLastSection(true);
        // The drug table gets twice the stretch of the diagnoses.
        lay->addWidget(t, t == drugs ? 2 : 1);
    }
    auto* close = new QPushButton(QStringLiteral("Закрыть"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    lay->addWidget(close, 0, Qt::AlignRight);
}

TfmLekar::~TfmLekar() = default;

// Loads the drugs and diagnoses of one stage, given by its mtl.id, and returns the number of
// drugs. The diagnoses do not count: a stage that has only those returns 0, and btnLekarClick then
// leaves the window closed.
int TfmLekar::Open(const QVariant& mtlId)
{
    // The drug, form and measure names come by left joins, so a prescription with an unknown code
    // still takes a row. The form's full name is used up to 50 characters and the short one beyond
    // that. coalesce keeps the amount when its measure is missing, and the outer trim drops the
    // blank left behind.
    db::Query qLekar(data_.MainSDB, QStringLiteral(
        "select t.name_rus,\n"
        "  iif(char_length(trim(f.name_full)) <= 50, trim(f.name_full), trim(f.name_short)) as form_name,\n"
        "  trim(cast(l.doz_val as varchar(30)) || ' ' || coalesce(m1.name, '')) as doza,\n"
        "  trim(cast(l.kol_val as varchar(30)) || ' ' || coalesce(m2.name, '')) as kolvo, l.dbeg, l.dend\n"
        "from lekar l\n"
        "  left join spr_lekar_trn t on cast(t.id as varchar(20)) = trim(l.tnn)\n"
        "  left join spr_lekar_form f on f.id = l.forma\n"
        "  left join spr_lekar_measure m1 on m1.id = l.doz_ed\n"
        "  left join spr_lekar_measure m2 on m2.id = l.kol_ed\n"
        "where l.mtl_id = :mtl_id order by l.dbeg"));
    qLekar.setParam(QStringLiteral("mtl_id"), mtlId);
    qLekar.open();
    // The window object is used again for the next stage, so the rows of the previous one go
    // first.
    drugs->setRowCount(0);
    int r = 0;
    auto date = [](const db::Field& f) { return f.asDate().toString(QStringLiteral("dd.MM.yyyy")); };
    for (qLekar.first(); !qLekar.eof(); qLekar.next(), ++r) {
        drugs->insertRow(r);
        const QString cells[] = {qLekar.fieldByName(QStringLiteral("NAME_RUS")).asString().trimmed(),
                                 qLekar.fieldByName(QStringLiteral("FORM_NAME")).asString(),
                                 qLekar.fieldByName(QStringLiteral("DOZA")).asString(),
                                 qLekar.fieldByName(QStringLiteral("KOLVO")).asString(),
                                 date(qLekar.fieldByName(QStringLiteral("DBEG"))) + QStringLiteral(" - ")
                                     + date(qLekar.fieldByName(QStringLiteral("DEND")))};
        for (int c = 0; c < 5; ++c)
            drugs->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    lb2->setText(QString::number(r));
    // Only diagnoses with a status above 21 are listed: 22 is a complication, higher ones are
    // concomitant. The stage window's qDiags follows the same rule.
    db::Query q1(data_.MainSDB, QStringLiteral(
        "select d.diag, trim(n.naim) as naim, iif(d.status = 22, 'ослож.', 'сопут.') as tip\n"
        "from diags d left join nozolog n on n.code = d.diag where d.mtl_id = :mtl_id and d.status > 21"));
    q1.setParam(QStringLiteral("mtl_id"), mtlId);
    q1.open();
    diags->setRowCount(0);
    int k = 0;
    for (q1.first(); !q1.eof(); q1.next(), ++k) {
        diags->insertRow(k);
        const char* cols[] = {"DIAG", "NAIM", "TIP"};
        for (int c = 0; c < 3; ++c)
            diags->setItem(k, c, new QTableWidgetItem(q1.fieldByName(QString::fromLatin1(cols[c])).asString().trimmed()));
    }
    if (r)
        drugs->setCurrentCell(0, 0);
    return r;
}

// Builds the window for a service stage. It keeps a reference to the stage window and reads values
// through it, so that window must outlive this one; its destructor deletes this viewer for that
// reason.
TfmMTLUSL::TfmMTLUSL(TFormMTL& stages, TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , stages_(stages)
    , data_(data)
{
    setObjectName(QStringLiteral("fmMTLUSL"));
    setWindowTitle(QStringLiteral("Просмотр МТЛ больного"));
    resize(820, 600);
    auto* lay = new QVBoxLayout(this);
    lbHead = new QLabel;
    QFont hf = lbHead->font();
    hf.setBold(true);
    lbHead->setFont(hf);
    lay->addWidget(lbHead, 0, Qt::AlignCenter);
    auto* form = new QFormLayout;
    lay->addLayout(form);
    // Makes one captioned line of read-only boxes and remembers each box with its field name in
    // boxes_. Refresh then fills them from that list, so a new line needs nothing more than a call
    // here.
    auto row = [this, form](const QString& caption, const QStringList& fields) {
        auto* h = new QHBoxLayout;
        for (const QString& f : fields) {
            auto* e = new QLineEdit;
            e->setReadOnly(true);
            h->addWidget(e);
            boxes_.append({e, f});
        }
        form->addRow(caption, h);
    };
    row(QStringLiteral("с / по"), {"STARTD", "FINISH"});
    row(QStringLiteral("Отделение"), {"OTDELENIE"});
    row(QStringLiteral("Номер истории болезни"), {"NOMIB"});
    row(QStringLiteral("Полис"), {"SERIA", "NUMBER"});
    row(QStringLiteral("Дата рождения"), {"DR"});
    row(QStringLiteral("Ф.И.О."), {"FAMILY", "P_NAME", "FATHER"});
    row(QStringLiteral("Заболевание: Код МКБ-10"), {"STAC_DIAG"});
    row(QStringLiteral("Расшифровка МКБ-10"), {"NAIM"});
    grid = new QTableWidget(0, 5);
    grid->setHorizontalHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Услуга"), QStringLiteral("Наименование"),
                                     QStringLiteral("Стоимость"), QStringLiteral("Кол-во")});
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    lay->addWidget(new QLabel(QStringLiteral("Услуги")));
    lay->addWidget(grid, 1);
    Label11 = new QLabel;
    lay->addWidget(Label11);
    auto* buttons = new QHBoxLayout;
    btnPrior = new QPushButton(QStringLiteral("<"));
    btnNext = new QPushButton(QStringLiteral(">"));
    Button2 = new QPushButton(QStringLiteral("Печать"));
    auto* close = new QPushButton(QStringLiteral("Закрыть"));
    buttons->addWidget(btnPrior);
    buttons->addWidget(btnNext);
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(close);
    lay->addLayout(buttons);
    connect(btnPrior, &QPushButton::clicked, this, [this] { move(false); });
    connect(btnNext, &QPushButton::clicked, this, [this] { move(true); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    // Result 1 ends the viewing, while 2, given by move, makes ShowStages open the ordinary
    // window.
    connect(close, &QPushButton::clicked, this, [this] { done(1); });
}

TfmMTLUSL::~TfmMTLUSL() = default;

// Moves the shared list of stages and then either redraws or hands over. At the first or last
// stage Prior or Next returns false and nothing changes.
void TfmMTLUSL::move(bool next)
{
    // The stage window is hidden while this one runs under ShowStages, so the handOver inside Next
    // and Prior does nothing and the decision falls below.
    if (!(next ? stages_.Next() : stages_.Prior()))
        return;
    // An ordinary stage: back to the ordinary window.
    if (stages_.CurrentKind() != 1) {
        done(2);
        return;
    }
    Refresh();
}

// Redraws the window from the current stage: the boxes through Field, the services by their own
// query. ShowStages calls it before each opening, since the window does not load itself.
void TfmMTLUSL::Refresh()
{
    for (const auto& b : boxes_)
        b.first->setText(stages_.Field(b.second));
    lbHead->setText(QStringLiteral("МЕДИКО - ТЕХНОЛОГИЧЕСКИЙ ЛИСТ НА УСЛУГУ № ") + stages_.Field(QStringLiteral("NOM_MTL")));
    // The name and price come from the price-list row that is valid on the day of the service; an
    // empty start or end date leaves that side open. An empty stage equals 0 on both sides, since
    // a comparison with null would drop the match. The left join keeps a service that has no price
    // row.
    db::Query q(data_.MainSDB, QStringLiteral(
        "select mu.dokaz, mu.uslug, l.name, l.cost, mu.kolvo\n"
        "from mtlusl mu\n"
        "  left join lst_usl l on l.kod = mu.uslug and coalesce(l.date_beg, mu.dokaz) <= mu.dokaz\n"
        "    and (mu.dokaz <= l.date_end or l.date_end is null) and coalesce(mu.stage, 0) = coalesce(l.stage, 0)\n"
        "where mu.id_ill = :p_ID_ILL and mu.nom_mtl = :p_NOM_MTL order by mu.dokaz"));
    q.setParam(QStringLiteral("p_ID_ILL"), stages_.IdIll());
    q.setParam(QStringLiteral("p_NOM_MTL"), stages_.Field(QStringLiteral("NOM_MTL")).toInt());
    q.open();
    grid->setRowCount(0);
    int r = 0;
    for (q.first(); !q.eof(); q.next(), ++r) {
        grid->insertRow(r);
        // A service without a price shows an empty cell, not "0.00", so that it can be told from a
        // free one.
        const QString cells[] = {q.fieldByName(QStringLiteral("DOKAZ")).asDate().toString(QStringLiteral("dd.MM.yyyy")),
                                 q.fieldByName(QStringLiteral("USLUG")).asString().trimmed(),
                                 q.fieldByName(QStringLiteral("NAME")).asString().trimmed(),
                                 q.fieldByName(QStringLiteral("COST")).isNull()
                                     ? QString()
                                     : KopecksText(q.fieldByName(QStringLiteral("COST")).asKopecks()),
                                 q.fieldByName(QStringLiteral("KOLVO")).asString()};
        for (int c = 0; c < 5; ++c)
            grid->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // The paid patient-days come with the services; a stage without services shows none.
    Label11->setText(QStringLiteral("Стоимость МТЛ: ") + stages_.Field(QStringLiteral("OCNCOST"))
                     + QStringLiteral("   Оплаченные пациенто-дни: ") + (r ? stages_.Field(QStringLiteral("KDOMS")) : QString()));
    // The buttons repeat the state that stageChanged has already set on the stage window for the
    // same position in the list.
    btnPrior->setEnabled(stages_.btnPrior->isEnabled());
    btnNext->setEnabled(stages_.btnNext->isEnabled());
}

namespace {

// The heading both stage forms open with: the hospital and the stage's number, the type of
// stay and the day of printing, then the form's title (`titleGap` below it). Returns the place
// under the heading.
double StageFormHeading(print::FormPage& f, double L, double step, double pt, const QString& lpu,
                        const QString& stac, const QString& stageNumber, double titleGap)
{
    using print::FormCell;
    // The forms are laid out in the units of f.area(), and the right-hand widths are taken from
    // its full width.
    const double W = f.area().width();
    double y = 0;
    f.row(0, y, L, {FormCell::caption(QStringLiteral("Наименование ЛПУ:"), 0), FormCell::value(QStringLiteral("NameLPU"), lpu, 100)}, pt);
    f.row(140, y, L, {FormCell::caption(QStringLiteral("№ МТЛ:"), 0), FormCell::boxed(QStringLiteral("NOM_MTL"), stageNumber, W - 153)}, pt);
    y += step;
    f.row(0, y, L, {FormCell::caption(QStringLiteral("Тип стационара:"), 0), FormCell::value(QStringLiteral("QRLStacName"), stac, 100)}, pt);
    f.row(140, y, L, {FormCell::caption(QStringLiteral("Дата печати МТЛ:"), 0),
                      FormCell::value(QStringLiteral("TekDate"), os::hostFacts().now().date().toString(QStringLiteral("dd.MM.yyyy")), W - 167)},
          pt);
    y += step + 2;
    print::TextStyle t;
    t.pointSize = 12;
    t.bold = true;
    t.alignment = Qt::AlignCenter;
    t.key = QStringLiteral("title");
    f.text({0, y, W, 7}, f.title(), t);
    // titleGap is counted from the top of the title, whose box is 7 high: a gap of 9 leaves 2
    // under it, a gap of 8 leaves 1.
    return y + titleGap;
}

// Items 1 to 4 of both stage forms: who the patient is. `item` places one numbered line.
void StageFormPatient(const std::function<void(const QString&, const QString&, double, QList<print::FormCell>)>& item,
                      const std::function<QString(const QString&)>& field)
{
    using print::FormCell;
    // The field name serves both as the key of the printed cell and as the name the value is read
    // by.
    auto box = [&field](const QString& name, double w) { return FormCell::boxed(name, field(name), w); };
    item(QStringLiteral("1"), QStringLiteral("Номер истории болезни"), 0, {box(QStringLiteral("NOMIB"), 40)});
    item(QStringLiteral("2"), QStringLiteral("Страховой полис"), 0, {box(QStringLiteral("SERIA"), 24), box(QStringLiteral("NUMBER"), 44)});
    // The three parts are joined by blanks and trimmed, so that an empty first or last part leaves
    // no blank at the ends.
    const QString fio = field(QStringLiteral("FAMILY")) + QLatin1Char(' ') + field(QStringLiteral("P_NAME")) + QLatin1Char(' ')
        + field(QStringLiteral("FATHER"));
    item(QStringLiteral("3"), QStringLiteral("Ф.И.О."), 0, {FormCell::value(QStringLiteral("FIO"), fio.trimmed(), 110)});
    item(QStringLiteral("4"), QStringLiteral("Дата рождения"), 0, {box(QStringLiteral("DR"), 24)});
}

} // namespace

// Lays out the printed form of the current service stage. The patient's data come from the stage
// window through Field, but the services are copied from the grid, so Refresh must have run for
// this stage first.
print::FormPage TfmMTLUSL::PrintForm() const
{
    using print::FormCell;
    print::FormPage f(QStringLiteral("МЕДИКО-ТЕХНОЛОГИЧЕСКИЙ ЛИСТ НА УСЛУГУ"));
    const double W = f.area().width();
    const double H = f.area().height();
    const double pt = 8, L = 4.5, step = L + 0.5;
    auto field = [this](const QString& name) { return stages_.Field(name); };
    auto cap = [](const QString& t, double w, const QString& key = QString()) { return FormCell::caption(t, w, key); };
    auto box = [&field](const QString& name, double w) { return FormCell::boxed(name, field(name), w); };
    double y = 0;
    y = StageFormHeading(f, L, step, pt, stages_.LpuName(), stages_.StacName(), field(QStringLiteral("NOM_MTL")), 9);
    // Prints one numbered line and moves y down by one step. The number also goes into the
    // caption's key, "item:3" for the third item. y is captured by reference, so StageFormPatient
    // advances this form's position.
    auto item = [&](const QString& n, const QString& caption, double width, QList<FormCell> cells) {
        cells.prepend(cap(n + QStringLiteral(". ") + caption, width, QStringLiteral("item:") + n));
        f.row(0, y, L, cells, pt);
        y += step;
    };
    StageFormPatient(item, field);
    y += 1;
    // "5.Шифр основного заболевания МКБ-10", the form's caption in three lines.
    {
        print::TextStyle s;
        s.pointSize = pt;
        s.alignment = Qt::AlignLeft | Qt::AlignTop;
        s.key = QStringLiteral("item:5");
        // The caption takes three lines of 3.6, that is 10.8, and the values stand 3 lower, beside
        // its middle line. With the gap of 2 the whole block moves y by 12.8.
        f.text({0, y, 44, 3 * 3.6}, QStringLiteral("5.Шифр основного\nзаболевания\nМКБ-10"), s);
        f.row(45, y + 3, L, {box("STAC_DIAG", 24), FormCell::value(QStringLiteral("NAIM"), field("NAIM"), W - 70)}, pt);
        y += 3 * 3.6 + 2;
    }
    // The name column takes what the four fixed ones leave, so the table is as wide as the page
    // area.
    const QList<double> widths{26, 22, W - 26 - 22 - 26 - 16, 26, 16};
    const QStringList heads{QStringLiteral("6.Дата оказания\nуслуги"), QStringLiteral("Код услуги"),
                            QStringLiteral("7.Наименование\nуслуги"), QStringLiteral("Стоимость"), QStringLiteral("9.Кол-во")};
    const double head = 8, rowH = 4.6;
    y = f.table(0, y, widths, heads, head, 0, rowH, 7.5, QStringLiteral("services"));
    for (int r = 0; r < grid->rowCount(); ++r) {
        // The lines of services go on to the next page, under the column heads again.
        if (y + rowH > H - 2 * step) {
            f.newPage();
            // The repeated heads are given no key; "services" marks the first heading alone.
            y = f.table(0, 0, widths, heads, head, 0, rowH, 7.5);
        }
        double x = 0;
        for (int c = 0; c < 5; ++c) {
            print::TextStyle s;
            s.pointSize = pt;
            s.framed = true;
            s.alignment = (c == 2 ? Qt::AlignLeft : c == 3 ? Qt::AlignRight : Qt::AlignCenter) | Qt::AlignVCenter;
            s.key = QStringLiteral("service:%1:%2").arg(r + 1).arg(c + 1);
            f.text({x, y, widths[c], rowH}, grid->item(r, c) ? grid->item(r, c)->text() : QString(), s);
            x += widths[c];
        }
        y += rowH;
    }
    y += 2;
    // The same rule as on the screen: without services the paid patient-days stay empty.
    const bool services = grid->rowCount() > 0;
    f.row(0, y, L, {cap(QStringLiteral("Стоимость МТЛ:"), 0), box("OCNCOST", 28), cap(QStringLiteral("Оплаченные пациенто-дни:"), 0),
                    FormCell::boxed(QStringLiteral("KDOMS"), services ? field("KDOMS") : QString(), 16)},
          pt);
    return f;
}

// Prints the current stage, or, when `page` is given, only hands the finished form to the caller
// without a preview. The audit record is written in both cases.
void TfmMTLUSL::Button2Click(print::FormPage* page)
{
    const print::FormPage form = PrintForm();
    if (page)
        *page = form;
    else
        form.preview(this);
    // The audit comes after the preview. If it fails, the user is told that the printing was not
    // recorded, and the exception goes no further.
    try {
        data_.AuditPrint(4, {qint64(stages_.IdIll())});
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Печать не записана в журнал аудита: ") + dialogs::describeFailure(e));
    }
}

// Builds the stage window without data: Prepare supplies that. The lines with values are
// registered in boxes_ and filled by stageChanged.
TFormMTL::TFormMTL(TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , data_(data)
{
    setObjectName(QStringLiteral("FormMTL"));
    setWindowTitle(QStringLiteral("Просмотр МТЛ больного"));
    resize(860, 700);
    auto* outer = new QVBoxLayout(this);

    // The heading and the buttons stay in place; the stage's items, taller than a laptop
    // screen, scroll between them.
    auto* top = new QHBoxLayout;
    lb_VidOp = new QLabel;
    lb_VidOp->setStyleSheet(QStringLiteral("color: palette(highlight); font-weight: bold"));
    top->addWidget(lb_VidOp);
    lbHead = new QLabel;
    QFont hf = lbHead->font();
    hf.setBold(true);
    lbHead->setFont(hf);
    top->addWidget(lbHead, 1, Qt::AlignCenter);
    outer->addLayout(top);

    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setColumnStretch(1, 1);
    // The body widens with the window and the horizontal bar is off, so long values have to wrap,
    // and the window scrolls downwards only.
    StageScroll = new QScrollArea;
    StageScroll->setWidgetResizable(true);
    StageScroll->setFrameShape(QFrame::NoFrame);
    StageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StageScroll->setWidget(body);
    outer->addWidget(StageScroll, 1);

    // A caption wraps in its column; a value wraps in the room beside it, so both read whole.
    auto caption = [grid](const QString& text, int r) {
        auto* l = new QLabel(text);
        l->setWordWrap(true);
        l->setFixedWidth(CaptionWidth);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(l, r, 0);
        return l;
    };
    // Adds one line: a caption and a value label for each field name, kept in boxes_ for
    // stageChanged. The caption is returned for lines that are hidden together with it.
    auto row = [this, grid, caption](const QString& text, const QStringList& fields) {
        // The row number is read before anything is added, because adding the caption already
        // makes the grid longer; caption and values must share it.
        const int r = grid->rowCount();
        QLabel* c = caption(text, r);
        auto* h = new QHBoxLayout;
        for (const QString& f : fields) {
            auto* v = new QLabel;
            v->setWordWrap(true);
            v->setFrameShape(QFrame::StyledPanel);
            v->setFrameShadow(QFrame::Sunken);
            v->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Keeps the frame one text line high when the value is empty.
            v->setMinimumHeight(v->fontMetrics().height() + 6);
            v->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            h->addWidget(v);
            boxes_.append({v, f});
        }
        grid->addLayout(h, r, 1);
        return c;
    };
    row(QStringLiteral("с / по"), {"STARTD", "FINISH"});
    // NAME here is the bed profile. NAME_1 to NAME_4 further down are the two standards, the
    // result and the outcome, under the aliases given in MtlSqlText.
    row(QStringLiteral("Отделение / Профиль койки:"), {"OTDELENIE", "NAME"});
    row(QStringLiteral("Номер истории болезни"), {"NOMIB"});
    row(QStringLiteral("Полис"), {"SERIA", "NUMBER"});
    row(QStringLiteral("Дата рождения"), {"DR"});
    row(QStringLiteral("Ф.И.О."), {"FAMILY", "P_NAME", "FATHER"});
    row(QStringLiteral("Основное заболевание: Код МЭС / Код МКБ-10"), {"KOD_MES", "STAC_DIAG"});
    row(QStringLiteral("Расшифровка МКБ-10"), {"NAIM"});
    dgrid_Diags = new QTableWidget(0, 5);
    dgrid_Diags->setHorizontalHeaderLabels({QStringLiteral("Тип"), QStringLiteral("МКБ"), QStringLiteral("Расшифровка МКБ"),
                                            QStringLiteral("Код МЭС"), QStringLiteral("Код вр.дейст.")});
    dgrid_Diags->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgrid_Diags->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    dgrid_Diags->setMaximumHeight(110);
    {
        const int r = grid->rowCount();
        caption(QStringLiteral("Сопутствующие заболевания и\nосложнения основного заболевания"), r);
        grid->addWidget(dgrid_Diags, r, 1);
    }
    row(QStringLiteral("Стандарт обследования:"), {"NAME_1"});
    row(QStringLiteral("Стандарт лечения:"), {"NAME_2"});
    row(QStringLiteral("Критерии качества МЭС:"), {"KACH"});
    row(QStringLiteral("Результат госпитализации:"), {"NAME_3"});
    row(QStringLiteral("Исход госпитализации:"), {"NAME_4"});
    row(QStringLiteral("Категория сложности курации:"), {"KUR"});
    row(QStringLiteral("Экстренная госпитализация:"), {"EXTR"});
    row(QStringLiteral("Количество дней интенсивной терапии"), {"INTENSIV"});
    row(QStringLiteral("Код МЭСа по реанимации и интенсивной терапии"), {"KOD_MES_IT"});
    row(QStringLiteral("Продолжительность лечения МЭСа по интенсивной терапии"), {"SROK_IT"});
    row(QStringLiteral("Шифр заболевания или синдрома по МКБ-10 при реанимации и интенсивной терапии"), {"DREANIM"});
    row(QStringLiteral("Расшифровка МКБ-10"), {"NAIM_REANIM"});
    row(QStringLiteral("Законченность случая:"), {"INTER"});
    row(QStringLiteral("Количество дней нахождения с\nребенком одного из родителей"), {"APP_KD"});
    row(QStringLiteral("Стоимость\nлечения:"), {"OCNCOST"});
    costOneKdCaption_ = row(QStringLiteral("Стоимость \nодного к/д:"), {"COST_ONEKD"});
    // Takes the box that was added last, so this line must directly follow the COST_ONEKD row.
    // stageChanged hides the box and its caption by the year.
    costOneKdBox_ = boxes_.last().first;
    row(QStringLiteral("За счет тер.\nпрограммы: "), {"TER_PR"});
    row(QStringLiteral("№ КСГ \n(УР): "), {"KSGUR"});
    row(QStringLiteral("Стоим.\nКСГ: "), {"COST_KSG"});
    row(QStringLiteral("Дополн.\nфинанс.:"), {"DOPCOST"});
    row(QStringLiteral("Специальность\nлечащего врача"), {"SPEC_NAME"});
    row(QStringLiteral("ФИО лечащего\nврача"), {"VR_FIO"});
    OtpGrid = new QTableWidget(0, 2);
    OtpGrid->setHorizontalHeaderLabels({QStringLiteral("с"), QStringLiteral("по")});
    OtpGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    OtpGrid->setMaximumHeight(90);
    {
        const int r = grid->rowCount();
        leaveCaption_ = caption(QStringLiteral("Лечебный отпуск"), r);
        grid->addWidget(OtpGrid, r, 1);
    }
    // An empty last row takes up the spare height, so the items stay together at the top.
    grid->setRowStretch(grid->rowCount(), 1);

    auto* buttons = new QHBoxLayout;
    btnPrior = new QPushButton(QStringLiteral("<"));
    btnNext = new QPushButton(QStringLiteral(">"));
    // The digits in the hints are the keys handled by keyPressEvent.
    btnPrior->setToolTip(QStringLiteral("Предыдущий МТЛ (1)"));
    btnNext->setToolTip(QStringLiteral("Следующий МТЛ (2)"));
    btnLekar = new QPushButton(QStringLiteral("Лекарства"));
    Button2 = new QPushButton(QStringLiteral("Печать "));
    Button1 = new QPushButton(QStringLiteral("Закрыть"));
    buttons->addWidget(btnPrior);
    buttons->addWidget(btnNext);
    buttons->addStretch();
    buttons->addWidget(btnLekar);
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    outer->addLayout(buttons);
    connect(btnPrior, &QPushButton::clicked, this, [this] { Prior(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { Next(); });
    connect(btnLekar, &QPushButton::clicked, this, [this] { btnLekarClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { done(1); });
}

TFormMTL::~TFormMTL()
{
    // The viewer's parent is this window's parent, not this window, so it would otherwise outlive
    // the stages it refers to. If that parent has deleted it already, the guarded pointer is null
    // and delete does nothing.
    delete usl_.data();
}

// Starts the viewing of a case: keeps its data, opens the list of stages, creates the queries that
// depend on the stage and shows the first stage. It may be called again for another case; the old
// queries are then replaced.
void TFormMTL::Prepare(int idIll, int lpu, const QDate& outStac, const QString& stacName, const QString& lpuName,
                       const QString& caseDoctor)
{
    idIll_ = idIll;
    lpu_ = lpu;
    outStac_ = outStac;
    stacName_ = stacName;
    lpuName_ = lpuName;
    caseDoctor_ = caseDoctor;
    // The price scheme is fixed here from DBVersion, and the payment filter below from CurOplat;
    // later changes of either do not reach an open list.
    MTLSQL = std::make_unique<db::Query>(data_.MainSDB, MtlSqlText(MtlSchemeOf(DBVersion)));
    MTLSQL->defineMacro(QStringLiteral("oplat"), db::SqlFragment());
    // With payment kind 1 only the stages paid that way are listed; with another kind the macro is
    // empty and all the stages of the case come.
    MTLSQL->setMacro(QStringLiteral("oplat"),
                     CurOplat == 1 ? db::SqlFragment(QStringLiteral(" and mtl.oplat = 1")) : db::SqlFragment());
    MTLSQL->setParam(QStringLiteral("p_ID_ILL"), idIll);
    MTLSQL->open();
    // This query and the three after it are only created here. stageChanged sets their parameters
    // and opens them for the current stage.
    MTLSQL2 = std::make_unique<db::Query>(data_.MainSDB, QStringLiteral(
        "select first 1 mtl.id, s.nomib, s.seria, s.number, s.dr, s.family, s.name as p_name, s.father,\n"
        "  trim(nz0.naim) as comp1_name, trim(nz1.naim) as comp2_name, trim(nz2.naim) as comp3_name,\n"
        "  trim(nz3.naim) as naim_reanim\n"
        "from mtl join stacion s on s.id_ill = mtl.id_ill\n"
        "  left join nozolog nz0 on nz0.code = mtl.comp1\n"
        "  left join nozolog nz1 on nz1.code = mtl.comp2\n"
        "  left join nozolog nz2 on nz2.code = mtl.comp3\n"
        "  left join nozolog nz3 on nz3.code = mtl.dreanim\n"
        "where mtl.id_ill = :p_ID_ILL and mtl.nom_mtl = :p_NOM_MTL"));
    // Sorted by status, so the complications (22) come before the concomitant diagnoses.
    qDiags = std::make_unique<db::Query>(data_.MainSDB, QStringLiteral(
        "select d.diag, trim(n.naim) as naim, iif(d.status = 22, 'ослож.', 'сопут.') as tip, d.mes, d.vr_action\n"
        "from diags d left join nozolog n on n.code = d.diag\n"
        "where d.mtl_id = :mtl_id and d.status > 21 order by d.status, d.num"));
    // Codes are compared as trimmed text of up to 15 characters, and of several rows the one with
    // the latest start date gives the length of treatment.
    qMesIT = std::make_unique<db::Query>(data_.MainSDB, QStringLiteral(
        "select first 1 srok from mes_it where cast(kod as varchar(15)) = trim(cast(:p_Kod_MES as varchar(15))) order by datefrom desc"));
    OTPUSKSQL = std::make_unique<db::Query>(data_.MainSDB, QStringLiteral(
        "select nach, kon from otpusk where id_ill = :p_id_ill and nom_mtl = :p_nom_mtl order by nach"));
    // stageChanged reads the current record and opens the dependent queries, so it has to come
    // last.
    MTLSQL->first();
    stageChanged();
}

// Gives 0 before Prepare and again after done has closed the list, so the other methods can use it
// to ask whether there is a stage to read.
int TFormMTL::StageCount() const
{
    return MTLSQL && MTLSQL->isOpen() ? MTLSQL->recordCount() : 0;
}

// The kind of the current stage: 0 opens this window, 1 the service viewer. -1 means there is no
// stage and ends the loop in ShowStages.
int TFormMTL::CurrentKind() const
{
    return StageCount() ? MTLSQL->fieldByName(QStringLiteral("VIDMTL")).asInt() : -1;
}

// Moves to the next stage and refreshes the window; false at the last one. True also comes back
// when the move has closed this window in favour of the service viewer.
bool TFormMTL::Next()
{
    // recNo counts from 0: with three stages the last one has recNo 2, and 2 + 1 >= 3 stops the
    // move.
    if (!StageCount() || MTLSQL->recNo() + 1 >= StageCount())
        return false;
    MTLSQL->next();
    // The refresh comes before the hand-over, since the service viewer reads the fields and button
    // states that stageChanged prepares.
    stageChanged();
    handOver();
    return true;
}

bool TFormMTL::Prior()
{
    // The first stage has recNo 0, so there is nothing before it.
    if (!StageCount() || MTLSQL->recNo() <= 0)
        return false;
    MTLSQL->prior();
    stageChanged();
    handOver();
    return true;
}

// The text shown for a field name in either case, for the windows and the printed forms alike.
// Decoded and computed names are tried first, then the columns of the list of stages, then those
// of MTLSQL2. An unknown name, a null or a missing stage gives an empty string, so callers need no
// checks of their own.
QString TFormMTL::Field(const QString& name) const
{
    if (!StageCount())
        return QString();
    const QString n = name.toUpper();
    auto stage = [this](const char* f) { return MTLSQL->fieldByName(QString::fromLatin1(f)); };
    // The last character picks the column: KVD2 reads ACCOMP_L2.
    if (n == QLatin1String("KVD1") || n == QLatin1String("KVD2") || n == QLatin1String("KVD3"))
        return MtlDecoding(n, stage(("ACCOMP_L" + n.right(1).toStdString()).c_str()).value(), ReportEndDate);
    if (n == QLatin1String("KACH"))
        return MtlDecoding(n, stage("KASH_MES").value(), ReportEndDate);
    if (n == QLatin1String("KUR"))
        return MtlDecoding(n, stage("KURACIA").value(), ReportEndDate);
    if (n == QLatin1String("EXTR"))
        return MtlDecoding(n, stage("EXTREN").value(), ReportEndDate);
    // INTEN is the decoded form on the printed sheet; the window asks for INTENSIV and gets the
    // column as it is stored.
    if (n == QLatin1String("INTEN"))
        return MtlDecoding(n, stage("INTENSIV").value(), ReportEndDate);
    if (n == QLatin1String("INTER"))
        return MtlDecoding(n, stage("INTERRUPT").value(), ReportEndDate);
    // The territorial programme's share is the cost of treatment less the two modernisation parts
    // and the one-time part. In kopecks, 1000000 - 200000 - 100000 - 50000 leaves 650000, shown as
    // "6500.00".
    const qint64 terPr = stage("OCNCOST").asKopecks() - stage("MOD_FFOMS_COST").asKopecks()
        - stage("MOD_ZARED_COST").asKopecks() - stage("ONECH_COST").asKopecks();
    if (n == QLatin1String("TER_PR"))
        return KopecksText(terPr);
    // This value and SPEC_NAME may query the database each time they are asked for, unlike the
    // plain columns.
    if (n == QLatin1String("COST_ONEKD"))
        return KopecksText(CostOneKd(data_.MainSDB, WorkYear, stage("VIDMTL").asInt(), stage("KOD_MES").asString(), outStac_,
                                     lpu_, terPr));
    if (n == QLatin1String("SPEC_NAME"))
        return SpecName(data_.MainSDB, WorkYear, stage("PRVS").value(), stage("VR_SPEC").asString());
    if (n == QLatin1String("SROK_IT"))
        return qMesIT->isOpen() && !qMesIT->isEmpty() ? qMesIT->fieldByName(QStringLiteral("SROK")).asString() : QString();
    // When both queries have a column of this name, the list of stages wins.
    const db::Query* src = MTLSQL->hasField(n) ? MTLSQL.get() : MTLSQL2->isOpen() && MTLSQL2->hasField(n) ? MTLSQL2.get() : nullptr;
    if (!src || src->isEmpty())
        return QString();
    const db::Field f = src->fieldByName(n);
    if (f.isNull())
        return QString();
    if (isMoney(n))
        return KopecksText(f.asKopecks());
    const QVariant v = f.value();
    // Dates are recognised by the type of the value, not by name, so a new date column needs no
    // entry here.
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    return f.asString().trimmed();
}

void TFormMTL::handOver()
{
    // A service-kind stage belongs to the other window; the stages stay open for it.
    if (isVisible() && CurrentKind() == 1)
        QDialog::done(2);
}

// The number of leave periods of the current stage, 0 before they are loaded. It decides whether
// the leave block appears in the window and on the printed form.
int TFormMTL::LeaveCount() const
{
    return OTPUSKSQL && OTPUSKSQL->isOpen() ? OTPUSKSQL->recordCount() : 0;
}

int TFormMTL::DiagCount() const
{
    return qDiags && qDiags->isOpen() ? qDiags->recordCount() : 0;
}

// Brings the window in line with the current record of MTLSQL: reloads the dependent queries,
// fills the two tables and then the boxes. Prepare, Next and Prior call it after positioning the
// list. With no stages the dependent queries stay closed and the boxes become empty.
void TFormMTL::stageChanged()
{
    // The queries are closed before they get new parameters, so rows of the previous stage cannot
    // remain when there is no current one.
    MTLSQL2->close();
    qDiags->close();
    qMesIT->close();
    OTPUSKSQL->close();
    dgrid_Diags->setRowCount(0);
    OtpGrid->setRowCount(0);
    btnPrior->setEnabled(StageCount() && MTLSQL->recNo() > 0);
    btnNext->setEnabled(StageCount() && MTLSQL->recNo() + 1 < StageCount());
    if (StageCount()) {
        const int nom = MTLSQL->fieldByName(QStringLiteral("NOM_MTL")).asInt();
        lbHead->setText(QStringLiteral("МЕДИКО - ТЕХНОЛОГИЧЕСКИЙ ЛИСТ № %1").arg(nom));
        const QString kind = kindText(MTLSQL->fieldByName(QStringLiteral("OPLAT")).asInt());
        if (!kind.isEmpty())
            lb_VidOp->setText(kind);
        MTLSQL2->setParam(QStringLiteral("p_ID_ILL"), idIll_);
        MTLSQL2->setParam(QStringLiteral("p_NOM_MTL"), nom);
        MTLSQL2->open();
        // The diagnoses hang on mtl.id, which is taken from MTLSQL2, so that query is opened
        // first. Without a row the parameter is null, which equals nothing in SQL, and the list
        // stays empty.
        qDiags->setParam(QStringLiteral("mtl_id"), MTLSQL2->isEmpty() ? QVariant() : MTLSQL2->fieldByName(QStringLiteral("ID")).value());
        qDiags->open();
        qMesIT->setParam(QStringLiteral("p_Kod_MES"), MTLSQL->fieldByName(QStringLiteral("KOD_MES_IT")).asString());
        qMesIT->open();
        OTPUSKSQL->setParam(QStringLiteral("p_id_ill"), idIll_);
        OTPUSKSQL->setParam(QStringLiteral("p_nom_mtl"), nom);
        OTPUSKSQL->open();
        int r = 0;
        for (qDiags->first(); !qDiags->eof(); qDiags->next(), ++r) {
            dgrid_Diags->insertRow(r);
            const char* cols[] = {"TIP", "DIAG", "NAIM", "MES", "VR_ACTION"};
            for (int c = 0; c < 5; ++c)
                dgrid_Diags->setItem(r, c, new QTableWidgetItem(qDiags->fieldByName(QString::fromLatin1(cols[c])).asString().trimmed()));
            QFont bold = dgrid_Diags->font();
            bold.setBold(true);
            dgrid_Diags->item(r, 0)->setFont(bold);
            dgrid_Diags->item(r, 0)->setForeground(QColor(128, 0, 0));
        }
        r = 0;
        for (OTPUSKSQL->first(); !OTPUSKSQL->eof(); OTPUSKSQL->next(), ++r) {
            OtpGrid->insertRow(r);
            OtpGrid->setItem(r, 0, new QTableWidgetItem(OTPUSKSQL->fieldByName(QStringLiteral("NACH")).asDate().toString(QStringLiteral("dd.MM.yyyy"))));
            OtpGrid->setItem(r, 1, new QTableWidgetItem(OTPUSKSQL->fieldByName(QStringLiteral("KON")).asDate().toString(QStringLiteral("dd.MM.yyyy"))));
        }
    } else {
        lbHead->setText(QStringLiteral("МЕДИКО - ТЕХНОЛОГИЧЕСКИЙ ЛИСТ №"));
    }
    // The leave grid only for a stage with leave, and its caption with it.
    OtpGrid->setVisible(LeaveCount() > 0);
    leaveCaption_->setVisible(LeaveCount() > 0);
    // The one-bed-day price is shown from 2011 on, its caption with it.
    costOneKdBox_->setVisible(WorkYear > 2010);
    costOneKdCaption_->setVisible(WorkYear > 2010);
    // The boxes come after the queries above, because Field also reads MTLSQL2 and qMesIT.
    for (const auto& b : boxes_)
        b.first->setText(Field(b.second));
    // Only an ordinary stage is printed from this window; a service stage has its own form in the
    // viewer.
    Button2->setEnabled(CurrentKind() == 0);
    btnLekar->setEnabled(StageCount() > 0);
}

// Lays out the printed form of the current stage. Values come through Field, and y runs down the
// page while room starts a new page for a part that no longer fits.
print::FormPage TFormMTL::PrintForm() const
{
    using print::FormCell;
    print::FormPage f(QStringLiteral("МЕДИКО-ТЕХНОЛОГИЧЕСКИЙ ЛИСТ"));
    const double W = f.area().width();
    const double H = f.area().height();
    const double pt = 8, L = 4.3, step = L + 0.45;
    auto field = [this](const QString& name) { return Field(name); };
    auto cap = [](const QString& t, double w, const QString& key = QString()) { return FormCell::caption(t, w, key); };
    auto val = [&field](const QString& name, double w) { return FormCell::value(name, field(name), w); };
    auto box = [&field](const QString& name, double w) { return FormCell::boxed(name, field(name), w); };
    double y = 0;
    // A part that does not fit goes on to the next page.
    auto room = [&](double h) {
        // h is the height of the part about to be printed. On a new page y goes back to 0 and the
        // heading is not repeated.
        if (y + h > H) {
            f.newPage();
            y = 0;
        }
    };
    y = StageFormHeading(f, L, step, pt, lpuName_, stacName_, field(QStringLiteral("NOM_MTL")), 8);
    f.row(0, y, L, {cap(QStringLiteral("Отделение:"), 0), box("OTDELENIE", 16), cap(QStringLiteral("Профиль койки:"), 0),
                    val("NAME", 60), cap(QStringLiteral("с"), 0), box("STARTD", 22), cap(QStringLiteral("по"), 0), box("FINISH", 22)},
          pt);
    y += step + 1;
    auto item = [&](const QString& n, const QString& caption, double width, QList<FormCell> cells) {
        room(L);
        cells.prepend(cap(n + QStringLiteral(". ") + caption, width, QStringLiteral("item:") + n));
        f.row(0, y, L, cells, pt);
        y += step;
    };
    StageFormPatient(item, field);
    item("5", QStringLiteral("Код медицинского стандарта (МЭС)"), 0, {box("KOD_MES", 40)});

    // 6: the main diagnosis and its complications; 7 and 7.1: the concomitant ones with the
    // doctor's actions.
    auto diagTable = [&](const QString& n, const QString& caption, const QList<double>& widths, const QStringList& heads,
                         const QList<QStringList>& rows) {
        // Title, heads and rows are reserved together, so a table is not split between pages. For
        // the four rows of item 6 that is 4.75 + 4.5 + 4 * 4.3 = 26.45.
        room(step + 4.5 + rows.size() * L);
        print::TextStyle s;
        s.pointSize = pt;
        s.key = QStringLiteral("item:") + n;
        f.text({0, y, W, L}, n + QStringLiteral(". ") + caption, s);
        y += step;
        y = f.table(0, y, widths, heads, 4.5, 0, L, 7, n);
        for (const QStringList& r : rows) {
            double x = 0;
            for (int c = 0; c < widths.size(); ++c) {
                print::TextStyle cell;
                cell.pointSize = pt;
                cell.framed = true;
                cell.alignment = (c == 1 ? Qt::AlignLeft : Qt::AlignCenter) | Qt::AlignVCenter;
                // A row holds its texts first and then as many cell keys. With three columns, the
                // text of column 1 is at position 1 and its key at 1 + 3 = 4.
                cell.key = r.value(widths.size() + c);
                f.text({x, y, widths[c], L}, r.value(c), cell);
                x += widths[c];
            }
            y += L;
        }
        y += 1;
    };
    QList<QStringList> mainRows{{field("STAC_DIAG"), field("NAIM"), QStringLiteral("основное"), "STAC_DIAG", "NAIM", QString()}};
    // The three lines for complications are always printed; the word "осложнение" stands only
    // beside a filled code.
    for (int i = 1; i <= 3; ++i) {
        const QString code = field(QStringLiteral("COMP%1").arg(i));
        mainRows.append({code, field(QStringLiteral("COMP%1_NAME").arg(i)), code.isEmpty() ? QString() : QStringLiteral("осложнение"),
                     QStringLiteral("COMP%1").arg(i), QStringLiteral("COMP%1_NAME").arg(i), QString()});
    }
    diagTable("6", QStringLiteral("Основное заболевание и осложнения основного заболевания:"), {24, W - 24 - 30, 30},
              {QStringLiteral("Код МКБ-10"), QStringLiteral("Наименование заболевания"), QString()}, mainRows);
    QList<QStringList> accomp;
    // The third column is the doctor's action code, which Field decodes into the letters explained
    // in the note under the table.
    for (int i = 1; i <= 3; ++i)
        accomp.append({field(QStringLiteral("ACCOMP%1").arg(i)), field(QStringLiteral("NAIM_%1").arg(i)), field(QStringLiteral("KVD%1").arg(i)),
                       QStringLiteral("ACCOMP%1").arg(i), QStringLiteral("NAIM_%1").arg(i), QStringLiteral("KVD%1").arg(i)});
    diagTable("7", QStringLiteral("Сопутствующие заболевания:"), {24, W - 24 - 30, 30},
              {QStringLiteral("Код МКБ-10"), QStringLiteral("Наименование заболевания"), QStringLiteral("7.1")}, accomp);
    {
        print::TextStyle s;
        s.pointSize = 7;
        s.key = QStringLiteral("note:7.1");
        f.text({0, y, W, 3.5}, QStringLiteral("7.1- Код врачебных действий сопутствующих заболеваний: к-консультация, л-лечение, д-диагностика."), s);
        y += 4.5;
    }
    item("8", QStringLiteral("Стандарт обследования:"), 0, {val("NAME_1", W - 41)});
    item("9", QStringLiteral("Стандарт лечения:"), 0, {val("NAME_2", W - 41)});
    item("10", QStringLiteral("Критерии качества МЭС:"), 0, {val("KACH", 40)});
    item("11", QStringLiteral("Результат госпитализации:"), 0, {val("NAME_3", 90)});
    item("12", QStringLiteral("Исход госпитализации:"), 0, {val("NAME_4", 90)});
    item("13", QStringLiteral("Категория сложности курации:"), 0, {val("KUR", 40)});
    item("14", QStringLiteral("Экстренная госпитализация:"), 0, {val("EXTR", 20)});
    item("15", QStringLiteral("Законченность случая:"), 0, {val("INTER", 20)});
    item("16", QStringLiteral("Количество дней интенсивной терапии:"), 0, {box("INTEN", 14)});
    item("17", QStringLiteral("Код МЭСа по реанимации и интенсивной терапии:"), 0,
         {box("KOD_MES_IT", 30), cap(QStringLiteral("Шифр МКБ-10:"), 0), box("DREANIM", 16), val("NAIM_REANIM", W - 72 - 30 - 20 - 16 - 5)});
    y += 1;
    room(2 * step);
    f.row(0, y, L, {cap(QStringLiteral("Вид оплаты:"), 0, QStringLiteral("payment")), box("OPLAT", 10),
                    cap(QStringLiteral("(ОМС - 1; бюджет - 2; платные услуги - 3; в т.ч. ДМС - 4; другое - 5)"), 0)},
          pt);
    y += step;
    // The bed days of the budget are the stage's own.
    f.row(0, y, L, {cap(QStringLiteral("Койко-дни:"), 0, QStringLiteral("bedDays")),
                    FormCell::boxed(QStringLiteral("KD"), field(CurOplat == 2 ? QStringLiteral("KDFMTL") : QStringLiteral("KD")), 14)},
          pt);
    y += step + 1;

    // The costs of the stage in two columns.
    QList<QPair<QString, QString>> costs{{QStringLiteral("Стоимость лечения:"), QStringLiteral("OCNCOST")}};
    // The bed-day price is left out before 2011, as it is in the window.
    if (WorkYear > 2010)
        costs.append({QStringLiteral("Стоимость одного к/д:"), QStringLiteral("COST_ONEKD")});
    costs.append({QStringLiteral("За счет тер. программы:"), QStringLiteral("TER_PR")});
    costs.append({QStringLiteral("№ КСГ (УР):"), QStringLiteral("KSGUR")});
    costs.append({QStringLiteral("Стоим. КСГ:"), QStringLiteral("COST_KSG")});
    costs.append({QStringLiteral("Единовременная стоимость:"), QStringLiteral("ONECH_COST")});
    costs.append({QStringLiteral("Модернизация (обучение):"), QStringLiteral("MOD_TRAIN_COST")});
    // Two costs share a line, so the count is halved and rounded up: seven costs take four lines,
    // six take three.
    room(((costs.size() + 1) / 2) * step);
    for (int i = 0; i < costs.size(); ++i) {
        f.row((i % 2) * (W / 2), y, L, {cap(costs[i].first, 42), box(costs[i].second, 36)}, pt);
        // y moves on after the right-hand cost, or after the last one when it stands alone on the
        // left. With seven costs the last has index 6, and 6 + 1 == 7 triggers the step.
        if (i % 2 == 1 || i + 1 == costs.size())
            y += step;
    }
    y += 1;
    // The leave periods: their lines only for a stage with leave.
    if (LeaveCount() > 0) {
        room(step);
        f.text({0, y, W, L}, QStringLiteral("Лечебный отпуск:"), {pt, false, Qt::AlignLeft | Qt::AlignVCenter, false, QStringLiteral("leave")});
        y += step;
        int k = 0;
        // The loop starts with first() because stageChanged has already run this query to its end
        // to fill the grid.
        for (OTPUSKSQL->first(); !OTPUSKSQL->eof(); OTPUSKSQL->next(), ++k) {
            room(step);
            const QString from = OTPUSKSQL->fieldByName(QStringLiteral("NACH")).asDate().toString(QStringLiteral("dd.MM.yyyy"));
            const QString to = OTPUSKSQL->fieldByName(QStringLiteral("KON")).asDate().toString(QStringLiteral("dd.MM.yyyy"));
            f.row(6, y, L, {cap(QStringLiteral("с"), 0), FormCell::boxed(QStringLiteral("leave:%1:from").arg(k + 1), from, 22),
                            cap(QStringLiteral("по"), 0), FormCell::boxed(QStringLiteral("leave:%1:to").arg(k + 1), to, 22)},
                  pt);
            y += step;
        }
        y += 1;
    }
    // Reserves room for the signature lines before moving down, so that they start on one page.
    room(2 * step + 2);
    y += 2;
    // From 2010 the doctor is the one recorded in the stage; for earlier years it is the case's
    // doctor handed to Prepare.
    f.row(0, y, L, {cap(QStringLiteral("ФИО лечащего врача (разборчиво):"), 0, QStringLiteral("doctor")),
                    FormCell::value(QStringLiteral("VR_FIO"), WorkYear > 2009 ? field("VR_FIO") : caseDoctor_, 60),
                    cap(QStringLiteral("подпись ____________________"), 0, QStringLiteral("signature"))},
          pt);
    y += step + 1;
    f.row(0, y, L, {cap(QStringLiteral("Зав. отделением:"), 0, QStringLiteral("head")),
                    cap(QStringLiteral("____________________"), 0)},
          pt);
    return f;
}

// Prints an ordinary stage; for a service stage, or with no stage at all, it does nothing, also
// when called directly and not by the button. With `page` the form goes to the caller and no
// preview opens, but the audit record is still written.
void TFormMTL::Button2Click(print::FormPage* page)
{
    if (CurrentKind() != 0)
        return;
    const print::FormPage form = PrintForm();
    if (page)
        *page = form;
    else
        form.preview(this);
    try {
        data_.AuditPrint(3, {qint64(idIll_)});
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Печать не записана в журнал аудита: ") + dialogs::describeFailure(e));
    }
}

TfmLekar& TFormMTL::Lekar()
{
    // Created on first use and kept as a child of this window, which deletes it. Open reloads its
    // contents for the stage in question.
    if (!lekar_)
        lekar_ = new TfmLekar(data_, this);
    return *lekar_;
}

// Loads the drugs of the current stage and shows them. False means there is no stage or no drugs;
// in the second case the user gets a message. With show = false the list is loaded but the window
// is not opened.
bool TFormMTL::btnLekarClick(bool show)
{
    if (!StageCount())
        return false;
    if (Lekar().Open(MTLSQL->fieldByName(QStringLiteral("ID")).value()) == 0) {
        dialogs::dialogs().information(QStringLiteral("Лекарства"), QStringLiteral("Для данного МТЛ лекарства не указаны"));
        return false;
    }
    if (show)
        Lekar().exec();
    return true;
}

TfmMTLUSL& TFormMTL::ServiceViewer()
{
    // The viewer gets this window's parent because this window is hidden while the viewer runs. It
    // is therefore not among the children deleted with this window, and the destructor deletes it.
    if (!usl_)
        usl_ = new TfmMTLUSL(*this, data_, parentWidget());
    return *usl_;
}

// Runs the viewing of a prepared case until the user closes it. For an ordinary stage followed by
// a service stage, Next makes exec() return 2, the loop finds kind 1 and opens the viewer; going
// back there returns 2 as well and leads here again. A kind other than 0 or 1, or an empty list,
// ends the loop.
void TFormMTL::ShowStages()
{
    // Each window closes with 2 when the next stage belongs to the other one.
    for (;;) {
        if (CurrentKind() == 1) {
            // The viewer has to be filled before it opens, since the list may have moved since it
            // was last shown.
            ServiceViewer().Refresh();
            if (ServiceViewer().exec() != 2)
                return;
        } else if (CurrentKind() == 0) {
            if (exec() != 2)
                return;
        } else {
            return;
        }
    }
}

// Escape closes through done(1), so the queries are closed too. The keys 1 and 2 do not look at
// the state of the buttons; Prior and Next check the ends of the list themselves.
void TFormMTL::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape: done(1); return;
    case Qt::Key_1: Prior(); return;
    case Qt::Key_2: Next(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// Closes the window, and with it the queries unless the result is 2. The window's own close button
// arrives here as well, through QDialog's reject().
void TFormMTL::done(int r)
{
    // With 2 the service viewer takes over and reads the same open list, so the queries must stay
    // open.
    if (r == 2) {
        QDialog::done(r);
        return;
    }
    // Closing ends the viewing of the case.
    for (auto* q : {MTLSQL.get(), MTLSQL2.get(), qDiags.get()})
        if (q)
            q->close();
    QDialog::done(r);
}

} // namespace zared::vorlask
