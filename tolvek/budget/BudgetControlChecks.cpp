/*
 * Judges each row of the SP_PROVERKI_B result against a table of rules and writes three lists to
 * the act: blocking, permissible and hospital-program errors. A rule is a plain function that
 * returns the finding's text, or an empty string when there is nothing to report;
 * EvaluateBudgetRow picks the rules for a pass, and summarise joins their texts into one listed
 * line. The rows are fetched once, then Passes gathers case facts and register sums and runs the
 * blocking pass first. That pass deletes blocked cases and remembers their ids, so the two later
 * passes, which walk the same rows in memory, skip them.
 */
#include "BudgetControlChecks.h"

#include "AcceptBudgetReport.h"
#include "BudgetLoad.h"

#include "platform/xlsx/Workbook.h"
#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/WorkbookNumbers.h"
#include "tolvek/intake/LocalChecks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <stdexcept>

namespace zared::budget {

using intake::CheckHit;
using intake::CheckKind;
using tolvek::Currency;

namespace {

// The column's value as text, with a missing or null one as an empty string. Dates come out as
// dd.MM.yyyy whatever the locale, and birthCentury relies on those fixed positions.
QString text(const SqlRow& row, const char* name)
{
    const QVariant v = row.value(QLatin1String(name));
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date().toString(QStringLiteral("dd.MM.yyyy"));
    return v.toString();
}

QString trimmed(const SqlRow& row, const char* name)
{
    return text(row, name).trimmed();
}

// True only for the text "1" after trimming, so a null, an empty or any other value counts as not
// set.
bool flag(const SqlRow& row, const char* name)
{
    return trimmed(row, name) == QLatin1String("1");
}

// A missing, null or non-numeric value reads as 0, which the rules take as "none".
qint64 number(const SqlRow& row, const char* name)
{
    return row.value(QLatin1String(name)).toLongLong();
}

// Drops the time part, so two moments of one day compare equal. A missing value gives an invalid
// date, which callers must test before comparing.
QDate date(const SqlRow& row, const char* name)
{
    const QVariant v = row.value(QLatin1String(name));
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

// Goes through the number, so the code comes out as bare digits: blanks and leading zeros are gone
// and a null gives "0". The position tests on the first and fourth characters depend on this.
QString code(const SqlRow& row, const char* name)
{
    return QString::number(number(row, name));
}

// The level of care the standard code's first digit names: 3 district (UR_R), 4 town (UR_G),
// 5 region (UR_K); each digit is tested on its own.
bool notAtItsLevel(const QString& kod, const QString& urR, const QString& urG, const QString& urK)
{
    // An empty code yields a null character that matches none of the digits, so it is never
    // reported. A code 3102050 is reported when UR_R is "-", while a "-" in UR_G or UR_K does not
    // matter to it.
    const QChar first = kod.isEmpty() ? QChar() : kod.at(0);
    return (first == QLatin1Char('3') && urR == QLatin1String("-")) || (first == QLatin1Char('4') && urG == QLatin1String("-"))
        || (first == QLatin1Char('5') && urK == QLatin1String("-"));
}

// The age group of a standard code is its fourth character; an empty VOZ differs from every one.
bool ageDiffers(const QString& kod, const QString& voz)
{
    // For code 3102050 the fourth character is "2": a VOZ of "2" or " 2 " agrees, "1" differs. A
    // code shorter than four characters gives an empty piece and so differs too.
    return voz.trimmed().isEmpty() || kod.mid(3, 1) != voz.trimmed();
}

bool diagInList(const QString& diag, const QString& list)
{
    // Only the conversion error is turned into "not covered", which makes the diagnosis rules
    // report a mismatch; other exceptions go on to the caller.
    try {
        return tolvek::DiagInList(diag, list);
    } catch (const tolvek::ConversionError&) {
        // A list the ICD-10 reading cannot parse covers nothing.
        return false;
    }
}

// Turns a condition into the rules' convention, where an empty string means no finding. The
// message is built before the call whether or not the condition holds, so its expressions must be
// valid for rows that pass as well.
QString when(bool holds, const QString& message)
{
    return holds ? message : QString();
}

// A stage without a standard code (null or 0) is skipped by the rules on the main standard instead
// of being reported by each of them.
bool mainApplies(const SqlRow& row)
{
    return number(row, "KOD_MES") != 0;
}

QString mainCode(const SqlRow& row)
{
    return code(row, "KOD_MES");
}

// An empty NOZOLOG is the sign that the code was not found among the standards. The level, age and
// diagnosis rules require a known standard, so an unknown code gives the one finding of
// mainUnknown and not four.
bool mainKnown(const SqlRow& row)
{
    return !trimmed(row, "NOZOLOG").isEmpty();
}

// The accompanying disease i: its standard code, diagnosis and what the standard says.
struct Accompanying {
    qint64 mes = 0;
    QString kod, acc, noz, voz, urG, urR, urK;
    // Both the code and the diagnosis must be present; with either one missing, the rules for this
    // disease stay silent.
    bool applies() const { return mes != 0 && !acc.isEmpty(); }
};

// Builds the column names by adding the number to a base: i = 2 reads MES_ACC2, ACCOMP2, NOZOLOG2,
// VOZ2, UR_G2, UR_R2 and UR_K2.
Accompanying accompanying(const SqlRow& row, int i)
{
    const QByteArray n = QByteArray::number(i);
    // The joined name is a temporary that lives until the end of the full expression, so the
    // pointer stays valid during the call to text but must not be kept.
    const auto field = [&](const char* base) { return text(row, (QByteArray(base) + n).constData()); };
    Accompanying a;
    a.mes = row.value(QLatin1String("MES_ACC") + QLatin1String(n)).toLongLong();
    a.kod = QString::number(a.mes);
    a.acc = field("ACCOMP").trimmed();
    a.noz = field("NOZOLOG").trimmed();
    // Left untrimmed because ageDiffers trims it itself.
    a.voz = field("VOZ");
    a.urG = field("UR_G").trimmed();
    a.urR = field("UR_R").trimmed();
    a.urK = field("UR_K").trimmed();
    return a;
}

// The disease number is a template parameter because a rule is stored as a plain function pointer
// and can't carry data; accUnknown<1> and accUnknown<2> are separate functions of the same
// signature.
template <int I>
QString accUnknown(const SqlRow& row, const BudgetRowContext&)
{
    const Accompanying a = accompanying(row, I);
    return when(a.applies() && a.noz.isEmpty(),
                QStringLiteral("Несущ.МЭС.по соп.заб.№%1(%2).").arg(I).arg(a.kod));
}

template <int I>
QString accLevel(const SqlRow& row, const BudgetRowContext&)
{
    const Accompanying a = accompanying(row, I);
    // OSH32 must be exactly "0" here: a stage flagged for its licence (see noLicence) is not
    // judged on level as well, and a null, which reads as empty text, is not judged either.
    return when(a.applies() && notAtItsLevel(a.kod, a.urR, a.urG, a.urK) && trimmed(row, "OSH32") == QLatin1String("0")
                    && !a.noz.isEmpty(),
                QStringLiteral("Несоот.ур.проф.койки МЭСу по соп.заб.№%1(%2).").arg(I).arg(a.kod));
}

template <int I>
QString accAge(const SqlRow& row, const BudgetRowContext&)
{
    const Accompanying a = accompanying(row, I);
    // The code and diagnosis go in through one arg call, which fills both places in a single pass,
    // so a percent sign inside the diagnosis is not taken for a place marker.
    return when(a.applies() && ageDiffers(a.kod, a.voz) && !a.noz.isEmpty(),
                QStringLiteral("Несоот.возр.МЭСу по соп.заб.№%1(%2, %3).").arg(I).arg(a.kod, a.acc));
}

template <int I>
QString accDiag(const SqlRow& row, const BudgetRowContext&)
{
    const Accompanying a = accompanying(row, I);
    // The emptiness test comes first, so the list is parsed only for a known standard; an unknown
    // one is left to accUnknown.
    return when(a.applies() && !a.noz.isEmpty() && !diagInList(a.acc, a.noz),
                QStringLiteral("Несоот.диаг.МЭСу по соп.заб.№%1(%2, %3).").arg(I).arg(a.kod, a.acc));
}

// A flag of the stage's values, judged only where the stage names its standard.
template <const char* Flag, const char* Field>
QString invalidWithStandard(const SqlRow& row, const BudgetRowContext&)
{
    return when(mainApplies(row) && flag(row, Flag), QStringLiteral("Невозм.зн.поля %1.").arg(QLatin1String(Field)));
}

// A flag whose finding has a fixed text.
struct FlagText {
    const char* flag;
    const char* message;
};

// Takes the flag and text by reference to a constant, so each FlagText yields its own function for
// the rule table. The text is stored as UTF-8 bytes and decoded here.
template <const FlagText& F>
QString flagged(const SqlRow& row, const BudgetRowContext&)
{
    return when(flag(row, F.flag), QString::fromUtf8(F.message));
}

// Like flagged, but compares the column as a number and not as text. The ERR columns are read this
// way.
template <const FlagText& F>
QString numbered(const SqlRow& row, const BudgetRowContext&)
{
    return when(number(row, F.flag) == 1, QString::fromUtf8(F.message));
}

// A string literal can't be a template argument, while a named array with static storage can;
// hence these names for the columns and fields given to invalidWithStandard.
constexpr char kOsh2[] = "OSH2", kOsh3[] = "OSH3", kOsh4[] = "OSH4", kOsh7[] = "OSH7", kOsh8[] = "OSH8",
               kOsh10[] = "OSH10";
constexpr char kStanObsl[] = "STAN_OBSL", kStanLecen[] = "STAN_LECEN", kKashMes[] = "KASH_MES",
               kKuracia[] = "KURACIA", kExtren[] = "EXTREN", kInterrupt[] = "INTERRUPT";

// These objects are template arguments too, so they need static storage. Each pairs the column
// tested with the text reported, and the rule table decides whether the column is read as text
// (flagged) or as a number (numbered).
constexpr FlagText kA7{"OSH5", "Невозм.зн.поля RES_LECHEN."};
constexpr FlagText kA8{"OSH6", "Невозм.зн.поля ISHOD_LECE."};
constexpr FlagText kA9{"OSH11", "Отс.проф.в МТЛ."};
constexpr FlagText kA10{"OSH12", "Отс.диаг.в МТЛ."};
constexpr FlagText kA11{"OSH13", "Отс.интен.тер.в МТЛ."};
constexpr FlagText kA12{"OSH14", "Отс.зак.сл.в МТЛ."};
constexpr FlagText kA13{"OSH15", "Отс.рез.леч.в МТЛ."};
constexpr FlagText kA14{"OSH16", "Отс.исх.леч.в МТЛ."};
constexpr FlagText kA15{"OSH17", "Невозм.зн.поля DOKUMENT."};
constexpr FlagText kA16{"OSH18", "Невозм.зн.поля POL."};
constexpr FlagText kA17{"OSH19", "Отс.дата рожд."};
constexpr FlagText kA18{"OSH27", "Не зап.ни один док."};
constexpr FlagText kA19{"OSH22_3", "Несоот.нозол. и пола по соп.заб.№1."};
constexpr FlagText kA20{"OSH23_3", "Несоот.нозол. и пола по соп.заб.№2."};
constexpr FlagText kA21{"OSH24_3", "Несоот.нозол. и пола по соп.заб.№3."};
constexpr FlagText kA24{"OSH33", "Кол-во соп.заб.прев.допуст.кол-во."};
constexpr FlagText kA43{"OSH39", "Нет кода МЭС по реанимации"};
constexpr FlagText kA44{"OSH40", "Срок интенсивной терапии > срока по МЭС интенсивной терапии"};
constexpr FlagText kB4{"ERR1", "Невозм.зн.поля NUM_KARTA"};
constexpr FlagText kB5{"ERR2", "Невозм.зн.поля NOM_MTL"};
constexpr FlagText kB6{"ERR3", "Отсут.дата нач.леч.отпуска"};
constexpr FlagText kB7{"ERR4", "Отсут.дата оконч.леч.отпуска"};
constexpr FlagText kB8{"ERR5", "Несоот.дат по МТЛ и леч.отпуску"};
constexpr FlagText kB9{"ERR7", "Несущ.шифр МКБ по осн.забол."};
constexpr FlagText kB10{"ERR8", "Не оплач.по бюдж.диаг по осн. забол."};
constexpr FlagText kB11{"ERR9", "Несоот.нозол. и возр.по осн.заб.по бюд."};
constexpr FlagText kH1{"OSH1", "Невозм.ном.МТЛ."};

// The standard code's range for the type of stay.
QString codeOutOfRange(const SqlRow& row, const BudgetRowContext& ctx)
{
    // Zero means the stage names no standard, so there is no range to judge.
    const qint64 kod = number(row, "KOD_MES");
    if (kod <= 0)
        return {};
    // Indexed directly by the type of stay, 1 to 4; entry 0 only fills the unused place. For type
    // 2 the code 3102050 lies outside 7000000 to 7999999 and is reported, while for type 1 it lies
    // within 3000000 to 5999999 and passes.
    static const qint64 ranges[5][2] = {
        {0, 0}, {3000000, 5999999}, {7000000, 7999999}, {6000000, 6999999}, {8000000, 8999999}};
    // Guards the array index; a type of stay outside 1 to 4 gives no finding.
    if (ctx.tipStac < 1 || ctx.tipStac > 4)
        return {};
    const bool inside = kod >= ranges[ctx.tipStac][0] && kod <= ranges[ctx.tipStac][1];
    return when(!inside, QStringLiteral("Несоот.кода МЭСа типу стац.(") + mainCode(row) + QLatin1Char(')'));
}

QString noLicence(const SqlRow& row, const BudgetRowContext& ctx)
{
    // With a doubly licenced profile in the run the flag is ignored for all rows, not just for
    // those of that profile.
    return when(flag(row, "OSH32") && !ctx.dupLicenceProfiles, QStringLiteral("Отс.лиц."));
}

QString mainUnknown(const SqlRow& row, const BudgetRowContext&)
{
    return when(mainApplies(row) && !mainKnown(row), QStringLiteral("Несущ.МЭС.по осн.заб.(") + mainCode(row) + QStringLiteral(")."));
}

QString mainLevel(const SqlRow& row, const BudgetRowContext&)
{
    // Needs OSH32 to be "0", as accLevel does, so this finding and the licence finding never come
    // from the same row.
    return when(mainApplies(row)
                    && notAtItsLevel(mainCode(row), trimmed(row, "UR_R"), trimmed(row, "UR_G"), trimmed(row, "UR_K"))
                    && trimmed(row, "OSH32") == QLatin1String("0") && mainKnown(row),
                QStringLiteral("Несоот.ур.проф.койки МЭСу по осн.заб.(") + mainCode(row) + QStringLiteral(")."));
}

QString mainAge(const SqlRow& row, const BudgetRowContext&)
{
    return when(mainApplies(row) && ageDiffers(mainCode(row), text(row, "VOZ")) && mainKnown(row),
                QStringLiteral("Несоот.возр.МЭСу по осн.заб.(") + mainCode(row) + QStringLiteral(", ")
                    + trimmed(row, "STAC_DIAG") + QStringLiteral(")."));
}

QString mainDiag(const SqlRow& row, const BudgetRowContext&)
{
    return when(mainApplies(row) && mainKnown(row) && !diagInList(trimmed(row, "STAC_DIAG"), trimmed(row, "NOZOLOG")),
                QStringLiteral("Несоот.диаг.МЭСу по осн.заб.(") + mainCode(row) + QStringLiteral(", ")
                    + trimmed(row, "STAC_DIAG") + QStringLiteral(")."));
}

QString lastResult(const SqlRow& row, const BudgetRowContext& ctx)
{
    // The exemption looks at the whole procedure result: one service-kind row anywhere in the case
    // silences this rule, and lastOutcome, for all the case's rows. The date rules use a different
    // test, the kind of the case's first stage.
    return when(flag(row, "OSH34") && !ctx.caseHasServiceRow, QStringLiteral("Несоот.рез.леч.по стац.карте и посл.МТЛ."));
}

QString lastOutcome(const SqlRow& row, const BudgetRowContext& ctx)
{
    return when(flag(row, "OSH35") && !ctx.caseHasServiceRow, QStringLiteral("Несоот.исх.леч.по стац.карте и посл.МТЛ."));
}

QString noDistrict(const SqlRow& row, const BudgetRowContext&)
{
    return when(trimmed(row, "RAION").isEmpty(), QStringLiteral("Не зап.поле RAION."));
}

// Characters 7 and 8 of the birth date written dd.mm.yyyy: the first two digits of the year.
QString birthCentury(const SqlRow& row)
{
    // For "05.11.1987" this gives "19"; for an empty or too short text it gives an empty string.
    return text(row, "DR").mid(6, 2);
}

QString birthDateMissing(const SqlRow& row, const BudgetRowContext&)
{
    // A missing date or a year 18xx is also caught by birthCenturyWrong, so such a row carries
    // both texts. A year 17xx gets only the second one.
    return when(text(row, "DR").isEmpty() || birthCentury(row) == QLatin1String("18"),
                QStringLiteral("Не введена или не корректная дата рождения."));
}

QString birthCenturyWrong(const SqlRow& row, const BudgetRowContext&)
{
    const QString c = birthCentury(row);
    return when(c != QLatin1String("19") && c != QLatin1String("20"), QStringLiteral("Год рожд.долж.нач.на 19 или 20."));
}

QString dischargeYear(const SqlRow& row, const BudgetRowContext&)
{
    const QDate d = date(row, "DOUT_STAC");
    // A missing or unreadable date leaves the year empty; that does not begin with "20" and is
    // therefore reported, as 1999 would be.
    const QString year = d.isValid() ? QString::number(d.year()) : QString();
    return when(!year.startsWith(QLatin1String("20")), QStringLiteral("Год даты вып.из стац.дол.быть текущ.или предыд."));
}

// The parameter indexes the column and its Russian word together, so the two arrays must keep the
// same order: 0 FAMILY, 1 NAME, 2 FATHER.
template <int Which>
QString badSigns(const SqlRow& row, const BudgetRowContext&)
{
    static const char* fields[] = {"FAMILY", "NAME", "FATHER"};
    static const char* words[] = {"фамилии", "имени", "отчестве"};
    const QString signs = tolvek::BadNameSigns(trimmed(row, fields[Which]));
    // Word and signs are filled in by a single arg call, because the signs come from the data and
    // may themselves hold a percent sign.
    return when(!signs.isEmpty(), QStringLiteral("В %1 бол.есть недоп.символы(%2).").arg(QString::fromUtf8(words[Which]), signs));
}

template <int Which>
QString singleLetter(const SqlRow& row, const BudgetRowContext&)
{
    static const char* fields[] = {"FAMILY", "NAME", "FATHER"};
    static const char* words[] = {"Фамилия", "Имя", "Отчество"};
    const QString name = trimmed(row, fields[Which]);
    // An empty name has size 0 and passes, so a patient without a FATHER value is not reported
    // here.
    return when(name.size() == 1,
                QStringLiteral("%1 не может состоять из одного символа(%2).").arg(QString::fromUtf8(words[Which]), name));
}

QString datesOfCard(const SqlRow& row, const BudgetRowContext& ctx)
{
    // Cases whose first stage in the report is of the service kind are exempt, here and in
    // brokenChain.
    return when(flag(row, "OSH36") && !ctx.serviceKindCase, QStringLiteral("Несоот.дат по стац.карте и МТЛ."));
}

QString endBeforeStart(const SqlRow& row, const BudgetRowContext&)
{
    const QDate s = date(row, "STARTD");
    const QDate f = date(row, "FINISH");
    // Equal dates pass, so a one-day stage is fine. If either date is missing there is nothing to
    // compare and no finding.
    return when(s.isValid() && f.isValid() && s > f,
                QStringLiteral("Дата окончания лечения по МТЛ меньше даты начала лечения."));
}

QString brokenChain(const SqlRow& row, const BudgetRowContext& ctx)
{
    return when(flag(row, "OSH38") && !ctx.serviceKindCase,
                QStringLiteral("Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ."));
}

QString leaveOverlap(const SqlRow& row, const BudgetRowContext&)
{
    return when(number(row, "CROSS_OTP") > 0, QStringLiteral("Перекрытие сроков леч.отпуска."));
}

QString brokenNumbering(const SqlRow& row, const BudgetRowContext&)
{
    // A row already reported by H1 for its number (OSH1) is not reported again for its numbering,
    // so the two rules never both fire on one row.
    return when(!flag(row, "OSH1") && flag(row, "OSH37"), QStringLiteral("Наруш.нумер.МТЛов."));
}

// One bit for each pass: 2, 4 and 8. A rule marked P1 | P2 has mask 6 and is tried in passes 1 and
// 2 but not in 3.
constexpr unsigned P1 = 1u << kBlockingPass;
constexpr unsigned P2 = 1u << kPermissiblePass;
constexpr unsigned P3 = 1u << kHospitalProgramPass;
constexpr CheckKind B = CheckKind::Blocking;
constexpr CheckKind P = CheckKind::Permissible;
constexpr CheckKind H = CheckKind::HospProg;

} // namespace

const QList<BudgetRule>& BudgetRules()
{
    // Built on the first call and shared afterwards. The order here is the order of the texts in a
    // listed line, and the first letter of a name has effect: EvaluateBudgetRow applies names
    // starting with 'A' only to rows with OPLAT 2. Permissible rules marked P1 as well add their
    // text to a line of the blocking list but do not block by themselves.
    static const QList<BudgetRule> rules = {
        {"A1", B, P1 | P2, &invalidWithStandard<kOsh2, kStanObsl>},
        {"A2", B, P1 | P2, &invalidWithStandard<kOsh3, kStanLecen>},
        {"A3", B, P1 | P2, &invalidWithStandard<kOsh4, kKashMes>},
        {"A4", B, P1 | P2, &invalidWithStandard<kOsh7, kKuracia>},
        {"A5", B, P1 | P2, &invalidWithStandard<kOsh8, kExtren>},
        {"A6", B, P1 | P2, &invalidWithStandard<kOsh10, kInterrupt>},
        {"A7", B, P1 | P2, &flagged<kA7>},
        {"A8", B, P1 | P2, &flagged<kA8>},
        {"A9", B, P1 | P2, &flagged<kA9>},
        {"A10", B, P1 | P2, &flagged<kA10>},
        {"A11", B, P1 | P2, &flagged<kA11>},
        {"A12", B, P1 | P2, &flagged<kA12>},
        {"A13", B, P1 | P2, &flagged<kA13>},
        {"A14", B, P1 | P2, &flagged<kA14>},
        {"A15", B, P1 | P2, &flagged<kA15>},
        {"A16", B, P1 | P2, &flagged<kA16>},
        {"A17", B, P1 | P2, &flagged<kA17>},
        // No identity-document number: reported in the permissible list, the case kept.
        {"A18", P, P2, &flagged<kA18>},
        {"A19", B, P1 | P2, &flagged<kA19>},
        {"A20", B, P1 | P2, &flagged<kA20>},
        {"A21", B, P1 | P2, &flagged<kA21>},
        {"A22", B, P1 | P2, &codeOutOfRange},
        {"A23", B, P1 | P2, &noLicence},
        {"A24", B, P1 | P2, &flagged<kA24>},
        {"A25", B, P1 | P2, &mainUnknown},
        {"A26", P, P1 | P2, &mainLevel},
        {"A27", P, P1 | P2, &mainAge},
        {"A28", B, P1 | P2, &mainDiag},
        {"A29", B, P1 | P2, &accUnknown<1>},
        {"A30", P, P1 | P2, &accLevel<1>},
        {"A31", P, P1 | P2, &accAge<1>},
        {"A32", B, P1 | P2, &accDiag<1>},
        {"A33", B, P1 | P2, &accUnknown<2>},
        {"A34", P, P1 | P2, &accLevel<2>},
        {"A35", P, P1 | P2, &accAge<2>},
        {"A36", B, P1 | P2, &accDiag<2>},
        {"A37", B, P1 | P2, &accUnknown<3>},
        {"A38", P, P1 | P2, &accLevel<3>},
        {"A39", P, P1 | P2, &accAge<3>},
        {"A40", B, P1 | P2, &accDiag<3>},
        {"A41", B, P1 | P2, &lastResult},
        {"A42", B, P1 | P2, &lastOutcome},
        {"A43", P, P1 | P2, &flagged<kA43>},
        {"A44", P, P1 | P2, &flagged<kA44>},
        {"A45", B, P1 | P2, &noDistrict},
        {"A46", B, P1 | P2, &birthDateMissing},
        {"A47", B, P1 | P2, &birthCenturyWrong},
        {"A48", B, P1 | P2, &dischargeYear},
        {"A49", P, P1 | P2, &badSigns<0>},
        {"A50", P, P1 | P2, &badSigns<1>},
        {"A51", P, P1 | P2, &badSigns<2>},
        {"A52", P, P1 | P2, &singleLetter<0>},
        {"A53", P, P1 | P2, &singleLetter<1>},
        {"A54", P, P1 | P2, &singleLetter<2>},
        {"B1", B, P1 | P2, &datesOfCard},
        {"B2", B, P1 | P2, &endBeforeStart},
        {"B3", B, P1 | P2, &brokenChain},
        {"B4", B, P1, &numbered<kB4>},
        {"B5", B, P1, &numbered<kB5>},
        {"B6", B, P1, &numbered<kB6>},
        {"B7", B, P1, &numbered<kB7>},
        {"B8", B, P1, &numbered<kB8>},
        {"B9", B, P1, &numbered<kB9>},
        {"B10", B, P1, &numbered<kB10>},
        {"B11", B, P1, &numbered<kB11>},
        {"B12", B, P1, &leaveOverlap},
        {"H1", H, P3, &flagged<kH1>},
        {"H2", H, P3, &brokenNumbering},
    };
    return rules;
}

// Reads only its arguments and the rule table, so the same row, pass and context give the same
// findings. All matching rules are tried; a blocking finding does not end the loop.
QList<CheckHit> EvaluateBudgetRow(const SqlRow& row, int pass, const BudgetRowContext& ctx)
{
    QList<CheckHit> hits;
    // Rules A hold for budget-paid stages only; every row of the procedure is one.
    const bool budgetStage = number(row, "OPLAT") == 2;
    for (const BudgetRule& rule : BudgetRules()) {
        // For the permissible pass the tested bit is 1 << 2 = 4: a mask of 6 matches, while a mask
        // of 2 (B4 to B12) is skipped.
        if (!(rule.passes & (1u << pass)))
            continue;
        if (rule.name[0] == 'A' && !budgetStage)
            continue;
        const QString message = rule.finding(row, ctx);
        // An empty message is dropped here, so each hit that summarise receives has text.
        if (!message.isEmpty())
            hits.append({rule.kind, 0, message});
    }
    return hits;
}

// The keys must match the placeholders in the query, including tip_stac with its underscore.
QList<SqlRow> QueryProverkiB(intake::SqlSource& db, int repn, int tipStac, int lpuId)
{
    return db.select(QStringLiteral("select * from SP_PROVERKI_B (:repn, :tip_stac, :lpu)"),
                     {{"repn", repn}, {"tip_stac", tipStac}, {"lpu", lpuId}});
}

// --- The register ---------------------------------------------------------------------------

BudgetRegister BudgetRegister::read(const QString& path)
{
    BudgetRegister r;
    r.fileName_ = QFileInfo(path).fileName();
    const std::unique_ptr<xlsx::Workbook> book = xlsx::Workbook::open(path);
    const xlsx::Worksheet& sheet = book->activeSheet();
    const int last = sheet.lastRow();
    for (int row = 7; row <= last; ++row) {
        const QString name = sheet.valueText(row, 3);
        const QString number = sheet.valueText(row, 2).trimmed();
        // Tested before the rows without a number are skipped, so the closing row is recognised
        // even when its number cell is empty. Nothing below it is read.
        if (intake::IsRegisterEnd(number, name)) {
            r.hasTotalRow_ = true;
            break;
        }
        const QString sum = sheet.valueText(row, 14);
        if (number.isEmpty() || intake::IsRegisterHeadingRow(number, name))
            continue;
        // Each kept row goes into both lists: lines_ holds the sum as read, together with its
        // sheet row, and sums_ holds it trimmed for the lookups of sumFor.
        r.lines_.append({row, number, name, sheet.text(row, 4), sum});
        r.sums_.append({number, name, sum.trimmed()});
    }
    return r;
}

QString BudgetRegister::sumFor(int pass, int kol, const QString& nomib, const QString& family) const
{
    // A case of several stages by the total that closes its rows, by its own row when the
    // register gives it none.
    if (pass == kBlockingPass && kol > 1)
        return sums_.caseSum(nomib, family, true);
    // In the blocking pass kol 3 has been answered above and kol 1 comes here; in the other passes
    // every kol does, so a case of three stages gets the sum of a row and not of the whole case.
    if (pass != kBlockingPass || kol == 1)
        return sums_.firstRowSum(nomib, family);
    // Reached only in the blocking pass with a kol below 1, the service-kind stages: they are
    // listed without a sum.
    return {};
}

Currency BudgetRegister::amount(const Line& l) const
{
    // A sum the hospital typed as text is read as the number it spells; a cell that holds no
    // number claims nothing.
    return tolvek::AmountFromCellText(l.sum).value_or(Currency{});
}

// --- The passes -----------------------------------------------------------------------------

namespace {

// The texts go in pairs: the heading is given to the section when a row is listed, the "none" text
// when the section is closed.
const QString kBlockingHeading =
    QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных не возможен:");
const QString kBlockingNone =
    QStringLiteral("Ошибки, по которым прием реестра пролеченных больных не возможен не обнаружены.");
const QString kPermissibleHeading =
    QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных:");
const QString kPermissibleNone =
    QStringLiteral("Ошибки, которые не влияют на прием реестра пролеченных больных не обнаружены.");
const QString kProgramHeading = QStringLiteral(
    "Обнаружены ошибки, допущенные при формировании базы пролеченных больных по программе \"Медикорт\":");
const QString kProgramNone = QStringLiteral(
    "Ошибки, допущенные при формировании базы пролеченных больных по программе \"Медикорт\" не обнаружены.");

struct RowState {
    QString errText;
    bool blocking = false;
    bool permissible = false;
    bool hospitalProgram = false;
};

// Folds a row's findings into one line and one mark for each kind. The texts are joined with no
// separator and whatever their kind, so a blocked row also shows its permissible findings.
RowState summarise(const QList<CheckHit>& hits)
{
    RowState s;
    for (const CheckHit& h : hits) {
        s.errText += h.message;
        s.blocking = s.blocking || h.kind == CheckKind::Blocking;
        s.permissible = s.permissible || h.kind == CheckKind::Permissible;
        s.hospitalProgram = s.hospitalProgram || h.kind == CheckKind::HospProg;
    }
    return s;
}

// Holds what the three passes share for a single run. The order is fixed: prepare fills the case
// facts and the register, the blocking pass fills removed_, and the list passes only read them.
class Passes {
public:
    explicit Passes(BudgetRun& run) : run_(run), db_(run.ReportSql()) {}

