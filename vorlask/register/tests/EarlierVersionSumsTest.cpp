// A year database and an acts database as the previous version made and filled them (its scripts
// taken from the tree's history): it counted the fund's МЭЭ and ЭКМП addressed to an insurer in
// the case's SMO_MEE / SMO_EKMP. Opened by this version, the administrator's start moves those
// amounts to SUM_MEE / SUM_EKMP once, as far as the case's insurer-addressed rows stand for them,
// finishes what that version's records left, and the sanctions window then deletes each kind by
// exactly its amount from the column that holds it.

#include "InsurerSums.h"
#include "ReportEvents.h"
#include "Sankt_unit.h"
#include "WxDBaseU.h"
#include "vorlask/core/tests/EarlierDatabases.h"
#include "vorlask/core/tests/ForeignSanctions.h"
#include "vorlask/core/tests/ReportFixture.h"
#include "vorlask/core/tests/StartFixture.h"

#include "platform/db/SchemaSync.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/log/Log.h"
#include "platform/testing/HistoricSchemas.h"
#include "platform/testing/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using dialogs::Answer;
using dialogs::DialogKind;
using zared::vorlask::testing::ForeignSanctions;
using zared::vorlask::testing::OwnReport;
using zared::vorlask::testing::sankRows;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

const QDate March31(2018, 3, 31);
// The previous version's tree: its report and acts scripts. And the one before it that also
// counted the insurer's sums in SMO_* (the version was built in two steps).
const char* const PreviousVersion = "8832200^";
const char* const PreviousVersionFirstStep = "3c2438b";

// The case's columns "SUM_MEE SUM_EKMP SMO_MEE SMO_EKMP", "-" for null.
QString sums(db::Connection& c, int idIll)
{
    return c.scalar(QStringLiteral("select coalesce(cast(sum_mee as varchar(20)), '-') || ' ' || "
                                   "coalesce(cast(sum_ekmp as varchar(20)), '-') || ' ' || "
                                   "coalesce(cast(smo_mee as varchar(20)), '-') || ' ' || "
                                   "coalesce(cast(smo_ekmp as varchar(20)), '-') from stacion where id_ill = :i"),
                    {{"i", idIll}})
        .toString();
}

SanktCase caseOf(int idIll)
{
    SanktCase c;
    c.CaseIdIll = idIll;
    c.CaseRepn = 7;
    c.CaseDateEnd = March31;
    c.CaseCost = 1000000;
    c.CaseUslOk = 1;
    c.CaseMcod = QStringLiteral("340001");
    c.CaseSmo = 34;
    c.CaseAccepted = true;
    return c;
}

