#include "Sankt_unit.h"

#include "RegisterModel.h"
#include "uAddSankt.h"

#include "CommonU.h"
#include "InsurerSums.h"
#include "SanctionCleanup.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/KillPoint.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zared::vorlask {

QString KindName(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("МЭК");
    case 2: return QStringLiteral("МЭЭ");
    case 3: return QStringLiteral("ЭКМП");
    default: return QString();
    }
}

QString ColumnOf(const rSank& e)
{
    // A summary entry stands for the column it was read from; a sanction row for the column
    // its add put it in.
    return e.summary && e.source == 3 ? InsurerSumColumn(e.kind) : SumColumn(e.kind);
}

QString SourceText(int source)
{
    switch (source) {
    case 1: return QStringLiteral("; СМО к МО");
    case 2: return QStringLiteral("; ТФОМС к МО");
    case 3: return QStringLiteral("; ТФОМС к СМО");
    default: return QString();
    }
}

std::optional<qint64> ParseMoney(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    t.remove(QLatin1Char(' '));
    if (t.isEmpty())
        return std::nullopt;
    bool neg = false;
    if (t.startsWith(QLatin1Char('-'))) {
        neg = true;
        t.remove(0, 1);
    }
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? t : t.left(dot);
    QString frac = dot < 0 ? QString() : t.mid(dot + 1);
    if (whole.isEmpty() && frac.isEmpty())
        return std::nullopt;
    for (QChar ch : whole + frac)
        if (!ch.isDigit())
            return std::nullopt;
    if (frac.size() > 2) {
        // Half up on the third decimal.
        const bool up = frac.at(2) >= QLatin1Char('5');
        frac = frac.left(2);
        qint64 k = whole.toLongLong() * 100 + frac.toLongLong() + (up ? 1 : 0);
        return neg ? -k : k;
    }
    while (frac.size() < 2)
        frac += QLatin1Char('0');
    if (whole.size() > 15)
        return std::nullopt;
    const qint64 k = whole.toLongLong() * 100 + frac.toLongLong();
    return neg ? -k : k;
}

AddresseeCodes AddresseeCodes::fromSettings(const TWxDBase& data)
{
    return fromIni(data.Settings.get());
}

AddresseeCodes AddresseeCodes::fromIni(const ini::IniFile* settings)
{
    AddresseeCodes c;
    if (settings) {
        const QString p = QStringLiteral("Params");
        c.smo2778 = settings->readInteger(p, QStringLiteral("SmoAddressee2778"), c.smo2778);
        c.smo2779 = settings->readInteger(p, QStringLiteral("SmoAddressee2779"), c.smo2779);
        c.fund = settings->readInteger(p, QStringLiteral("SmoAddresseeFund"), c.fund);
    }
    return c;
}

int AddresseeCodes::forCase(const QString& polis, bool outOfTerritory) const
{
    if (outOfTerritory)
        return fund;
    const QString p = polis.trimmed();
    if (p == QLatin1String("2778"))
        return smo2778;
    if (p == QLatin1String("2779"))
        return smo2779;
    return fund;
}

namespace {

bool isOpen(db::Connection* c)
{
    return c && c->isOpen();
}

// What the case's sum columns hold together, in kopecks.
qint64 StoredSanctions(db::Connection& report, int idIll)
{
    db::Query q(report, QStringLiteral("select coalesce(s.sum_mek,0) + coalesce(s.sum_mee,0) + coalesce(s.sum_ekmp,0) + "
                                       "coalesce(s.smo_mee,0) + coalesce(s.smo_ekmp,0) from stacion s where s.id_ill = :id"));
    q.setParam(QStringLiteral("id"), idIll);
    q.open();
    return q.eof() ? 0 : q.field(0).asKopecks();
}

} // namespace

// ---- SaveSankt ------------------------------------------------------------------------------

