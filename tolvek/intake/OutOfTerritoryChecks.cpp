/*
 * Checks the out-of-territory cases of a run in three passes over the same rows and writes one act
 * section for each pass. The two table functions take the findings of the local checks, then drop,
 * reclassify and reorder them and insert the findings peculiar to this population. Run loads the
 * facts of the cases first; pass1 then deletes the refused cases and notes them in DeletedCases
 * and stays_, which the later passes use to skip them. Sanctions collect in the shared
 * state_.MekList, which is emptied for each row, so they must be written before the next row
 * begins. Rows of one case have to stand together, because pass1 closes a case when the case
 * number changes.
 */
#include "OutOfTerritoryChecks.h"

#include "LocalChecks.h"

#include "platform/os/FolderHandle.h"
#include "platform/xlsx/Workbook.h"
#include "platform/xlsx/WorkbookAt.h"

#include <QFileInfo>

#include <QCoreApplication>
#include <algorithm>
#include <initializer_list>
#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/TolvekUtils.h"

namespace zared::intake {

namespace {

// Null gives an empty string. A double is written without decimals, so 12.0 becomes "12" and a
// code kept in a floating column can be compared as text; 12.7 would become "13".
QString text(const SqlRow& row, const char* name)
{
    const QVariant v = row.value(QString::fromLatin1(name));
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'f', 0);
    return v.toString();
}

QString trimmed(const SqlRow& row, const char* name)
{
    return text(row, name).trimmed();
}

// The value goes through text, so an integer 1, a double 1.0 and a padded "1 " all count as set.
// Null and other values count as not set.
bool flag(const SqlRow& row, const char* name)
{
    return trimmed(row, name) == QLatin1String("1");
}

// Null or text that is no number gives 0, and several checks below rely on this 0 as "not filled".
int number(const SqlRow& row, const char* name)
{
    return row.value(QString::fromLatin1(name)).toInt();
}

// Compared whole with the local findings of code 52 in InogPass1Table. A text changed in the local
// table but not here would stay a sanction instead of blocking the case.
const QStringList kStayValueMessages = {
    QStringLiteral("Невозм.зн.поля STAN_OBSL."), QStringLiteral("Невозм.зн.поля STAN_LECEN."),
    QStringLiteral("Невозм.зн.поля KASH_MES."),  QStringLiteral("Невозм.зн.поля KURACIA."),
    QStringLiteral("Невозм.зн.поля EXTREN."),    QStringLiteral("Невозм.зн.поля INTERRUPT."),
};

// Checks of the local passes that this population does not have.
bool localOnly(const QString& message)
{
    static const QStringList exact = {
        QStringLiteral("Не зап.поле RAION."),
        QStringLiteral("Не найден в реестре ветеранов ВОВ"),
        QStringLiteral("Не указана медицинская организация, к которой прикриплен пациент"),
        QStringLiteral("Отсутствует код прикрепления"),
    };
    // The last two messages go on with details of the service, so they are matched by their
    // beginning; the others must match in full.
    return exact.contains(message) || message.startsWith(QStringLiteral("Несуществующий код услуги "))
        || message.startsWith(QStringLiteral("Не указано кол-во оказанных услуг "));
}

// InogPass1Table puts a space in front of a blocking finding with exactly one of these texts. The
// comparison is made on the text without that space.
const QStringList kParentMessages = {
    QStringLiteral("У ребенка в возрасте до 3 месяцев не заполнены данные о родителе."),
    QStringLiteral("В данных представителя не заполнена фамилия."),
    QStringLiteral("В данных представителя не заполнено имя."),
    QStringLiteral("В данных представителя не заполнено отчество."),
    QStringLiteral("В данных представителя не заполнена дата рождения."),
    QStringLiteral("В данных представителя не заполнена серия,номер полиса."),
    QStringLiteral("В данных представителя не указана область проживания"),
    QStringLiteral("Несовпадение области проживания представителя и ребенка"),
};

const QString kOtherStates = QStringLiteral("Население из \"Других государств\" не принимается к оплате по ОМС.");
const QString kNoPolicy = QStringLiteral("Не запол.полис у застр.бол.");

// The number "0" counts as no policy, just like an empty one. A row whose COMP_NAME holds the
// phrase for the uninsured population is never reported, whatever its number.
bool insuredWithoutPolicy(const SqlRow& row)
{
    const QString number = trimmed(row, "NUMBER");
    return !text(row, "COMP_NAME").contains(QStringLiteral("Не застрахованное население"))
        && (number.isEmpty() || number == QLatin1String("0"));
}

bool otherState(const SqlRow& row)
{
    return text(row, "COMP_NAME").contains(QStringLiteral("ДРУГИЕ ГОСУДАРСТВА"));
}

CheckHit block(const QString& m)
{
    return {CheckKind::Blocking, 0, m};
}

CheckHit mek(int code, const QString& m)
{
    return {CheckKind::Mek, code, m};
}

// The prefixes hold Cyrillic in UTF-8. Reading them as Latin-1, as is done for column names, would
// garble them and nothing would match.
bool startsWithAny(const QString& m, std::initializer_list<const char*> prefixes)
{
    for (const char* p : prefixes)
        if (m.startsWith(QString::fromUtf8(p)))
            return true;
    return false;
}

// The upload-mode checks of the stage's speciality, bed profile and drugs, as the local pass
// gives them right after the field errors of the stage.
bool uploadGroupHit(const CheckHit& h, const SqlRow& row)
{
    if (startsWithAny(h.message, {"спец.(код: ", "Проф.койки"}))
        return true;
    // This finding has no fixed wording and is recognised by being equal to the row's own
    // LEKAR_ERR. The test for a filled column keeps an empty message from matching an empty
    // column.
    return h.kind == CheckKind::Mek && h.code == 53 && !trimmed(row, "LEKAR_ERR").isEmpty()
        && h.message == text(row, "LEKAR_ERR");
}

// The checks of the card and the diagnoses that run before the check of the standard's code
// against the type of stay (both passes).
bool beforeMesErrHit(const CheckHit& h)
{
    static const QStringList exact = {
        QStringLiteral("Отсутствует подрубрика для диагноза"),
        QStringLiteral("Талон на ВМП выдан позже госп.более чем на день"),
        QStringLiteral("Не указан МЭС по осн.заболеванию"),
        QStringLiteral("В стат.карте не указан МКБ по осн.заболеванию"),
        QStringLiteral("Отс.проф.в МТЛ."),
        QStringLiteral("Отс.диаг.в МТЛ."),
        QStringLiteral("Отс.зак.сл.в МТЛ."),
        QStringLiteral("Отс.рез.леч.в МТЛ."),
        QStringLiteral("Отс.исх.леч.в МТЛ."),
        QStringLiteral("Отс.дата рожд."),
        QStringLiteral("Не зап.ни один док."),
        QStringLiteral("Несоот.стр.комп. и обл.стр.комп."),
    };
    // A check added to the local tables ahead of the standard's code must be named here as well.
    // Otherwise its finding makes the two tables insert their own MES_ERR row too early, in front
    // of it.
    return exact.contains(h.message) || h.code == 118
        || startsWithAny(h.message, {"Невозм.зн.поля ", "Несущ.шифр МКБ по ", "Не оплач.диаг.по ОМС по ",
                                     "Несоот.нозол. и ", "Совместное нахождение "});
}

// The first finding of this kind marks the place where both tables insert their ownRows block.
bool nameHit(const CheckHit& h)
{
    return startsWithAny(h.message, {"В фамилии бол.есть", "В имени бол.есть", "В отчестве бол.есть",
                                     "Фамилия не может", "Имя не может", "Отчество не может"});
}

// The local pass's hits split where its last group (made for budget stages too) begins.
std::pair<QList<CheckHit>, QList<CheckHit>> splitAtLastGroup(
    const SqlRow& row, const CheckContext& ctx, QList<CheckHit> (*table)(const SqlRow&, const CheckContext&))
{
    // Calls the local table twice, the second time on a copy of the row with OPLAT 2, for which
    // the table gives just its last group. The length of that second list tells how many findings
    // at the end of the first belong to the group.
    const QList<CheckHit> all = table(row, ctx);
    SqlRow budget = row;
    budget.insert(QStringLiteral("OPLAT"), 2);
    const qsizetype last = table(budget, ctx).size();
    // With 9 findings for the row and 3 for its budget copy, the first 6 form the head and the
    // other 3 the last group. A row that already has OPLAT 2 gives equal counts, so its head is
    // empty. This holds only while the table puts the last group at the end.
    const qsizetype split = std::max<qsizetype>(0, all.size() - last);
    return {all.mid(0, split), all.mid(split)};
}

bool hasMesCode(const SqlRow& row)
{
    return !trimmed(row, "KOD_MES").isEmpty();
}

} // namespace