// The entry of the case's list with kind and source, -1 when there is none.
int entryOf(const SanctionBook& book, int kind, int source)
{
    for (int i = 0; i < book.SanctionList.size(); ++i)
        if (book.SanctionList[i].kind == kind && book.SanctionList[i].source == source && book.SanctionList[i].code > 0)
            return i;
    return -1;
}

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(EarlierVersionDatabase, InsurerSumsMoveOnceAndEachKindIsDeletedByExactlyItsAmount)
{
    // Slow by need: both databases are built from that version's scripts and brought up to date.
    zared::testing::TempDir dir;
    QStringList missing;
    const auto report = zared::testing::extractHistoricSchemas({PreviousVersion, PreviousVersionFirstStep}, "report", dir.file("report"), &missing);
    const auto acts = zared::testing::extractHistoricSchemas({PreviousVersion}, "acts", dir.file("acts"), &missing);
    if (report.size() != 2 || acts.size() != 1)
        GTEST_SKIP() << "the previous version's scripts could not be taken from git: " << missing.join("; ").toStdString();
    // The upkeep knows the stamps that version wrote.
    for (const auto& s : report)
        EXPECT_TRUE(EarlierInsurerSumStamps().contains(db::scriptStamp(s.folder))) << s.revision.toStdString();

    vorlask::testing::EarlierDatabases dbs(dir.path(), report.front().folder, acts.front().folder);
    db::Connection& r = dbs.report;
    db::Connection& a = dbs.acts;

    // What that version wrote: report 7 with the cases below, and a budget report 4 of the same
    // month whose intake sanction stands under USL_OK 10.
    fixture::lpu(r, 1, 1, QStringLiteral("Больница 1"), QStringLiteral("340001"));
    for (const auto& [repn, oplat] : {std::pair{7, 1}, std::pair{4, 2}}) {
        fixture::Report rep;
        rep.repn = repn;
        rep.oplat = oplat;
        rep.dateBeg = QDate(2018, 3, 1);
        fixture::report(r, rep);
    }
    for (int id : {13, 14, 15, 16})
        fixture::stage(r, {.id = id, .idIll = id, .repn = 7, .ocncost = QStringLiteral("10000.00")});
    fixture::stage(r, {.id = 40, .idIll = 40, .repn = 4, .oplat = 2});
    const auto row = [&](int uslOk, int repn, int idcase, int tip, int ist, const char* sum) {
        a.execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_IST, S_SUM, S_PENALTY, "
                                 "PARAM_GROUP) values (:u, :r, :d, :c, :t, :i, cast(:s as numeric(15,2)), 0, 0)"),
                  {{"u", uslOk}, {"r", repn}, {"d", March31}, {"c", idcase}, {"t", tip}, {"i", ist}, {"s", QString::fromLatin1(sum)}});
    };
    // 13: the hospital's МЭЭ 2000 in SUM_MEE and the insurer's МЭЭ 3000 in SMO_MEE.
    row(1, 7, 13, 2, 2, "2000");
    row(1, 7, 13, 2, 3, "3000");
    // 14: the insurer's ЭКМП 500, with 200 in SMO_EKMP that another program wrote.
    row(1, 7, 14, 3, 3, "500");
    // 15: SMO_MEE 100 no sanction stands for; 16: the insurer's referral to МЭЭ, 0.00.
    row(1, 7, 16, 2, 3, "0");
    row(10, 4, 40, 1, 1, "700");
    r.execute("update stacion set sum_mee = 2000, smo_mee = 3000 where id_ill = 13");
    r.execute("update stacion set smo_ekmp = 700 where id_ill = 14");
    r.execute("update stacion set smo_mee = 100 where id_ill = 15");
    r.execute("update stacion set smo_mee = 0 where id_ill = 16");
    r.execute("update stacion set sum_mek = 700 where id_ill = 40");
    // A change of case 13 killed between the databases: that version's record names the case,
    // the kind and the addressee only.
    r.execute("insert into SANK_PENDING (ID, WORK, ID_REPORT, DATE_FROM, DATE_TO, ID_ILL, S_TIP, TO_INSURER) values "
              "(next value for GEN_SANK_PENDING, 2, 7, '2018-03-31', '2018-03-31', 13, 2, 1)");
    const ForeignSanctions foreign(a, {{7, March31, {13, 14, 15, 16}}, {4, March31, {40}}}, {8, 9});

    {
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        dlg.answer(Answer::Ok);
        // Before the administrator's start the window leaves the insurer's sanction alone:
        // its amount is not where this version would take it from.
        SanctionBook book(r, &a, 2, QString());
        SanktCase c = caseOf(13);
        book.LoadSanctions(c);
        ASSERT_GE(entryOf(book, 2, 3), 0);
        EXPECT_FALSE(book.DeleteSanction(c, entryOf(book, 2, 3)));
        EXPECT_EQ(dlg.texts(DialogKind::Warning), QStringList{InsurerSumsAwaitMoveMessage(r, 13)});
        // The database is not brought up to date: the refusal says what the administrator does,
        // also when rights the upkeep cannot set keep it from ending whole.
        EXPECT_TRUE(InsurerSumsAwaitMoveMessage(r, 13).contains(
            QStringLiteral("Администратору базы данных: войдите в программу при подключенной базе актов. Если при входе "
                           "сказано, что не удалось изменить права ролей, устраните названную там причину")));
        // Nor does it add one beside them (decided in the case's turn).
        SanktInput in;
        in.SankType = 2;
        in.sum = QStringLiteral("100");
        in.penalty = QStringLiteral("0");
        const int rows = a.scalar("select count(*) from sank").toInt();
        const SaveOutcome added = SaveSankt(r, &a, c, in, false, 3, 2);
        EXPECT_FALSE(added.written());
        EXPECT_EQ(added.message, InsurerSumsAwaitMoveMessage(r, 13));
        EXPECT_EQ(a.scalar("select count(*) from sank").toInt(), rows);
        EXPECT_EQ(sums(r, 13), "2000.00 - 3000.00 -");
        // A workstation without the acts database deletes the budget report: the older record
        // table keeps the deletion.
        ReportEvents ev(r, nullptr, false);
        ASSERT_TRUE(ev.deleteReport(4));
        EXPECT_EQ(r.scalar("select count(*) from SANK_PENDING where WORK = 1").toInt(), 1);
    }

    vorlask::testing::StartFixture f;
    f.oneDatabase(dbs.reportPath, 2018, QStringLiteral("AKTConStr=%1").arg(dbs.actsPath));
    const QString logPath = f.dir.file(QStringLiteral("vorlask.log"));
    log::ScopedFile logged(logPath);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        TWxDBase dm;
        ASSERT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected);
        ASSERT_TRUE(dm.con1.isOpen());
        EXPECT_EQ(f.dlg.texts(DialogKind::Error), QStringList());
        EXPECT_EQ(db::storedStamp(r), db::scriptStamp(db::reportScriptFolder()));
        EXPECT_EQ(sums(r, 13), "5000.00 - - -");
        EXPECT_EQ(sums(r, 14), "- 500.00 - 200.00");
        EXPECT_EQ(sums(r, 15), "- - 100.00 -");
        EXPECT_EQ(sums(r, 16), "0.00 - - -");
        EXPECT_EQ(a.scalar("select count(*) from sank where ID_REPORT = 4 and USL_OK = 10 and DATE_REPORT = '2018-03-31'").toInt(), 0);
        EXPECT_EQ(r.scalar("select count(*) from SANK_PENDING").toInt(), 0);
        EXPECT_EQ(foreign.changed(), QStringList());
    }
    const QString log = readFile(logPath);
    EXPECT_EQ(log.count(QStringLiteral("Схема базы данных приведена к версии программы")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Сумма МЭЭ по санкциям ТФОМС к СМО перенесена из SMO_MEE в SUM_MEE: 3000.00, случай 13 "
                                       "отчета 7 от 31.03.2018")),
              1);
    EXPECT_EQ(log.count(QStringLiteral("Сумма ЭКМП по санкциям ТФОМС к СМО перенесена из SMO_EKMP в SUM_EKMP: 500.00, случай "
                                       "14 отчета 7 от 31.03.2018")),
              1);
    EXPECT_EQ(log.count(QStringLiteral("проверьте сумму МЭЭ по санкциям ТФОМС к СМО (SMO_MEE) случая 13 отчета 7 от "
                                       "31.03.2018 по базе актов.")),
              1);
    EXPECT_EQ(log.count(QStringLiteral("Удалены санкции удаленного отчета: 1 санкций отчета 4 от 31.03.2018")), 1);

    // The window now deletes each sanction by exactly its amount, from the column that holds it.
    struct Delete {
        int idIll, kind, source;
        const char* after;
    };
    const Delete deletes[] = {
        {13, 2, 3, "2000.00 - - -"}, // the insurer's МЭЭ
        {13, 2, 2, "- - - -"},       // the hospital's
        {14, 3, 3, "- - - 200.00"},  // the insurer's ЭКМП: what another program wrote stays
        {16, 2, 3, "- - - -"},
    };
    for (const Delete& d : deletes) {
        SCOPED_TRACE(QStringLiteral("case %1, kind %2, source %3").arg(d.idIll).arg(d.kind).arg(d.source).toStdString());
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        dlg.answer(Answer::Ok);
        SanctionBook book(r, &a, 2, QString());
        SanktCase c = caseOf(d.idIll);
        book.LoadSanctions(c);
        const int entry = entryOf(book, d.kind, d.source);
        ASSERT_GE(entry, 0);
        ASSERT_TRUE(book.DeleteSanction(c, entry)) << dlg.texts(DialogKind::Warning).join("\n").toStdString();
        EXPECT_EQ(sums(r, d.idIll), QString::fromLatin1(d.after));
    }
    EXPECT_EQ(foreign.changed(), QStringList());
}