SaveOutcome SaveSankt(db::Connection& report, db::Connection* acts, SanktCase& c, const SanktInput& in,
                      bool SkipIfEKMP, int Source, int whoDetail)
{
    SaveOutcome out;
    const int kind = in.SankType;
    if (kind < 1 || kind > 3) {
        out.message = QStringLiteral("Неизвестный вид санкции: %1").arg(kind);
        return out;
    }
    if (whoDetail == 1 && kind != 1) {
        out.message = QStringLiteral("На этом рабочем месте можно добавлять только санкции МЭК.");
        return out;
    }
    if (Source == 3 && whoDetail != 2) {
        out.message = QStringLiteral("Санкцию к СМО можно добавить только на рабочем месте экспертов ТФОМС.");
        return out;
    }
    if (c.CaseIdIll <= 0) {
        out.status = SaveOutcome::Status::NoCase;
        return out;
    }
    if (c.CaseUslOk == 0) {
        out.message = QStringLiteral("Случай %1: для его вида оплаты нет кода условий оказания помощи в базе "
                                     "актов; санкция не записана.")
                          .arg(c.CaseIdIll);
        return out;
    }
    if (!isOpen(acts)) {
        out.message = QStringLiteral("Нет подключения к базе актов: санкция случая %1 не записана.").arg(c.CaseIdIll);
        return out;
    }
    if (Source == 3 && InsurerSumsAwaitMove(report, c.CaseIdIll, kind)) {
        out.message = InsurerSumsAwaitMoveMessage(c.CaseIdIll);
        return out;
    }

    const SankReport sanctions = SankReport::endDay(c.CaseRepn, c.CaseDateEnd);

    // Whether the report is accepted is read now, not taken from the list the caller read:
    // another workplace may have accepted or rejected it since.
    const std::optional<bool> acceptedAtStart = ReportAcceptedNow(report, c.CaseRepn);
    if (!acceptedAtStart) {
        out.message = QStringLiteral("Случай %1: отчет %2 удален на другом рабочем месте; санкция не записана.")
                          .arg(c.CaseIdIll)
                          .arg(c.CaseRepn);
        return out;
    }
    c.CaseAccepted = *acceptedAtStart;

    // 1. A case already sent to ЭКМП is not sent again.
    if (SkipIfEKMP) {
        const SankScope scope = OwnRowsOfCase(sanctions, c.CaseIdIll, QStringLiteral("s."));
        const QVariant found = acts->scalar(QStringLiteral("select first 1 s.S_CODE from sank s where ") + scope.where
                                                + QStringLiteral(" and s.USL_OK=:usl_ok and s.S_TIP=3"),
                                            scope.with({{"usl_ok", c.CaseUslOk}}));
        if (!found.isNull()) {
            out.status = SaveOutcome::Status::SkippedEkmp;
            return out;
        }
    }

    // 2. No more is withheld than the part of the cost not yet sanctioned: what the list shows,
    // or what the case's columns hold when they hold more.
    qint64 sum = ParseMoney(in.sum).value_or(0);
    const qint64 withheld = std::max(c.CaseSanctioned, StoredSanctions(report, c.CaseIdIll));
    if (c.CaseCost < sum + withheld)
        sum = std::max<qint64>(0, c.CaseCost - withheld);
    const qint64 penalty = ParseMoney(in.penalty).value_or(0);
    out.sum = sum;

    // Every sanction counts in its kind's column, whoever it is addressed to.
    const QString col = SumColumn(kind);

    // 3. The acts row, held uncommitted until the report database has the record of the add:
    // a kill before the acts commit leaves nothing owed, one after it leaves the record, and
    // the next start adds the amount once.
    bool mcodOk = false;
    const int mcod = c.CaseMcod.trimmed().toInt(&mcodOk);
    std::optional<db::Transaction> actsWork;
    std::optional<PendingChange> change;
    PendingWork work{PendingKind::SanctionAdded, sanctions, c.CaseIdIll, kind, col, sum, 0, false};
    try {
        actsWork.emplace(*acts);
        const QVariant code = acts->scalar(
            QStringLiteral("execute procedure sp_set_sank(:USL_OK, :ID_REPORT, :DATE_REPORT, :IDCASE, :MCOD, :SMO, "
                           "cast(:S_SUM as numeric(15,2)), cast(:S_PENALTY as numeric(15,2)), :S_TIP, :S_OSN, :S_COM, "
                           ":S_IST, cast(:SUMV as numeric(15,2)), :PARAM_GROUP, :ID_AKT)"),
            {{"USL_OK", c.CaseUslOk},
             {"ID_REPORT", c.CaseRepn},
             {"DATE_REPORT", c.CaseDateEnd},
             {"IDCASE", c.CaseIdIll},
             {"MCOD", mcodOk ? QVariant(mcod) : QVariant()},
             {"SMO", QString::number(c.CaseSmo)},
             {"S_SUM", moneyText(sum)},
             {"S_PENALTY", moneyText(penalty)},
             {"S_TIP", kind},
             {"S_OSN", in.reasonKod},
             {"S_COM", in.comment.trimmed().left(200)},
             {"S_IST", Source},
             {"SUMV", moneyText(c.CaseCost)},
             {"PARAM_GROUP", in.SankParamGroup},
             // A sanction of a report not accepted waits (-1) until the report is accepted.
             {"ID_AKT", *acceptedAtStart ? QVariant() : QVariant(-1)}});
        out.sCode = code.toInt();
        work.sCode = out.sCode;
    } catch (const std::exception& e) {
        // Nothing was written: nothing is owed.
        actsWork.reset();
        out.status = SaveOutcome::Status::Failed;
        out.message = QStringLiteral("Случай %1: санкция не записана в базу актов (%2).")
                          .arg(c.CaseIdIll)
                          .arg(dialogs::describeFailure(e));
        return out;
    }
    try {
        change.emplace(report, work);
        os::killPoint("sanction.add.beforeActsCommit");
        actsWork->commit();
    } catch (const std::exception& e) {
        // The acts row was not committed: nothing is owed.
        actsWork.reset();
        if (change)
            change->undone();
        out.status = SaveOutcome::Status::Failed;
        out.caseNotUpdated = !change.has_value();
        out.message = QStringLiteral("Случай %1: санкция не записана (%2).").arg(c.CaseIdIll).arg(dialogs::describeFailure(e));
        return out;
    }
    os::killPoint("sanction.add.betweenDatabases");

    // 4. The case's sum (an earlier sanction's sum is kept and added to) and, for a case of an
    // accepted report, its mark with the kind added to the mark as stored.
    QString failure;
    std::optional<QString> mark;
    try {
        mark = MarkOfAddedSanction(report, c.CaseIdIll, kind);
        if (ApplySanctionChange(report, work, mark) != 1)
            failure = QStringLiteral("случай не найден в базе отчётов");
        else
            change->finish();
    } catch (const std::exception& e) {
        failure = dialogs::describeFailure(e);
        out.caseNotUpdated = true;
    }
    if (failure.isEmpty()) {
        if (mark)
            c.CaseExpert = *mark;
        out.status = SaveOutcome::Status::Written;
        // A workplace that accepted or rejected the report while the row was on its way has
        // set its sanctions' marks without it: the row follows the report as it stands now.
        try {
            const std::optional<bool> acceptedNow = ReportAcceptedNow(report, c.CaseRepn);
            if (acceptedNow && *acceptedNow != *acceptedAtStart) {
                const SankScope scope = OwnRowsOfCase(sanctions, c.CaseIdIll);
                acts->execute(QStringLiteral("update free_sank set ID_AKT = :mark where ") + scope.where
                                  + QStringLiteral(" and S_CODE = :code"),
                              scope.with({{"mark", *acceptedNow ? QVariant() : QVariant(-1)}, {"code", out.sCode}}));
                c.CaseAccepted = *acceptedNow;
            }
        } catch (const std::exception& e) {
            log::write(QStringLiteral("Случай %1: санкция %2 не приведена в соответствие с принятием отчета %3: %4")
                           .arg(c.CaseIdIll)
                           .arg(out.sCode)
                           .arg(c.CaseRepn)
                           .arg(dialogs::describeFailure(e)));
        }
        return out;
    }

    // The two databases share no transaction: take the acts row back. Should that fail too, the
    // record stays and the next start adds the amount to the case.
    const QString head = QStringLiteral("Случай %1: не удалось записать сумму санкции в реестр (%2).")
                             .arg(c.CaseIdIll)
                             .arg(failure);
    try {
        const SankScope scope = OwnRowsOfCase(sanctions, c.CaseIdIll);
        acts->execute(QStringLiteral("delete from free_sank where ") + scope.where + QStringLiteral(" and S_CODE=:code"),
                      scope.with({{"code", out.sCode}}));
        change->undone();
        out.status = SaveOutcome::Status::Failed;
        out.message = head + QStringLiteral(" Санкция не записана.");
    } catch (const std::exception& e) {
        out.status = SaveOutcome::Status::HalfWritten;
        out.message = head + QStringLiteral(" Запись санкции %1 осталась в базе актов: её не удалось удалить (%2).")
                                 .arg(out.sCode)
                                 .arg(dialogs::describeFailure(e));
    }
    return out;
}