// Rebuilds the local blocking and sanction findings in the order this population's act uses. One
// index runs through the head in three loops, so a finding taken by an earlier loop is not seen
// again, and own findings go in between. A row with OPLAT 2 skips all of this and gets the last
// group alone.
QList<CheckHit> InogPass1Table(const SqlRow& row, const CheckContext& ctx, const InogRowFacts& facts)
{
    const auto [head, lastGroup] = splitAtLastGroup(row, ctx, &Pass1Table);
    QList<CheckHit> out;
    if (number(row, "OPLAT") != 2) {
        // The loop ends at the first finding that is not a field error, and the index stays there
        // for the loops that follow.
        qsizetype i = 0;
        // The field errors of a stage stop this population's case instead of costing a sanction.
        for (; i < head.size() && head.at(i).code == 52 && kStayValueMessages.contains(head.at(i).message); ++i)
            out << block(head.at(i).message);
        // The text is filled by pass1 before the call when an identification database is attached.
        // Empty means that there is nothing to sanction, or that no identification took place.
        if (ctx.uploadMode && !facts.identSanction.isEmpty())
            out << mek(57, facts.identSanction);
        // Relies on the local table giving these findings straight after the field errors. One
        // that came later would be handled by the general loop and stand behind the passport
        // findings.
        for (; i < head.size() && ctx.uploadMode && uploadGroupHit(head.at(i), row); ++i)
            out << head.at(i);
        if (ctx.uploadMode) {
            const bool policyType3 = number(row, "H_VPOLIS") == 3;
            const QString docSer = trimmed(row, "H_DOCSER"), docNum = trimmed(row, "H_DOCNUM");
            const int fdocs = number(row, "H_FDOCS");
            // The two document findings exclude each other: the first needs both series and number
            // empty, the second needs at least one of them filled and no type. Policy type 3 is
            // exempt from both.
            if (!policyType3 && docSer.isEmpty() && docNum.isEmpty())
                out << mek(53, QStringLiteral("Не записан паспорт у иногороднего больного"));
            if (!policyType3 && (!docSer.isEmpty() || !docNum.isEmpty()) && fdocs == 0)
                out << mek(53, QStringLiteral("У иногороднего больного не указан тип паспорта"));
            const QDate dr = row.value(QStringLiteral("DR")).toDate();
            const QDate in = row.value(QStringLiteral("DIN_STAC")).toDate();
            if ((fdocs == 1 || fdocs == 14) && dr.isValid() && in.isValid()) {
                // The age is counted in days up to admission and cut to whole years. 5113 days
                // give 13 and are reported, 5114 days give 14 and are not. Up to 31 days nothing
                // is reported.
                const qint64 days = dr.daysTo(in);
                if (days > 31 && qint64(days / 365.25) < 14)
                    out << mek(53, QStringLiteral("У иногороднего больного до 14 лет не может быть паспорта."));
            }
        }
        // The standard's code is checked against the type of stay even without a standard.
        bool mesErrPlaced = hasMesCode(row);
        // Adds the MES_ERR finding at most once. When the row has a standard, the flag starts true
        // and the finding is left to the local table. The flag is set even if the column is empty,
        // so the place is not looked for again.
        const auto mesErr = [&] {
            mesErrPlaced = true;
            // The first character of the column is the type of stay, the second is skipped and the
            // rest is the code: "2;A10" is reported as code A10 and type 2.
            const QString e = text(row, "MES_ERR");
            if (!e.isEmpty())
                out << mek(53, QStringLiteral("Несоот.кода МЭС(") + e.mid(2) + QStringLiteral(") типу стац(") + e.left(1)
                                   + QStringLiteral(")."));
        };
        bool ownPlaced = false;
        // The findings about foreign states, about values required in upload mode and about the
        // policy stay together as one block. The flag makes sure that the block is written once.
        const auto ownRows = [&] {
            ownPlaced = true;
            if (otherState(row))
                out << block(kOtherStates);
            if (ctx.uploadMode) {
                if (number(row, "PR_FED") == 0)
                    out << block(QStringLiteral("Отсутствие профиля в МТЛ"));
                if (trimmed(row, "STAC_DIAG").isEmpty())
                    out << block(QStringLiteral("Отсутствие диагноза по основному заболеванию"));
                const int pol = number(row, "POL");
                if (pol != 1 && pol != 2)
                    out << block(QStringLiteral("Невозможное значение \"пол пациента\""));
            }
            // A child of 2 months may still lack a policy; from 3 months on the case is blocked.
            if (facts.ageMonths > 2 && insuredWithoutPolicy(row))
                out << block(kNoPolicy);
        };
        // Built the way the local table words it, with the trimmed code, so that the loop can find
        // that message and replace it. If the wording differs in one character, the message goes
        // through unchanged.
        const QString mainDiagTrimmed = QStringLiteral("Несоот.диаг.МЭСу по осн.заб.(") + trimmed(row, "KOD_MES")
            + QStringLiteral(", ") + trimmed(row, "STAC_DIAG") + QStringLiteral(").");
        // Findings meant for local cases are dropped before the places are tested, so a dropped
        // finding does not decide where the own rows go. Both insertions happen ahead of the
        // finding that marked the place.
        for (; i < head.size(); ++i) {
            CheckHit h = head.at(i);
            if (localOnly(h.message))
                continue;
            if (!mesErrPlaced && !beforeMesErrHit(h))
                mesErr();
            if (!ownPlaced && nameHit(h))
                ownRows();
            // The check of the high-tech method's services needs a standard here.
            if (h.code == 118 && !hasMesCode(row))
                continue;
            // The diagnosis against the standard names the code as the stage gives it.
            if (h.kind == CheckKind::Blocking && h.message == mainDiagTrimmed)
                h.message = QStringLiteral("Несоот.диаг.МЭСу по осн.заб.(") + text(row, "KOD_MES") + QStringLiteral(", ")
                    + trimmed(row, "STAC_DIAG") + QStringLiteral(").");
            out << h;
        }
        // No finding marked the place, as when the head is empty, so the rows follow the head and
        // still come before the last group.
        if (!mesErrPlaced)
            mesErr();
        if (!ownPlaced)
            ownRows();
    }
    // Runs for budget stages too, since this group is all they get from this table.
    for (CheckHit h : lastGroup) {
        if (localOnly(h.message))
            continue;
        if (h.kind == CheckKind::Blocking && kParentMessages.contains(h.message))
            h.message.prepend(QLatin1Char(' '));
        out << h;
    }
    return out;
}

