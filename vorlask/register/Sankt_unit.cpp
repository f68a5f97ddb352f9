#include "Sankt_unit.h"

#include "RegisterModel.h"
#include "uAddSankt.h"

#include "CaseTurn.h"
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
#include "platform/os/FolderHandle.h"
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

QString reasonTextOf(db::Connection& report, int kod)
{
    db::Query q(report, QStringLiteral("select first 1 trim(p.osn)||' '||trim(p.komment) from protkaz p where p.kod=:kod"));
    q.setParam(QStringLiteral("kod"), kod);
    q.open();
    return q.eof() ? QString() : q.field(0).asString();
}

// The case's rows of its report, dated on the report's last day, of the in-patient kinds: a row
// of another kind of care, year or database with the same numbers is not the case's.
void appendActsRows(db::Connection& report, db::Connection& acts, const SanktCase& c, QList<rSank>& list)
{
    const SankScope scope = OwnRowsOfCase(SankReport::endDay(c.CaseRepn, c.CaseDateEnd), c.CaseIdIll, QStringLiteral("s."));
    db::Query q(acts, QStringLiteral(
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
        e.reasonText = e.reasonCode ? reasonTextOf(report, e.reasonCode) : QString();
        e.held = q.fieldByName(QStringLiteral("ID_AKT")).asInt() > 0;
        list.append(e);
    }
}

void appendFileRows(db::Connection& report, const QString& stacionarDir, const SanktCase& c, QList<rSank>& list)
{
    // The table found in the folder is the one read, at the folder's descriptor: a link put under
    // its name meanwhile is refused, never read through.
    const os::FolderHandle folder = os::FolderHandle::open(stacionarDir);
    const os::FolderEntry found = folder.find(QStringLiteral("sank.dbf"));
    if (!found.isFile())
        return;
    const dbf::DbfTable t = dbf::DbfTable::openAt(folder, found.name);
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
        e.reasonText = e.reasonCode ? reasonTextOf(report, e.reasonCode) : QString();
        list.append(e);
    }
}

// The sanctions of a case as the databases hold them when read: what the window lists, and what
// every write of the case decides on within its turn.
struct CaseEntries {
    QList<rSank> list;
    bool fromFile = false;
    qint64 stored = 0; // the case's five sum columns together, kopecks
    // SUM_MEK, SUM_MEE, SUM_EKMP, SMO_MEE, SMO_EKMP as read.
    QMap<QString, std::optional<qint64>> columns;

    // What is withheld of the cost: the entries, or the columns when they hold more.
    qint64 withheld() const
    {
        qint64 entries = 0;
        for (const rSank& e : list)
            entries += e.sum;
        return std::max(entries, stored);
    }
    std::array<bool, 4> kindsPresent() const
    {
        std::array<bool, 4> present{};
        for (const rSank& e : list)
            if (e.kind >= 1 && e.kind <= 3)
                present[size_t(e.kind)] = true;
        return present;
    }
};

CaseEntries ReadCaseEntries(db::Connection& report, db::Connection* acts, const QString& stacionarDir, const SanktCase& c)
{
    CaseEntries out;
    if (isOpen(acts)) {
        appendActsRows(report, *acts, c, out.list);
    } else if (!stacionarDir.trimmed().isEmpty()) {
        appendFileRows(report, stacionarDir, c, out.list);
        out.fromFile = true;
    }

    // The case's sums that no row stands for: a summary entry for a kind's column when no row
    // of that kind is listed, and for an insurer's column when no row of its kind addressed to
    // the insurer ("ТФОМС к СМО", source 3) is.
    db::Query q(report, QStringLiteral(
        "select s.sum_mek, s.sum_mee, s.sum_ekmp, s.smo_mee, s.smo_ekmp from stacion s where s.id_ill = :id_ill"));
    q.setParam(QStringLiteral("id_ill"), c.CaseIdIll);
    q.open();
    if (q.eof())
        return out;
    std::array<bool, 4> kindListed{}, insurerListed{};
    for (const rSank& e : out.list)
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
        out.stored += f.asKopecks();
        out.columns.insert(toInsurer ? InsurerSumColumn(kind) : SumColumn(kind), f.asKopecks());
        if (toInsurer ? insurerListed[size_t(kind)] : kindListed[size_t(kind)])
            continue;
        rSank e;
        e.kind = kind;
        e.source = toInsurer ? 3 : 0;
        e.sum = f.asKopecks();
        e.summary = true;
        out.list.append(e);
    }
    return out;
}