// ---- SanctionBook -------------------------------------------------------------------------------

SanctionBook::SanctionBook(db::Connection& report, db::Connection* acts, int whoDetail, QString stacionarDir)
    : report_(report)
    , acts_(acts)
    , whoDetail_(whoDetail)
    , stacionarDir_(std::move(stacionarDir))
{
}

bool SanctionBook::actsConnected() const
{
    return isOpen(acts_);
}

QString SanctionBook::reasonText(int kod)
{
    db::Query q(report_, QStringLiteral("select first 1 trim(p.osn)||' '||trim(p.komment) from protkaz p where p.kod=:kod"));
    q.setParam(QStringLiteral("kod"), kod);
    q.open();
    return q.eof() ? QString() : q.field(0).asString();
}

void SanctionBook::loadFromActs(const SanktCase& c)
{
    // The case's rows of its report, dated on the report's last day, of the in-patient kinds:
    // a row of another kind of care, year or database with the same numbers is not the case's.
    const SankScope scope = OwnRowsOfCase(SankReport::endDay(c.CaseRepn, c.CaseDateEnd), c.CaseIdIll, QStringLiteral("s."));
    db::Query q(*acts_, QStringLiteral(
        "select s.S_CODE, s.S_TIP, s.S_IST, s.S_SUM, s.S_PENALTY, s.S_OSN, s.S_COM, s.ID_AKT, a.ActNumber,\n"
        "  cast(p.ID as varchar(11))||' - '||p.FullName as group_name\n"
        "from sank s left join Acts a on a.Id = s.ID_AKT left join ParamGroups p on p.ID = s.PARAM_GROUP\n"
        "where ") + scope.where + QStringLiteral("\norder by s.S_CODE"));
    scope.bind(q);
    for (q.open(); !q.eof(); q.next()) {
        rSank e;
        e.code = q.fieldByName(QStringLiteral("S_CODE")).asInt();
        e.kind = q.fieldByName(QStringLiteral("S_TIP")).asInt();
        e.source = q.fieldByName(QStringLiteral("S_IST")).asInt();
        e.sum = q.fieldByName(QStringLiteral("S_SUM")).asKopecks();
        e.penalty = q.fieldByName(QStringLiteral("S_PENALTY")).asKopecks();
        e.reasonCode = q.fieldByName(QStringLiteral("S_OSN")).asInt();
        e.group = q.fieldByName(QStringLiteral("GROUP_NAME")).asString();
        e.actNumber = q.fieldByName(QStringLiteral("ACTNUMBER")).asString().trimmed();
        e.comment = q.fieldByName(QStringLiteral("S_COM")).asString().trimmed();
        e.reasonText = e.reasonCode ? reasonText(e.reasonCode) : QString();
        e.held = q.fieldByName(QStringLiteral("ID_AKT")).asInt() > 0;
        SanctionList.append(e);
    }
}

