/*
 * Turns one stage row, whose columns already hold error marks and texts, into an ordered list of
 * findings. The row is read through valueOf, which finds a column by name with per-thread caches,
 * and small readers reduce whatever type the column has to text, a whole number, a date or a
 * yes/no flag. The first and second passes test largely the same marks and share their message
 * tables, but the first mostly gives sanctions and blocking errors and the second mostly
 * exclusions; the third looks at numbering alone. Facts about the case or the run that the row
 * does not carry come in the CheckContext.
 */
#include "CheckTable.h"

#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/TolvekUtils.h"

#include <QChar>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace zared::intake {

using tolvek::BadNameSigns;
using tolvek::DiagInList;
using tolvek::TextBetween;

namespace {

// The row's key of a field name, upper-cased once per name instead of once per field of every
// stage row the checks read (they all ask for the same names).
const QString& fieldKey(const char* name)
{
    // One map per thread, so no lock is needed. An unordered_map does not move its elements when
    // it grows, so a reference handed out earlier stays valid after later names are added.
    thread_local std::unordered_map<std::string, QString> keys;
    auto key = keys.find(name);
    if (key == keys.end())
        key = keys.emplace(name, QString::fromLatin1(name).toUpper()).first;
    return key->second;
}

// The value of a column of a row, without a copy: the checks read a hundred names of every row
// three times over. A row built or changed by name hands out its value through `kept`.
const QVariant& valueOf(const SqlRow& row, const char* name, QVariant& kept)
{
    const std::shared_ptr<const SqlRow::Columns>& columns = row.columns();
    // A row built or changed by name keeps its values by name.
    if (!columns || row.hasAddedNames()) {
        // The reference returned points either into the row or at `kept`, so a caller must keep
        // both alive for as long as it reads the value. That is why the readers declare `kept`
        // before the call and hand on a copy.
        kept = row.value(fieldKey(name));
        return kept;
    }
    // The columns of the statement last read, and the column of each name asked of them, found
    // by the name's address (the names are literals) and told apart by the name itself should
    // an address come again with another name.
    struct Known {
        // Holding the pointer, not just comparing it, keeps this column set alive while it is
        // cached. Its address therefore cannot be given to another set, and the comparison of
        // pointers below is reliable.
        std::shared_ptr<const SqlRow::Columns> columns;
        std::unordered_map<const char*, std::pair<std::string, int>> byAddress;
    };
    thread_local Known known;
    // Positions belong to one column set, so another set empties the map. Rows of two statements
    // read in turn still give right values, but rebuild the map at each change.
    if (known.columns != columns) {
        known.columns = columns;
        known.byAddress.clear();
    }
    auto found = known.byAddress.find(name);
    // The stored copy of the name is compared by its characters, not by address. The negative
    // index of a name the statement lacks is stored too, so a missing column is searched for once
    // per column set.
    if (found == known.byAddress.end() || found->second.first != name)
        found = known.byAddress.insert_or_assign(name, std::pair{std::string(name), columns->indexOf(fieldKey(name))}).first;
    const int column = found->second.second;
    // A column the statement lacks reads like an empty one: blank text, number 0, flag not set,
    // invalid date. A misspelled name therefore raises no error here.
    if (column < 0) {
        kept = QVariant();
        return kept;
    }
    return row.valueAt(column);
}

// "dd.MM.yyyy" of a date of the years 1000 to 9999, as QDate::toString gives it, without the
// locale's formatter.
QString dateText(const QDate& d)
{
    // The layout below has room for exactly four digits of the year, so other years go to Qt's
    // formatter, as does an invalid date, for which toString gives an empty string.
    if (!d.isValid() || d.year() < 1000 || d.year() > 9999)
        return d.toString(QStringLiteral("dd.MM.yyyy"));
    // The buffer starts uninitialized, so each of the ten positions must be written below. For 5
    // March 2017 the pairs are 05, 03, 20 and 17, with dots at positions 2 and 5: "05.03.2017".
    QString t(10, Qt::Uninitialized);
    QChar* c = t.data();
    // Writes exactly two digits and is right for 0 to 99 only, which is why the year is split into
    // its hundreds and the rest.
    auto two = [](QChar* at, int n) {
        at[0] = QChar(u'0' + n / 10);
        at[1] = QChar(u'0' + n % 10);
    };
    two(c, d.day());
    c[2] = u'.';
    two(c + 3, d.month());
    c[5] = u'.';
    two(c + 6, d.year() / 100);
    two(c + 8, d.year() % 100);
    return t;
}

} // namespace

// Gives callers outside this unnamed namespace the same lookup. It returns a copy, because the
// reference may point at the local `kept`, which ends with the call.
QVariant CheckValue(const SqlRow& row, const char* name)
{
    QVariant kept;
    return valueOf(row, name, kept);
}