// Takes the head of the local second pass and replaces its last group with an ending of its own.
// That ending also runs for rows with OPLAT 2, which skip the whole first part.
QList<CheckHit> InogPass2Table(const SqlRow& row, const CheckContext& ctx, const InogRowFacts& facts)
{
    const auto [head, lastGroup] = splitAtLastGroup(row, ctx, &Pass2Table);
    Q_UNUSED(lastGroup); // this population's last group differs in most of its checks
    QList<CheckHit> out;
    if (number(row, "OPLAT") != 2) {
        bool mesErrPlaced = hasMesCode(row);
        // The same column as in the first table, but here it gives a blocking finding instead of a
        // sanction, and the wording differs in the placing of the brackets.
        const auto mesErr = [&] {
            mesErrPlaced = true;
            const QString e = text(row, "MES_ERR");
            if (!e.isEmpty())
                out << block(QStringLiteral("Несоот.кода МЭС(") + e.mid(2) + QStringLiteral(" типу стац.(") + e.left(1)
                             + QStringLiteral(")"));
        };
        bool passportPlaced = false;
        // The passport finding depends on OSH25 and goes in front of the first finding that comes
        // after the card, licence and standard checks. The flag is set even when OSH25 is not, so
        // the search for the place ends there.
        const auto passport = [&] {
            passportPlaced = true;
            if (flag(row, "OSH25"))
                out << CheckHit{CheckKind::Permissible, 0, QStringLiteral("Не зап.пасп. у иног.больн.")};
        };
        bool ownPlaced = false;
        const auto ownRows = [&] {
            ownPlaced = true;
            // For hospitals 29 and 33 a missing policy is reported from the age of 3 months on,
            // for the others at any age. The first table applies the age limit to all hospitals.
            const bool hospitalsOfAge = facts.lpuId == 29 || facts.lpuId == 33;
            if (insuredWithoutPolicy(row) && (!hospitalsOfAge || facts.ageMonths > 2))
                out << block(kNoPolicy);
            if (otherState(row))
                out << block(kOtherStates);
        };
        // Works on a copy of each finding, because kinds are changed on the way to the result.
        for (CheckHit h : head) {
            if (localOnly(h.message))
                continue;
            if (!mesErrPlaced && !beforeMesErrHit(h))
                mesErr();
            if (!passportPlaced && !beforeMesErrHit(h) && h.message != QStringLiteral("Отс.лиц.")
                && !h.message.startsWith(QStringLiteral("Несоот.кода МЭС("))
                && !h.message.startsWith(QStringLiteral("Кол-во соп.заб.прев.")))
                passport();
            if (!ownPlaced && nameHit(h))
                ownRows();
            // The age group of the standard is not judged while the bed passport is doubtful.
            if (ctx.dupProfileLicences && h.message.startsWith(QStringLiteral("Несоот.возр.МЭСу по осн.заб.(")))
                continue;
            // An unknown standard of an accompanying disease is a sanction here.
            if (h.message.startsWith(QStringLiteral("Несущ.МЭС.по соп.заб.№"))) {
                out << mek(52, h.message);
                continue;
            }
            // Excluding becomes Blocking, so a row with such a finding is kept out of the list of
            // permissible errors.
            if (h.kind == CheckKind::Excluding)
                h.kind = CheckKind::Blocking;
            out << h;
        }
        if (!mesErrPlaced)
            mesErr();
        if (!passportPlaced)
            passport();
        if (!ownPlaced)
            ownRows();
    }
    // The dates of the card and the chain of stages whatever the workstation's role and the
    // case's stages; then this population's own permissible errors.
    if (flag(row, "OSH36"))
        out << block(QStringLiteral("Несоот.дат по стац.карте и МТЛ."));
    // A missing date gives an invalid QDate and no finding. A stage that begins and ends on the
    // same day passes.
    const QDate start = row.value(QStringLiteral("STARTD")).toDate();
    const QDate finish = row.value(QStringLiteral("FINISH")).toDate();
    if (start.isValid() && finish.isValid() && start > finish)
        out << block(QStringLiteral("Дата окончания лечения по МТЛ меньше даты начала лечения."));
    if (flag(row, "OSH38"))
        out << block(QStringLiteral("Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ."));
    // Pairs an error column with its text. The leading space is part of the message: pass2 joins
    // the findings of a row into one string without a separator.
    const struct {
        const char* column;
        const char* message;
    } own[] = {{"MTRERR4", " У иногороднего больного не заполнен статус ребенка."},
               {"MTRERR5", " У иногороднего больного не указан тип паспорта."},
               {"MTRERR7", " У иногороднего больного не указана специальность врача"},
               {"MTRERR10", " У иногороднего больного дата начала действ.полиса превышает дату оконч."}};
    for (const auto& o : own)
        if (flag(row, o.column))
            out << CheckHit{CheckKind::Permissible, 0, QString::fromUtf8(o.message)};
    // The Mee kind makes pass2 record a sanction and write it for the row at once. The year comes
    // from the run's context, not from the row.
    if (trimmed(row, "CONVOY_AGE_ERR") == QLatin1String("1") && ctx.year >= 2017)
        out << CheckHit{CheckKind::Mee, 53,
                        QStringLiteral("Совместное нахождение в круглосуточном стационаре возможно только с ребёнком до "
                                       "4-х лет, при возрасте пациента ")
                            + text(row, "P_VOZRAST") + QStringLiteral(".")};
    return out;
}