void SanctionBook::loadFromFile(const SanktCase& c)
{
    const QString path = dbf::resolveFile(stacionarDir_, QStringLiteral("sank.dbf"));
    if (path.isEmpty())
        return;
    const dbf::DbfTable t = dbf::DbfTable::open(path);
    const QDate monthStart(c.CaseDateEnd.year(), c.CaseDateEnd.month(), 1);
    for (dbf::DbfCursor cur(t); !cur.eof(); cur.next()) {
        const dbf::DbfRecord& r = cur.record();
        if (r.toInt(QStringLiteral("ID")) != c.CaseIdCase || r.toInt(QStringLiteral("USL_OK")) != c.CaseUslOk
            || r.toDate(QStringLiteral("DATEREP")) != monthStart)
            continue;
        rSank e;
        e.kind = int(r.toInt(QStringLiteral("S_TIP")));
        e.sum = r.toScaled(QStringLiteral("S_SUM"), 2).value_or(0);
        e.reasonCode = int(r.toInt(QStringLiteral("S_OSN")));
        e.comment = r.text(QStringLiteral("S_COM")).trimmed();
        e.reasonText = e.reasonCode ? reasonText(e.reasonCode) : QString();
        SanctionList.append(e);
    }
}

bool SanctionBook::LoadSanctions(SanktCase& c)
{
    SanctionList.clear();
    bool fromFile = false;
    if (actsConnected()) {
        loadFromActs(c);
    } else if (!stacionarDir_.trimmed().isEmpty()) {
        loadFromFile(c);
        fromFile = true;
    }

    // The case's sums that no row stands for: a summary entry for a kind's column when no row
    // of that kind is listed, and for an insurer's column when no row of its kind addressed to
    // the insurer ("ТФОМС к СМО", source 3) is.
    storedSanctioned_ = 0;
    db::Query q(report_, QStringLiteral(
        "select s.sum_mek, s.sum_mee, s.sum_ekmp, s.smo_mee, s.smo_ekmp from stacion s where s.id_ill = :id_ill"));
    q.setParam(QStringLiteral("id_ill"), c.CaseIdIll);
    q.open();
    if (!q.eof()) {
        std::array<bool, 4> kindListed{}, insurerListed{};
        for (const rSank& e : SanctionList)
            if (e.kind >= 1 && e.kind <= 3) {
                kindListed[size_t(e.kind)] = true;
                insurerListed[size_t(e.kind)] = insurerListed[size_t(e.kind)] || e.source == 3;
            }
        // The kinds' sums, then the insurer's.
        const std::pair<int, bool> columns[] = {{1, false}, {2, false}, {3, false}, {2, true}, {3, true}};
        for (int i = 0; i < 5; ++i) {
            const auto [kind, toInsurer] = columns[i];
            const db::Field f = q.field(i);
            if (f.isNull())
                continue;
            storedSanctioned_ += f.asKopecks();
            if (toInsurer ? insurerListed[size_t(kind)] : kindListed[size_t(kind)])
                continue;
            rSank e;
            e.kind = kind;
            e.source = toInsurer ? 3 : 0;
            e.sum = f.asKopecks();
            e.summary = true;
            SanctionList.append(e);
        }
    }
    SetList(c);
    return fromFile;
}

