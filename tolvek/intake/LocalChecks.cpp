#include "LocalChecks.h"

#include "platform/os/FolderHandle.h"
#include "platform/xlsx/Workbook.h"
#include "platform/xlsx/WorkbookAt.h"
#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/WorkbookNumbers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace zared::intake {

using tolvek::Currency;

namespace checkact {

namespace {
constexpr int kTextWidth = 65;

QString piece(const QString& text, int from)
{
    return text.mid(from, kTextWidth).leftJustified(kTextWidth, QLatin1Char(' '));
}

QString continuation(const QString& textPiece)
{
    return QLatin1Char('|') + QString(15, QLatin1Char(' ')) + QLatin1Char('|') + QString(20, QLatin1Char(' '))
        + QLatin1Char('|') + QString(10, QLatin1Char(' ')) + QLatin1Char('|') + textPiece + QLatin1Char('|');
}
} // namespace

QString Rule()
{
    return QString(115, QLatin1Char('-'));
}

QString Head()
{
    return QLatin1Char('|') + ActWriter::cell(QStringLiteral("Ист.бол."), 15) + QLatin1Char('|')
        + ActWriter::cell(QStringLiteral("Фамилия"), 20) + QLatin1Char('|') + ActWriter::cell(QStringLiteral("Сумма"), 10)
        + QStringLiteral("|Ошибка:").leftJustified(66, QLatin1Char(' ')) + QLatin1Char('|');
}

QStringList RowLines(const QString& nomib, const QString& family, const QString& sumText, const QString& text)
{
    QStringList lines;
    lines << QLatin1Char('|') + ActWriter::cell(nomib, 15) + QLatin1Char('|') + ActWriter::cell(family.trimmed(), 20)
            + QLatin1Char('|') + ActWriter::cell(sumText.trimmed(), 10) + QLatin1Char('|') + piece(text, 0)
            + QLatin1Char('|');
    for (int from = kTextWidth; from < text.size(); from += kTextWidth)
        lines << continuation(piece(text, from));
    return lines;
}

QStringList NextStayLines(const QString& text)
{
    QStringList lines{continuation(QStringLiteral("Следующий МТЛ:").leftJustified(kTextWidth, QLatin1Char(' ')))};
    for (int from = 0; from < text.size(); from += kTextWidth)
        lines << continuation(piece(text, from));
    return lines;
}

QString ShortNumber(Currency value)
{
    const std::int64_t whole = value.raw / Currency::Scale;
    std::int64_t fraction = value.raw % Currency::Scale;
    QString text = value.raw < 0 && whole == 0 ? QStringLiteral("-0") : QString::number(whole);
    if (fraction == 0)
        return text;
    if (fraction < 0)
        fraction = -fraction;
    QString digits = QString::number(fraction).rightJustified(4, QLatin1Char('0'));
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    return text + QLatin1Char('.') + digits;
}

QStringList TotalLines(Currency total)
{
    return {Rule(),
            QLatin1Char('|') + ActWriter::cell(QStringLiteral("ИТОГО СУММА "), 36) + QLatin1Char('|')
                + ActWriter::cell(ShortNumber(total), 10) + QLatin1Char('|'),
            QString(49, QLatin1Char('-'))};
}

} // namespace checkact