// Gathers what the stored-stay checks need to know of the patient and the stay. The names go over
// untrimmed, and a missing date becomes an invalid QDate.
CaseStay caseStay(const SqlRow& row)
{
    CaseStay s;
    s.IdIll = number(row, "ID_ILL");
    s.NomMtl = number(row, "NOMMTL");
    s.Family = text(row, "FAMILY");
    s.Name = text(row, "NAME");
    s.Father = text(row, "FATHER");
    s.Dr = row.value(QStringLiteral("DR")).toDate();
    s.InStac = row.value(QStringLiteral("DIN_STAC")).toDate();
    s.OutStac = row.value(QStringLiteral("DOUT_STAC")).toDate();
    return s;
}

// The stored-stay checks apply to a case of the payment kind with no first-level sum yet.
bool storedChecksApply(const SqlRow& row, const CheckContext& ctx)
{
    // The marker for "no sum yet" is exactly -1. A null SUM_MEK turns into 0 and therefore does
    // not qualify. Outside an intake the checks also need a whoDetail below 2.
    return number(row, "OPLAT") != 2 && (ctx.whoDetail < 2 || ctx.intake)
        && row.value(QStringLiteral("SUM_MEK")).toDouble() == -1;
}

// What fillCase copies into the context of each row of a case. The last four values stay empty
// unless the run is in upload mode with xmlRepKind 2, see setReportValues.
struct OutOfTerritoryCheckPasses::CaseFacts {
    bool hasVidmtl1 = false;
    QVariant pPer, talD, talP;
    QDate reportDateEnd;
};