QStringList SanctionBook::SetList(SanktCase& c)
{
    QStringList lines;
    SankKindPresent = {};
    c.CaseSanctioned = 0;
    for (const rSank& e : SanctionList) {
        lines << KindName(e.kind) + (e.summary ? QStringLiteral(", общая") : QString()) + QStringLiteral(" (")
                + moneyText(e.sum + e.penalty) + SourceText(e.source) + QStringLiteral(")");
        if (e.kind >= 1 && e.kind <= 3)
            SankKindPresent[e.kind] = true;
        c.CaseSanctioned += e.sum;
    }
    // What may still be withheld is reckoned from the case's columns too, should they hold more
    // than the list shows (sums written before they followed the rows).
    c.CaseSanctioned = std::max(c.CaseSanctioned, storedSanctioned_);
    return lines;
}

bool SanctionBook::DeleteSanction(SanktCase& c, int index)
{
    if (index < 0 || index >= SanctionList.size())
        return false;
    auto& dlg = dialogs::dialogs();
    const rSank entry = SanctionList.at(index);
    const QString caption = QStringLiteral("Санкции");
    if (entry.code > 0) {
        if (!actsConnected()) {
            dlg.error(caption, QStringLiteral("Нет подключения к базе актов: санкцию удалить нельзя."));
            return false;
        }
        const SankScope scope = OwnRowsOfCase(SankReport::endDay(c.CaseRepn, c.CaseDateEnd), c.CaseIdIll, QStringLiteral("s."));
        const QVariant akt = acts_->scalar(QStringLiteral("select COALESCE(s.ID_AKT,-2) id_akt from sank s where ") + scope.where
                                               + QStringLiteral(" and s.S_CODE=:code"),
                                           scope.with({{"code", entry.code}}));
        if (!akt.isNull() && akt.toInt() >= 0) {
            dlg.warning(caption, QStringLiteral("Невозможно удалить санкцию, на которую уже создан акт!"));
            return false;
        }
        if (entry.source == 3 && InsurerSumsAwaitMove(report_, c.CaseIdIll, entry.kind)) {
            dlg.warning(caption, InsurerSumsAwaitMoveMessage(c.CaseIdIll));
            return false;
        }
    }
    if (dlg.question(QStringLiteral("Подтверждение"), QStringLiteral("Вы действительно хотите удалить выбранную санкцию?"),
                     dialogs::Buttons::OkCancel, dialogs::Answer::Cancel)
        != dialogs::Answer::Ok)
        return false;

    // The whole cost withheld by this row may move to another stored row of the same column
    // that no act holds; the question comes before anything is written, so that the deletion
    // and the transfer are one unit of work.
    const QString column = ColumnOf(entry);
    int target = -1;
    if (entry.code > 0 && entry.sum > 0 && entry.sum == c.CaseCost) {
        for (int i = 0; i < SanctionList.size() && target < 0; ++i) {
            const rSank& other = SanctionList.at(i);
            if (i != index && other.code > 0 && !other.held && ColumnOf(other) == column)
                target = i;
        }
        if (target >= 0
            && dlg.question(caption, QStringLiteral("Перенести сумму санкции на другую санкцию того же типа?"),
                            dialogs::Buttons::OkCancel, dialogs::Answer::Ok)
                != dialogs::Answer::Ok)
            target = -1;
    }

    // The column the entry stands for loses exactly its amount; when no other entry of the list
    // stands for it, it becomes null. A transfer keeps the amount on the column.
    bool othersStand = false;
    for (int i = 0; i < SanctionList.size(); ++i)
        othersStand = othersStand || (i != index && ColumnOf(SanctionList.at(i)) == column);
    const SankReport sanctions = SankReport::endDay(c.CaseRepn, c.CaseDateEnd);
    const PendingWork work{PendingKind::SanctionDeleted, sanctions, c.CaseIdIll, entry.kind, column, entry.sum, entry.code,
                           !othersStand};
    auto columnFailed = [&](const std::exception& e) {
        failedCase_ = c.CaseIdIll;
        dlg.error(caption, QStringLiteral("Санкция удалена, но сумму %1 случая %2 исправить не удалось (%3).")
                               .arg(KindName(entry.kind))
                               .arg(c.CaseIdIll)
                               .arg(dialogs::describeFailure(e)));
    };
    if (entry.code <= 0) {
        // A summary entry or a row of the hospital-side file: only the case's column.
        try {
            ApplySanctionChange(report_, work);
        } catch (const std::exception& e) {
            columnFailed(e);
        }
        LoadSanctions(c);
        return true;
    }

    // A row of the acts database: deleted (and its amount moved) uncommitted until the report
    // database has the record of the deletion; a kill after the acts commit leaves the record,
    // and the next start takes the amount off once.
    QString refusal;
    std::optional<PendingChange> change;
    {
        const SankScope scope = OwnRowsOfCase(sanctions, c.CaseIdIll);
        db::Transaction actsWork(*acts_);
        // A row not yet in an act: free (null) or waiting for its report (-1).
        if (acts_->execute(QStringLiteral("delete from free_sank where ") + scope.where + QStringLiteral(" and S_CODE=:code"),
                           scope.with({{"code", entry.code}}))
            == 0)
            refusal = QStringLiteral("Санкция не найдена в базе актов или уже включена в акт; список обновлён.");
        else if (target >= 0) {
            const rSank& other = SanctionList.at(target);
            // A sanction an act holds keeps the sum of its act.
            if (acts_->execute(QStringLiteral("update free_sank set S_SUM=cast(:s_sum as numeric(15,2)) where ") + scope.where
                                   + QStringLiteral(" and S_CODE=:code"),
                               scope.with({{"s_sum", moneyText(other.sum + entry.sum)}, {"code", other.code}}))
                != 1)
                refusal = QStringLiteral("Санкция не удалена: санкция, на которую переносится её сумма, уже включена в "
                                         "акт; список обновлён.");
        }
        if (!refusal.isEmpty()) {
            dlg.warning(caption, refusal);
            actsWork.rollback();
            LoadSanctions(c);
            return false;
        }
        // A transfer changes no column of the case: the acts database alone holds it.
        if (target < 0)
            change.emplace(report_, work);
        os::killPoint("sanction.delete.beforeActsCommit");
        actsWork.commit();
    }
    os::killPoint("sanction.delete.betweenDatabases");
    if (change) {
        try {
            ApplySanctionChange(report_, work);
            change->finish();
        } catch (const std::exception& e) {
            columnFailed(e);
        }
    }
    LoadSanctions(c);
    return true;
}