    BudgetListTotals run(const QList<SqlRow>& rows)
    {
        // Must come first: the rules' context and the listed sums are empty until it has run.
        prepare(rows);
        BudgetListTotals t;
        // Must precede the list passes, which skip the cases it removed. Run later, the same case
        // could appear in both the blocking and the permissible list.
        t.blocking = blockingPass(rows);
        run_.Progress(QStringLiteral("Проверка допустимых ошибок..."));
        t.permissible = listPass(rows, kPermissiblePass, kPermissibleHeading, kPermissibleNone);
        t.hospitalProgram = listPass(rows, kHospitalProgramPass, kProgramHeading, kProgramNone);
        if (intake())
            run_.Act.line(QStringLiteral("Всего по некорректным данным : ")
                          + intake::checkact::ShortNumber(t.blocking + t.permissible + t.hospitalProgram));
        return t;
    }

private:
    // Sums and the register belong to runs with Rgps equal to 0 only. The name does not hide the
    // namespace intake, since a name followed by :: is looked up among namespaces and types, not
    // functions.
    bool intake() const { return run_.Selection.Rgps == 0; }

    void prepare(const QList<SqlRow>& rows)
    {
        // The case's first stage in the report decides whether it is a case of services.
        for (const SqlRow& r : db_.select(QStringLiteral("select ID_ILL, VIDMTL from MTL where REPN=:repn order by ID_ILL, ID"),
                                          {{"repn", run_.State.CurRepN}})) {
            const int id = r.value(QStringLiteral("ID_ILL")).toInt();
            // The query orders by ID within a case, so the first row met is the earliest stage and
            // later ones are ignored. With stages 10 (VIDMTL 1) and 11 (VIDMTL 2) the case is
            // stored as a service case.
            if (!firstIsService_.contains(id))
                firstIsService_.insert(id, r.value(QStringLiteral("VIDMTL")).toInt() == 1);
        }
        for (const SqlRow& r : rows)
            if (number(r, "VMTL") == 1)
                serviceRows_.insert(number(r, "ID_ILL"));
        for (const SqlRow& l : db_.select(QStringLiteral("select LINE from BUDGET_OFF_CHECKS"), {}))
            run_.Act.line(l.value(QStringLiteral("LINE")).toString().trimmed() + QLatin1Char('.'));
        // The case facts above are needed for every run; the workbook only where sums are shown.
        if (!intake())
            return;
        // The type of stay is part of the file name: type 2 looks for sreestr2.
        const QString name = QStringLiteral("sreestr") + QString::number(run_.Selection.TipStac);
        const QString file = BudgetWorkbook(*run_.Folder, name);
        // A missing workbook does not stop the checks. The act says so, the register stays empty
        // and the cases are listed without sums.
        if (file.isEmpty()) {
            run_.Act.line(QStringLiteral("Отсутствует файл ") + tolvek::HospitalWorkbookNames(name + QStringLiteral(".xls"))
                          + QStringLiteral(": суммы по реестру в списки ошибок не внесены."));
            return;
        }
        register_ = BudgetRegister::read(run_.Folder->filePath(file));
        // Only noted in the act; the sums read up to the last used row are still used.
        if (!register_.hasTotalRow())
            run_.Act.line(QStringLiteral("В файле ") + register_.fileName()
                          + QStringLiteral(" нет строки \"ИТОГО\": суммы по реестру взяты до последней заполненной строки."));
    }

