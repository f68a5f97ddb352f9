/*
 * Lists the treatment cases of a register with one parameterised query, then filters, totals and
 * words the rows it returns. ReestrStatement::open turns the scope and query filters into three
 * fragments (case conditions, stage conditions, extra joins), puts them into the macros of a fixed
 * statement and takes the row order from SortState. The result set can be wrapped in RegisterRows,
 * which acceptsRow and calcTotals read by column name, so the aliases in the statement and the
 * names used there must agree. RecordFilters work on rows already read and need no new query.
 * Money is held as whole kopecks until moneyText formats it.
 */
#include "RegisterModel.h"

#include "common/ReportsInProgress.h"
#include "platform/db/Connection.h"
#include "platform/db/Field.h"

#include <cmath>

namespace zared::vorlask {

namespace {

// A condition being put together: program text with every value bound under a fresh name.
class FragmentBuilder {
public:
    // Binds a value and returns its placeholder.
    QString bind(const QVariant& value)
    {
        // The name comes from the count of values bound so far, so it is unique within one
        // builder: the first value is b0, the next b1. Numbering starts again in every builder.
        const QString name = QStringLiteral("b%1").arg(values_.size());
        values_.emplace_back(name, value);
        return QLatin1Char(':') + name;
    }
    // Gives each value its own placeholder: 1, 3 and 6 in a new builder become "(:b0,:b1,:b2)". An
    // empty list yields "()", which SQL does not take after "in", so callers test for emptiness
    // first.
    QString bindList(const QList<int>& values)
    {
        QStringList names;
        for (int v : values)
            names << bind(v);
        return QLatin1Char('(') + names.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    void add(const QString& text) { text_ += QLatin1Char(' ') + text; }
    // Text and values leave together, so a fragment carries every value its placeholders name. A
    // builder nothing was added to gives an empty text, and its macro then adds no condition.
    db::SqlFragment build() const
    {
        db::SqlFragment f(text_);
        for (const auto& [n, v] : values_)
            f.bind(n, v);
        return f;
    }

private:
    QString text_;
    std::vector<std::pair<QString, QVariant>> values_;
};

qint64 kopecksOf(const QVariant& v)
{
    return db::Field(QString(), v).asKopecks();
}

// A null counts as 0, and so does a missing column, because RegisterRows::value returns a null
// QVariant for it.
int intOf(const QVariant& v)
{
    return v.isNull() ? 0 : db::Field(QString(), v).asInt();
}

} // namespace

// Resets only the ready-made selections. Results, outcomes, diagnosis, MES, profile and district
// conditions stay in force; clear() drops those too.
void RegisterQueryFilters::clearSelections()
{
    weekday.reset();
    weekdayOverMes = false;
    svmes = false;
    mesProfileMismatch = false;
    outStacDate.reset();
    ksg.reset();
}

void RegisterQueryFilters::clear()
{
    *this = RegisterQueryFilters();
}

// The name initial is left out because acceptsRow looks at it only when a family name is set, so
// by itself it filters nothing.
bool RecordFilters::any() const
{
    return kd || pol || mtl || cost || family || seria || seriaPolis || number || nomibExact || nomibRange || dr
        || adults || pension || compPolis || kdf || oper || expert || ekmp || mod;
}

// Pads with spaces and never cuts: "12" at width 4 becomes two spaces and "12", while a text
// already longer than the width comes back whole.
QString padLeft(const QString& text, int width)
{
    return text.size() >= width ? text : QString(width - text.size(), QLatin1Char(' ')) + text;
}

// CaptionName depends on the form of these texts: a one-digit code, then " - ", then the name. A
// two-digit code would break its fixed cut of four characters.
const QStringList& ResultCaptions()
{
    static const QStringList captions{"1 - выздоровление", "2 - улучшение", "3 - без перемен",
                                      "4 - ухудшение",     "5 - здоров",    "6 - смерть"};
    return captions;
}

const QStringList& IshodCaptions()
{
    static const QStringList captions{"1 - выписан",
                                      "2 - в дн. стационар",
                                      "3 - в круг. стационар",
                                      "4 - в другой стационар",
                                      "5 - уход",
                                      "6 - перев. на амб. лечение",
                                      "7 - перевед в друг. отделение",
                                      "8 - продолжает лечение ",
                                      "9 - смерть "};
    return captions;
}

// Reads the code before the first " - " and returns what follows the four-character lead: code 4
// in ResultCaptions gives "ухудшение". The trim also removes the blanks that end some outcome
// captions. An unknown code gives a null string.
QString CaptionName(const QStringList& captions, int code)
{
    for (const QString& c : captions)
        if (c.section(QStringLiteral(" - "), 0, 0).trimmed().toInt() == code)
            return c.mid(4).trimmed();
    return QString();
}

// The totals row among the stages is known only by its text in the profile name column, so the
// comparison must match that label letter for letter, colon included.
bool IsStageTotalsRow(const QVariant& profName)
{
    return profName.toString().trimmed() == QStringLiteral("ИТОГО:");
}

QColor StageTotalsColor()
{
    return QColor(0xC0, 0xC0, 0xC0);
}

// Shares ownership of a read-only result set, so the rows stay valid after the query that produced
// them is gone. A null pointer behaves as an empty register.
RegisterRows::RegisterRows(std::shared_ptr<const db::ResultSet> rs)
    : rs_(std::move(rs))
{
}

int RegisterRows::size() const
{
    return rs_ ? int(rs_->rows.size()) : 0;
}

int RegisterRows::column(const QString& field) const
{
    return rs_ ? rs_->indexOf(field) : -1;
}

// An unknown column or a row outside the range gives a null QVariant instead of failing. A
// misspelt field name therefore shows up as an empty value, not as an error.
QVariant RegisterRows::value(int row, const QString& field) const
{
    const int c = column(field);
    if (c < 0 || row < 0 || row >= size())
        return QVariant();
    return rs_->rows[row][c];
}

// Every filter that is set must pass, and the first one that fails ends the test. Unset filters
// are skipped, so an empty RecordFilters accepts each row.
bool acceptsRow(const RecordFilters& f, const RegisterRows& rows, int row)
{
    auto num = [&](const char* field) { return intOf(rows.value(row, QLatin1String(field))); };
    auto text = [&](const char* field) { return rows.value(row, QLatin1String(field)).toString().trimmed(); };
    // Both ends belong to the range. Days and counts are compared as plain numbers, costs in
    // kopecks, so the bounds of the cost filter must be in kopecks too.
    auto inRange = [](qint64 v, const std::pair<qint64, qint64>& r) { return v >= r.first && v <= r.second; };

    if (f.kd && !inRange(num("KDMTL"), *f.kd))
        return false;
    if (f.pol && num("POL") != *f.pol)
        return false;
    if (f.mtl && !inRange(num("CNT"), *f.mtl))
        return false;
    if (f.cost && !inRange(kopecksOf(rows.value(row, QStringLiteral("MTLCOSTMTL"))), *f.cost))
        return false;
    if (f.family) {
        // A prefix search, whatever the letters' case.
        if (!text("FAMILY").startsWith(*f.family, Qt::CaseInsensitive))
            return false;
        if (f.nameInitial && !text("NAME").startsWith(*f.nameInitial, Qt::CaseInsensitive))
            return false;
    }
    // Series and numbers compare as the intake aligns them, so "12" falls between "9" and "100".
    if (f.seria) {
        // Text comparison gives numeric order here only because both sides are padded to the same
        // width and a space sorts below a digit. The bounds must go through the same trimming,
        // upper case and padding as the row's value.
        const QString s = padLeft(text("SERIA").toUpper(), SeriaWidth);
        if (s < padLeft(f.seria->first.trimmed().toUpper(), SeriaWidth)
            || s > padLeft(f.seria->second.trimmed().toUpper(), SeriaWidth))
            return false;
    }
    if (f.seriaPolis && text("POLIS") != *f.seriaPolis)
        return false;
    if (f.number) {
        const QString s = padLeft(text("NUMBER").toUpper(), NumberWidth);
        if (s < padLeft(f.number->first.trimmed().toUpper(), NumberWidth)
            || s > padLeft(f.number->second.trimmed().toUpper(), NumberWidth))
            return false;
    }
    if (f.nomibExact && text("NOMIB") != *f.nomibExact)
        return false;
    if (f.nomibRange) {
        // The upper bound takes every number that begins with it.
        const QString s = text("NOMIB");
        // Compared as text without padding. With an upper bound of "12", the number "125" sorts
        // after it but begins with it and is accepted, while "13" is refused.
        if (s < f.nomibRange->first || (s > f.nomibRange->second && !s.startsWith(f.nomibRange->second)))
            return false;
    }
    if (f.dr) {
        const QDate d = rows.value(row, QStringLiteral("DR")).toDate();
        // A row without a valid birth date never passes once this filter is set.
        if (!d.isValid() || d < f.dr->first || d > f.dr->second)
            return false;
    }
    // The filter has two sides: true keeps ages from 18 up, false keeps those under 18. A missing
    // age reads as 0 and so falls on the under-18 side.
    if (f.adults && ((num("VOZRAST") >= 18) != *f.adults))
        return false;
    if (f.pension && num("PENSION") != 1)
        return false;
    if (f.compPolis && text("POLIS") != *f.compPolis)
        return false;
    if (f.kdf && !inRange(num("KDF"), *f.kdf))
        return false;
    if (f.oper && !inRange(num("CNTOPER"), *f.oper))
        return false;
    if (f.expert && text("EXPERT") != *f.expert)
        return false;
    if (f.ekmp && text("EKMP") != QLatin1String("V"))
        return false;
    // FFOMS2 sums the cost over the stages of the report's own payment kind only, unlike FFOMS,
    // which takes in all stages of the case.
    if (f.mod && kopecksOf(rows.value(row, QStringLiteral("FFOMS2"))) <= 0)
        return false;
    return true;
}

// Codes start at 1 and the array at 0, hence the shift: 2 gives "Дн.при Пол.". Null and codes
// outside 1 to 4 give a null string.
QString strTS(const QVariant& tipStac)
{
    static const char* const names[] = {"Круглосут.", "Дн.при Пол.", "Дн.на Дому", "Дн.при Стац."};
    const int v = intOf(tipStac);
    return v >= 1 && v <= 4 ? QString::fromUtf8(names[v - 1]) : QString();
}

// The empty entries hold the places of codes 4 and 5, so that 6 still reaches "ВМП" and 7
// "Реабил.". Removing them would shift the later names.
QString strOPLAT(const QVariant& oplat)
{
    static const char* const names[] = {"ОМС", "Бюджет", "ДМС", "", "", "ВМП", "Реабил."};
    const int v = intOf(oplat);
    return v >= 1 && v <= 7 ? QString::fromUtf8(names[v - 1]) : QString();
}

// A kind is named when its sum is present, even if it is zero: sums of 0, null and 150 give
// "МЭК+ЭКМП".
QString expertText(const QVariant& sumMek, const QVariant& sumMee, const QVariant& sumEkmp)
{
    QStringList kinds;
    if (!sumMek.isNull())
        kinds << QStringLiteral("МЭК");
    if (!sumMee.isNull())
        kinds << QStringLiteral("МЭЭ");
    if (!sumEkmp.isNull())
        kinds << QStringLiteral("ЭКМП");
    return kinds.join(QLatin1Char('+'));
}

// From work year 2015 on the name is put together from its parts, as in "Иванов П.С.". Earlier
// years, and rows where no surname was found, use the ready text in fio.
QString vrFio(int workYear, const QString& surname, const QString& name, const QString& patr, const QString& fio)
{
    if (workYear > 2014 && !surname.trimmed().isEmpty())
        return surname.trimmed() + QLatin1Char(' ') + name.trimmed().left(1) + QLatin1Char('.')
            + patr.trimmed().left(1) + QLatin1Char('.');
    return fio;
}

// Choosing the current key again flips the direction; a new key starts ascending. The direction
// must be worked out before key is overwritten, or the comparison would always hold.
void SortState::choose(SortKey k)
{
    descending = key == k && !descending;
    key = k;
}

// The direction word follows the last column, so with CompanyFio it governs t.FATHER alone and the
// other three columns stay ascending. Without a key the text is empty and the order is left to the
// database.
QString SortState::orderBy() const
{
    QString order;
    switch (key) {
    case SortKey::None: return QString();
    case SortKey::Nomib: order = QStringLiteral("ORDER BY t.NOMIB"); break;
    case SortKey::Family: order = QStringLiteral("ORDER BY t.FAMILY"); break;
    case SortKey::Dr: order = QStringLiteral("ORDER BY t.DR"); break;
    case SortKey::Kd: order = QStringLiteral("ORDER BY t.KDMTL"); break;
    case SortKey::Cost: order = QStringLiteral("ORDER BY t.MTLCOSTMTL"); break;
    case SortKey::Raion: order = QStringLiteral("ORDER BY t.RAION"); break;
    case SortKey::CompanyFio:
        order = QStringLiteral("ORDER BY t.POLIS ASC, t.FAMILY ASC, t.NAME ASC, t.FATHER");
        break;
    case SortKey::Doctor: order = QStringLiteral("ORDER BY t.FIO"); break;
    }
    return order + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

// ---- the statement ------------------------------------------------------------------------------

namespace {

// The inner select makes one row per case and report. Stage filters sit in the exists test, apart
// from the join on m, so they decide whether a case is listed without shrinking its sums; cnt and
// ffoms2 alone keep to the report's payment kind. Plain columns added to the inner select must be
// repeated in its group by. The doctor is the one of stage number mtlcnt, and iddokt is cast only
// when it is one to nine digits, which always fit an integer. week_day runs from 0 for Sunday to
// 6.
const char* const ReestrSqlText =
    "select t.*, extract(weekday from t.out_stac) as week_day,\n"
    "  iif(t.pol = 1, 'М', iif(t.pol = 2, 'Ж', '')) as fmale,\n"
    "  (select first 1 n.naim from nozolog n where n.code = t.stac_diags) as naim,\n"
    "  (select first 1 c.comp_name from company c where c.comp_code = t.polis) as comp_name,\n"
    "  (select min(lm.mcod) from lpu_mcod lm where lm.lpu_id = t.lpu) as mcod,\n"
    "  (select count(distinct trim(o.uslug)) from operat o\n"
    "    where o.id_ill = t.id_ill and trim(o.uslug) <> '') as cntoper,\n"
    "  (select first 1 v.surname from mtl ml join vrachi v on v.emp_id = iif(trim(ml.iddokt) similar to '[0-9]{1,9}', cast(trim(ml.iddokt) as integer), null)\n"
    "    where ml.id_ill = t.id_ill and ml.nom_mtl = t.mtlcnt) as surname,\n"
    "  (select first 1 v.name from mtl ml join vrachi v on v.emp_id = iif(trim(ml.iddokt) similar to '[0-9]{1,9}', cast(trim(ml.iddokt) as integer), null)\n"
    "    where ml.id_ill = t.id_ill and ml.nom_mtl = t.mtlcnt) as v_name,\n"
    "  (select first 1 v.patr_name from mtl ml join vrachi v on v.emp_id = iif(trim(ml.iddokt) similar to '[0-9]{1,9}', cast(trim(ml.iddokt) as integer), null)\n"
    "    where ml.id_ill = t.id_ill and ml.nom_mtl = t.mtlcnt) as patr_name\n"
    "from (\n"
    " select r.lpu, r.tip_stac, r.inogor, r.oplat, r.date_end, r.see1, r.see2, r.n_st, l.name as lpu_name,\n"
    "   stacion.id_ill, stacion.repn, stacion.polis, stacion.pol, stacion.seria, stacion.number, stacion.nomib,\n"
    "   stacion.family, stacion.name, stacion.father, stacion.dr, stacion.stac_diags, stacion.kdmtl,\n"
    "   stacion.mtlcostmtl, stacion.mtlcostmtl as cost, stacion.raion, stacion.pension, stacion.kdf, stacion.fio,\n"
    "   stacion.vov, stacion.expert, stacion.ekmp, stacion.accomp1, stacion.in_stac, stacion.out_stac,\n"
    "   stacion.vozrast, stacion.idcase, stacion.sum_mek, stacion.sum_mee, stacion.sum_ekmp, stacion.mtlcnt,\n"
    "   stacion.vasexp,\n"
    "   count(distinct iif(m.oplat = r.oplat, m.nom_mtl, null)) as cnt,\n"
    "   sum(m.kdoms) as kdoms, sum(m.kdsvmes) as kdsvmes, sum(m.intensiv) as kdit,\n"
    "   sum(m.mod_ffoms_cost) as ffoms, sum(m.mod_zared_cost) as zared, sum(m.mod_train_cost) as train,\n"
    "   sum(m.onech_cost) as onech_cost, sum(iif(m.oplat = r.oplat, m.mod_ffoms_cost, 0)) as ffoms2\n"
    " from stacion\n"
    " join reports r on r.repn = stacion.repn\n"
    " join lpu l on l.id = r.lpu\n"
    " join mtl m on m.id_ill = stacion.id_ill\n"
    " where exists (select 1 from mtl %mtl_joins\n"
    "                where mtl.id_ill = stacion.id_ill and mtl.oplat = r.oplat %stage)\n"
    " %cases\n"
    " group by r.lpu, r.tip_stac, r.inogor, r.oplat, r.date_end, r.see1, r.see2, r.n_st, l.name,\n"
    "   stacion.id_ill, stacion.repn, stacion.polis, stacion.pol, stacion.seria, stacion.number, stacion.nomib,\n"
    "   stacion.family, stacion.name, stacion.father, stacion.dr, stacion.stac_diags, stacion.kdmtl,\n"
    "   stacion.mtlcostmtl, stacion.raion, stacion.pension, stacion.kdf, stacion.fio,\n"
    "   stacion.vov, stacion.expert, stacion.ekmp, stacion.accomp1, stacion.in_stac, stacion.out_stac,\n"
    "   stacion.vozrast, stacion.idcase, stacion.sum_mek, stacion.sum_mee, stacion.sum_ekmp, stacion.mtlcnt,\n"
    "   stacion.vasexp\n"
    ") t\n"
    "%order";

// Adds the length-of-stay conditions together with the joins they need; with no option and no
// midKd the statement stays without these joins. They are left joins so that WithoutMes can find
// stages lacking a standard. As they stand inside an exists test, a code matching several mes rows
// does not repeat the case.
void addMesFilter(FragmentBuilder& stage, FragmentBuilder& joins, const MesFilter& mes, bool midKd,
                  const QDate& pDate)
{
    if (mes.option == MesFilter::None && !midKd)
        return;
    // The standard valid on the report's period end; the join lives inside the stage test.
    joins.add(QStringLiteral("left join mes on mes.kod = mtl.kod_mes and mes.datefrom <= ") + joins.bind(pDate)
              + QStringLiteral(" and (mes.dateto >= ") + joins.bind(pDate) + QStringLiteral(" or mes.dateto is null)"));
    // The average stay is looked up by the stage's diagnosis and the start date of the stage's own
    // report. A stage with no such row gets a null mid_kd, which the stage condition below
    // excludes.
    if (midKd)
        joins.add(QStringLiteral("left join mid_kd_for_mkb mk on mk.datebeg = (select r2.date_beg from reports r2 "
                                 "where r2.repn = mtl.repn) and mk.mkb = mtl.stac_diag and mk.last = 1 and mk.kolvo > 2"));
    // The same comparisons serve both measures: the average stay replaces the standard's term when
    // midKd is set. Where the term is null a comparison is not true, so the stage does not match.
    const QString term = midKd ? QStringLiteral("mk.mid_kd") : QStringLiteral("mes.srok");
    if (midKd)
        stage.add(QStringLiteral("and mk.mid_kd is not null"));
    QString prefix;
    // Keeps to cases with none of the three expertise sums recorded, and for some options also
    // limits vasexp, a null counting as 0. The text takes effect only in the branches that put
    // prefix in front of their condition.
    if (mes.expFilter) {
        prefix = QStringLiteral("and stacion.sum_mek is null and stacion.sum_mee is null and stacion.sum_ekmp is null ");
        if (mes.option == MesFilter::UnderX)
            prefix += QStringLiteral("and coalesce(stacion.vasexp,0)<=30 ");
        else if (mes.option == MesFilter::Over0To50 || mes.option == MesFilter::Over50)
            prefix += QStringLiteral("and coalesce(stacion.vasexp,0)<=10 ");
    }
    switch (mes.option) {
    case MesFilter::None: break;
    case MesFilter::ByCode:
        stage.add(QStringLiteral("and trim(mtl.kod_mes) = ") + stage.bind(QString::number(mes.number)));
        break;
    // With a term of 10 days this takes a stay of 9 days: at least 9 and still less than 10.
    case MesFilter::From90To100:
        stage.add(prefix + QStringLiteral("and (mtl.kd >= 0.9 * ") + term + QStringLiteral(") and (mtl.kd < ") + term
                  + QLatin1Char(')'));
        break;
    // With a term of 10 days this takes 11 to 15 days; 16 and more fall to Over50, so the two
    // options do not overlap.
    case MesFilter::Over0To50:
        stage.add(prefix + QStringLiteral("and (mtl.kd > 1*") + term + QStringLiteral(") and (mtl.kd <= 1.50 * ")
                  + term + QLatin1Char(')'));
        break;
    case MesFilter::Over50:
        stage.add(prefix + QStringLiteral("and (mtl.kd > 1.50 * ") + term + QLatin1Char(')'));
        break;
    case MesFilter::WithoutMes: stage.add(prefix + QStringLiteral("and mes.kod is null")); break;
    case MesFilter::WithMes: stage.add(QStringLiteral("and mes.kod is not null")); break;
    // The number is a percentage: 80 with a term of 20 days selects stays shorter than 16 days.
    case MesFilter::UnderX:
        stage.add(prefix + QStringLiteral("and (mtl.kd < ") + stage.bind(double(mes.number) / 100.0)
                  + QStringLiteral(" * ") + term + QLatin1Char(')'));
        break;
    case MesFilter::Exact100: stage.add(QStringLiteral("and (mtl.kd = ") + term + QLatin1Char(')')); break;
    // Matches the second and third characters of the code. A one-digit number gets a leading zero,
    // so 5 searches for "_05%" and 12 for "_12%", where the underscore stands for any first
    // character.
    case MesFilter::ByDigits: {
        const QString n = QString::number(mes.number);
        stage.add(QStringLiteral("and cast(mtl.kod_mes as character(7)) like ")
                  + stage.bind(QLatin1Char('_') + (n.size() == 1 ? QStringLiteral("0") : QString()) + n
                               + QLatin1Char('%')));
        break;
    }
    }
}

} // namespace

ReestrStatement::ReestrStatement(db::Connection& connection)
    : conn_(connection)
{
}

// Looks in the system catalogue, where unquoted names are kept in upper case. The statement names
// this table only when midKd is set, and would fail to prepare on a database without it, so the
// answer is needed before that filter is offered.
bool ReestrStatement::midKdAvailable(db::Connection& connection)
{
    return !connection
                .scalar(QStringLiteral("select first 1 1 from rdb$relations where rdb$relation_name = 'MID_KD_FOR_MKB'"))
                .isNull();
}

// Conditions on the case or its report go to cases, conditions on a single stage to stage. The
// difference matters: everything in stage must hold for one and the same stage, while each exists
// test added to cases may be met by a different one.
std::shared_ptr<const db::ResultSet> ReestrStatement::open(const RegisterScope& s, const RegisterQueryFilters& f,
                                                           const SortState& sort)
{
    FragmentBuilder cases, stage, joins;
    // Report conditions.
    if (s.condRepn) {
        // A report asked for by number skips the see1 and see2 test and the other report
        // conditions; only the intake condition added further down still applies to it.
        cases.add(QStringLiteral("and stacion.repn = ") + cases.bind(s.repn));
    } else {
        cases.add(QStringLiteral("and r.see1 = 1 and r.see2 = 1"));
        if (s.condTipStac)
            cases.add(QStringLiteral("and r.tip_stac = ") + cases.bind(s.tipStac));
        if (s.condLpu)
            cases.add(QStringLiteral("and r.lpu = ") + cases.bind(s.lpu));
        if (s.condPeriod)
            cases.add(QStringLiteral("and r.date_beg = ") + cases.bind(QDateTime(s.period, QTime(0, 0))));
        if (s.condInogor)
            cases.add(QStringLiteral("and r.inogor = ") + cases.bind(s.inogor));
    }
    if (s.curOplat == 1 && s.condOplat)
        cases.add(QStringLiteral("and exists (select 1 from mtl mo where mo.id_ill = stacion.id_ill and mo.oplat = 1)"));
    if (s.onlyNSZ)
        cases.add(QStringLiteral("and stacion.dopfond = 1"));
    if (s.onlyRepeated)
        cases.add(QStringLiteral("and stacion.pr_nov = 1"));

    // Stage conditions: the case is listed when one of its stages of the report's payment
    // kind meets them all.
    if (s.interrupt != -1)
        stage.add(QStringLiteral("and mtl.interrupt = ") + stage.bind(s.interrupt));
    // Any value other than 0 and 1 adds no condition. A stage whose intensiv is null matches
    // neither choice.
    if (s.intensive == 1)
        stage.add(QStringLiteral("and mtl.intensiv <> 0"));
    else if (s.intensive == 0)
        stage.add(QStringLiteral("and mtl.intensiv = 0"));
    if (s.kuracia != -1)
        stage.add(QStringLiteral("and mtl.kuracia = ") + stage.bind(s.kuracia));
    if (s.extren != -1)
        stage.add(QStringLiteral("and mtl.extren = ") + stage.bind(s.extren));
    if (!f.results.isEmpty())
        stage.add(QStringLiteral("and mtl.res_lechen in ") + stage.bindList(f.results));
    if (!f.ishods.isEmpty())
        stage.add(QStringLiteral("and mtl.ishod_lece in ") + stage.bindList(f.ishods));
    // Codes are compared as text with both ends included, so a range ending at "I25" leaves out
    // the longer "I25.1".
    switch (f.mkb.mode) {
    case MkbFilter::None: break;
    case MkbFilter::Main:
        stage.add(QStringLiteral("and mtl.stac_diag >= ") + stage.bind(f.mkb.from) + QStringLiteral(" and mtl.stac_diag <= ")
                  + stage.bind(f.mkb.to));
        break;
    case MkbFilter::Accomp:
    case MkbFilter::Complic: {
        // The three columns are numbered 1 to 3, and one of them within the range is enough. Each
        // gets its own pair of placeholders, six in all.
        const QString col = f.mkb.mode == MkbFilter::Accomp ? QStringLiteral("mtl.accomp") : QStringLiteral("mtl.comp");
        QStringList parts;
        for (int i = 1; i <= 3; ++i)
            parts << col + QString::number(i) + QStringLiteral(" between ") + stage.bind(f.mkb.from)
                    + QStringLiteral(" and ") + stage.bind(f.mkb.to);
        stage.add(QStringLiteral("and (") + parts.join(QStringLiteral(" or ")) + QLatin1Char(')'));
        break;
    }
    case MkbFilter::AccompCount: {
        // An accompanying diagnosis counts when it holds a code: an empty text, as older
        // budget reports stored it, is none.
        const auto has = [](int i) { return QStringLiteral("trim(mtl.accomp%1) <> ''").arg(i); };
        // A null needs coalesce here, since comparing it with an empty text is never true. In
        // has() that same behaviour is wanted: a null diagnosis does not count as filled.
        const auto none = [](int i) { return QStringLiteral("coalesce(trim(mtl.accomp%1), '') = ''").arg(i); };
        // The count supposes the columns are filled from the first on: "1" means accomp1 holds a
        // code and the other two are empty. "?" means at least one, and any other text adds no
        // condition.
        if (f.mkb.count == QLatin1String("0"))
            stage.add(QStringLiteral("and %1 and %2 and %3").arg(none(1), none(2), none(3)));
        else if (f.mkb.count == QLatin1String("1"))
            stage.add(QStringLiteral("and %1 and %2 and %3").arg(has(1), none(2), none(3)));
        else if (f.mkb.count == QLatin1String("2"))
            stage.add(QStringLiteral("and %1 and %2 and %3").arg(has(1), has(2), none(3)));
        else if (f.mkb.count == QLatin1String("3"))
            stage.add(QStringLiteral("and %1 and %2 and %3").arg(has(1), has(2), has(3)));
        else if (f.mkb.count == QLatin1String("?"))
            stage.add(QStringLiteral("and (%1 or %2 or %3)").arg(has(1), has(2), has(3)));
        break;
    }
    }
    addMesFilter(stage, joins, f.mes, f.midKd, s.reportEndDate);
    if (f.profile)
        stage.add(QStringLiteral("and mtl.pr_oms = ") + stage.bind(*f.profile));
    // "containing" finds the text anywhere in the district, whatever the letters' case.
    if (!f.raion.isEmpty())
        cases.add(QStringLiteral("and stacion.raion containing ") + cases.bind(f.raion));
    if (f.mesStac)
        stage.add(QStringLiteral("and mtl.stac_diag <> stacion.stac_diags"));

    // The ready-made selections.
    if (f.weekday)
        cases.add(QStringLiteral("and extract(weekday from stacion.out_stac) = ") + cases.bind(*f.weekday));
    if (f.weekdayOverMes)
        stage.add(QStringLiteral("and mtl.kdsvmes > 0"));
    // Days over the standard without any accompanying diagnosis or complication to go with them:
    // all six columns must be null or blank in the same stage.
    if (f.svmes)
        stage.add(QStringLiteral(
            "and mtl.kdsvmes > 0 and coalesce(trim(mtl.accomp1), '') = '' and coalesce(trim(mtl.accomp2), '') = ''"
            " and coalesce(trim(mtl.accomp3), '') = '' and coalesce(trim(mtl.comp1), '') = ''"
            " and coalesce(trim(mtl.comp2), '') = '' and coalesce(trim(mtl.comp3), '') = ''"));
    // Compares the profile digits inside the MES code with the stage's profile. In codes shorter
    // than 16 characters these are characters 2 and 3, so "05" agrees with a prof_mes of "5"; in
    // codes of exactly 16 they are characters 4 to 6 and are held against pr_fed, where a null
    // becomes -1 and always differs. The digit tests stand before the casts because a cast of
    // other text would stop the whole query.
    if (f.mesProfileMismatch)
        cases.add(QStringLiteral(
            "and exists (select 1 from mtl m2 join profil pr on pr.tip_prof = m2.pr_oms\n"
            "  where m2.id_ill = stacion.id_ill and m2.oplat = 1 and trim(coalesce(m2.kod_mes, '')) <> ''\n"
            "    and ((char_length(trim(m2.kod_mes)) < 16 and substring(trim(m2.kod_mes) from 2 for 2) similar to '[0-9]+'\n"
            "          and trim(coalesce(pr.prof_mes, '')) similar to '[0-9]+'\n"
            "          and cast(substring(trim(m2.kod_mes) from 2 for 2) as integer) <> cast(trim(pr.prof_mes) as integer))\n"
            "      or (char_length(trim(m2.kod_mes)) = 16 and substring(trim(m2.kod_mes) from 4 for 3) similar to '[0-9]+'\n"
            "          and cast(substring(trim(m2.kod_mes) from 4 for 3) as integer) <> coalesce(m2.pr_fed, -1))))"));
    // The cast drops the time of day, without which only discharges at exactly midnight would
    // match.
    if (f.outStacDate)
        cases.add(QStringLiteral("and cast(stacion.out_stac as date) = ") + cases.bind(*f.outStacDate));
    // Looks at all stages of the case, whatever their payment kind, and they need not be the stage
    // that met the other conditions.
    if (f.ksg)
        cases.add(QStringLiteral("and exists (select 1 from mtl m1 where m1.id_ill = stacion.id_ill and m1.ksg_id >= ")
                  + cases.bind(f.ksg->first) + QStringLiteral(" and m1.ksg_id <= ") + cases.bind(f.ksg->second)
                  + QLatin1Char(')'));

    // A report whose intake has not finished is no one's to review yet.
    cases.add(QStringLiteral("and ") + ReportTakenIn(QStringLiteral("r")));

    // The fragments are built only now, after all conditions have been added; anything added to a
    // builder later would not reach the statement.
    db::Query q(conn_, QString::fromUtf8(ReestrSqlText));
    q.setMacro(QStringLiteral("mtl_joins"), joins.build());
    q.setMacro(QStringLiteral("stage"), stage.build());
    q.setMacro(QStringLiteral("cases"), cases.build());
    q.setMacro(QStringLiteral("order"), db::SqlFragment(sort.orderBy()));
    // Kept before opening, so the text can still be looked at when the query fails.
    lastSql_ = q.preparedSql();
    q.open();
    return q.resultSet();
}

// Payment kind 1 shows only its own stages; for every other kind the procedure's rows come back
// unfiltered.
std::shared_ptr<const db::ResultSet> openStages(db::Connection& c, int idIll, const QDate& onDate, int curOplat)
{
    db::Query q(c, QStringLiteral("select * from sp_rMTLDetail(:p_ID_ILL, :p_ONDATE)\n%where"));
    q.setParam(QStringLiteral("p_ID_ILL"), idIll);
    q.setParam(QStringLiteral("p_ONDATE"), onDate);
    q.setMacro(QStringLiteral("where"), curOplat == 1 ? db::SqlFragment(QStringLiteral("where rOPLAT = 1")) : db::SqlFragment());
    q.open();
    return q.resultSet();
}

// One text serves both cases: dopfond is bound as 1 to count only the stages of such cases, or as
// 2, which makes "2 = :dopfond" true for every row. It counts stages, not cases.
int colMtl(db::Connection& c, int repn, int oplat, bool onlyNSZ)
{
    return c.scalar(QStringLiteral("select count(*) from mtl m join stacion s on s.id_ill = m.id_ill\n"
                                   " where m.repn = :repn and m.oplat = :oplat and (s.dopfond = :dopfond or 2 = :dopfond)"),
                    {{QStringLiteral("repn"), repn}, {QStringLiteral("oplat"), oplat},
                     {QStringLiteral("dopfond"), onlyNSZ ? 1 : 2}})
        .toInt();
}

// The set drops repeats, so a case with several rows in parents appears once.
QSet<int> getParentsID(db::Connection& c, int repn)
{
    db::Query q(c, QStringLiteral("select id_ill from parents where repn = :repn"));
    q.setParam(QStringLiteral("repn"), repn);
    QSet<int> ids;
    for (q.open(); !q.eof(); q.next())
        ids.insert(q.fieldByName(QStringLiteral("ID_ILL")).asInt());
    return ids;
}

QSet<int> getAppList(db::Connection& c, int repn, int oplat)
{
    db::Query q(c, QStringLiteral("select id_ill from mtl where repn = :repn and oplat = :oplat and app_kd > 0 group by id_ill"));
    q.setParam(QStringLiteral("repn"), repn);
    q.setParam(QStringLiteral("oplat"), oplat);
    QSet<int> ids;
    for (q.open(); !q.eof(); q.next())
        ids.insert(q.fieldByName(QStringLiteral("ID_ILL")).asInt());
    return ids;
}

// Each part is coalesced before adding, because one null cost would make the whole row's sum null
// and lose the other part. The test is strict: a total of zero is not enough.
bool chModern(db::Connection& c, int idIll, int nomMtl)
{
    const QVariant v = c.scalar(QStringLiteral("select sum(coalesce(mod_ffoms_cost,0) + coalesce(mod_zared_cost,0)) "
                                               "from mtl where id_ill = :id and nom_mtl = :n"),
                                {{QStringLiteral("id"), idIll}, {QStringLiteral("n"), nomMtl}});
    return kopecksOf(v) > 0;
}

// listed holds row indexes while marks holds ID_ILL values, so a mark follows its case when the
// rows are sorted again. Cases of other insurers count in the overall totals only: for policies
// 2778, 2779 and 1111 cases is 3, and the first two insurers have 1 each.
ReestrTotals calcTotals(const RegisterRows& rows, const std::vector<int>& listed, const QSet<int>& marks,
                        bool onlyMarked)
{
    ReestrTotals t;
    for (int row : listed) {
        const int id = intOf(rows.value(row, QStringLiteral("ID_ILL")));
        if (onlyMarked && !marks.contains(id))
            continue;
        const qint64 kd = intOf(rows.value(row, QStringLiteral("KDMTL")));
        const qint64 cost = kopecksOf(rows.value(row, QStringLiteral("MTLCOSTMTL")));
        ++t.cases;
        t.kd += kd;
        t.cost += cost;
        t.kdoms += intOf(rows.value(row, QStringLiteral("KDOMS")));
        const QString polis = rows.value(row, QStringLiteral("POLIS")).toString().trimmed();
        InsurerTotals* ins = polis == QLatin1String("2778") ? &t.i2778
            : polis == QLatin1String("2779")                ? &t.i2779
            : polis == QLatin1String("2989")                ? &t.i2989
                                                            : nullptr;
        if (ins) {
            ++ins->cases;
            ins->kd += kd;
            ins->cost += cost;
        }
    }
    return t;
}

// The sign is taken off first because integer division would lose it for small sums: -5 / 100 is
// 0, yet the text must be "-0.05". Kopecks always take two digits, so 12305 gives "123.05".
QString moneyText(qint64 kopecks)
{
    const bool neg = kopecks < 0;
    const qint64 a = neg ? -kopecks : kopecks;
    return (neg ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char('.')
        + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

} // namespace zared::vorlask