void SanctionBook::CloseCase(const SanktCase& c)
{
    if (whoDetail_ == 1 || c.CaseIdIll <= 0)
        return;
    // A kind's column that no entry of the list stands for is emptied, but only when the acts
    // database, read now, holds no sanction of that kind for the case: another workstation may
    // have added one since the list was read. Without the acts database nothing is emptied.
    if (!actsConnected())
        return;
    const SankScope scope = OwnRowsOfCase(SankReport::endDay(c.CaseRepn, c.CaseDateEnd), c.CaseIdIll);
    QSet<int> inActs;
    {
        db::Query q(*acts_, QStringLiteral("select distinct S_TIP from sank where ") + scope.where);
        scope.bind(q);
        for (q.open(); !q.eof(); q.next())
            inActs.insert(q.field(0).asInt());
    }
    QStringList pieces;
    for (int kind = 1; kind <= 3; ++kind)
        if (!SankKindPresent[size_t(kind)] && !inActs.contains(kind))
            pieces << QStringLiteral("s.%1=null").arg(SumColumn(kind));
    if (pieces.isEmpty())
        return;
    report_.execute(QStringLiteral("update stacion s set ") + pieces.join(QStringLiteral(",\n"))
                        + QStringLiteral("\nwhere s.id_ill=:id_ill"),
                    {{"id_ill", c.CaseIdIll}});
}