OutOfTerritoryCheckPasses::OutOfTerritoryCheckPasses(ActWriter& act, SqlSource& reportDb, IntakeSanctions& sanctions,
                                                     tolvek::TolvekRunState& state)
    : act_(act), db_(reportDb), sanctions_(sanctions), state_(state)
{
}

OutOfTerritoryCheckPasses::~OutOfTerritoryCheckPasses() = default;

void OutOfTerritoryCheckPasses::OpenRegister(const QString& path)
{
    // The old register is dropped before the path is looked at, and the flag is set last. An empty
    // path or an exception while opening thus leaves no register of an earlier call in use.
    hasRegister_ = false;
    register_ = RegisterCaseSums{};
    if (path.isEmpty())
        return;
    // An unreadable register stops the run with its name, as the local one does: checked
    // against an empty register every case would pass unseen.
    const auto book = xlsx::openWorkbookAt(os::FolderHandle::open(QFileInfo(path).path()), QFileInfo(path).fileName());
    register_ = OutOfTerritoryRegister(book->activeSheet());
    hasRegister_ = true;
}

// Answers from stays_, which readCases fills in advance; the query serves cases that are not in it
// yet. The same map marks deleted cases: pass1 stores false for them, and they are then treated as
// having no stays.
bool OutOfTerritoryCheckPasses::caseHasStays(int idIll)
{
    auto it = stays_.find(idIll);
    if (it == stays_.end()) {
        const QList<SqlRow> r = db_.select(QStringLiteral("select count(*) as n from mtl where id_ill=:id and oplat=:oplat"),
                                           {{"id", idIll}, {"oplat", Context.curOplat}});
        it = stays_.insert(idIll, !r.isEmpty() && r.first().value(QStringLiteral("N")).toInt() > 0);
    }
    return it.value();
}

// Returns a copy, so pass1 can add the identification result for its row without changing the
// cached entry.
InogRowFacts OutOfTerritoryCheckPasses::facts(int idIll)
{
    auto it = facts_.find(idIll);
    if (it == facts_.end()) {
        InogRowFacts f;
        f.lpuId = LpuId;
        const QList<SqlRow> r =
            db_.select(QStringLiteral("select vozrastm from stacion where id_ill=:id"), {{"id", idIll}});
        // A case without a card row gets the age 0, which keeps the first table from reporting a
        // missing policy.
        f.ageMonths = r.isEmpty() ? 0 : r.first().value(QStringLiteral("VOZRASTM")).toInt();
        it = facts_.insert(idIll, f);
    }
    return it.value();
}

// Shared by the bulk read and the single read, so both fill the same values under the same
// condition. In other modes the fields stay null even if the query returned them.
void OutOfTerritoryCheckPasses::setReportValues(CaseFacts& c, const SqlRow& r) const
{
    if (!Context.uploadMode || Context.xmlRepKind != 2)
        return;
    c.pPer = r.value(QStringLiteral("P_PER"));
    c.talD = r.value(QStringLiteral("TAL_D"));
    c.talP = r.value(QStringLiteral("TAL_P"));
    const QVariant end = r.value(QStringLiteral("DATE_END"));
    // The driver may deliver DATE_END as a date or with a time; the time is cut off here.
    c.reportDateEnd = end.typeId() == QMetaType::QDateTime ? end.toDateTime().date() : end.toDate();
}