    BudgetRowContext context(const SqlRow& row) const
    {
        BudgetRowContext c;
        const int id = int(number(row, "ID_ILL"));
        c.tipStac = run_.Selection.TipStac;
        c.dupLicenceProfiles = run_.DupLicenceProfiles;
        // A case that has no stage in MTL for this report counts as not of the service kind.
        c.serviceKindCase = firstIsService_.value(id, false);
        c.caseHasServiceRow = serviceRows_.contains(id);
        return c;
    }

    QString sum(int pass, const SqlRow& row) const
    {
        if (!intake())
            return {};
        return register_.sumFor(pass, int(number(row, "KOL")), trimmed(row, "NOMIB"), trimmed(row, "FAMILY"));
    }

    // Pending events are handled between rows so that the window keeps responding while the loop
    // holds the thread. Event handlers can therefore run in the middle of a pass.
    void step(int position, int maximum)
    {
        run_.Step(position, maximum);
        QCoreApplication::processEvents();
    }

    Currency blockingPass(const QList<SqlRow>& rows)
    {
        // The number of the report's stages serves as the progress maximum. It is taken before the
        // loop, since the deletions below would lower it.
        const int stages = db_.select(QStringLiteral("SELECT CAST(COUNT(*) AS INTEGER) as CNT FROM mtl WHERE repn in (:repn)"),
                                      {{"repn", run_.State.CurRepN}})
                               .value(0)
                               .value(QStringLiteral("CNT"))
                               .toInt();
        intake::CheckSection section(run_.Act);
        int position = 0;
        step(0, stages);
        for (const SqlRow& row : rows) {
            const int id = int(number(row, "ID_ILL"));
            // The first blocking row settles the case: its later rows are neither judged nor
            // listed. If the second of three rows blocks, the case is listed once, with the second
            // row's findings.
            if (!removed_.contains(id)) {
                const RowState s = summarise(EvaluateBudgetRow(row, kBlockingPass, context(row)));
                if (s.blocking && !s.errText.isEmpty()) {
                    // Tested before open, so the report is marked as not acceptable when the first
                    // blocked case is listed.
                    if (!section.isOpen())
                        run_.ReportAcceptable = false;
                    section.open(kBlockingHeading);
                    section.listRow(id, trimmed(row, "NOMIB"), trimmed(row, "FAMILY"), sum(kBlockingPass, row), s.errText);
                }
                // Done after listing and at once for the whole case, not just the row. The leave
                // rows in OTPUSK are deleted by a statement of their own.
                if (s.blocking) {
                    // The case leaves the report with everything it brought.
                    intake::DeleteCase(db_, id);
                    db_.execute(QStringLiteral("delete from OTPUSK where ID_ILL=:id_ill"), {{"id_ill", id}});
                    // The rows in memory still contain the deleted case, so this set is what keeps
                    // it out of the rest of this pass and out of the later ones.
                    removed_.insert(id);
                }
                run_.Fault("checks");
            }
            // Counts skipped rows as well, so the position follows the row list and not the number
            // of cases judged.
            step(++position, stages);
        }
        return section.close(kBlockingNone);
    }