// ---- the window ----------------------------------------------------------------------------------

TSanktForm::TSanktForm(TWxDBase& data, SanctionBook& book, QWidget* parent)
    : QDialog(parent)
    , data_(data)
    , book_(book)
{
    setObjectName(QStringLiteral("SanktForm"));
    setWindowTitle(QStringLiteral("Санкции"));
    auto* lay = new QVBoxLayout(this);
    lbPaid = new QLabel;
    lay->addWidget(lbPaid);
    ListBox1 = new QListWidget;
    ListBox1->setToolTip(QStringLiteral("Del - удалить выбранную санкцию"));
    lay->addWidget(ListBox1);
    lbSum = new QLabel;
    lbPenalty = new QLabel;
    lbOsn = new QLabel;
    lbCom = new QLabel;
    lbGroup = new QLabel;
    lb_akt = new QLabel;
    for (QLabel* l : {lbSum, lbPenalty, lbOsn, lbCom, lbGroup, lb_akt}) {
        l->setWordWrap(true);
        l->setMaximumWidth(404);
        lay->addWidget(l);
    }
    auto* buttons = new QHBoxLayout;
    btnMEK = new QPushButton(QStringLiteral("Добавить МЭК"));
    btnMEE = new QPushButton(QStringLiteral("Добавить МЭЭ"));
    btnEKMP = new QPushButton(QStringLiteral("Добавить ЭКМП"));
    auto* close = new QPushButton(QStringLiteral("Закрыть"));
    for (QPushButton* b : {btnMEK, btnMEE, btnEKMP, close})
        buttons->addWidget(b);
    lay->addLayout(buttons);
    connect(btnMEK, &QPushButton::clicked, this, [this] { AddClick(1); });
    connect(btnMEE, &QPushButton::clicked, this, [this] { AddClick(2); });
    connect(btnEKMP, &QPushButton::clicked, this, [this] { AddClick(3); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });
}