// Fills the three caches with one grouped query, so that the passes need no queries of their own
// for these cases. Cases it does not return are read singly by caseHasStays, facts and fillCase.
void OutOfTerritoryCheckPasses::readCases()
{
    if (Repns.isEmpty())
        return;
    // The maxima fold the stages of a case into two yes/no values: for stages with OPLAT 1 and 2
    // and curOplat 1, OF_PAYMENT is 1. The left join keeps a case without any stage, which is then
    // stored as having none.
    QVariantMap params{{"oplat", Context.curOplat}};
    // From the run's cases to their stages, whatever the indexes' statistics say.
    const QList<SqlRow> rows = db_.select(
        QStringLiteral("select s.id_ill, s.vozrastm, s.p_per, s.tal_d, s.tal_p, r.date_end, "
                       "max(iif(m.oplat=:oplat, 1, 0)) as OF_PAYMENT, max(iif(m.vidmtl=1, 1, 0)) as VIDMTL1 "
                       "from stacion s join reports r on r.repn=s.repn left join mtl m on m.id_ill=s.id_ill "
                       "where s.repn in ")
            + BoundRepnList(Repns, params)
            + QStringLiteral(" group by s.id_ill, s.vozrastm, s.p_per, s.tal_d, s.tal_p, r.date_end"),
        params);
    for (const SqlRow& r : rows) {
        const int idIll = number(r, "ID_ILL");
        stays_.insert(idIll, number(r, "OF_PAYMENT") != 0);
        InogRowFacts f;
        f.lpuId = LpuId;
        f.ageMonths = r.value(QStringLiteral("VOZRASTM")).toInt();
        facts_.insert(idIll, f);
        auto c = std::make_shared<CaseFacts>();
        c->hasVidmtl1 = number(r, "VIDMTL1") != 0;
        setReportValues(*c, r);
        cases_.insert(idIll, c);
    }
}

// Puts the facts of the case into the context of one row. A case missing from the cache is read
// once and kept, so its further rows cost no query.
void OutOfTerritoryCheckPasses::fillCase(int idIll, CheckContext& ctx)
{
    auto it = cases_.find(idIll);
    if (it == cases_.end()) {
        auto c = std::make_shared<CaseFacts>();
        c->hasVidmtl1 = !db_.select(QStringLiteral("SELECT first 1 VIDMTL FROM MTL WHERE ID_ILL=:p_ID_ILL and VIDMTL=1"),
                                    {{"p_ID_ILL", idIll}})
                             .isEmpty();
        if (Context.uploadMode && Context.xmlRepKind == 2) {
            const QList<SqlRow> r = db_.select(
                QStringLiteral("select s.p_per, s.tal_d, s.tal_p, r.date_end from stacion s join reports r on r.repn=s.repn "
                               "where s.id_ill=:id_ill"),
                {{"id_ill", idIll}});
            if (!r.isEmpty())
                setReportValues(*c, r.first());
        }
        it = cases_.insert(idIll, c);
    }
    const CaseFacts& c = *it.value();
    // All five fields are assigned for each row, empty ones included, so the context never carries
    // values of another case.
    ctx.caseHasVidmtl1 = c.hasVidmtl1;
    ctx.pPer = c.pPer;
    ctx.talD = c.talD;
    ctx.talP = c.talP;
    ctx.reportDateEnd = c.reportDateEnd;
}

// What the hospital claims for the row's case: in the register, a case of one stage by its
// number and surname; in the first pass the case's whole claim, the "ИТОГО" row closing its
// lines where there is one, whatever number of stages the case came with (what that pass lists
// is what the comparison of the registers leaves out); in a run of XML registers, the
// packages' SUMV.
QString OutOfTerritoryCheckPasses::claimOf(const SqlRow& row, bool wholeClaim) const
{
    if (!Context.intake)
        return QString();
    // Tested before the source of the claim is chosen, so passes 2 and 3 leave the column empty
    // for a case of several stages in package runs as well. Pass 1 asks for the whole claim and
    // gets past this line.
    if (number(row, "KOL") > 1 && !wholeClaim)
        return QString();
    // Package runs never look into the register, even when one was opened.
    if (Context.uploadMode || Context.xmlRepKind != 0)
        return PackageClaim(state_, number(row, "ID_ILL"));
    if (!hasRegister_)
        return QString();
    // Hospitals write the surname in their own letter case.
    return wholeClaim ? register_.caseClaim(trimmed(row, "NOMIB"), trimmed(row, "FAMILY"))
                      : register_.firstRowSum(trimmed(row, "NOMIB"), trimmed(row, "FAMILY"));
}

// The caches are read before pass1, which starts deleting cases. Pass1 must come first, since the
// others skip what it removed, and the closing total joins its claims with those returned by
// pass3.
void OutOfTerritoryCheckPasses::Run(const QList<SqlRow>& rows)
{
    readCases();
    if (progress)
        progress(QStringLiteral("Проверка ошибок (иног.)..."));
    pass1(rows);
    if (progress)
        progress(QStringLiteral("Проверка допустимых ошибок (иног.)..."));
    pass2(rows);
    const QHash<int, CheckSection::Claim> programErrors = pass3(rows);
    if (Context.intake)
        act_.line(QStringLiteral("Всего по некорректным данным по иногороднему населению: ")
                  + checkact::ShortNumber(IncorrectDataTotal(CheckListClaims, programErrors)));
}