namespace {

// The one text form on which the comparisons rest, whatever type the column came in. A null and a
// missing value both give an empty string, so the checks cannot tell them from a blank.
QString text(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QString:
        // Reading the string in place is allowed only because the type was tested just before;
        // constData makes no conversion.
        return *static_cast<const QString*>(v.constData());
    case QMetaType::QDate:
        return dateText(v.toDate());
    case QMetaType::QDateTime:
        return dateText(v.toDateTime().date());
    case QMetaType::Double: {
        const double d = v.toDouble();
        // A whole number stored as a double loses its decimals, so 1.0 becomes "1" and still
        // matches a flag's "1", while 0.5 stays "0.5". The bound keeps the cast within what qint64
        // holds and a double represents exactly; infinity and NaN fail the condition and are
        // formatted below.
        if (std::floor(d) == d && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    default:
        return v.toString();
    }
}

QString text(const SqlRow& row, const char* name)
{
    QVariant kept;
    return text(valueOf(row, name, kept));
}

QString trimmed(const SqlRow& row, const char* name)
{
    return text(row, name).trimmed();
}

// Whether the value's text, trimmed, is `expected` (a flag's "1" or "0"), without making it.
bool textIs(const SqlRow& row, const char* name, QLatin1StringView expected)
{
    QVariant kept;
    const QVariant& v = valueOf(row, name, kept);
    // A string is compared through a view, with no new string made. Other types go through text(),
    // so a numeric 1 matches "1" as well, and a null compares as an empty string.
    if (v.typeId() == QMetaType::QString && !v.isNull())
        return QStringView(*static_cast<const QString*>(v.constData())).trimmed() == expected;
    return text(v).trimmed() == expected;
}

// True for the trimmed text "1" alone: "1 " and a numeric 1 count, while "2", "01" and a blank do
// not. Columns with several meaningful values are therefore read with number() or textIs()
// instead.
bool flag(const SqlRow& row, const char* name)
{
    return textIs(row, name, QLatin1StringView("1"));
}

// Text that is no whole number gives 0, the same as a blank, since toInt returns 0 on failure;
// "1.5" is 0 too. A check against 0 thus accepts blank columns.
int number(const SqlRow& row, const char* name)
{
    QVariant kept;
    const QVariant& v = valueOf(row, name, kept);
    if (v.typeId() == QMetaType::Int && !v.isNull())
        return *static_cast<const int*>(v.constData());
    return text(v).trimmed().toInt();
}

// Null gives an invalid date, and so does text not in the ISO form that QVariant expects:
// "2017-03-05" reads, "05.03.2017" does not. Callers test isValid before they compare, so an
// unreadable date raises no finding from a comparison.
QDate date(const SqlRow& row, const char* name)
{
    QVariant kept;
    const QVariant& v = valueOf(row, name, kept);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

// Appends findings in the order the checks run.
struct Hits {
    // The kinds mek and mee carry a sanction code; blocking, permissible and excluding findings
    // are stored with code 0.
    QList<CheckHit> list;
    void mek(int code, const QString& m) { list.append({CheckKind::Mek, code, m}); }
    void mee(int code, const QString& m) { list.append({CheckKind::Mee, code, m}); }
    void block(const QString& m) { list.append({CheckKind::Blocking, 0, m}); }
    void perm(const QString& m) { list.append({CheckKind::Permissible, 0, m}); }
    void excl(const QString& m) { list.append({CheckKind::Excluding, 0, m}); }
};

const QString kOutcomeNote = QStringLiteral(
    "(Исход лечения \"продолжает лечение в отделении\" может заполняться только на на койках фтизиатрического, "
    "психиатрического и наркологического профиля)");

// Level of a standard code: its first character, or for a code of 12 characters or more its
// twelfth; 0 when it names none of the three levels.
int mesLevel(const QString& code)
{
    const QString c = code.trimmed();
    // The two forms of code number the levels differently: the twelfth character gives 1, 2 or 3
    // directly, while the first character of a shorter code gives them as 3, 4 or 5. So "41235" is
    // level 2, as is a long code with "2" at index 11. The length test also makes at(11) valid.
    if (c.size() >= 12) {
        const QChar l = c.at(11);
        if (l == QLatin1Char('1'))
            return 1;
        if (l == QLatin1Char('2'))
            return 2;
        if (l == QLatin1Char('3'))
            return 3;
        return 0;
    }
    // at(0) must not be reached with an empty string, so a blank code leaves here with level 0,
    // which matches none of the level rows.
    if (c.isEmpty())
        return 0;
    const QChar l = c.at(0);
    if (l == QLatin1Char('3'))
        return 1;
    if (l == QLatin1Char('4'))
        return 2;
    if (l == QLatin1Char('5'))
        return 3;
    return 0;
}

// A ConversionError while the list is read counts as "not in the list". Callers negate the result,
// so such a list yields a mismatch finding for this row instead of ending the whole pass.
bool diagInList(const QString& diag, const QString& list)
{
    try {
        return DiagInList(diag, list);
    } catch (const tolvek::ConversionError&) {
        return false;
    }
}

// One accompanying disease of the stay as the entries "_i=...;" give it.
struct Accompanying {
    QString mes, noz, acc, urr, urg, urk;
};

Accompanying accompanying(const SqlRow& row, int i)
{
    // For i = 2 the entry sought in "_1=A;_2=B;" lies between "_2=" and ";". The underscore and
    // the equals sign belong to the key, so that number 1 is not found inside "_11=".
    const QString key = QStringLiteral("_") + QString::number(i) + QLatin1Char('=');
    const QString end = QStringLiteral(";");
    // Trimming applies to the whole column before the entry is cut out, not to the entry itself.
    // The diagnosis and the level marks come from untrimmed text, and the marks are later compared
    // exactly with "-".
    auto part = [&](const char* column, bool trim) {
        const QString t = trim ? trimmed(row, column) : text(row, column);
        return TextBetween(key, end, t, false);
    };
    return {part("MES_ACC", true), part("ACC_NOZ", true), part("ACCOMP", false),
            part("ACC_URR", false), part("ACC_URG", false), part("ACC_URK", false)};
}

// The accompanying diseases that name a standard: the procedure writes an entry only for
// those, under the disease's own number, up to the highest number of MES_ACC (none when that
// is no number). A disease without a standard has no entry, and is not taken for an unknown
// standard because a later one has one.
QList<int> accompanyingEntries(const SqlRow& row)
{
    const QString mesAcc = trimmed(row, "MES_ACC");
    bool ok = false;
    const int n = TextBetween(QStringLiteral("_"), QStringLiteral("="), mesAcc, true).toInt(&ok);
    QList<int> entries;
    // `ok` stands in the loop condition so that a number that does not read gives an empty list.
    // With MES_ACC "_1=A;_3=B;" and n = 3 the result is 1 and 3, because "_2=" does not occur.
    for (int i = 1; ok && i <= n; ++i)
        if (mesAcc.contains(QLatin1Char('_') + QString::number(i) + QLatin1Char('=')))
            entries << i;
    return entries;
}

// Both the standards and the diagnoses must be present; with either column blank, neither pass
// looks at the accompanying diseases.
bool accompanyingApplies(const SqlRow& row)
{
    return !trimmed(row, "MES_ACC").isEmpty() && !trimmed(row, "ACCOMP").isEmpty();
}

// The rows of the main disease's standard: a stay of kind 1 or 7 with a code that the procedure
// holds to its standard. It looks no standard up for a stay of the service kind (its NOZOLOG is
// blank however well-known the code), so such a stay is no unknown standard.
bool mesRowsApply(const SqlRow& row)
{
    // A blank VIDMTL reads as 0 through number() and so counts as an ordinary stay, whereas a
    // blank OPLAT reads as 0 and keeps the stay out.
    const int oplat = number(row, "OPLAT");
    return !trimmed(row, "KOD_MES").isEmpty() && number(row, "VIDMTL") == 0 && (oplat == 1 || oplat == 7);
}

QString levelMessageMain(const SqlRow& row)
{
    return QStringLiteral("Несоот.ур.проф.койки МЭСу по осн.заб.(") + trimmed(row, "KOD_MES") + QStringLiteral(").");
}

// Rows 1.66 to 1.68 (and 2.40 to 2.42): the standard is not provided at its level.
void mainLevelRows(Hits& h, const SqlRow& row, const CheckContext& ctx)
{
    if (ctx.dupProfileLicences)
        return;
    // A blank NOZOLOG means the standard is unknown, which the passes report by themselves; the
    // level is judged only for a known one.
    const bool known = !trimmed(row, "NOZOLOG").isEmpty();
    // The mark must be exactly "0". With "1" the missing licence is reported instead, and with a
    // blank OSH32 the level row stays silent too.
    const bool licensed = textIs(row, "OSH32", QLatin1StringView("0"));
    const int level = mesLevel(trimmed(row, "KOD_MES"));
    const char* marks[] = {"UR_R", "UR_G", "UR_K"};
    // Level 1 looks at UR_R, level 2 at UR_G and level 3 at UR_K, so the order of `marks` matters.
    // The level equals at most one `l`, hence there is at most one finding, and none for level 0.
    for (int l = 1; l <= 3; ++l)
        if (level == l && text(row, marks[l - 1]) == QLatin1String("-") && licensed && known)
            h.perm(levelMessageMain(row));
}

void accompanyingLevelRows(Hits& h, const SqlRow& row, const CheckContext& ctx, int i, const Accompanying& a)
{
    // An entry without a code has no level and is left to the unknown-standard finding.
    // dupProfileLicences switches the level rows off here as it does for the main disease.
    if (a.mes.isEmpty() || ctx.dupProfileLicences)
        return;
    const bool licensed = textIs(row, "OSH32", QLatin1StringView("0"));
    const int level = mesLevel(a.mes);
    const QString marks[] = {a.urr, a.urg, a.urk};
    for (int l = 1; l <= 3; ++l)
        if (level == l && marks[l - 1] == QLatin1String("-") && licensed && !a.noz.isEmpty())
            h.perm(QStringLiteral("Несоот.ур.проф.койки МЭСу по соп.заб.№") + QString::number(i) + QLatin1Char('(') + a.mes
                   + QStringLiteral(")."));
}

QString unknownAccompanying(int i, const Accompanying& a)
{
    return QStringLiteral("Несущ.МЭС.по соп.заб.№") + QString::number(i) + QLatin1Char('(') + a.mes + QStringLiteral(").");
}

QString accompanyingDiagMismatch(int i, const Accompanying& a)
{
    return QStringLiteral("Несоот.диаг.МЭСу по соп.заб.№") + QString::number(i) + QLatin1Char('(') + a.mes
        + QStringLiteral(", ") + a.acc + QStringLiteral(").");
}

QString mainUnknown(const SqlRow& row)
{
    return QStringLiteral("Несущ.МЭС.по осн.заб.(") + trimmed(row, "KOD_MES") + QStringLiteral(").");
}

QString mainDiagMismatch(const SqlRow& row)
{
    return QStringLiteral("Несоот.диаг.МЭСу по осн.заб.(") + trimmed(row, "KOD_MES") + QStringLiteral(", ")
        + trimmed(row, "STAC_DIAG") + QStringLiteral(").");
}

// A blank NOZOLOG is no mismatch, because there is nothing to compare with; the callers report it
// as an unknown standard. A stay thus gets one of the two findings, not both.
bool mainDiagMismatches(const SqlRow& row)
{
    const QString noz = trimmed(row, "NOZOLOG");
    return !noz.isEmpty() && !diagInList(trimmed(row, "STAC_DIAG"), noz);
}

// The four diagnosis flags of the main disease and of the accompanying ones, in the order of
// rows 1.35 to 1.50; `kinds` tells per disease and test what a finding is.
struct DiagFlagRow {
    const char* flag;
    const char* base; // the "not an existing code" flag the others depend on; null for itself
    bool needsOms;    // only when "Прием не ОМС" is not checked
    bool mek;         // МЭК (with its code) or blocking
    // Has a meaning only where `mek` is true; a blocking row leaves it 0, and the second pass
    // ignores it.
    int code;
    QString message;
};

const QList<DiagFlagRow>& diagFlagRows()
{
    // Built once on first use and read by both passes, so they report in the same order with the
    // same texts. Moving a row changes the order of findings in both.
    static const QList<DiagFlagRow> rows = [] {
        QList<DiagFlagRow> r;
        r.append({"OSH21_1", nullptr, false, true, 53, QStringLiteral("Несущ.шифр МКБ по осн.заб.")});
        r.append({"OSH21_2", "OSH21_1", true, true, 61, QStringLiteral("Не оплач.диаг.по ОМС по осн.заб.")});
        r.append({"OSH21_3", "OSH21_1", false, true, 53, QStringLiteral("Несоот.нозол. и пола по осн.заб.")});
        r.append({"OSH21_4", "OSH21_1", false, true, 53, QStringLiteral("Несоот.нозол. и возр.по осн.заб.")});
        const char* flags[3][4] = {{"OSH22_1", "OSH22_2", "OSH22_3", "OSH22_4"},
                                   {"OSH23_1", "OSH23_2", "OSH23_3", "OSH23_4"},
                                   {"OSH24_1", "OSH24_2", "OSH24_3", "OSH24_4"}};
        for (int i = 0; i < 3; ++i) {
            const QString n = QStringLiteral("№") + QString::number(i + 1) + QLatin1Char('.');
            // A non-existent code of the first accompanying disease is a sanction, of the
            // second and third a blocking error.
            r.append({flags[i][0], nullptr, false, i == 0, 53, QStringLiteral("Несущ.шифр МКБ по соп.заб.") + n});
            r.append({flags[i][1], flags[i][0], true, true, 61, QStringLiteral("Не оплач.диаг.по ОМС по соп.заб.") + n});
            // For an accompanying disease a mismatch with sex or age is blocking, while for the
            // main disease the same kind of finding is a sanction with code 53.
            r.append({flags[i][2], flags[i][0], false, false, 0, QStringLiteral("Несоот.нозол. и пола по соп.заб.") + n});
            r.append({flags[i][3], flags[i][0], false, false, 0, QStringLiteral("Несоот.нозол. и возр.по соп.заб.") + n});
        }
        return r;
    }();
    return rows;
}

bool diagFlagFires(const SqlRow& row, const CheckContext& ctx, const DiagFlagRow& d)
{
    if (d.needsOms && ctx.notOms)
        return false;
    if (!flag(row, d.flag))
        return false;
    // A dependent flag counts only when its base is exactly "0". With OSH21_1 = 1 and OSH21_3 = 1
    // just the non-existent code is reported, and a blank base holds the dependent finding back as
    // well.
    return d.base == nullptr || textIs(row, d.base, QLatin1StringView("0"));
}

// Rows 1.79 to 1.82 (and 2.54 to 2.58): the dates' years.
void dateYearRows(Hits& h, const SqlRow& row, bool pass2)
{
    // One set of tests serves both passes; the pass decides whether a finding excludes or blocks.
    auto report = [&](const QString& m) { pass2 ? h.excl(m) : h.block(m); };
    // The cuts below rely on text in the form dd.MM.yyyy, where the year begins at index 6:
    // "05.03.2017" gives the century "20" from mid(6, 2) and "17" from mid(8, 2).
    const QString dr = trimmed(row, "DR");
    const QString drCentury = dr.mid(6, 2);
    // The century "18" catches the zero date 30.12.1899, which the load's reading rules use for a
    // blank field. Such a date, like an empty one, also fails the next test, so both messages
    // appear.
    if (dr.isEmpty() || drCentury == QLatin1String("18"))
        report(QStringLiteral("Не введена или не корректная дата рождения."));
    if (drCentury != QLatin1String("19") && drCentury != QLatin1String("20"))
        report(QStringLiteral("Год рожд.долж.нач.на 19 или 20."));
    const QString out = trimmed(row, "DOUT_STAC");
    const QString yyText = out.mid(8, 2);
    const int yy = yyText.toInt();
    // The admitted years are derived from the stay's own discharge date, not from the period of
    // the report.
    const QString current = QStringLiteral("20") + yyText;
    // The year before loses its leading zero in QString::number, so one is put back for years
    // ending in 01 to 10: 2010 gives "20" + "0" + "9" = "2009", while 2017 gives "20" + "16" =
    // "2016".
    const QString previous = out.mid(6, 2) + (yy <= 10 ? QStringLiteral("0") : QString()) + QString::number(yy - 1);
    const QString inYear = trimmed(row, "DIN_STAC").mid(6, 4);
    const QString outYear = out.mid(6, 4);
    // For a discharge in 2017 an admission in 2017 or 2016 passes and one in 2015 is reported.
    if (inYear != current && inYear != previous)
        report(QStringLiteral("Год даты пост.в стац.дол.быть текущ.или предыд."));
    // A blank discharge date is reported here, and so is the zero date: 1899 leads to the admitted
    // years 2099 and 1898, neither of which it equals.
    if (outYear != current && outYear != previous)
        report(QStringLiteral("Год даты вып.из стац.дол.быть текущ.или предыд."));
    if (text(row, "COMP_NAME").contains(QStringLiteral("Не застрахованное население")) && !trimmed(row, "SERIA").isEmpty()
        && !trimmed(row, "NUMBER").isEmpty())
        report(QStringLiteral("Запол.полис у не застр.бол."));
}

// Rows 1.84 to 1.89 (and 2.60 to 2.65): the names.
void nameRows(Hits& h, const SqlRow& row)
{
    const struct {
        const char* column;
        const char* signs;
        const char* single;
    } names[] = {{"FAMILY", "В фамилии бол.есть недоп.символы(", "Фамилия не может состоять из одного символа("},
                 {"NAME", "В имени бол.есть недоп.символы(", "Имя не может состоять из одного символа("},
                 {"FATHER", "В отчестве бол.есть недоп.символы(", "Отчество не может состоять из одного символа("}};
    // Two separate loops put the findings on forbidden signs for all three names before those on
    // length; merging them would change the order of the list.
    for (const auto& n : names) {
        const QString signs = BadNameSigns(trimmed(row, n.column));
        if (!signs.isEmpty())
            h.perm(QString::fromUtf8(n.signs) + signs + QStringLiteral(")."));
    }
    for (const auto& n : names) {
        const QString v = trimmed(row, n.column);
        // An empty name is not reported here, as its size is 0.
        if (v.size() == 1)
            h.perm(QString::fromUtf8(n.single) + v + QStringLiteral(")."));
    }
}

// Both passes consult these flags only when the stay has a KOD_MES; the first gives each the
// sanction code 52, the second excludes.
const struct {
    const char* flag;
    QString message;
} kStayValueFlags[] = {
    {"OSH2", QStringLiteral("Невозм.зн.поля STAN_OBSL.")},
    {"OSH3", QStringLiteral("Невозм.зн.поля STAN_LECEN.")},
    {"OSH4", QStringLiteral("Невозм.зн.поля KASH_MES.")},
    {"OSH7", QStringLiteral("Невозм.зн.поля KURACIA.")},
    {"OSH8", QStringLiteral("Невозм.зн.поля EXTREN.")},
    {"OSH10", QStringLiteral("Невозм.зн.поля INTERRUPT.")},
};

// As in DiagFlagRow, the code counts only where `mek` is true; the second pass uses just the flag
// and the message.
struct SimpleFlag {
    const char* flag;
    bool mek;
    int code;
    QString message;
};

// Rows 1.25 to 1.34 in their order.
const QList<SimpleFlag>& cardFlags()
{
    static const QList<SimpleFlag> rows = {
        {"OSH11", true, 53, QStringLiteral("Отс.проф.в МТЛ.")},
        {"OSH12", true, 53, QStringLiteral("Отс.диаг.в МТЛ.")},
        {"OSH14", false, 0, QStringLiteral("Отс.зак.сл.в МТЛ.")},
        {"OSH15", true, 53, QStringLiteral("Отс.рез.леч.в МТЛ.")},
        {"OSH16", true, 53, QStringLiteral("Отс.исх.леч.в МТЛ.")},
        {"OSH17", false, 0, QStringLiteral("Невозм.зн.поля DOKUMENT.")},
        {"OSH18", true, 53, QStringLiteral("Невозм.зн.поля POL.")},
        {"OSH19", true, 53, QStringLiteral("Отс.дата рожд.")},
        {"OSH27", true, 57, QStringLiteral("Не зап.ни один док.")},
        {"OSH20", true, 53, QStringLiteral("Несоот.стр.комп. и обл.стр.комп.")},
    };
    return rows;
}

// Texts used by both passes are kept once, so that the same fault reads alike in either.
const QString kResultMessage = QStringLiteral("Невозм.зн.поля \"Результат лечения\".");
const QString kOutcomeMessage = QStringLiteral("Невозм.зн.поля \"Исход лечения\".");
const QString kResultMismatch = QStringLiteral("Несоот.рез.леч.по стац.карте и посл.МТЛ.");
const QString kOutcomeMismatch = QStringLiteral("Несоот.исх.леч.по стац.карте и посл.МТЛ.");
const QString kDatesMismatch = QStringLiteral("Несоот.дат по стац.карте и МТЛ.");
const QString kStartAfterEnd = QStringLiteral("Дата окончания лечения по МТЛ меньше даты начала лечения.");
const QString kChainBroken = QStringLiteral("Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ.");
const QString kRepeatedNotLastMonth = QStringLiteral("Повторно предъявленный случай не предъявлялся в прошлом месяце!");
const QString kNoIntensiveMes = QStringLiteral("Нет кода МЭС по реанимации");
const QString kTooManyAccompanying = QStringLiteral("Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней");

QString convoyMessage(const SqlRow& row)
{
    return QStringLiteral("Совместное нахождение в круглосуточном стационаре возможно только с ребёнком до 4-х лет, "
                          "при возрасте пациента ")
        + text(row, "P_VOZRAST") + QStringLiteral(".");
}

// Both dates must be valid for a finding, and a stay that starts and ends on the same day is in
// order.
bool startAfterEnd(const SqlRow& row)
{
    const QDate s = date(row, "STARTD");
    const QDate f = date(row, "FINISH");
    return s.isValid() && f.isValid() && s > f;
}

} // namespace

QList<CheckHit> Pass1Leading(const SqlRow& row, const CheckContext& ctx)
{
    Hits h;
    // An invalid end date switches these tests off, as does one before 1 January 2017. They
    // concern an upload of report kind 2 alone.
    if (ctx.uploadMode && ctx.xmlRepKind == 2 && ctx.reportDateEnd.isValid() && ctx.reportDateEnd >= QDate(2017, 1, 1)) {
        // A zero is not empty here: it passes this test and is then judged by the range test
        // below.
        auto empty = [](const QVariant& v) { return !v.isValid() || v.isNull() || v.toString().trimmed().isEmpty(); };
        if (ctx.curOplat == 6 && empty(ctx.talD))
            h.mek(52, QStringLiteral("Не указана дата выдачи талона на ВМП."));
        if (ctx.curOplat == 6 && empty(ctx.talP))
            h.mek(52, QStringLiteral("Не указана дата план.госп. по ВМП."));
        if (empty(ctx.pPer)) {
            h.mek(52, QStringLiteral("Не указан признак перевода."));
        } else {
            // Text that is no number becomes 0 and so falls outside 1 to 4. A missing value is
            // reported with code 52, a value out of range with 53.
            const int p = ctx.pPer.toString().trimmed().toInt();
            if (p < 1 || p > 4)
                h.mek(53, QStringLiteral("Недопустимое значение(") + ctx.pPer.toString().trimmed()
                              + QStringLiteral(") признака перевода."));
        }
    }
    // Stands outside the upload condition, so a faulty identity document blocks in any mode.
    if (ctx.faultyDoc)
        h.block(QStringLiteral("Нарушение заполнения док.уд.лич."));
    return h.list;
}

QList<CheckHit> Pass1Table(const SqlRow& row, const CheckContext& ctx)
{
    Hits h;
    const int oplat = number(row, "OPLAT");
    const QString kodMes = trimmed(row, "KOD_MES");
    // Payment kind 2 skips this whole block and gets just the checks after it. A blank OPLAT reads
    // as 0 and is therefore checked in full.
    if (oplat != 2) {
        if (!kodMes.isEmpty())
            for (const auto& f : kStayValueFlags)
                if (flag(row, f.flag))
                    h.mek(52, f.message);

        if (ctx.uploadMode) {
            // Read as a number because its values differ in weight: 1 is a sanction with code 69,
            // -1 a blocking error, and anything else passes.
            const int prvsErr = number(row, "PRVS_ERR");
            if (prvsErr == 1)
                h.mek(69, QStringLiteral("спец.(код: ") + text(row, "PRVS") + QStringLiteral(") недопустима в системе ОМС"));
            if (prvsErr == -1)
                h.block(QStringLiteral("спец.(код: ") + text(row, "PRVS") + QStringLiteral(") не найдена в справочнике V004"));
            const int profErr = number(row, "PROF_ERR");
            if (profErr == 1)
                h.block(QStringLiteral("Проф.койки не указан или не оплачивается по ОМС"));
            if (profErr == 2)
                h.mek(53, QStringLiteral("Проф.койки(код: ") + text(row, "P_BED") + QStringLiteral(") не соотв.профилю мед.пом.(код: ")
                              + text(row, "PR_FED") + QStringLiteral(")"));
            // LEKAR_ERR holds the finished message itself, not a flag, and counts for a DATE_REP
            // from 1 February 2017 on; with an invalid date it is passed over.
            const QDate dateRep = date(row, "DATE_REP");
            if (!trimmed(row, "LEKAR_ERR").isEmpty() && dateRep.isValid() && dateRep >= QDate(2017, 2, 1))
                h.mek(53, text(row, "LEKAR_ERR"));
        }

        if (trimmed(row, "MCOD").isEmpty())
            h.mek(57, QStringLiteral("Отсутствует код прикрепления"));
        if ((oplat == 1 || oplat == 7) && number(row, "DIAGGRP_ERR") == 1)
            h.mek(53, QStringLiteral("Отсутствует подрубрика для диагноза"));
        if (flag(row, "TALON_ERR"))
            h.mek(53, QStringLiteral("Талон на ВМП выдан позже госп.более чем на день"));
        if (flag(row, "OSH47"))
            h.mek(53, QStringLiteral("Не указан МЭС по осн.заболеванию"));
        if (flag(row, "OSH48"))
            h.mek(53, QStringLiteral("В стат.карте не указан МКБ по осн.заболеванию"));
        if (flag(row, "OSH5"))
            h.mek(53, kResultMessage);
        if (flag(row, "OSH6"))
            h.mek(53, kOutcomeMessage + kOutcomeNote);
        for (const SimpleFlag& f : cardFlags())
            if (flag(row, f.flag))
                f.mek ? h.mek(f.code, f.message) : h.block(f.message);
        for (const DiagFlagRow& d : diagFlagRows())
            if (diagFlagFires(row, ctx, d))
                d.mek ? h.mek(d.code, d.message) : h.block(d.message);
        if (flag(row, "CNT_USL_ERR") && ctx.monthIndex >= 7 && ctx.year >= 2017)
            h.mek(118, QStringLiteral("Отсутствуют услуги \"A16.12.004.009\" по данному методу ВМП"));
        // The value 2 belongs to this pass and the value 1 to the second, which reports the same
        // message as a finding of the mee kind, so one row does not get both.
        if (textIs(row, "CONVOY_AGE_ERR", QLatin1StringView("2")) && ctx.year >= 2017)
            h.mek(53, convoyMessage(row));
        // The first character is the type of stay and the code starts at the third; the one
        // between is dropped. "1 41235" gives the type "1" and the code "41235".
        const QString mesErr = text(row, "MES_ERR");
        if (!kodMes.isEmpty() && !mesErr.isEmpty())
            h.mek(53, QStringLiteral("Несоот.кода МЭС(") + mesErr.mid(2) + QStringLiteral(") типу стац(") + mesErr.left(1)
                          + QStringLiteral(")."));
        if (flag(row, "OSH32"))
            h.mek(66, QStringLiteral("Отс.лиц."));
        // OSH_POVTOR has two values: 1, for a case not presented the month before, counts here
        // only when whoDetail is 2 and the month index is above 0; 2, for a case without earlier
        // sanctions, is always reported in this block.
        if (ctx.whoDetail == 2 && ctx.monthIndex > 0 && number(row, "OSH_POVTOR") == 1)
            h.mek(55, kRepeatedNotLastMonth);
        if (number(row, "OSH_POVTOR") == 2)
            h.mek(62, QStringLiteral("На повторно предъявленный случай не было санкций!"));
        const QString osh49 = text(row, "OSH49").trimmed();
        if (osh49 == QLatin1String("1"))
            h.mek(53, QStringLiteral("Дата поступления (перевода, выписки) в выходные (праздничные)дни;"));
        if (osh49 == QLatin1String("2"))
            h.mek(53, QStringLiteral("Одна или несколько услуг введены в праздничный/выходной день при дневном стационаре;"));
        const QDate dr = date(row, "DR");
        const QDate din = date(row, "DIN_STAC");
        // Exactly 60 days still pass. Born on 1 January 2017, a child admitted on 2 March (60
        // days) gives no finding, and one admitted on 3 March (61 days) does. NOVOR that is no
        // number converts to 0 and does not count as a mark.
        if (trimmed(row, "NOVOR").toDouble() > 0 && dr.isValid() && din.isValid() && dr.daysTo(din) > 60)
            h.mek(53, QStringLiteral("У ребёнка старше двух месяцев не может стоять признак новорожденного."));
        if (textIs(row, "ECO_ERR", QLatin1StringView("1")))
            h.mek(65, QStringLiteral("Неверная схема этапов ЭКО."));
        // Unlike the flags, this column is quiet at "0" and otherwise holds the profile that the
        // message quotes.
        if (text(row, "PLAN_ERR").trimmed() != QLatin1String("0"))
            h.mek(66, QStringLiteral("На профиль \"") + text(row, "PLAN_ERR").trimmed() + QStringLiteral("\" нет плана."));
        if (textIs(row, "PLAN_ERR2", QLatin1StringView("1"))) {
            int level = 0;
            try {
                // CodeDigit can throw for a code it cannot read; the level is then shown as 0 so
                // that the finding itself is not lost.
                level = tolvek::CodeDigit(kodMes);
            } catch (const tolvek::ConversionError&) {
                level = 0;
            }
            h.mek(66, QStringLiteral("На данный уровень (") + QString::number(level) + QStringLiteral(") нет плана."));
        }
        if (flag(row, "OSH33"))
            h.mek(66, kTooManyAccompanying);
        // An empty home territory code switches the test off; otherwise it would match each row
        // whose H_SMOOK is blank.
        if (!ctx.homeTerritoryCode.isEmpty() && trimmed(row, "H_SMOOK") == ctx.homeTerritoryCode.trimmed()
            && trimmed(row, "H_SMOCOD").isEmpty())
            h.mek(53, QStringLiteral("Неизвестная СМО"));

        if (mesRowsApply(row)) {
            // The level and mismatch tests that follow both require a NOZOLOG, so an unknown
            // standard gives this one finding and no further ones for the main disease.
            if (trimmed(row, "NOZOLOG").isEmpty())
                h.block(mainUnknown(row));
            mainLevelRows(h, row, ctx);
            if (mainDiagMismatches(row))
                h.block(mainDiagMismatch(row));
        }

        if (accompanyingApplies(row)) {
            for (const int i : accompanyingEntries(row)) {
                const Accompanying a = accompanying(row, i);
                // An unknown standard of an accompanying disease is a sanction with code 52 here,
                // while that of the main disease blocks. Without a nosology list the two tests
                // below find nothing.
                if (a.noz.isEmpty() || a.mes.isEmpty())
                    h.mek(52, unknownAccompanying(i, a));
                accompanyingLevelRows(h, row, ctx, i, a);
                if (!a.noz.isEmpty() && !diagInList(a.acc, a.noz))
                    h.block(accompanyingDiagMismatch(i, a));
            }
        }

        // The card is not compared with the last stay when ctx.caseHasVidmtl1 is set; the broken
        // chain of dates further down is held back in the same way.
        if (flag(row, "OSH34") && !ctx.caseHasVidmtl1)
            h.block(kResultMismatch);
        if (flag(row, "OSH35") && !ctx.caseHasVidmtl1)
            h.block(kOutcomeMismatch);
        if (flag(row, "OSH39"))
            h.perm(kNoIntensiveMes);
        if (!ctx.uploadMode && ctx.xmlRepKind == 0 && trimmed(row, "RAION").isEmpty())
            h.block(QStringLiteral("Не зап.поле RAION."));
        dateYearRows(h, row, false);
        nameRows(h, row);
    }

    // Every payment kind, budget stays among them.
    if (flag(row, "OSH41"))
        h.block(QStringLiteral("Отсутствует код страховой компании."));
    if (flag(row, "OSH42"))
        h.block(QStringLiteral("Несоотв.возраста профилю койки."));
    if (flag(row, "OSH36"))
        h.block(kDatesMismatch);
    if (startAfterEnd(row))
        h.block(kStartAfterEnd);
    if (flag(row, "OSH38") && !ctx.caseHasVidmtl1)
        h.mek(53, kChainBroken);
    const char* parents[] = {"У ребенка в возрасте до 3 месяцев не заполнены данные о родителе.",
                             "В данных представителя не заполнена фамилия.",
                             "В данных представителя не заполнено имя.",
                             "В данных представителя не заполнено отчество.",
                             "В данных представителя не заполнена дата рождения.",
                             "В данных представителя не заполнена серия,номер полиса.",
                             "В данных представителя не указана область проживания",
                             "Несовпадение области проживания представителя и ребенка"};
    // Paired by index with the messages above, and the loop's bound of 8 is the length of both
    // arrays: a new entry must go into each at the same place and raise the bound.
    const char* parentFlags[] = {"OSH_PAR0", "OSH_PAR1", "OSH_PAR2", "OSH_PAR3",
                                 "OSH_PAR4", "OSH_PAR5", "OSH_PAR6", "OSH_PAR7"};
    for (int i = 0; i < 8; ++i)
        if (number(row, parentFlags[i]) == 1)
            h.block(QString::fromUtf8(parents[i]));
    // The error and the service code come from the context, not the row, so the caller must set
    // them for the case at hand before the call.
    if (ctx.caseHasVidmtl1 && ctx.mtluslErr == 1)
        h.block(QStringLiteral("Несуществующий код услуги ") + ctx.mtluslUslug);
    if (ctx.caseHasVidmtl1 && ctx.mtluslErr == 2)
        h.block(QStringLiteral("Не указано кол-во оказанных услуг ") + ctx.mtluslUslug);
    if (flag(row, "OSH43"))
        h.block(QStringLiteral("Не указано кол-во дней совместного нахождения с ребенком одного из родителей"));
    if (flag(row, "OSH_VOV"))
        h.block(QStringLiteral("Не найден в реестре ветеранов ВОВ"));
    if (flag(row, "OSH45"))
        h.block(QStringLiteral("Не указана медицинская организация, к которой прикриплен пациент"));
    return h.list;
}

// Repeats many tests of the first pass with other outcomes and without sanction codes, and leaves
// out those tied to the upload, such as PRVS_ERR. Tables and messages are shared, but the
// conditions are written out in both functions, so a changed condition has to be changed in each
// for them to agree.
QList<CheckHit> Pass2Table(const SqlRow& row, const CheckContext& ctx)
{
    Hits h;
    const int oplat = number(row, "OPLAT");
    const QString kodMes = trimmed(row, "KOD_MES");
    if (oplat != 2) {
        if (!kodMes.isEmpty())
            for (const auto& f : kStayValueFlags)
                if (flag(row, f.flag))
                    h.excl(f.message);
        if (flag(row, "OSH5"))
            h.excl(kResultMessage);
        if (flag(row, "OSH6"))
            h.excl(kOutcomeMessage + kOutcomeNote);
        for (const SimpleFlag& f : cardFlags())
            if (flag(row, f.flag))
                h.excl(f.message);
        for (const DiagFlagRow& d : diagFlagRows())
            if (diagFlagFires(row, ctx, d))
                h.excl(d.message);
        const QString mesErr = text(row, "MES_ERR");
        if (!kodMes.isEmpty() && !mesErr.isEmpty())
            h.excl(QStringLiteral("Несоот.кода МЭС(") + mesErr.mid(2) + QStringLiteral(" типу стац.(") + mesErr.left(1)
                   + QStringLiteral(")"));
        if (flag(row, "OSH32"))
            h.excl(QStringLiteral("Отс.лиц."));
        if (flag(row, "OSH33"))
            h.excl(kTooManyAccompanying);

        if (mesRowsApply(row)) {
            if (trimmed(row, "NOZOLOG").isEmpty())
                h.excl(mainUnknown(row));
            // The level rows are permissible findings in both passes; they do not turn into
            // exclusions here.
            mainLevelRows(h, row, ctx);
            const QString noz = trimmed(row, "NOZOLOG");
            if (!noz.isEmpty()) {
                // The age group stands at a place fixed by the code's length; a code of any
                // other length names none, and nothing is compared.
                QString group;
                // Seven characters take the group from the fourth, five from the second: "4123567"
                // gives "3" and "41235" gives "1". Codes of 16 or more take the tenth, but a "3"
                // there means no comparison.
                bool compare = true;
                if (kodMes.size() == 7)
                    group = kodMes.mid(3, 1);
                else if (kodMes.size() == 5)
                    group = kodMes.mid(1, 1);
                else if (kodMes.size() >= 16)
                    compare = kodMes.at(9) != QLatin1Char('3'), group = kodMes.mid(9, 1);
                else
                    compare = false;
                // VOZ is compared untrimmed, so a blank or padded value differs from the group and
                // is reported. The finding is permissible and does not exclude the row.
                if (compare && group != text(row, "VOZ"))
                    h.perm(QStringLiteral("Несоот.возр.МЭСу по осн.заб.(") + kodMes + QStringLiteral(", ")
                           + trimmed(row, "STAC_DIAG") + QStringLiteral(")."));
            }
            if (mainDiagMismatches(row))
                h.excl(mainDiagMismatch(row));
        }

        if (accompanyingApplies(row)) {
            for (const int i : accompanyingEntries(row)) {
                const Accompanying a = accompanying(row, i);
                if (a.noz.isEmpty() || a.mes.isEmpty())
                    h.excl(unknownAccompanying(i, a));
                accompanyingLevelRows(h, row, ctx, i, a);
                if (!a.noz.isEmpty() && !diagInList(a.acc, a.noz))
                    h.excl(accompanyingDiagMismatch(i, a));
            }
        }

        if (flag(row, "OSH34") && !ctx.caseHasVidmtl1)
            h.excl(kResultMismatch);
        if (flag(row, "OSH35") && !ctx.caseHasVidmtl1)
            h.excl(kOutcomeMismatch);
        if (flag(row, "OSH39"))
            h.perm(kNoIntensiveMes);
        if (flag(row, "OSH40"))
            h.perm(QStringLiteral("Срок интенсивной терапии > срока по МЭС интенсивной терапии"));
        if (!ctx.uploadMode && ctx.xmlRepKind == 0 && trimmed(row, "RAION").isEmpty())
            h.excl(QStringLiteral("Не зап.поле RAION."));
        // The argument true makes the date findings excluding; the name findings after it stay
        // permissible as in the first pass.
        dateYearRows(h, row, true);
        nameRows(h, row);
    }

    // Stands outside the payment-kind block and does not ask for whoDetail, so it also reaches
    // stays of kind 2, which the first pass leaves out.
    if (number(row, "OSH_POVTOR") == 1 && ctx.monthIndex > 0)
        h.excl(kRepeatedNotLastMonth);
    // With whoDetail 2 the mismatch of dates does not exclude; the first pass blocks on the same
    // flag whatever whoDetail is.
    if (ctx.whoDetail != 2 && flag(row, "OSH36"))
        h.excl(kDatesMismatch);
    if (startAfterEnd(row))
        h.excl(kStartAfterEnd);
    if (flag(row, "OSH38") && !ctx.caseHasVidmtl1)
        h.excl(kChainBroken);
    if (textIs(row, "CONVOY_AGE_ERR", QLatin1StringView("1")) && ctx.year >= 2017) {
        // The sanction also makes the row permissible.
        h.mee(53, convoyMessage(row));
    }
    return h.list;
}

// Gives at most one finding: an impossible number is reported first and hides a break in the
// numbering.
QList<CheckHit> Pass3Table(const SqlRow& row)
{
    if (flag(row, "OSH1"))
        return {{CheckKind::HospProg, 0, QStringLiteral("Невозм.ном.МТЛ.")}};
    if (flag(row, "OSH37"))
        return {{CheckKind::HospProg, 0, QStringLiteral("Наруш.нумер.МТЛов.")}};
    return {};
}

} // namespace zared::intake