void TSanktForm::resetLabels()
{
    lbSum->setText(QStringLiteral("Санкция:"));
    lbPenalty->setText(QStringLiteral("Штраф:"));
    lbOsn->setText(QStringLiteral("Основание: "));
    lbCom->setText(QStringLiteral("Комментарий:"));
    lbGroup->hide();
    lb_akt->hide();
}

void TSanktForm::refill()
{
    const QStringList lines = book_.SetList(Case);
    ListBox1->blockSignals(true);
    ListBox1->clear();
    ListBox1->addItems(lines);
    ListBox1->blockSignals(false);
}

bool TSanktForm::FormActivate()
{
    book_.beginCase();
    try {
        data_.OpenSanctionLists();
    } catch (const std::exception& e) {
        // Without the acts database the window still lists the case's sums.
        dialogs::dialogs().warning(QStringLiteral("Санкции"), dialogs::describeFailure(e));
    }
    const bool fromFile = book_.LoadSanctions(Case);
    refill();
    lbPaid->setText(QStringLiteral("Оплачено: ") + moneyText(Case.CaseCost));
    resetLabels();
    const bool canExpert = book_.whoDetail() != 1 && book_.actsConnected();
    btnMEE->setEnabled(canExpert);
    btnEKMP->setEnabled(canExpert);
    btnMEK->setEnabled(book_.actsConnected());
    if (!book_.actsConnected())
        btnMEK->setToolTip(QStringLiteral("Нет подключения к базе актов"));
    return !fromFile;
}

void TSanktForm::ListBox1Click()
{
    const int i = ListBox1->currentRow();
    if (i < 0 || i >= book_.SanctionList.size())
        return;
    const rSank& e = book_.SanctionList.at(i);
    lbSum->setText(QStringLiteral("Санкция: ") + moneyText(e.sum));
    lbPenalty->setText(QStringLiteral("Штраф: ") + moneyText(e.penalty));
    lb_akt->setText(e.actNumber.isEmpty() ? QStringLiteral("Акт не создан") : QStringLiteral("Акт №") + e.actNumber);
    lb_akt->show();
    lbOsn->setText(QStringLiteral("Основание: ") + e.reasonText);
    lbCom->setText(QStringLiteral("Комментарий: ") + e.comment);
    lbGroup->setVisible(e.kind != 1);
    lbGroup->setText(QStringLiteral("Группа: ") + e.group);
}

void TSanktForm::DeleteCurrent()
{
    const int i = ListBox1->currentRow();
    if (i < 0)
        return;
    try {
        book_.DeleteSanction(Case, i);
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Санкции"), dialogs::describeFailure(e));
    }
    refill();
    resetLabels();
    lbSum->setText(QStringLiteral("Санкция: "));
    lbPenalty->setText(QStringLiteral("Штраф: "));
}

void TSanktForm::AddClick(int kind)
{
    TfmAddSankt dlg(data_, book_, this);
    dlg.SankType = kind;
    dlg.Case = Case;
    dlg.MarkedCount = 0;
    dlg.FormActivate();
    dlg.exec();
    Case.CaseExpert = dlg.Case.CaseExpert;
    try {
        book_.LoadSanctions(Case);
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Санкции"), dialogs::describeFailure(e));
    }
    refill();
}

void TSanktForm::FormClose()
{
    try {
        book_.CloseCase(Case);
    } catch (const std::exception& e) {
        if (book_.caseFailureShown(Case.CaseIdIll)) {
            dialogs::describeFailure(e, QStringLiteral("Санкции"));
            return;
        }
        book_.noteCaseFailure(Case.CaseIdIll);
        dialogs::dialogs().error(QStringLiteral("Санкции"),
                                 QStringLiteral("Не удалось обнулить суммы санкций случая (%1).").arg(dialogs::describeFailure(e)));
    }
}

void TSanktForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete && ListBox1->hasFocus()) {
        DeleteCurrent();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TSanktForm::done(int r)
{
    FormClose();
    QDialog::done(r);
}

} // namespace zared::vorlask