// Takes a row through the leading checks, the stored stays, the identification and the table, then
// lists its text and writes its sanctions. Whether the case is refused is settled after its last
// row.
void OutOfTerritoryCheckPasses::pass1(const QList<SqlRow>& rows)
{
    CheckSection s(act_);
    int overlapCheckedCase = 0;
    bool lastRowBlocking = false;
    // The case whose rows are being read, judged as the local pass judges it: refused for a
    // blocking finding of one of its stays and removed after its last row.
    CaseVerdict verdict;
    QHash<int, std::pair<QString, QString>> named; // case-history number and surname by case
    // Deletion waits for the end of the case because DeleteCase also removes its stages, and its
    // remaining rows are still to be checked and listed. The false in stays_ makes later lookups
    // skip the case, and the fresh verdict keeps the refusal from passing to the next one.
    const auto finishCase = [&] {
        if (verdict.refused) {
            DeleteCase(db_, verdict.idIll);
            if (Stored)
                Stored->CaseRemoved(verdict.idIll);
            stays_.insert(verdict.idIll, false);
            DeletedCases << verdict.idIll;
        }
        verdict = CaseVerdict{};
    };
    // True for whoDetail 1 outside an intake and for any other whoDetail within one. In the two
    // remaining combinations sanctions still appear in the act's text but are not written from
    // here.
    const bool writes = (Context.whoDetail == 1 && !Context.intake) || (Context.whoDetail != 1 && Context.intake);
    int position = 0;
    for (const SqlRow& row : rows) {
        QCoreApplication::processEvents();
        if (step)
            step(++position, int(rows.size()));
        const int idIll = number(row, "ID_ILL");
        // The verdict starts with number 0 and no refusal, so the call made at the first row
        // deletes nothing.
        if (idIll != verdict.idIll) {
            finishCase();
            verdict.idIll = idIll;
        }
        state_.MekList.clear();
        QString err;
        bool rowBlocking = false;
        CheckContext ctx = Context;
        ctx.faultyDoc = FaultyDocCases.contains(idIll);
        fillCase(idIll, ctx);
        // The leading findings are computed for all rows, but a case without stays of the payment
        // kind drops out right after. Its number has been taken over by then, so the case before
        // it is already finished.
        QList<CheckHit> hits = Pass1Leading(row, ctx);
        if (!caseHasStays(idIll))
            continue;
        // Every finding is listed: a sanction with its code, a blocking or permissible error
        // with its text.
        const auto apply = [&](const QList<CheckHit>& found) {
            for (const CheckHit& h : found) {
                // Sanctions go to the collector with 1 for Mek and 2 for Mee and do not make the
                // row blocking. Blocking and Excluding do; a permissible finding adds its text and
                // nothing more.
                if (h.kind == CheckKind::Mek || h.kind == CheckKind::Mee) {
                    sanctions_.AddMek(err, h.message, h.code, idIll, err, h.kind == CheckKind::Mek ? 1 : 2);
                } else {
                    rowBlocking = rowBlocking || h.kind == CheckKind::Blocking || h.kind == CheckKind::Excluding;
                    err += h.message;
                }
            }
        };
        if (Stored && storedChecksApply(row, Context)) {
            // The leading findings go first, then the repeated stay.
            apply(hits);
            // Emptied because the table's findings are appended to this list and applied below;
            // otherwise the leading ones would be listed twice.
            hits.clear();
            // Carries the text and the blocking state gathered so far into the stored-stay checks,
            // which may change both; the results are copied back below.
            CheckedCase checked{err, rowBlocking};
            if (Stored->CheckRepeatedStay(Repns, caseStay(row), checked))
                act_.line(QString(74, QLatin1Char('-')));
            // An overlap with another stored stay is a blocking error of the case, told once
            // per case with its other blocking errors. A repeated stay is checked too (the stay
            // it repeats is no overlap).
            if (overlapCheckedCase != idIll) {
                Stored->CheckStoredOverlap(Repns, caseStay(row), checked);
                overlapCheckedCase = idIll;
            }
            err = checked.RowErrText;
            rowBlocking = checked.Blocking;
        }
    InogRowFacts f = facts(idIll);
        // A budget stage goes from the leading checks straight to the last group.
        if (ctx.uploadMode && IdentDb && number(row, "OPLAT") != 2) {
            IdentCase ic{trimmed(row, "H_SMOOK"), trimmed(row, "SERIA"), trimmed(row, "NUMBER"), trimmed(row, "H_DOCSER"),
                         trimmed(row, "H_DOCNUM"), row.value(QStringLiteral("DIN_STAC")).toDate()};
            f.identSanction = IdentifyInogCase(ic, LoadIdentCandidates(*IdentDb, row), Context.homeTerritoryCode).Sanction();
        }
        hits += InogPass1Table(row, ctx, f);
        apply(hits);
        // Listed as the local rows are: the case's later listed rows make it blocking.
        named.insert(idIll, {trimmed(row, "NOMIB"), tolvek::UpperCaseRus(trimmed(row, "FAMILY"))});
        // Must be settled before the section opens, because the heading depends on it. Once the
        // section is open, open does nothing, so the first listed row decides the heading for them
        // all.
        rowBlocking = s.inheritsBlocking(idIll, rowBlocking);
        if (!err.isEmpty()) {
            s.open(rowBlocking ? QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по "
                                                "иногороднему населению не возможен:")
                               : QStringLiteral("Обнаружены ошибки по иногороднему населению, на которые были "
                                                "наложены санкции МЭК:"));
            rowBlocking = s.listCaseRow(idIll, rowBlocking, trimmed(row, "NOMIB"), tolvek::UpperCaseRus(trimmed(row, "FAMILY")),
                                        claimOf(row, true), err);
        }
        lastRowBlocking = rowBlocking;
        // One blocking stay refuses the case, and a later row without errors does not lift that.
        verdict.refused = verdict.refused || rowBlocking;
        // Written per row, since the sanctions take insurer, period and type of stay from it. When
        // nothing is to be written, the list is simply emptied at the start of the next row.
        if (!state_.MekList.isEmpty() && writes) {
            WriteRowSanctions(sanctions_, row);
            state_.MekList.clear();
        }
    }
    // No further row follows to close the last case, so it is closed here. This has to happen
    // before DeletedCases is used for withdrawing repeats.
    finishCase();
    // The errors of the XML register loading close the section, under a heading of their own
    // when no row was listed.
    if (OshPending) {
        // This heading shows only if no row opened the section. It speaks of a refusal when a load
        // error kept a case out or the last checked row was blocking.
        s.open(lastRowBlocking || KeepsCaseOut(state_.OshList)
                   ? QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных "
                                    "по иногороднему населению не возможен:")
                   : QStringLiteral("Обнаружены ошибки по иногороднему населению:"));
        for (const tolvek::rOsh& o : state_.OshList)
            s.listLoadError(o);
        OshPending = false;
    }
    InogCheckListTotals[0] = s.close(QStringLiteral("Ошибки, по которым прием реестра пролеченных больных по "
                                                    "иногороднему населению не возможен не обнаружены."));
    // Kept for Run, which adds these claims to those of the third section.
    CheckListClaims = s.claims();
    if (Stored)
        WithdrawUnfoundedRepeats(act_, sanctions_, *Stored, DeletedCases, named);
}