    // Serves both lists that only report: nothing is deleted and ReportAcceptable is left as it
    // is.
    Currency listPass(const QList<SqlRow>& rows, int pass, const QString& heading, const QString& none)
    {
        intake::CheckSection section(run_.Act);
        int position = 0;
        step(0, int(rows.size()));
        for (const SqlRow& row : rows) {
            const int id = int(number(row, "ID_ILL"));
            if (!removed_.contains(id)) {
                const RowState s = summarise(EvaluateBudgetRow(row, pass, context(row)));
                // The permissible list takes a row only if nothing blocking was found in it; the
                // hospital-program list looks at its own kind alone. A case can appear once for
                // each of its rows, as listing does not mark it.
                const bool listed = pass == kPermissiblePass ? !s.blocking && s.permissible : s.hospitalProgram;
                if (listed) {
                    section.open(heading);
                    // These lists add their cases' sums to the act's last line only; the
                    // difference counts the blocking list alone.
                    section.listRow(id, trimmed(row, "NOMIB"), trimmed(row, "FAMILY"), sum(pass, row), s.errText);
                }
            }
            step(++position, int(rows.size()));
        }
        return section.close(none);
    }

    BudgetRun& run_;
    intake::SqlSource& db_;
    // Stays empty when the run is not an intake or the workbook is missing.
    BudgetRegister register_;
    // Case id to whether its earliest stage in MTL is of the service kind.
    QHash<int, bool> firstIsService_;
    // Ids of the cases with at least one row of VMTL 1 in the procedure's result.
    QSet<qint64> serviceRows_;
    // Ids of the cases deleted by the blocking pass.
    QSet<int> removed_;
};

} // namespace

BudgetListTotals RunBudgetControlChecks(BudgetRun& run)
{
    // The whole result is read before any case is deleted, so the deletions do not change the rows
    // being walked, and all three passes see the same rows in the same order.
    const QList<SqlRow> rows = QueryProverkiB(run.ReportSql(), run.State.CurRepN, run.Selection.TipStac, run.State.CurLpuId);
    return Passes(run).run(rows);
}

} // namespace zared::budget