// The line of the list that shows an entry.
QString EntryLine(const rSank& e)
{
    return KindName(e.kind) + (e.summary ? QStringLiteral(", общая") : QString()) + QStringLiteral(" (")
        + moneyText(e.sum + e.penalty) + SourceText(e.source) + QStringLiteral(")");
}

// The entry a listed one is now: the same acts row, or the summary of the same column.
const rSank* EntryNow(const QList<rSank>& now, const rSank& listed)
{
    for (const rSank& e : now) {
        if (listed.code > 0 ? e.code == listed.code
                            : (e.code <= 0 && e.summary == listed.summary && e.kind == listed.kind && e.source == listed.source))
            return &e;
    }
    return nullptr;
}

bool SameEntry(const rSank& a, const rSank& b)
{
    return a.kind == b.kind && a.source == b.source && a.sum == b.sum && a.penalty == b.penalty && a.held == b.held;
}

// Why a listed entry cannot be written as the window read it: gone or changed since, with what
// it holds now; empty when it stands as read. `what` says which entry ("Санкция" or the
// entry a sum moves onto).
QString ChangedSince(const CaseEntries& now, const rSank& listed, const QString& what)
{
    const rSank* e = EntryNow(now.list, listed);
    // A case's sum no longer listed by itself has rows of its kind standing for it now.
    if (!e && listed.summary && now.columns.value(ColumnOf(listed)))
        return QStringLiteral("%1 «%2» изменена на другом рабочем месте: теперь ей соответствуют санкции в базе актов.")
            .arg(what, EntryLine(listed));
    if (!e)
        return QStringLiteral("%1 «%2» удалена на другом рабочем месте.").arg(what, EntryLine(listed));
    if (!SameEntry(*e, listed))
        return QStringLiteral("%1 «%2» изменена на другом рабочем месте: теперь «%3»%4.")
            .arg(what, EntryLine(listed), EntryLine(*e), e->held ? QStringLiteral(", включена в акт") : QString());
    return QString();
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

    const SankReport sanctions = SankReport::endDay(c.CaseRepn, c.CaseDateEnd);
    // The sum as the dialog offers it: no more than the part of the cost the caller's list
    // leaves (what the list shows, or the case's columns when they held more).
    qint64 sum = ParseMoney(in.sum).value_or(0);
    if (c.CaseCost < sum + c.CaseSanctioned)
        sum = std::max<qint64>(0, c.CaseCost - c.CaseSanctioned);
    const qint64 penalty = ParseMoney(in.penalty).value_or(0);
    out.sum = sum;
    // Every sanction counts in its kind's column, whoever it is addressed to.
    const QString col = SumColumn(kind);
    bool mcodOk = false;
    const int mcod = c.CaseMcod.trimmed().toInt(&mcodOk);

    std::optional<bool> acceptedAtStart;
    // The record of the add, removed once the turn has ended unless it must stay for the next
    // writer of the case or start.
    int record = 0;
    out = InCaseTurn(report, acts, c.CaseIdIll, [&](db::Turn& turn, bool found) -> SaveOutcome {
        SaveOutcome o;
        o.sum = sum;
        record = 0;
        // Whether the report is accepted is read now, not taken from the list the caller read:
        // another workplace may have accepted or rejected it since.
        acceptedAtStart = ReportAcceptedNow(report, c.CaseRepn);
        if (!acceptedAtStart || !found) {
            o.message = acceptedAtStart
                ? QStringLiteral("Случай %1 удален на другом рабочем месте; санкция не записана.").arg(c.CaseIdIll)
                : QStringLiteral("Случай %1: отчет %2 удален на другом рабочем месте; санкция не записана.")
                      .arg(c.CaseIdIll)
                      .arg(c.CaseRepn);
            return o;
        }
        // An insurer-addressed sum of a case whose earlier sums still wait for their move would
        // land beside them (the move takes the case as every writer does).
        if (Source == 3 && InsurerSumsAwaitMove(report, c.CaseIdIll, kind)) {
            o.message = InsurerSumsAwaitMoveMessage(report, c.CaseIdIll);
            return o;
        }
        const CaseEntries now = ReadCaseEntries(report, acts, QString(), c);

        // 1. A case already sent to ЭКМП is not sent again.
        if (SkipIfEKMP)
            for (const rSank& e : now.list)
                if (e.code > 0 && e.kind == 3) {
                    o.status = SaveOutcome::Status::SkippedEkmp;
                    return o;
                }

        // 2. No more is withheld than the cost, whatever another workplace added since the
        // caller's list was read.
        const qint64 left = std::max<qint64>(0, c.CaseCost - now.withheld());
        if (sum > left) {
            o.message = QStringLiteral("Случай %1: санкции случая изменены на другом рабочем месте, теперь удержано %2 из "
                                       "стоимости %3. Санкция %4 %5 не записана: добавить можно не больше %6.")
                            .arg(c.CaseIdIll)
                            .arg(moneyText(now.withheld()), moneyText(c.CaseCost), KindName(kind), moneyText(sum),
                                 moneyText(left));
            return o;
        }

        // 3. The acts row, held uncommitted until the record of the add is committed: a kill
        // before the acts commit leaves nothing owed, one after it leaves the record, and the
        // next writer of the case or start adds the amount once.
        PendingWork work{PendingKind::SanctionAdded, sanctions, c.CaseIdIll, kind, col, sum, 0, false};
        {
            std::optional<db::Transaction> actsWork;
            try {
                actsWork.emplace(*acts);
                const QVariant code = db::taking(SanctionRowsName(c.CaseRepn, c.CaseIdIll), [&] {
                    return acts->scalar(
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
                });
                o.sCode = code.toInt();
                work.sCode = o.sCode;
                record = RecordCaseWork(report, work);
                os::killPoint("sanction.add.beforeActsCommit");
                actsWork->commit();
            } catch (const std::exception& e) {
                // The acts row was not committed: nothing is owed.
                actsWork.reset();
                o.status = SaveOutcome::Status::Failed;
                o.message = QStringLiteral("Случай %1: санкция не записана в базу актов (%2).")
                                .arg(c.CaseIdIll)
                                .arg(dialogs::describeFailure(e));
                return o;
            }
        }
        turn.settle();
        os::killPoint("sanction.add.betweenDatabases");

        // 4. The case's sum (an earlier sanction's sum is kept and added to) and, for a case of
        // an accepted report, its mark with the kind added to the mark as stored.
        QString failure;
        try {
            const std::optional<QString> mark = MarkOfAddedSanction(report, c.CaseIdIll, kind);
            if (ApplySanctionChange(report, work, mark) != 1) {
                failure = QStringLiteral("случай не найден в базе отчётов");
            } else {
                MarkCaseWorkDone(report, record);
                turn.unit().commit();
                if (mark)
                    c.CaseExpert = *mark;
            }
        } catch (const std::exception& e) {
            failure = dialogs::describeFailure(e);
            o.caseNotUpdated = true;
        }
        if (failure.isEmpty()) {
            o.status = SaveOutcome::Status::Written;
            return o;
        }
        // The two databases share no transaction: take the acts row back while the case is
        // still held. Should that fail too, the record stays and the next writer of the case or
        // start adds the amount to the case.
        const QString head = QStringLiteral("Случай %1: не удалось записать сумму санкции в реестр (%2).")
                                 .arg(c.CaseIdIll)
                                 .arg(failure);
        try {
            const SankScope scope = OwnRowsOfCase(sanctions, c.CaseIdIll);
            db::taking(SanctionRowsName(c.CaseRepn, c.CaseIdIll), [&] {
                return acts->execute(QStringLiteral("delete from free_sank where ") + scope.where
                                         + QStringLiteral(" and S_CODE=:code"),
                                     scope.with({{"code", o.sCode}}));
            });
            turn.unit().rollback();
            o.status = SaveOutcome::Status::Failed;
            o.message = head + QStringLiteral(" Санкция не записана.");
        } catch (const std::exception& e) {
            turn.unit().rollback();
            record = 0;
            o.status = SaveOutcome::Status::HalfWritten;
            o.message = head + QStringLiteral(" Запись санкции %1 осталась в базе актов: её не удалось удалить (%2).")
                                   .arg(o.sCode)
                                   .arg(dialogs::describeFailure(e));
        }
        return o;
    });
    if (out.written())
        os::killPoint("sanction.add.afterReportCommit");
    ClearPendingWork(report, record);
    if (acceptedAtStart)
        c.CaseAccepted = *acceptedAtStart;
    if (!out.written())
        return out;

    // A workplace that accepted or rejected the report while the row was on its way has set its
    // sanctions' marks without it: the row follows the report as it stands now.
    try {
        const std::optional<bool> acceptedNow = ReportAcceptedNow(report, c.CaseRepn);
        if (acceptedNow && acceptedAtStart && *acceptedNow != *acceptedAtStart) {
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

bool SanctionBook::LoadSanctions(SanktCase& c)
{
    // What a cut change still owes the case (a repeated expertise whose removal the acts
    // database has not had yet) is finished first, in the case's turn as every writer of the
    // case finishes it: the list then shows no row that is already gone from the case's sums.
    // A case another workplace holds is finished by that workplace's turn.
    if (actsConnected() && CaseOwesWork(report_, c.CaseIdIll)) {
        try {
            InCaseTurn(report_, acts_, c.CaseIdIll, [](db::Turn&, bool) {});
        } catch (const db::BusyError&) {
        }
    }
    CaseEntries read = ReadCaseEntries(report_, acts_, stacionarDir_, c);
    SanctionList = read.list;
    storedSanctioned_ = read.stored;
    readColumns_ = read.columns;
    SetList(c);
    return read.fromFile;
}

QStringList SanctionBook::SetList(SanktCase& c)
{
    QStringList lines;
    SankKindPresent = {};
    c.CaseSanctioned = 0;
    for (const rSank& e : SanctionList) {
        lines << EntryLine(e);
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
    const QString heldMessage = QStringLiteral("Невозможно удалить санкцию, на которую уже создан акт!");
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
            dlg.warning(caption, heldMessage);
            return false;
        }
        if (entry.source == 3 && InsurerSumsAwaitMove(report_, c.CaseIdIll, entry.kind)) {
            dlg.warning(caption, InsurerSumsAwaitMoveMessage(report_, c.CaseIdIll));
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
    std::optional<rSank> target;
    if (entry.code > 0 && entry.sum > 0 && entry.sum == c.CaseCost) {
        for (int i = 0; i < SanctionList.size() && !target; ++i) {
            const rSank& other = SanctionList.at(i);
            if (i != index && other.code > 0 && !other.held && ColumnOf(other) == column)
                target = other;
        }
        if (target
            && dlg.question(caption, QStringLiteral("Перенести сумму санкции на другую санкцию того же типа?"),
                            dialogs::Buttons::OkCancel, dialogs::Answer::Ok)
                != dialogs::Answer::Ok)
            target.reset();
    }

    // Everything below is decided on the case as the databases hold it in its turn; what is
    // told is told once the turn has ended.
    enum class Outcome { Deleted, Refused, ColumnFailed };
    QString told;
    const SankReport sanctions = SankReport::endDay(c.CaseRepn, c.CaseDateEnd);
    int record = 0;
    const Outcome outcome = InCaseTurn(report_, acts_, c.CaseIdIll, [&](db::Turn& turn, bool found) {
        record = 0;
        if (!found) {
            told = QStringLiteral("Случай %1 удален на другом рабочем месте.").arg(c.CaseIdIll);
            return Outcome::Refused;
        }
        const CaseEntries now = ReadCaseEntries(report_, acts_, stacionarDir_, c);
        // A listed entry changed or gone since the list was read is not deleted by what the list
        // showed; so is the entry its sum would move onto.
        told = ChangedSince(now, entry, QStringLiteral("Санкция"));
        if (told.isEmpty() && EntryNow(now.list, entry)->held)
            told = heldMessage;
        if (told.isEmpty() && entry.source == 3 && InsurerSumsAwaitMove(report_, c.CaseIdIll, entry.kind))
            told = InsurerSumsAwaitMoveMessage(report_, c.CaseIdIll);
        if (told.isEmpty() && target) {
            told = ChangedSince(now, *target, QStringLiteral("Санкция, на которую переносится сумма,"));
            if (told.isEmpty() && EntryNow(now.list, *target)->held)
                told = QStringLiteral("Санкция «%1», на которую переносится сумма, уже включена в акт.").arg(EntryLine(*target));
            if (!told.isEmpty())
                told += QStringLiteral(" Санкция «%1» не удалена.").arg(EntryLine(entry));
        }
        if (!told.isEmpty())
            return Outcome::Refused;

        // The column the entry stands for loses exactly its amount; when no other entry stands
        // for it now, it becomes null. A transfer keeps the amount on the column.
        bool othersStand = false;
        for (const rSank& e : now.list)
            othersStand = othersStand || (&e != EntryNow(now.list, entry) && ColumnOf(e) == column);
        const PendingWork work{PendingKind::SanctionDeleted, sanctions, c.CaseIdIll, entry.kind, column, entry.sum, entry.code,
                               !othersStand};
        if (entry.code <= 0) {
            // A summary entry or a row of the hospital-side file: only the case's column.
            try {
                ApplySanctionChange(report_, work);
            } catch (const std::exception& e) {
                told = dialogs::describeFailure(e);
                return Outcome::ColumnFailed;
            }
            return Outcome::Deleted;
        }

        // A row of the acts database: deleted (and its amount moved) uncommitted until the record
        // of the deletion is committed; a kill after the acts commit leaves the record, and the
        // next writer of the case or start takes the amount off once.
        {
            const SankScope scope = OwnRowsOfCase(sanctions, c.CaseIdIll);
            db::Transaction actsWork(*acts_);
            // A row not yet in an act: free (null) or waiting for its report (-1). An act that
            // took it since the read above keeps it. The rows of a transfer are written in the
            // order of their keys, as every unit takes rows.
            const auto removed = [&] {
                return acts_->execute(QStringLiteral("delete from free_sank where ") + scope.where
                                          + QStringLiteral(" and S_CODE=:code"),
                                      scope.with({{"code", entry.code}}))
                    == 1;
            };
            const auto moved = [&] {
                return acts_->execute(QStringLiteral("update free_sank set S_SUM = S_SUM + cast(:moved as numeric(15,2)) where ")
                                          + scope.where + QStringLiteral(" and S_CODE=:code"),
                                      scope.with({{"moved", moneyText(entry.sum)}, {"code", target->code}}))
                    == 1;
            };
            bool entryGone = true, sumMoved = true;
            db::taking(SanctionRowsName(c.CaseRepn, c.CaseIdIll), [&] {
                if (target && target->code < entry.code)
                    sumMoved = moved();
                if (sumMoved)
                    entryGone = removed();
                if (target && target->code > entry.code && entryGone)
                    sumMoved = moved();
            });
            if (!entryGone) {
                told = heldMessage;
                return Outcome::Refused;
            }
            if (!sumMoved) {
                told = QStringLiteral("Санкция «%1», на которую переносится сумма, уже включена в акт. Санкция «%2» не удалена.")
                           .arg(EntryLine(*target), EntryLine(entry));
                return Outcome::Refused;
            }
            // A transfer changes no column of the case: the acts database alone holds it.
            if (!target)
                record = RecordCaseWork(report_, work);
            os::killPoint("sanction.delete.beforeActsCommit");
            actsWork.commit();
        }
        turn.settle();
        os::killPoint("sanction.delete.betweenDatabases");
        if (!target) {
            try {
                ApplySanctionChange(report_, work);
                MarkCaseWorkDone(report_, record);
                turn.unit().commit();
            } catch (const std::exception& e) {
                // The record stays: the next writer of the case or start takes the amount off.
                turn.unit().rollback();
                record = 0;
                told = dialogs::describeFailure(e);
                return Outcome::ColumnFailed;
            }
        }
        return Outcome::Deleted;
    });
    ClearPendingWork(report_, record);
    switch (outcome) {
    case Outcome::Refused:
        dlg.warning(caption, told + QStringLiteral(" Список санкций показан заново."));
        break;
    case Outcome::ColumnFailed:
        failedCase_ = c.CaseIdIll;
        dlg.error(caption, QStringLiteral("Санкция удалена, но сумму %1 случая %2 исправить не удалось (%3).")
                               .arg(KindName(entry.kind))
                               .arg(c.CaseIdIll)
                               .arg(told));
        break;
    case Outcome::Deleted:
        break;
    }
    LoadSanctions(c);
    return outcome != Outcome::Refused;
}

void SanctionBook::CloseCase(const SanktCase& c)
{
    if (whoDetail_ == 1 || c.CaseIdIll <= 0)
        return;
    // A kind's column that no entry of the list stands for is emptied, but only when, in the
    // case's turn, no acts row of that kind stands for it and it still holds what the list read
    // of it: another workplace may have added a sanction or written the column since. Without
    // the acts database nothing is emptied.
    if (!actsConnected())
        return;
    InCaseTurn(report_, acts_, c.CaseIdIll, [&](db::Turn&, bool found) {
        if (!found)
            return;
        const CaseEntries now = ReadCaseEntries(report_, acts_, stacionarDir_, c);
        QStringList pieces;
        for (int kind = 1; kind <= 3; ++kind) {
            bool rowNow = false;
            for (const rSank& e : now.list)
                rowNow = rowNow || (e.code > 0 && e.kind == kind);
            if (!SankKindPresent[size_t(kind)] && !rowNow
                && now.columns.value(SumColumn(kind)) == readColumns_.value(SumColumn(kind)))
                pieces << QStringLiteral("s.%1=null").arg(SumColumn(kind));
        }
        if (!pieces.isEmpty())
            report_.execute(QStringLiteral("update stacion s set ") + pieces.join(QStringLiteral(",\n"))
                                + QStringLiteral("\nwhere s.id_ill=:id_ill"),
                            {{"id_ill", c.CaseIdIll}});
    });
}

void SanctionBook::WriteExpertMark(const SanktCase& c)
{
    if (c.CaseIdIll <= 0)
        return;
    // The kinds the case has as the databases hold them in its turn, not as the window's list
    // last showed them: another workplace may have added or deleted one since.
    InCaseTurn(report_, acts_, c.CaseIdIll, [&](db::Turn&, bool found) {
        if (!found)
            return;
        const std::array<bool, 4> present = ReadCaseEntries(report_, acts_, stacionarDir_, c).kindsPresent();
        report_.execute(QStringLiteral("update stacion set expert=:exp where id_ill=:id_ill"),
                        {{"exp", ExpertMark(present[1], present[2], present[3])}, {"id_ill", c.CaseIdIll}});
    });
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
    btnMEK = new QPushButton(QStringLiteral("Добавить МЭ&К"));
    btnMEE = new QPushButton(QStringLiteral("Добавить МЭ&Э"));
    btnEKMP = new QPushButton(QStringLiteral("Добавить ЭКМ&П"));
    auto* close = new QPushButton(QStringLiteral("&Закрыть"));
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
        dialogs::dialogs().error(QStringLiteral("Санкции"), QStringLiteral("Не удалось обнулить суммы санкций случая %1 (%2).")
                                                                .arg(Case.CaseIdIll)
                                                                .arg(dialogs::describeFailure(e)));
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