void OutOfTerritoryCheckPasses::pass2(const QList<SqlRow>& rows)
{
    // Its rows show what the register claims for them, but its cases are taken in as claimed:
    // the section totals nothing, as "Всего по некорректным данным" counts nothing of it.
    CheckSection s(act_, false);
    int position = 0;
    for (const SqlRow& row : rows) {
        QCoreApplication::processEvents();
        if (step)
            step(++position, int(rows.size()));
        const int idIll = number(row, "ID_ILL");
        // Cleared even for rows that are skipped, so nothing left over from the first pass or an
        // earlier row can be written later.
        state_.MekList.clear();
        if (DeletedCases.contains(idIll) || !caseHasStays(idIll))
            continue;
        QString err;
        bool blocking = false, permissible = false, jointStay = false;
        CheckContext ctx = Context;
        fillCase(idIll, ctx);
        // Turns the findings into three flags and one text. A Mek finding sets none of the flags,
        // so a row with nothing else is not listed, although its sanction has been collected.
        for (const CheckHit& h : InogPass2Table(row, ctx, facts(idIll))) {
            switch (h.kind) {
            case CheckKind::Mek:
                sanctions_.AddMek(err, h.message, h.code, idIll, err, 1);
                break;
            case CheckKind::Mee:
                sanctions_.AddMek(err, h.message, h.code, idIll, err, 2);
                permissible = true;
                jointStay = true;
                break;
            case CheckKind::Blocking:
            case CheckKind::Excluding:
                blocking = true;
                err += h.message;
                break;
            case CheckKind::Permissible:
                permissible = true;
                err += h.message;
                break;
            // Findings of this kind belong to the section of pass3.
            case CheckKind::HospProg:
                break;
            }
        }
        // The joint stay's sanction is written at once, with what the row recorded before it.
        if (jointStay && !state_.MekList.isEmpty())
            WriteRowSanctions(sanctions_, row);
        state_.MekList.clear();
        // One blocking finding keeps the whole row out of this section, even if it has permissible
        // errors too. Sanctions of a joint stay have been written by this point and are not
        // affected.
        if (blocking || !permissible || err.isEmpty())
            continue;
        s.open(QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных по "
                              "иногороднему населению:"));
        s.listRow(idIll, trimmed(row, "NOMIB"), tolvek::UpperCaseRus(trimmed(row, "FAMILY")), claimOf(row, false), err);
    }
    InogCheckListTotals[1] = s.close(QStringLiteral("Ошибки, которые не влияют на прием реестра пролеченных больных по "
                                                    "иногороднему населению не обнаружены."));
}

// Lists the findings of kind HospProg for the cases still left and records no sanctions. The
// returned claims let Run count each case once, even if the first section lists it as well.
QHash<int, CheckSection::Claim> OutOfTerritoryCheckPasses::pass3(const QList<SqlRow>& rows)
{
    CheckSection s(act_);
    int position = 0;
    for (const SqlRow& row : rows) {
        QCoreApplication::processEvents();
        if (step)
            step(++position, int(rows.size()));
        const int idIll = number(row, "ID_ILL");
        if (DeletedCases.contains(idIll) || !caseHasStays(idIll))
            continue;
        QString err;
        for (const CheckHit& h : Pass3Table(row))
            if (h.kind == CheckKind::HospProg)
                err += h.message;
        if (err.isEmpty())
            continue;
        // Called for each listed row but has an effect only for the first. If no row gets here,
        // close writes the line that nothing was found.
        s.open(QStringLiteral("Обнаружены ошибки, допущенные при формировании базы пролеченных больных по "
                              "иногороднему населению по программе \"Медикорт\":"));
        s.listRow(idIll, trimmed(row, "NOMIB"), tolvek::UpperCaseRus(trimmed(row, "FAMILY")), claimOf(row, false), err);
    }
    InogCheckListTotals[2] = s.close(QStringLiteral("Ошибки, допущенные при формировании базы пролеченных больных по "
                                                    "иногороднему населению по программе \"Медикорт\" не обнаружены."));
    return s.claims();
}

} // namespace zared::intake