namespace {

QString text(const SqlRow& row, const char* name)
{
    const QVariant v = CheckValue(row, name);
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (std::floor(d) == d && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    return v.toString();
}

int integer(const SqlRow& row, const char* name)
{
    return text(row, name).trimmed().toInt();
}

QDate date(const SqlRow& row, const char* name)
{
    const QVariant v = CheckValue(row, name);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

bool noMekSum(const SqlRow& row)
{
    return CheckValue(row, "SUM_MEK").toDouble() == -1.0;
}

CaseStay caseStay(const SqlRow& row)
{
    CaseStay s;
    s.IdIll = integer(row, "ID_ILL");
    s.NomMtl = integer(row, "NOMMTL");
    s.Family = text(row, "FAMILY");
    s.Name = text(row, "NAME");
    s.Father = text(row, "FATHER");
    s.Dr = date(row, "DR");
    s.InStac = date(row, "DIN_STAC");
    s.OutStac = date(row, "DOUT_STAC");
    return s;
}

const QString kBlockingHeading =
    QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по местному населению не возможен:");
const QString kMekHeading =
    QStringLiteral("Обнаружены ошибки по местному населению, на которые были наложены санкции МЭК:");

} // namespace

void CheckSection::open(const QString& heading)
{
    if (open_)
        return;
    open_ = true;
    act_.line(heading);
    act_.lines({checkact::Rule(), checkact::Head(), checkact::Rule()});
}

void CheckSection::listRow(int idIll, const QString& nomib, const QString& family, const QString& sum, const QString& text,
                           bool shown)
{
    if (!shown)
        return;
    // The case's claim shows once, on its first row here.
    const QString claim = shownCases_.contains(idIll) ? QString() : sum.trimmed();
    shownCases_.insert(idIll);
    act_.lines(checkact::RowLines(nomib, family, claim, text));
    // A register cell that holds no number claims nothing.
    if (const std::optional<Currency> amount = tolvek::AmountFromCellText(claim)) {
        if (totalsClaims_)
            total_ += *amount;
        claims_.insert(idIll, Claim{*amount, nomib.trimmed(), family.trimmed()});
    }
}

bool CheckSection::listCaseRow(int idIll, bool rowBlocking, const QString& nomib, const QString& family, const QString& sum,
                               const QString& text, bool shown)
{
    const bool sameCase = idIll == lastListedId_;
    if (sameCase && caseBlocking_) {
        if (shown)
            act_.lines(checkact::NextStayLines(text));
        rowBlocking = true;
    } else {
        listRow(idIll, nomib, family, sum, text, shown);
    }
    lastListedId_ = idIll;
    caseBlocking_ = (sameCase && caseBlocking_) || rowBlocking;
    return rowBlocking;
}

void CheckSection::listLoadError(const tolvek::rOsh& error)
{
    const bool claims = error.IdIll != 0 && !claims_.contains(error.IdIll);
    const QString claim = claims ? checkact::ShortNumber(error.Claim) : QString();
    act_.line(QLatin1Char('|') + ActWriter::cell(error.Text2, 15) + QLatin1Char('|') + ActWriter::cell(error.Text3, 20)
              + QLatin1Char('|') + ActWriter::cell(claim, 10) + QLatin1Char('|') + ActWriter::cell(error.Text1, 65)
              + QLatin1Char('|'));
    if (!claims)
        return;
    total_ += error.Claim;
    claims_.insert(error.IdIll, Claim{error.Claim, error.Text2.trimmed(), error.Text3.trimmed()});
}

bool KeepsCaseOut(const QList<tolvek::rOsh>& errors)
{
    for (const tolvek::rOsh& e : errors)
        if (e.IdIll != 0)
            return true;
    return false;
}

Currency CheckSection::close(const QString& noneFound)
{
    if (!open_) {
        act_.line(noneFound);
        return Currency{};
    }
    act_.lines(checkact::TotalLines(total_));
    return total_;
}

Currency IncorrectDataTotal(const QHash<int, CheckSection::Claim>& first, const QHash<int, CheckSection::Claim>& third)
{
    Currency total;
    for (const CheckSection::Claim& c : first)
        total += c.amount;
    for (auto it = third.cbegin(); it != third.cend(); ++it)
        if (!first.contains(it.key()))
            total += it->amount;
    return total;
}

QString PackageClaim(const tolvek::TolvekRunState& state, int idIll)
{
    for (const tolvek::oPacient& p : state.PacientList) {
        if (p.IdIll != idIll)
            continue;
        Currency claim;
        for (const tolvek::StaySum& s : p.StaySums)
            claim += Currency::fromDouble(s.SumV);
        return checkact::ShortNumber(claim);
    }
    return QString();
}

void WriteRowSanctions(IntakeSanctions& sanctions, const SqlRow& row)
{
    const Currency caseCost = Currency::fromDouble(CheckValue(row, "COST_SF").toDouble());
    const Currency cost = sanctions.CostToCarry(integer(row, "ID_ILL"), caseCost);
    sanctions.WriteCaseSanctions(text(row, "H_SMOCOD"), integer(row, "REPN"), integer(row, "LPU_MCOD"),
                                 date(row, "DATE_REP"), integer(row, "P_TS"), cost);
}

void WithdrawUnfoundedRepeats(ActWriter& act, IntakeSanctions& sanctions, const StoredStayChecks& stored,
                              const QList<int>& refused, const QHash<int, std::pair<QString, QString>>& named)
{
    const QSet<int> gone(refused.cbegin(), refused.cend());
    QList<int> cases = stored.RepeatedCases();
    std::sort(cases.begin(), cases.end());
    for (int idIll : cases) {
        if (gone.contains(idIll))
            continue;
        // The repeat sanctions of the case (in the order recorded) whose every partner is gone.
        const QList<QSet<int>> partners = stored.RepeatPartners(idIll);
        QSet<qsizetype> unfounded;
        QSet<int> partnersGone;
        for (qsizetype i = 0; i < partners.size(); ++i)
            if (!partners.at(i).isEmpty() && gone.contains(partners.at(i))) {
                unfounded.insert(i);
                partnersGone.unite(partners.at(i));
            }
        if (unfounded.isEmpty())
            continue;
        qsizetype repeat = -1;
        sanctions.Withdraw(idIll, [&](const tolvek::rMEK& m) { return m.SankCode == 71 && unfounded.contains(++repeat); });
        QList<int> ids(partnersGone.cbegin(), partnersGone.cend());
        std::sort(ids.begin(), ids.end());
        QStringList numbers;
        for (int id : ids)
            numbers << named.value(id).first;
        const auto& [nomib, family] = named.value(idIll);
        act.line(QStringLiteral("Санкция МЭК 71 по ист.бол. ") + nomib + QStringLiteral(" (") + family
                 + QStringLiteral(") снята: ")
                 + (numbers.size() == 1 ? QStringLiteral("дублируемая запись ист.бол. ") + numbers.first()
                                              + QStringLiteral(" не принята.")
                                        : QStringLiteral("дублируемые записи ист.бол. ") + numbers.join(QStringLiteral(", "))
                                              + QStringLiteral(" не приняты.")));
    }
}

QList<SqlRow> QueryProverki(SqlSource& reportDb, const QList<int>& repns)
{
    if (repns.size() > 4)
        throw std::runtime_error("more than four report numbers cannot be checked at once");
    QVariantMap p;
    for (int i = 0; i < 4; ++i)
        p.insert(QStringLiteral("repn") + QString::number(i + 1), i < repns.size() ? repns.at(i) : 0);
    return reportDb.select(QStringLiteral("select * from SP_PROVERKI (:repn1, :repn2, :repn3, :repn4)"), p);
}

QStringList CheckWarnings(SqlSource& reportDb)
{
    QStringList lines;
    for (const SqlRow& r : reportDb.select(QStringLiteral("select line from proverki_off_checks"), {}))
        lines << r.value(QStringLiteral("LINE")).toString().trimmed();
    return lines;
}

void DeleteCase(SqlSource& db, int idIll)
{
    const QVariantMap p{{"id_ill", idIll}};
    // DIAGS.MTL_ID holds a stage's ID for the diagnoses of a stage (statuses 22, 23) and the
    // case's ID_ILL for those of the case (12, 13): the two number series may meet.
    db.execute(QStringLiteral("delete from diags where (status in (22, 23) and mtl_id in "
                              "(select m.id from mtl m where m.id_ill=:id_ill)) or (status in (12, 13) and mtl_id=:id_ill)"),
               p);
    db.execute(QStringLiteral("delete from operat where id_ill=:id_ill"), p);
    db.execute(QStringLiteral("delete from parents where id_ill=:id_ill"), p);
    db.execute(QStringLiteral("delete from mtlusl where id_ill=:id_ill"), p);
    db.execute(QStringLiteral("delete from mtl where id_ill=:id_ill"), p);
    db.execute(QStringLiteral("delete from stacion where id_ill=:id_ill"), p);
}

LocalCheckPasses::LocalCheckPasses(ActWriter& act, SqlSource& reportDb, IntakeSanctions& sanctions,
                                   StoredStayChecks& stored, tolvek::TolvekRunState& state)
    : act_(act)
    , db_(reportDb)
    , sanctions_(sanctions)
    , stored_(stored)
    , state_(state)
{
}

LocalCheckPasses::~LocalCheckPasses() = default;

void LocalCheckPasses::OpenRegister(const QString& path)
{
    register_ = RegisterCaseSums{};
    registerRead_ = false;
    // Read at the folder's descriptor as the file found there: a link under its name is refused.
    const os::FolderHandle folder = os::FolderHandle::open(QFileInfo(path).path());
    if (path.isEmpty() || !folder.entry(QFileInfo(path).fileName()).exists())
        return;
    registerRead_ = true;
    const auto book = xlsx::openWorkbookAt(folder, QFileInfo(path).fileName());
    const xlsx::Worksheet& sheet = book->activeSheet();
    QList<QStringList> columns(kRegisterColumns.size());
    for (qsizetype c = 0; c < kRegisterColumns.size(); ++c)
        for (int r = kRegisterFirstRow; r <= sheet.lastRow(); ++r)
            columns[c] << sheet.valueText(r, kRegisterColumns.at(c));
    register_ = RegisterFromColumns(columns);
}

void LocalCheckPasses::OpenRegister(ReportFolder& folder, const QString& fileName)
{
    register_ = RegisterCaseSums{};
    registerRead_ = folder.hasFile(fileName);
    if (registerRead_)
        register_ = RegisterFromColumns(
            folder.sheetColumns(fileName, kRegisterColumns, kRegisterFirstRow, std::numeric_limits<int>::max()));
}

// What the hospital claims for the row's case: from its register workbook (the total that
// closes the case's lines, else its line, whatever number of stays the case came with), from
// the packages' SUMV in a run of XML registers.
QString LocalCheckPasses::claimOf(const SqlRow& row) const
{
    if (Context.uploadMode || Context.xmlRepKind != 0)
        return Context.intake ? PackageClaim(state_, integer(row, "ID_ILL")) : QString();
    return register_.caseClaim(text(row, "NOMIB"), text(row, "FAMILY"));
}

void LocalCheckPasses::readCaseStages()
{
    caseStages_.clear();
    if (Repns.isEmpty())
        return;
    QVariantMap params{{"oplat", Context.curOplat}};
    // From the run's cases to their stages, whatever the indexes' statistics say: joined the
    // other way the optimizer may walk every stage of the year.
    const QList<SqlRow> rows = db_.select(
        QStringLiteral("select m.id_ill, max(iif(m.oplat=:oplat, 1, 0)) as OF_PAYMENT, max(iif(m.vidmtl=1, 1, 0)) as VIDMTL1 "
                       "from stacion s left join mtl m on m.id_ill=s.id_ill where s.repn in ")
            + BoundRepnList(Repns, params) + QStringLiteral(" and m.id_ill is not null group by m.id_ill"),
        params);
    caseStages_.reserve(rows.size());
    for (const SqlRow& r : rows)
        caseStages_.insert(integer(r, "ID_ILL"), CaseStages{integer(r, "OF_PAYMENT") != 0, integer(r, "VIDMTL1") != 0});
}

bool LocalCheckPasses::caseHasStays(int idIll, bool& hasVidmtl1)
{
    auto it = caseStages_.constFind(idIll);
    if (it == caseStages_.constEnd()) {
        // A case of none of the run's reports (or one without stages) is asked on its own.
        const QList<SqlRow> stays = db_.select(
            QStringLiteral("select count(*) as CNT from mtl where (id_ill=:p_id_ill) and (oplat=:oplat)"),
            {{"p_id_ill", idIll}, {"oplat", Context.curOplat}});
        const QList<SqlRow> kind = db_.select(
            QStringLiteral("SELECT first 1 VIDMTL FROM MTL WHERE ID_ILL=:p_ID_ILL and VIDMTL=1"), {{"p_ID_ILL", idIll}});
        it = caseStages_.insert(idIll, CaseStages{!stays.isEmpty() && stays.first().value(QStringLiteral("CNT")).toInt() > 0,
                                                  !kind.isEmpty()});
    }
    hasVidmtl1 = it->vidmtl1;
    return it->ofPayment;
}

void LocalCheckPasses::fillRowContext(const SqlRow& row, CheckContext& ctx, bool withReport, bool hasVidmtl1)
{
    const int idIll = integer(row, "ID_ILL");
    ctx.faultyDoc = FaultyDocCases.contains(idIll);
    ctx.caseHasVidmtl1 = hasVidmtl1;
    if (withReport && ctx.uploadMode && ctx.xmlRepKind == 2) {
        const QList<SqlRow> r = db_.select(
            QStringLiteral("select s.p_per, s.tal_d, s.tal_p, r.date_end from stacion s join reports r on r.repn=s.repn "
                           "where s.id_ill=:id_ill"),
            {{"id_ill", idIll}});
        if (!r.isEmpty()) {
            ctx.pPer = r.first().value(QStringLiteral("P_PER"));
            ctx.talD = r.first().value(QStringLiteral("TAL_D"));
            ctx.talP = r.first().value(QStringLiteral("TAL_P"));
            ctx.reportDateEnd = r.first().value(QStringLiteral("DATE_END")).toDateTime().date();
        }
    }
    if (hasVidmtl1) {
        const QList<SqlRow> u = db_.select(QStringLiteral("select first 1 err, uslug from check_mtlusl(:p_id_ill,:p_nom_mtl)"),
                                           {{"p_id_ill", idIll}, {"p_nom_mtl", integer(row, "NOMMTL")}});
        if (!u.isEmpty()) {
            ctx.mtluslErr = u.first().value(QStringLiteral("ERR")).toInt();
            ctx.mtluslUslug = u.first().value(QStringLiteral("USLUG")).toString();
        }
    }
}

void LocalCheckPasses::apply(const QList<CheckHit>& hits, int idIll)
{
    for (const CheckHit& h : hits) {
        switch (h.kind) {
        case CheckKind::Mek:
            sanctions_.AddMek(rowErrText_, h.message, h.code, idIll, rowErrText_, 1);
            break;
        case CheckKind::Mee:
            sanctions_.AddMek(rowErrText_, h.message, h.code, idIll, rowErrText_, 2);
            rowPermissible_ = true;
            break;
        case CheckKind::Blocking:
        case CheckKind::Excluding:
            rowBlocking_ = true;
            rowErrText_ += h.message;
            break;
        case CheckKind::Permissible:
            rowPermissible_ = true;
            rowErrText_ += h.message;
            break;
        case CheckKind::HospProg:
            rowHospProg_ = true;
            rowErrText_ += h.message;
            break;
        }
    }
}

void LocalCheckPasses::Run(const QList<SqlRow>& rows)
{
    CheckListTotals = {};
    DeletedCases.clear();
    readCaseStages();
    pass1(rows);
    pass2(rows);
    pass3(rows);
}

void LocalCheckPasses::pass1(const QList<SqlRow>& rows)
{
    CheckSection section(act_);
    int checkCaseId = 0;
    int overlapCheckedCase = 0;
    bool oshTableMissing = OshPending;
    rowBlocking_ = rowPermissible_ = rowHospProg_ = false;
    // The case whose rows are being read. A case is refused for a blocking finding of one of its
    // stays, and removed once its last row has been read, so that its later stays are still
    // listed under it ("Следующий МТЛ:") as the act promises.
    CaseVerdict verdict;
    QHash<int, std::pair<QString, QString>> named; // case-history number and surname by case
    const auto finishCase = [&] {
        if (verdict.refused) {
            DeleteCase(db_, verdict.idIll);
            stored_.CaseRemoved(verdict.idIll);
            caseStages_.insert(verdict.idIll, CaseStages{});
            DeletedCases << verdict.idIll;
        }
        verdict = CaseVerdict{};
    };
    const bool writesSanctions =
        (Context.whoDetail != 1 && Context.intake) || (Context.whoDetail == 1 && !Context.intake);
    int position = 0;
    for (const SqlRow& row : rows) {
        if (progress)
            progress(QStringLiteral("Проверка ошибок (мест.)..."), position++, int(rows.size()));
        QCoreApplication::processEvents();
        state_.MekList.clear();
        rowErrText_.clear();
        rowBlocking_ = rowPermissible_ = rowHospProg_ = false;
        const int idIll = integer(row, "ID_ILL");
        if (idIll != checkCaseId) {
            finishCase();
            verdict.idIll = idIll;
            checkCaseId = idIll;
        }
        bool hasVidmtl1 = false;
        const bool hasStays = caseHasStays(idIll, hasVidmtl1);
        CheckContext ctx = Context;
        fillRowContext(row, ctx, true, hasVidmtl1);
        apply(Pass1Leading(row, ctx), idIll);
        if (!hasStays) {
            state_.MekList.clear();
            continue;
        }
        if (integer(row, "OPLAT") != 2 && (Context.whoDetail < 2 || Context.intake) && noMekSum(row)) {
            CheckedCase checked{rowErrText_, rowBlocking_};
            if (stored_.CheckRepeatedStay(Repns, caseStay(row), checked))
                act_.line(QString(74, QLatin1Char('-')));
            // A stay of the case overlapping another stored stay is a blocking error of the
            // case: told once per case, listed with its other blocking errors, and the case is
            // refused. A repeated stay is checked too (the stay it repeats is no overlap).
            if (overlapCheckedCase != idIll) {
                stored_.CheckStoredOverlap(Repns, caseStay(row), checked);
                overlapCheckedCase = idIll;
            }
            rowErrText_ = checked.RowErrText;
            rowBlocking_ = checked.Blocking;
        }
        apply(Pass1Table(row, ctx), idIll);

        named.insert(idIll, {text(row, "NOMIB").trimmed(), text(row, "FAMILY").trimmed()});
        rowBlocking_ = section.inheritsBlocking(idIll, rowBlocking_);
        // A case that already carries a МЭК sum is not shown at the fund, unless it is refused:
        // a case leaves the report only with a line of the act.
        const bool notShown = !noMekSum(row) && Context.whoDetail == 2 && !rowBlocking_;
        if (!rowErrText_.isEmpty()) {
            oshTableMissing = false;
            if (!section.isOpen()) {
                if (text(row, "OSH41").trimmed() == QLatin1String("1"))
                    act_.line(QStringLiteral("В базе присутствуют СМО, не действующие на территории Велигорской области"));
                // A hidden row that blocks nothing opens no section.
                if (rowBlocking_)
                    section.open(kBlockingHeading);
                else if (!notShown)
                    section.open(kMekHeading);
            }
            rowBlocking_ = section.listCaseRow(idIll, rowBlocking_, text(row, "NOMIB"), text(row, "FAMILY"),
                                               claimOf(row), rowErrText_, !notShown);
        }
        verdict.refused = verdict.refused || rowBlocking_;
        if (!state_.MekList.isEmpty() && writesSanctions)
            WriteRowSanctions(sanctions_, row);
    }
    finishCase();

    if (OshPending) {
        // A case the load kept out is one not taken in.
        if (oshTableMissing)
            section.open(rowBlocking_ || KeepsCaseOut(state_.OshList) ? kBlockingHeading : kMekHeading);
        for (const tolvek::rOsh& o : state_.OshList)
            section.listLoadError(o);
        OshPending = false;
    }
    CheckListTotals[0] = section.close(QStringLiteral("Ошибки, по которым прием реестра пролеченных больных по местному "
                                                      "населению не возможен не обнаружены."));
    CheckListClaims = section.claims();
    WithdrawUnfoundedRepeats(act_, sanctions_, stored_, DeletedCases, named);
}

void LocalCheckPasses::pass2(const QList<SqlRow>& rows)
{
    CheckSection section(act_);
    int position = 0;
    for (const SqlRow& row : rows) {
        if (progress)
            progress(QStringLiteral("Проверка допустимых ошибок (мест.)..."), position++, int(rows.size()));
        QCoreApplication::processEvents();
        state_.MekList.clear();
        rowErrText_.clear();
        rowBlocking_ = rowPermissible_ = rowHospProg_ = false;
        const int idIll = integer(row, "ID_ILL");
        bool hasVidmtl1 = false;
        if (!caseHasStays(idIll, hasVidmtl1))
            continue;
        CheckContext ctx = Context;
        fillRowContext(row, ctx, false, hasVidmtl1);
        apply(Pass2Table(row, ctx), idIll);
        if (!state_.MekList.isEmpty())
            WriteRowSanctions(sanctions_, row);
        if (!rowBlocking_ && rowPermissible_) {
            section.open(QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных "
                                        "по местному населению:"));
            // Its cases are taken in as claimed: no claim of theirs is in question, so the section
            // shows none and totals nothing.
            section.listRow(idIll, text(row, "NOMIB"), text(row, "FAMILY"), QString(), rowErrText_);
        }
    }
    CheckListTotals[1] = section.close(QStringLiteral("Ошибки, которые не влияют на прием реестра пролеченных больных по "
                                                      "местному населению не обнаружены."));
}

void LocalCheckPasses::pass3(const QList<SqlRow>& rows)
{
    CheckSection section(act_);
    int position = 0;
    for (const SqlRow& row : rows) {
        if (progress)
            progress(QStringLiteral("Проверка допустимых ошибок (мест.)..."), position++, int(rows.size()));
        QCoreApplication::processEvents();
        rowErrText_.clear();
        rowBlocking_ = rowPermissible_ = rowHospProg_ = false;
        const int idIll = integer(row, "ID_ILL");
        bool hasVidmtl1 = false;
        if (!caseHasStays(idIll, hasVidmtl1))
            continue;
        apply(Pass3Table(row), idIll);
        if (!rowHospProg_)
            continue;
        section.open(QStringLiteral("Обнаружены ошибки, допущенные при формировании базы пролеченных больных по "
                                    "местному населению по программе \"Медикорт\":"));
        section.listRow(idIll, text(row, "NOMIB"), text(row, "FAMILY"), claimOf(row), rowErrText_);
    }
    CheckListTotals[2] = section.close(QStringLiteral("Ошибки, допущенные при формировании базы пролеченных больных по "
                                                      "местному населению по программе \"Медикорт\" не обнаружены."));
    if (Context.intake)
        act_.line(QStringLiteral("Всего по некорректным данным по местному населению: ")
                  + checkact::ShortNumber(IncorrectDataTotal(CheckListClaims, section.claims())));
}

} // namespace zared::intake
