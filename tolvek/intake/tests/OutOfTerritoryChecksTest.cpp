// The control checks of out-of-territory patients where they differ from the local ones: one
// valid out-of-territory case, its row of the checks changed in one value per check, gives that
// check's message in the act section of its pass, with its kind (a blocking error removes the
// case, a permissible one is listed in pass 2) — and the local-only checks give nothing.

#include "ActFile.h"
#include "CostReconciliation.h"
#include "IntakeAdapters.h"
#include "LoadFixture.h"
#include "ProverkiRow.h"
#include "LocalChecks.h"
#include "OutOfTerritoryChecks.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"

#include <QFile>
#include <QStringDecoder>
#include <functional>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

// The error texts listed under a heading, continuation lines joined.
QStringList listed(const QStringList& lines, const QString& heading)
{
    // An absent heading gives an empty list, so a test that compares the result with one expected
    // message also proves that the section itself was written to the act.
    QStringList texts;
    int i = int(lines.indexOf(heading));
    if (i < 0)
        return texts;
    // The scan stops at the first line that starts with neither '|' nor '-', because that is where
    // the table under the heading ends. Without the stop, rows of a later section would be counted
    // as findings of this one.
    for (++i; i < lines.size(); ++i) {
        const QString& l = lines.at(i);
        if (!l.startsWith(QLatin1Char('|')) && !l.startsWith(QLatin1Char('-')))
            break;
        // A finding row is four cells of 15, 20, 10 and 65 characters between five bars: 15 + 20 +
        // 10 + 65 + 5 = 115. The length test therefore drops the shorter "ИТОГО СУММА" line, while
        // the other two conditions drop the rules and the column titles. If a column width in the
        // act changes, this number and the offsets below must change together.
        if (l.size() != 115 || l.startsWith(QLatin1Char('-')) || l.startsWith(QStringLiteral("|       Ист.бол.")))
            continue;
        // The text cell starts after the first three cells and their four bars: 15 + 20 + 10 + 4 =
        // 49.
        const QString text = l.mid(49, 65);
        // A blank first cell (the case number) marks a row that continues the text above it. The
        // pieces are joined without a separator and still padded, so a space that fell on the 65th
        // column survives between two words. The second condition keeps a first row with a blank
        // number from calling last() on an empty list.
        if (l.mid(1, 15).trimmed().isEmpty() && !texts.isEmpty())
            texts.last() += text;
        else
            texts << text;
    }
    // Only trailing padding is cut, and only after the joining. Leading spaces have to stay, since
    // several expected messages begin with one, for example " У ребенка в возрасте до 3 месяцев не
    // заполнены данные о родителе.".
    for (QString& t : texts)
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
    return texts;
}

// The headings are compared as whole lines, because indexOf and contains of a QStringList look for
// a complete string. A difference of one space or of the closing colon makes listed() return
// nothing, and the test then fails on an empty list rather than on the message.
const QString kPass1Blocking = QStringLiteral(
    "Обнаружены ошибки, по которым прием реестра пролеченных больных по иногороднему населению не возможен:");
// Findings of pass 1 that do not block the case stand under this heading. It also covers a row
// whose only finding is permissible and which brings no sanction at all, so the heading alone does
// not prove that a sanction was sent.
const QString kPass1Mek = QStringLiteral("Обнаружены ошибки по иногороднему населению, на которые были наложены санкции МЭК:");
const QString kPass1None = QStringLiteral(
    "Ошибки, по которым прием реестра пролеченных больных по иногороднему населению не возможен не обнаружены.");
const QString kPass2 = QStringLiteral(
    "Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных по иногороднему населению:");
const QString kPass2None = QStringLiteral(
    "Ошибки, которые не влияют на прием реестра пролеченных больных по иногороднему населению не обнаружены.");
const QString kPass3None = QStringLiteral("Ошибки, допущенные при формировании базы пролеченных больных по иногороднему "
                                          "населению по программе \"Медикорт\" не обнаружены.");

// Each value stands for a group of assertions in the loop over the cases: Blocking expects the
// case to be gone from the database, Mek expects it kept with exactly one sanction sent,
// Permissible expects a clean pass 1 and a row in pass 2, and Nothing expects all three sections
// empty.
enum class Expect { Blocking, Mek, Permissible, Nothing };

// One case is changed in one of two ways. Either mutate edits the copy of the valid row in memory,
// or prepare changes the stored case and the row is read again. When prepare is not empty the
// re-read row replaces the edited one, so of mutate's work only the changes to the context still
// count.
struct InogCase {
    const char* row;     // the row of the table of checks
    std::function<void(SqlRow&, CheckContext&)> mutate;
    Expect kind;
    int code;
    // The full text cell of the row. Messages of several findings on one row are written one after
    // another, so a case that sets off two checks needs both texts here, joined without a space.
    QString message;
    QStringList prepare = {}; // the stored case changed (:id its ID_ILL), read back through the procedure
};

// Upload mode on the stored case changed by the statements.
std::function<void(SqlRow&, CheckContext&)> uploadMode()
{
    // Only the context is touched. That is what lets this be combined with prepare statements,
    // whose re-read row would discard any change made to the row here.
    return [](SqlRow&, CheckContext& ctx) { ctx.uploadMode = true; };
}

// Builds a mutation that writes the given columns into the row in their order and, if asked,
// switches on upload mode, under which further checks of pass 1 run.
std::function<void(SqlRow&, CheckContext&)> fields(QList<std::pair<const char*, QVariant>> values, bool upload = false)
{
    // The values are captured by copy because the returned function is kept in a table and called
    // long after the parameters of this call are gone.
    return [values, upload](SqlRow& r, CheckContext& ctx) {
        for (const auto& [c, v] : values)
            setProverki(r, QString::fromLatin1(c), v);
        if (upload)
            ctx.uploadMode = true;
    };
}

// A stage with a known standard that fits its diagnosis and age group.
std::function<void(SqlRow&, CheckContext&)> withMes(QList<std::pair<const char*, QVariant>> values)
{
    // The columns of the standard are appended after the caller's values and are written last, so
    // a case cannot override them through its own list. The mes() helper further down uses the
    // opposite order for exactly that purpose. The standard is needed because flags such as OSH2
    // give no finding on a stage without one.
    values.append({{"KOD_MES", "20001"}, {"NOZOLOG", "I10"}, {"VOZ", "0"}, {"UR_R", "+"}, {"UR_G", "+"}, {"UR_K", "+"}});
    return fields(values);
}

// Loads one out-of-territory patient into a test database once for the whole suite and lets each
// test work on a copy of its check row. The database is shared, so a test that writes to it must
// do so inside a transaction that is not committed; otherwise a case deleted by one blocking check
// would be missing for the tests after it.
class OutOfTerritoryChecksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        db::Connection& c = db_->connection();
        skipSeededNumbers(c);
        // The entry is valid from 2000 to 2100, so the patient's stay in March 2018 falls inside
        // it.
        c.execute(QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) "
                                 "values (9001, 1, 1, 1, '2000-01-01', '2100-12-31')"));
        // The federal profile of care of the stay's bed profile (the upload checks need one).
        c.execute(QStringLiteral("insert into fed_to_zared (kod_old, kod_new) values (1, 5)"));
        zared::testing::TempDir dir;
        FolderTables t;
        dbf::FieldValues s = validStacion(1);
        // These five values, laid over the ordinary valid patient, make the case an
        // out-of-territory one. POLIS holds the code of the insurance company: the case for check
        // 1.87 points it at a company inserted with comp_code '9999'.
        setField(s, "POL_OBL", "5000");
        setField(s, "OBL", 50);
        setField(s, "POLIS", "5001");
        setField(s, "NUMBER", "5000000000000001");
        t.stacion = {s};
        t.mtl = {validMtl(1)};
        writeFolder(dir.path(), t);
        DatabaseSource db(c);
        loadFolder(dir.path(), db, loadInput(0, 1));
        // The case loaded just above has the highest number, so max() finds it. The report number
        // is then read from the case itself, and both are kept for the statements and queries of
        // the tests.
        idIll_ = c.scalar(QStringLiteral("select max(id_ill) from stacion")).toInt();
        repn_ = c.scalar(QStringLiteral("select repn from stacion where id_ill=:id"), {{"id", idIll_}}).toInt();
        // The same order as in the test with two stays: load the folder, run UpdateLoadedHalf on
        // the report, and only then ask the check procedure for its rows. The row kept in valid_
        // is therefore one that has been through all three steps.
        UpdateLoadedHalf(db, repn_);
        const QList<SqlRow> rows = QueryProverki(db, {repn_});
        // One patient with one stay must give one row. The assertion leaves the function on
        // failure, so first() is not called on an empty list.
        ASSERT_EQ(rows.size(), 1);
        valid_ = rows.first();
    }
    // Releasing the database here ties its end to the suite. A static pointer left alone would be
    // destroyed only at program exit.
    static void TearDownTestSuite() { db_.reset(); }

    // The settings under which the valid row gives no finding. Tests take a fresh copy and change
    // single members.
    static CheckContext context()
    {
        // The year and month decide some checks. With 2018, an admission on 2016-12-30 is refused
        // as neither the current nor the previous year, and with 2016 the joint-stay check of pass
        // 2 gives nothing. Check 1.55 is tried with month index 7 instead of 2. The home territory
        // code is the one that the row for check 1.68 puts into H_SMOOK to get "Неизвестная СМО".
        CheckContext ctx;
        ctx.curOplat = 1;
        ctx.whoDetail = 2;
        ctx.intake = true;
        ctx.monthIndex = 2;
        ctx.year = 2018;
        ctx.homeTerritoryCode = kHome;
        return ctx;
    }

    // Everything a test may look at after a run. It is collected before the transaction ends,
    // because afterwards the database no longer shows what the passes did to the case.
    struct Outcome {
        QStringList act;
        // The number of calls that reached the recording acts object, not the number of findings:
        // a permissible or blocking finding can be listed in the act and leave this at 0.
        int sanctions = 0;
        bool deleted = false;
        QString expert; // the case's mark of the kind of its first sanction
        QList<QVariantMap> actsRows; // what reached the acts database
        QVariant sumMek;             // the case's МЭК sum
    };

    using Setup = std::function<void(OutOfTerritoryCheckPasses&, tolvek::TolvekRunState&, DatabaseSource&)>;

    // Runs the three passes on one row, or on the rows read back after the prepare statements, and
    // gathers the act, the sanctions and the state of the case. An empty register path is passed
    // on as it is, totals is filled only when given, and setup is called last before the passes
    // start, when everything on them is already configured.
    Outcome run(const SqlRow& row, const CheckContext& ctx, const QString& registerPath = QString(),
                std::array<tolvek::Currency, 3>* totals = nullptr, const Setup& setup = {}, const QStringList& prepare = {})
    {
        Outcome o;
        db::Connection& c = db_->connection();
        zared::testing::TempDir dir;
        const QString path = dir.file(QStringLiteral("act.txt"));
        // Nothing here commits the transaction, and the callers depend on that. The loop over the
        // cases runs many blocking ones in a row, each of which deletes the stored patient, and
        // the next iteration needs the patient back.
        db::Transaction tr(c);
        DatabaseSource db(c);
        // The default is the caller's row as it stands. It may then disagree with the stored case,
        // which is how a flag can be tried without building the data that would raise it.
        QList<SqlRow> rows{row};
        if (!prepare.isEmpty()) {
            // The case changed in the database and read back through the check procedure.
            for (const QString& sql : prepare)
                db.execute(sql, sql.contains(QStringLiteral(":id")) ? QVariantMap{{"id", idIll_}} : QVariantMap{});
            // Reading through the procedure recomputes its flags from the changed tables. This
            // replaces the row passed in, together with any columns a test had set on it by hand.
            rows = QueryProverki(db, {repn_});
        }
        ActWriter act;
        act.open(path);
        tolvek::TolvekRunState state;
        RecordingActs acts;
        // The sanctions object and the passes work with the same run state: the sanctions get its
        // MekList and the passes get the state itself. Both must come from the one created above,
        // so that each run starts with an empty record of sanctions.
        IntakeSanctions sanctions(db, &acts, SanctionSettings{ctx.whoDetail, 0, 0, true}, state.MekList);
        OutOfTerritoryCheckPasses passes(act, db, sanctions, state);
        passes.Context = ctx;
        passes.Repns = {repn_};
        passes.LpuId = 1;
        passes.OpenRegister(registerPath);
        // Called inside the transaction and after OpenRegister, so a test can still change stored
        // values, the run state or members of the passes without leaving traces for later tests.
        if (setup)
            setup(passes, state, db);
        passes.Run(rows);
        // Kept in the fixture and not in the outcome. The test of the pending XML errors reads it
        // after the run to see that the pass has cleared the flag.
        pendingLeft_ = passes.OshPending;
        if (totals)
            *totals = passes.InogCheckListTotals;
        // The act has to be closed before it is read back from the same path, so that everything
        // written has reached the file. Both steps happen while the temporary folder still exists.
        act.close();
        o.act = readActLines(path);
        o.sanctions = int(acts.calls.size());
        o.actsRows = acts.calls;
        o.sumMek = c.scalar(QStringLiteral("select sum_mek from stacion where id_ill=:id"), {{"id", idIll_}});
        // The query runs on the same connection and inside the open transaction, so it sees the
        // deletion although it is not committed.
        o.deleted = c.scalar(QStringLiteral("select count(*) from stacion where id_ill=:id"), {{"id", idIll_}}).toInt() == 0;
        o.expert = c.scalar(QStringLiteral("select expert from stacion where id_ill=:id"), {{"id", idIll_}}).toString().trimmed();
        return o;
    }

    bool pendingLeft_ = false;
    // One database, one case and one row for all tests of the suite. Tests copy valid_ before
    // changing it, since an edit in place would carry over into every later test.
    static std::unique_ptr<zared::testing::TestDatabase> db_;
    static int idIll_;
    static int repn_;
    static SqlRow valid_;
};

std::unique_ptr<zared::testing::TestDatabase> OutOfTerritoryChecksTest::db_;
int OutOfTerritoryChecksTest::idIll_ = 0;
int OutOfTerritoryChecksTest::repn_ = 0;
SqlRow OutOfTerritoryChecksTest::valid_;

} // namespace

TEST_F(OutOfTerritoryChecksTest, ValidCaseGivesThreeEmptySections)
{
    // The base on which the other tests stand. The unchanged row must give exactly four lines:
    // three "none found" headings and a total of 0. If this fails, the single-message comparisons
    // elsewhere are likely to fail with it, and this is the place to look first.
    const Outcome o = run(valid_, context());
    EXPECT_EQ(o.act, (QStringList{kPass1None, kPass2None, kPass3None,
                                  "Всего по некорректным данным по иногороднему населению: 0"}));
    EXPECT_FALSE(o.deleted);
    EXPECT_EQ(o.sanctions, 0);
}

// Follows single checks the whole way from the data to the act, the deletion and the sanction. The
// test with the large table looks at the tables of checks alone, without a database or an act.
TEST_F(OutOfTerritoryChecksTest, EveryDifferingCheckWithItsMessageAndKind)
{
    // Most cases change the stored patient, so that the procedure has to raise the flag itself.
    // For 1.87 the new company gets territory '5000', the patient's own, which leaves its name as
    // the cause. For 1.88 the mapping row added by the fixture is deleted. For 1.90 an empty sex
    // sets off two checks on one row; the field check alone would only sanction, but the blocking
    // one decides the heading. The baby born on 2018-02-02 is 28 + 3 = 31 days old on 2018-03-05.
    const QList<InogCase> table = {
        {"1.7", withMes({{"OSH2", "1"}}), Expect::Blocking, 0, "Невозм.зн.поля STAN_OBSL."},
        {"1.12", withMes({{"OSH10", "1"}}), Expect::Blocking, 0, "Невозм.зн.поля INTERRUPT."},
        {"1.87", {}, Expect::Blocking, 0, "Население из \"Других государств\" не принимается к оплате по ОМС.",
         {"insert into company (id, comp_code, comp_name, terr_code) values (90, '9999', 'ДРУГИЕ ГОСУДАРСТВА', '5000')",
          "update stacion set polis='9999' where id_ill=:id"}},
        {"1.88", uploadMode(), Expect::Blocking, 0, "Отсутствие профиля в МТЛ", {"delete from fed_to_zared"}},
        {"1.91", {}, Expect::Blocking, 0, "Не запол.полис у застр.бол.", {"update stacion set number='' where id_ill=:id"}},
        {"1.103", fields({{"OSH_PAR0", 1}}), Expect::Blocking, 0,
         " У ребенка в возрасте до 3 месяцев не заполнены данные о родителе."},
        // A baby's passport cannot be told from the stored case (its age would raise other checks).
        {"1.22: a baby of 31 days", fields({{"H_FDOCS", 14}, {"DR", QDate(2018, 2, 2)}, {"DIN_STAC", QDate(2018, 3, 5)}}, true),
         Expect::Nothing, 0, QString()},
        // The flags the procedure computes, from the stored case.
        {"clean case in upload mode", uploadMode(), Expect::Nothing, 0, QString(), {"update stacion set pol=1 where id_ill=:id"}},
        {"1.18", uploadMode(), Expect::Mek, 53, "Проф.койки(код: 11) не соотв.профилю мед.пом.(код: 7)",
         {"update mtl set pr_fed=7 where id_ill=:id"}},
        {"1.20", uploadMode(), Expect::Mek, 53, "Не записан паспорт у иногороднего больного",
         {"update stacion set vpolis=1, d_seria='', d_nomber='' where id_ill=:id"}},
        {"1.21", uploadMode(), Expect::Mek, 53, "У иногороднего больного не указан тип паспорта",
         {"update stacion set vpolis=1 where id_ill=:id"}},
        {"1.22", uploadMode(), Expect::Mek, 53, "У иногороднего больного до 14 лет не может быть паспорта.",
         {"update stacion set f_docs=14, f_status=1, dr='2005-03-06', vozrast=13 where id_ill=:id"}},
        // The sex's field check of the case fires with it.
        {"1.90", uploadMode(), Expect::Blocking, 0, "Невозм.зн.поля POL.Невозможное значение \"пол пациента\"",
         {"update stacion set pol=null where id_ill=:id"}},
        {"2.39", {}, Expect::Permissible, 0, "Не зап.пасп. у иног.больн.",
         {"update stacion set vpolis=1, d_seria='', d_nomber='' where id_ill=:id"}},
        {"2.71", {}, Expect::Permissible, 0, " У иногороднего больного не заполнен статус ребенка.",
         {"update stacion set vozrast=9 where id_ill=:id"}},
        {"2.72", {}, Expect::Permissible, 0, " У иногороднего больного не указан тип паспорта.",
         {"update stacion set vpolis=1, dokument=1, d_seria='45 01' where id_ill=:id"}},
        {"2.73", {}, Expect::Permissible, 0, " У иногороднего больного не указана специальность врача",
         {"update mtl set vr_spec='' where id_ill=:id"}},
        {"2.74", {}, Expect::Permissible, 0, " У иногороднего больного дата начала действ.полиса превышает дату оконч.",
         {"update stacion set date_n='2018-12-31', date_e='2018-01-01' where id_ill=:id"}},
        {"local only: empty district", {}, Expect::Nothing, 0, QString(), {"update stacion set raion='' where id_ill=:id"}},
        {"local only: veterans' register", {}, Expect::Nothing, 0, QString(),
         {"insert into veteran (family, name, father, dr) values ('ПЕТРОВ', 'ПЁТР', 'ИВАНОВИЧ', '1925-01-01')",
          "update stacion set vov=1 where id_ill=:id"}},
        {"local only: attached organisation", {}, Expect::Nothing, 0, QString(),
         {"update stacion set mcod='999999' where id_ill=:id"}},
        {"local only: attachment code", {}, Expect::Nothing, 0, QString(), {"update stacion set mcod='' where id_ill=:id"}},
    };
    // The row and the context are copied anew for each case, so a change made for one check cannot
    // raise or hide the finding of the next.
    for (const InogCase& tc : table) {
        SqlRow row = valid_;
        CheckContext ctx = context();
        // Cases that work only through prepare leave the function empty, and calling an empty
        // std::function throws.
        if (tc.mutate)
            tc.mutate(row, ctx);
        const Outcome o = run(row, ctx, QString(), nullptr, {}, tc.prepare);
        // Added to each assertion, because the failing line alone would not tell which case of the
        // table it belongs to or what the act looked like.
        const std::string what = std::string(tc.row) + "\n" + o.act.join('\n').toStdString();
        switch (tc.kind) {
        case Expect::Blocking:
            // The list must hold this one message and nothing more, so a second check set off by
            // the same change fails the case too.
            EXPECT_EQ(listed(o.act, kPass1Blocking), QStringList{tc.message}) << what;
            EXPECT_TRUE(o.deleted) << what;
            // The blocking error has removed the case by the time pass 2 looks for findings, so
            // its section must be empty even for checks that exist in both passes.
            EXPECT_TRUE(o.act.contains(kPass2None)) << what;
            break;
        case Expect::Mek:
            EXPECT_EQ(listed(o.act, kPass1Mek), QStringList{tc.message}) << what;
            EXPECT_FALSE(o.deleted) << what;
            // One finding on one stay means one sanction sent. A case of two stays sends one for
            // each, as its own test shows.
            EXPECT_EQ(o.sanctions, 1) << what;
            break;
        case Expect::Permissible:
            // The permissible cases of this table use checks that pass 1 does not have, so its
            // section stays empty. A permissible check present in both passes, such as the one on
            // the surname's characters, would be listed in both.
            EXPECT_TRUE(o.act.contains(kPass1None)) << what;
            EXPECT_EQ(listed(o.act, kPass2), QStringList{tc.message}) << what;
            EXPECT_FALSE(o.deleted) << what;
            break;
        case Expect::Nothing:
            // Only the three headings are compared. The total line after them is covered by the
            // test of the unchanged case.
            EXPECT_EQ(o.act.mid(0, 3), (QStringList{kPass1None, kPass2None, kPass3None})) << what;
            EXPECT_FALSE(o.deleted) << what;
            break;
        }
    }
}

// Pass 1 lists every finding of a row, the permissible ones among them, as the local pass
// does: a blocked row shows them beside its blocking error (its case is gone before pass 2),
// and a row whose only finding is permissible is listed in pass 1 and again in pass 2.
TEST_F(OutOfTerritoryChecksTest, FirstPassListsThePermissibleFindingsWithTheOthers)
{
    // The same text is expected in three places: joined to a blocking message, alone in pass 1,
    // and once more in pass 2.
    const QString surname = QStringLiteral("В фамилии бол.есть недоп.символы(,).");
    // The first entry raises a blocking flag together with a comma in the surname, the second has
    // the comma alone. Their difference shows that the heading follows the blocking finding, and
    // that without one the row goes under the heading of sanctioned errors.
    const struct {
        const char* what;
        QList<std::pair<const char*, QVariant>> values;
        QString heading;
        QString text;
        bool deleted;
    } table[] = {
        {"blocking and permissible", {{"OSH14", "1"}, {"FAMILY", "ИВАНОВ,"}}, kPass1Blocking,
         QStringLiteral("Отс.зак.сл.в МТЛ.") + surname, true},
        {"permissible only", {{"FAMILY", "ИВАНОВ,"}}, kPass1Mek, surname, false},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.what);
        SqlRow row = valid_;
        CheckContext ctx = context();
        fields(tc.values)(row, ctx);
        const Outcome o = run(row, ctx);
        const std::string act = o.act.join('\n').toStdString();
        EXPECT_EQ(listed(o.act, tc.heading), QStringList{tc.text}) << act;
        EXPECT_EQ(o.deleted, tc.deleted) << act;
        // No sanction is sent in either case, although the second one stands under the heading
        // that speaks of sanctions. The place in the act and the sending of a sanction are two
        // separate things.
        EXPECT_EQ(o.sanctions, 0) << act;
        // The deleted case cannot appear again, while the kept one must be listed a second time
        // with the same text.
        if (tc.deleted)
            EXPECT_TRUE(o.act.contains(kPass2None)) << act;
        else
            EXPECT_EQ(listed(o.act, kPass2), QStringList{surname}) << act;
    }
}

// The sum shown beside a finding comes from the register workbook, not from the check row. This
// test builds a register with misleading lines around the right one and follows the sum into the
// finding row, the section's total, the running totals and the last line of the act.
TEST_F(OutOfTerritoryChecksTest, BlockedCaseShowsItsRegisterSumAndTotal)
{
    zared::testing::TempDir dir;
    const QString path = dir.file(QStringLiteral("sreestri1.xls"));
    {
        xlsx::Workbook book;
        auto& sheet = book.activeSheet();
        // Column 2 holds the case number, column 3 the name and column 14 the sum. Number 100 has
        // the same surname as the patient but is another case, so its 99 must not be taken.
        sheet.setText(8, 2, QStringLiteral("100"));
        sheet.setText(8, 3, QStringLiteral("Иванов Пётр"));
        sheet.setNumber(8, 14, 99);
        sheet.setText(9, 2, QStringLiteral("101"));
        sheet.setText(9, 3, QStringLiteral("Иванов Иван Петрович"));
        sheet.setNumber(9, 14, 1500.25);
        // This version line ends the part of the sheet that counts. The line after it repeats
        // number 101 with a sum of 7; if it were read, the result would be 1507.25 or 7 in place
        // of 1500.25.
        sheet.setText(10, 2, QStringLiteral("Версия TOLVEK 5.1"));
        sheet.setText(11, 2, QStringLiteral("101"));
        sheet.setText(11, 3, QStringLiteral("Иванов"));
        sheet.setNumber(11, 14, 7);
        book.saveAs(path);
    }
    SqlRow row = valid_;
    // The name of the company alone is enough for the blocking finding 1.87, so no company has to
    // be stored for this row.
    setProverki(row, QStringLiteral("COMP_NAME"), QStringLiteral("ДРУГИЕ ГОСУДАРСТВА"));
    std::array<tolvek::Currency, 3> totals{};
    const Outcome o = run(row, context(), path, &totals);
    const qsizetype head = o.act.indexOf(kPass1Blocking);
    // Stops the test when the heading is missing. Otherwise the index below would point at some
    // unrelated line.
    ASSERT_GE(head, 0);
    // The first finding stands four lines below its heading, because the table's rules and column
    // titles take the three lines between.
    EXPECT_TRUE(o.act.at(head + 4).startsWith(QStringLiteral("|            101|              ИВАНОВ|   1500.25|")))
        << o.act.join('\n').toStdString();
    EXPECT_TRUE(o.act.contains(QStringLiteral("|                        ИТОГО СУММА |   1500.25|")));
    // Index 0 is the total of the first pass, here 1500.25 roubles as 150025 kopecks. Comparing in
    // kopecks avoids any rounding of a floating-point value.
    EXPECT_EQ(totals[0], tolvek::Currency::fromKopecks(150025));
    EXPECT_TRUE(o.act.contains(QStringLiteral("Всего по некорректным данным по иногороднему населению: 1500.25")));
}

// A case of two stays, each with a sanctioned finding: listed as the local passes list it, kept
// as a case of one stay with that finding is kept, its sanctions sent for both stays, and its
// register sum counted once in the total.
TEST_F(OutOfTerritoryChecksTest, CaseOfTwoSanctionedStaysIsKeptAndCountedOnce)
{
    zared::testing::TempDir dir;
    // A second patient is loaded beside the one of the fixture, with number 2 and the same kind of
    // out-of-territory data. This cannot go through run(), which works on the fixture's case and
    // its report number.
    FolderTables t;
    dbf::FieldValues s = validStacion(2);
    setField(s, "POL_OBL", "5000");
    setField(s, "OBL", 50);
    setField(s, "POLIS", "5001");
    setField(s, "NUMBER", "5000000000000002");
    setField(s, "FAMILY", "Орлов");
    t.stacion = {s};
    dbf::FieldValues first = validMtl(2, 1), second = validMtl(2, 2);
    // The second stay begins on the day the first one ends. Any other day would set off the check
    // that the last day of a stay is the first day of the next, and the act would then hold more
    // than the finding under test.
    setField(first, "END", QDate(2018, 3, 5));
    setField(second, "START", QDate(2018, 3, 5));
    t.mtl = {first, second};
    writeFolder(dir.path(), t);
    // The case's two rows, then the total that closes them.
    xlsx::Workbook reg;
    // Two lines of 450.25 for the same case must add up to 900.5. The number is written here as a
    // numeric cell and in the other register test as text, so reading both forms is covered.
    for (int r : {7, 8}) {
        reg.activeSheet().setNumber(r, 2, 102);
        reg.activeSheet().setText(r, 3, QStringLiteral("Орлов Иван Петрович"));
        reg.activeSheet().setNumber(r, 14, 450.25);
    }
    // The closing line repeats the surname and carries the sum of the two lines above it. Taking
    // it into the case as well would double the result to 1801.
    reg.activeSheet().setText(9, 2, QStringLiteral("ИТОГО"));
    reg.activeSheet().setText(9, 3, QStringLiteral("Орлов И.П."));
    reg.activeSheet().setNumber(9, 14, 900.5);
    reg.saveAs(dir.file(QStringLiteral("sreestri1.xls")));

    db::Connection& c = db_->connection();
    // The load, the update and the passes all happen inside this transaction, which is rolled back
    // at the end. The suite's database must go on holding just the one patient, since the
    // fixture's numbers refer to it.
    db::Transaction tr(c);
    DatabaseSource db(c);
    loadFolder(dir.path(), db, loadInput(0, 1));
    // The highest numbers belong to the folder loaded on the line above. These lookups must stay
    // behind the load, or they would find the fixture's case.
    const int repn = c.scalar(QStringLiteral("select max(repn) from reports")).toInt();
    const int idIll = c.scalar(QStringLiteral("select max(id_ill) from stacion")).toInt();
    UpdateLoadedHalf(db, repn);
    // A high-tech voucher issued three days after admission: a sanction on each stay.
    db.execute(QStringLiteral("update stacion set tal_d='2018-03-04' where id_ill=:id"), {{"id", idIll}});
    // Queried after the voucher date is changed, because the flag for that finding comes with the
    // procedure's rows and would be missing from rows read earlier.
    const QList<SqlRow> rows = QueryProverki(db, {repn});
    // One row per stay. Both rows belong to one case, and KOL gives the number of its stays.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("KOL")).toInt(), 2);
    const QString path = dir.file(QStringLiteral("act.txt"));
    ActWriter act;
    act.open(path);
    tolvek::TolvekRunState state;
    RecordingActs acts;
    IntakeSanctions sanctions(db, &acts, SanctionSettings{2, 0, 0, true}, state.MekList);
    OutOfTerritoryCheckPasses passes(act, db, sanctions, state);
    passes.Context = context();
    passes.Repns = {repn};
    passes.LpuId = 1;
    // Opened before Run, so that the sums are at hand when the first finding of the case is
    // written.
    passes.OpenRegister(dir.file(QStringLiteral("sreestri1.xls")));
    passes.Run(rows);
    act.close();
    const QStringList lines = readActLines(path);
    const QString finding = QStringLiteral("Талон на ВМП выдан позже госп.более чем на день");
    // The finding is expected twice, once for each stay, while the sum below may be counted only
    // once.
    EXPECT_EQ(listed(lines, kPass1Mek), (QStringList{finding, finding})) << lines.join('\n').toStdString();
    // The register sum of the case is 900.5 and both rows belong to that case. Adding it for each
    // listed row would give 1801 here and in the running total.
    EXPECT_TRUE(lines.contains(QStringLiteral("|                        ИТОГО СУММА |     900.5|")));
    EXPECT_EQ(passes.InogCheckListTotals[0], tolvek::Currency::fromKopecks(90050));
    EXPECT_TRUE(passes.DeletedCases.isEmpty()) << "findings that only sanction keep the case";
    // Both stays must still be stored. Checking the table as well as DeletedCases catches a
    // removal that was carried out but not recorded, and the other way round.
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from mtl where id_ill=:id"), {{"id", idIll}}).toInt(), 2);
    EXPECT_EQ(acts.calls.size(), 2);
    // Removes the second patient again. The other tests take the patient of the fixture by number
    // and do not expect another report in the tables.
    tr.rollback();
}

namespace {

// The four builders keep the big table readable. Blocking and permissible hits carry code 0, so a
// check that wrongly returned a sanction code with one of these kinds would fail the comparison.
CheckHit B(const QString& m)
{
    return {CheckKind::Blocking, 0, m};
}
CheckHit P(const QString& m)
{
    return {CheckKind::Permissible, 0, m};
}
// A sanction with the code that goes with it. The code is part of the comparison, so the same text
// with 53 in place of 57 counts as a failure.
CheckHit M(int code, const QString& m)
{
    return {CheckKind::Mek, code, m};
}
// A hit of the other kind of sanction, expected in the table only for the joint stay in pass 2. In
// pass 1 the same flag with the value "2" gives a hit built by M.
CheckHit E(int code, const QString& m)
{
    return {CheckKind::Mee, code, m};
}

using Mutate = std::function<void(SqlRow&, CheckContext&, InogRowFacts&)>;

// One row of the table of checks: the pass is the first digit of its number.
struct TableRow {
    const char* no;
    Mutate mutate;
    // The complete list in the order the pass returns it, not just a message that has to be among
    // the results. An empty list means that the change must give no finding at all.
    QList<CheckHit> hits;
};

// Changes the row only; the context and the facts are left as the test made them. Cases that need
// those changed as well wrap the result in with().
Mutate set(QList<std::pair<const char*, QVariant>> values)
{
    // The list is copied into the function, which is called only when the table is worked through.
    return [values](SqlRow& r, CheckContext&, InogRowFacts&) {
        for (const auto& [c, v] : values)
            setProverki(r, QString::fromLatin1(c), v);
    };
}

// Upload mode on the valid case, whose profile of care, sex and policy type need no finding.
Mutate upload(QList<std::pair<const char*, QVariant>> values)
{
    return [values](SqlRow& r, CheckContext& c, InogRowFacts&) {
        c.uploadMode = true;
        for (const auto& [col, v] : values)
            setProverki(r, QString::fromLatin1(col), v);
    };
}

// A stage with a known standard that fits its diagnosis and age group.
Mutate mes(QList<std::pair<const char*, QVariant>> extra)
{
    // The caller's values are added behind these and written later, so they win over the defaults.
    // With {"UR_R", "-"} the column is first written as empty and then as "-", which gives the
    // finding about the level. The first digit of the code goes with the column looked at: 3012345
    // is tried with UR_R and 4012345 with UR_G. Diagnosis I10 is in the list of NOZOLOG; K35 is
    // not and gives the finding about the diagnosis.
    QList<std::pair<const char*, QVariant>> v{{"KOD_MES", "3012345"}, {"NOZOLOG", "I10,J00-J06"}, {"VOZ", "2"},
                                              {"UR_R", ""}, {"UR_G", ""}, {"UR_K", ""}, {"OSH32", "0"}};
    v.append(extra);
    return set(v);
}

// The same idea for accompanying diseases, whose columns hold entries of the form "_1=value;", the
// number being that of the disease. E11 lies within E10-E14, so the defaults give no finding.
// "_1=;" in ACC_NOZ means that the standard is unknown, "_1=K35;" in ACCOMP falls outside the
// range, and "_1=-;" in a level column gives the permissible finding.
Mutate acc(QList<std::pair<const char*, QVariant>> extra)
{
    QList<std::pair<const char*, QVariant>> v{{"MES_ACC", "_1=3054321;"}, {"ACCOMP", "_1=E11;"}, {"ACC_NOZ", "_1=E10-E14;"},
                                              {"ACC_URR", "_1=+;"},        {"ACC_URG", "_1=+;"}, {"ACC_URK", "_1=+;"},
                                              {"OSH32", "0"}};
    v.append(extra);
    return set(v);
}

// Puts a change of the context or the facts on top of a change of the row. The row is changed
// first, and the second step does not receive it, so the two cannot get in each other's way on the
// same column.
Mutate with(Mutate m, std::function<void(CheckContext&, InogRowFacts&)> more)
{
    return [m, more](SqlRow& r, CheckContext& c, InogRowFacts& f) {
        m(r, c, f);
        more(c, f);
    };
}

// Shared by both passes: pass 1 gives this text as a sanction with code 53, pass 2 as a blocking
// error.
const QString kOutcome = QStringLiteral(
    "Невозм.зн.поля \"Исход лечения\".(Исход лечения \"продолжает лечение в отделении\" может заполняться только на на "
    "койках фтизиатрического, психиатрического и наркологического профиля)");
const QString kOtherStatesText = QStringLiteral("Население из \"Других государств\" не принимается к оплате по ОМС.");
// Ends in a space on purpose. The cases add the age from P_VOZRAST and a full stop, so an age of 7
// gives "... при возрасте пациента 7.".
const QString kConvoy = QStringLiteral(
    "Совместное нахождение в круглосуточном стационаре возможно только с ребёнком до 4-х лет, при возрасте пациента ");

InogRowFacts defaultFacts()
{
    // These values keep the age and hospital rules quiet. At 24 months an empty policy number is a
    // finding in both passes, whereas pass 1 lets it go at 2 months. Hospital 1 is neither 29 nor
    // 33, the two for which pass 2 is tried with its own age limit. No identification error is
    // set, so checks 1.13 and 1.14 give nothing.
    InogRowFacts f;
    f.ageMonths = 24;
    f.lpuId = 1;
    return f;
}

} // namespace

// Every check of the three out-of-territory passes, each on the valid case changed in what
// the check looks at: the pass's table gives exactly that check's message, kind and code.
TEST_F(OutOfTerritoryChecksTest, TableOfChecksRowByRow)
{
    // Besides one row per check, the table holds rows that must give nothing and so mark the
    // limits of a check: no standard, upload mode with policy type 3, a stage of kind 1, or a
    // doubtful bed passport. Some rows fix how checks act together. OSH21_1 hides OSH21_2, since
    // an unknown diagnosis is not also reported as unpaid. A birth date in 1850 fails two checks,
    // one in 2105 only the second. The same flag may give a sanction in pass 1 and a blocking
    // error in pass 2, as OSH5 does.
    const QList<TableRow> table = {
        {"1.7", mes({{"OSH2", "1"}}), {B("Невозм.зн.поля STAN_OBSL.")}},
        {"1.7 without a standard", set({{"OSH2", "1"}}), {}},
        {"1.8", mes({{"OSH3", "1"}}), {B("Невозм.зн.поля STAN_LECEN.")}},
        {"1.9", mes({{"OSH4", "1"}}), {B("Невозм.зн.поля KASH_MES.")}},
        {"1.10", mes({{"OSH7", "1"}}), {B("Невозм.зн.поля KURACIA.")}},
        {"1.11", mes({{"OSH8", "1"}}), {B("Невозм.зн.поля EXTREN.")}},
        {"1.12", mes({{"OSH10", "1"}}), {B("Невозм.зн.поля INTERRUPT.")}},
        {"1.13", with(upload({}), [](CheckContext&, InogRowFacts& f) { f.identSanction = "Ош.идент.: терр.страхования 45 вместо 50"; }),
         {M(57, "Ош.идент.: терр.страхования 45 вместо 50")}},
        {"1.14",
         with(upload({}), [](CheckContext&, InogRowFacts& f) { f.identSanction = "Запись не проходила страховую идентификацию в ТФ ОМС"; }),
         {M(57, "Запись не проходила страховую идентификацию в ТФ ОМС")}},
        {"1.15", upload({{"PRVS_ERR", 1}, {"PRVS", 27}}), {M(69, "спец.(код: 27) недопустима в системе ОМС")}},
        {"1.16", upload({{"PRVS_ERR", -1}, {"PRVS", 27}}), {B("спец.(код: 27) не найдена в справочнике V004")}},
        {"1.17", upload({{"PROF_ERR", 1}}), {B("Проф.койки не указан или не оплачивается по ОМС")}},
        {"1.18", upload({{"PROF_ERR", 2}, {"P_BED", 11}, {"PR_FED", 97}}),
         {M(53, "Проф.койки(код: 11) не соотв.профилю мед.пом.(код: 97)")}},
        {"1.19", upload({{"LEKAR_ERR", "Нет дозы препарата"}}), {M(53, "Нет дозы препарата")}},
        {"1.20", upload({{"H_VPOLIS", 1}, {"H_DOCSER", ""}, {"H_DOCNUM", ""}}), {M(53, "Не записан паспорт у иногороднего больного")}},
        {"1.20 policy type 3", upload({{"H_DOCSER", ""}, {"H_DOCNUM", ""}, {"H_FDOCS", 0}}), {}},
        {"1.21", upload({{"H_VPOLIS", 1}, {"H_DOCSER", "45 01"}, {"H_DOCNUM", "123456"}, {"H_FDOCS", 0}}),
         {M(53, "У иногороднего больного не указан тип паспорта")}},
        {"1.22", upload({{"H_FDOCS", 14}, {"DR", QDate(2005, 3, 6)}, {"DIN_STAC", QDate(2018, 3, 5)}}),
         {M(53, "У иногороднего больного до 14 лет не может быть паспорта.")}},
        {"1.22 a baby of 31 days", upload({{"H_FDOCS", 1}, {"DR", QDate(2018, 2, 2)}, {"DIN_STAC", QDate(2018, 3, 5)}}), {}},
        {"1.23", set({{"DIAGGRP_ERR", 1}}), {M(53, "Отсутствует подрубрика для диагноза")}},
        {"1.24", set({{"TALON_ERR", "1"}}), {M(53, "Талон на ВМП выдан позже госп.более чем на день")}},
        {"1.25", set({{"OSH47", "1"}}), {M(53, "Не указан МЭС по осн.заболеванию")}},
        {"1.26", set({{"OSH48", "1"}}), {M(53, "В стат.карте не указан МКБ по осн.заболеванию")}},
        {"1.27", set({{"OSH5", "1"}}), {M(53, "Невозм.зн.поля \"Результат лечения\".")}},
        {"1.28", set({{"OSH6", "1"}}), {M(53, kOutcome)}},
        {"1.29", set({{"OSH11", "1"}}), {M(53, "Отс.проф.в МТЛ.")}},
        {"1.30", set({{"OSH12", "1"}}), {M(53, "Отс.диаг.в МТЛ.")}},
        {"1.31", set({{"OSH14", "1"}}), {B("Отс.зак.сл.в МТЛ.")}},
        {"1.32", set({{"OSH15", "1"}}), {M(53, "Отс.рез.леч.в МТЛ.")}},
        {"1.33", set({{"OSH16", "1"}}), {M(53, "Отс.исх.леч.в МТЛ.")}},
        {"1.34", set({{"OSH17", "1"}}), {B("Невозм.зн.поля DOKUMENT.")}},
        {"1.35", set({{"OSH18", "1"}}), {M(53, "Невозм.зн.поля POL.")}},
        {"1.36", set({{"OSH19", "1"}}), {M(53, "Отс.дата рожд.")}},
        {"1.37", set({{"OSH27", "1"}}), {M(57, "Не зап.ни один док.")}},
        {"1.38", set({{"OSH20", "1"}}), {M(53, "Несоот.стр.комп. и обл.стр.комп.")}},
        {"1.39", set({{"OSH21_1", "1"}}), {M(53, "Несущ.шифр МКБ по осн.заб.")}},
        {"1.39 hides 1.40", set({{"OSH21_1", "1"}, {"OSH21_2", "1"}}), {M(53, "Несущ.шифр МКБ по осн.заб.")}},
        {"1.40", set({{"OSH21_2", "1"}}), {M(61, "Не оплач.диаг.по ОМС по осн.заб.")}},
        {"1.40 not compulsory insurance", with(set({{"OSH21_2", "1"}}), [](CheckContext& c, InogRowFacts&) { c.notOms = true; }), {}},
        {"1.41", set({{"OSH21_3", "1"}}), {M(53, "Несоот.нозол. и пола по осн.заб.")}},
        {"1.42", set({{"OSH21_4", "1"}}), {M(53, "Несоот.нозол. и возр.по осн.заб.")}},
        {"1.43", set({{"OSH22_1", "1"}}), {M(53, "Несущ.шифр МКБ по соп.заб.№1.")}},
        {"1.44", set({{"OSH22_2", "1"}}), {M(61, "Не оплач.диаг.по ОМС по соп.заб.№1.")}},
        {"1.45", set({{"OSH22_3", "1"}}), {B("Несоот.нозол. и пола по соп.заб.№1.")}},
        {"1.46", set({{"OSH22_4", "1"}}), {B("Несоот.нозол. и возр.по соп.заб.№1.")}},
        {"1.47", set({{"OSH23_1", "1"}}), {B("Несущ.шифр МКБ по соп.заб.№2.")}},
        {"1.48", set({{"OSH23_2", "1"}}), {M(61, "Не оплач.диаг.по ОМС по соп.заб.№2.")}},
        {"1.49", set({{"OSH23_3", "1"}}), {B("Несоот.нозол. и пола по соп.заб.№2.")}},
        {"1.50", set({{"OSH23_4", "1"}}), {B("Несоот.нозол. и возр.по соп.заб.№2.")}},
        {"1.51", set({{"OSH24_1", "1"}}), {B("Несущ.шифр МКБ по соп.заб.№3.")}},
        {"1.52", set({{"OSH24_2", "1"}}), {M(61, "Не оплач.диаг.по ОМС по соп.заб.№3.")}},
        {"1.53", set({{"OSH24_3", "1"}}), {B("Несоот.нозол. и пола по соп.заб.№3.")}},
        {"1.54", set({{"OSH24_4", "1"}}), {B("Несоот.нозол. и возр.по соп.заб.№3.")}},
        {"1.55", with(mes({{"CNT_USL_ERR", "1"}}), [](CheckContext& c, InogRowFacts&) { c.monthIndex = 7; }),
         {M(118, "Отсутствуют услуги \"A16.12.004.009\" по данному методу ВМП")}},
        {"1.55 without a standard", with(set({{"CNT_USL_ERR", "1"}}), [](CheckContext& c, InogRowFacts&) { c.monthIndex = 7; }), {}},
        {"1.56", set({{"CONVOY_AGE_ERR", "2"}, {"P_VOZRAST", 7}}), {M(53, kConvoy + "7.")}},
        {"1.57 without a standard", set({{"MES_ERR", "4 3012345"}}), {M(53, "Несоот.кода МЭС(3012345) типу стац(4).")}},
        {"1.57", mes({{"MES_ERR", "4 3012345"}}), {M(53, "Несоот.кода МЭС(3012345) типу стац(4).")}},
        {"1.58", set({{"OSH32", "1"}}), {M(66, "Отс.лиц.")}},
        {"1.59", set({{"OSH_POVTOR", 1}}), {M(55, "Повторно предъявленный случай не предъявлялся в прошлом месяце!")}},
        {"1.60", set({{"OSH_POVTOR", 2}}), {M(62, "На повторно предъявленный случай не было санкций!")}},
        {"1.61", set({{"OSH49", "1"}}), {M(53, "Дата поступления (перевода, выписки) в выходные (праздничные)дни;")}},
        {"1.62", set({{"OSH49", "2"}}), {M(53, "Одна или несколько услуг введены в праздничный/выходной день при дневном стационаре;")}},
        {"1.63", set({{"NOVOR", "11501181"}, {"DR", QDate(2017, 12, 15)}}),
         {M(53, "У ребёнка старше двух месяцев не может стоять признак новорожденного.")}},
        {"1.64", set({{"ECO_ERR", "1"}}), {M(65, "Неверная схема этапов ЭКО.")}},
        {"1.65", set({{"PLAN_ERR", "Кардиологические"}}), {M(66, "На профиль \"Кардиологические\" нет плана.")}},
        {"1.66", mes({{"PLAN_ERR2", "1"}}), {M(66, "На данный уровень (3) нет плана.")}},
        {"1.67", set({{"OSH33", "1"}}), {M(66, "Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней")}},
        {"1.68", set({{"H_SMOOK", kHome}, {"H_SMOCOD", ""}}), {M(53, "Неизвестная СМО")}},
        {"1.69", mes({{"NOZOLOG", " "}}), {B("Несущ.МЭС.по осн.заб.(3012345).")}},
        {"1.69 stay of the service kind, held to no standard", mes({{"NOZOLOG", " "}, {"VIDMTL", 1}}), {}},
        {"1.70", mes({{"UR_R", "-"}}), {P("Несоот.ур.проф.койки МЭСу по осн.заб.(3012345).")}},
        {"1.70 doubtful bed passport", with(mes({{"UR_R", "-"}}), [](CheckContext& c, InogRowFacts&) { c.dupProfileLicences = true; }),
         {}},
        {"1.71", mes({{"KOD_MES", "4012345"}, {"UR_G", "-"}}), {P("Несоот.ур.проф.койки МЭСу по осн.заб.(4012345).")}},
        {"1.72", mes({{"KOD_MES", "1234567890131234"}, {"VOZ", "0"}, {"UR_K", "-"}}),
         {P("Несоот.ур.проф.койки МЭСу по осн.заб.(1234567890131234).")}},
        {"1.73 code as the stage gives it", mes({{"KOD_MES", "3012345 "}, {"STAC_DIAG", "K35"}}),
         {B("Несоот.диаг.МЭСу по осн.заб.(3012345 , K35).")}},
        {"1.74", acc({{"ACC_NOZ", "_1=;"}}), {M(52, "Несущ.МЭС.по соп.заб.№1(3054321).")}},
        {"1.75", acc({{"ACC_URR", "_1=-;"}}), {P("Несоот.ур.проф.койки МЭСу по соп.заб.№1(3054321).")}},
        {"1.76", acc({{"MES_ACC", "_1=4054321;"}, {"ACC_URG", "_1=-;"}}), {P("Несоот.ур.проф.койки МЭСу по соп.заб.№1(4054321).")}},
        {"1.77", acc({{"MES_ACC", "_1=5054321;"}, {"ACC_URK", "_1=-;"}}), {P("Несоот.ур.проф.койки МЭСу по соп.заб.№1(5054321).")}},
        {"1.78", acc({{"ACCOMP", "_1=K35;"}}), {B("Несоот.диаг.МЭСу по соп.заб.№1(3054321, K35).")}},
        {"1.79", set({{"OSH34", "1"}}), {B("Несоот.рез.леч.по стац.карте и посл.МТЛ.")}},
        {"1.79 case with a stage of kind 1", with(set({{"OSH34", "1"}}), [](CheckContext& c, InogRowFacts&) { c.caseHasVidmtl1 = true; }),
         {}},
        {"1.80", set({{"OSH35", "1"}}), {B("Несоот.исх.леч.по стац.карте и посл.МТЛ.")}},
        {"1.81", set({{"OSH39", "1"}}), {P("Нет кода МЭС по реанимации")}},
        {"1.82 and 1.83", set({{"DR", QDate(1850, 1, 1)}}),
         {B("Не введена или не корректная дата рождения."), B("Год рожд.долж.нач.на 19 или 20.")}},
        {"1.83", set({{"DR", QDate(2105, 1, 1)}}), {B("Год рожд.долж.нач.на 19 или 20.")}},
        {"1.84", set({{"DIN_STAC", QDate(2016, 12, 30)}}), {B("Год даты пост.в стац.дол.быть текущ.или предыд.")}},
        {"1.85", set({{"DIN_STAC", QDate(1916, 12, 30)}, {"DOUT_STAC", QDate(1917, 1, 5)}}),
         {B("Год даты вып.из стац.дол.быть текущ.или предыд.")}},
        {"1.86", set({{"COMP_NAME", "Не застрахованное население"}, {"SERIA", "12"}, {"NUMBER", "345"}}),
         {B("Запол.полис у не застр.бол.")}},
        {"1.87", set({{"COMP_NAME", "ДРУГИЕ ГОСУДАРСТВА"}}), {B(kOtherStatesText)}},
        {"1.88", upload({{"PR_FED", 0}}), {B("Отсутствие профиля в МТЛ")}},
        {"1.89", upload({{"STAC_DIAG", " "}}), {B("Отсутствие диагноза по основному заболеванию")}},
        {"1.90", upload({{"POL", 3}}), {B("Невозможное значение \"пол пациента\"")}},
        {"1.91", set({{"NUMBER", "0"}}), {B("Не запол.полис у застр.бол.")}},
        {"1.91 two months old", with(set({{"NUMBER", ""}}), [](CheckContext&, InogRowFacts& f) { f.ageMonths = 2; }), {}},
        {"1.92", set({{"FAMILY", "ИВАНОВ,"}}), {P("В фамилии бол.есть недоп.символы(,).")}},
        {"1.93", set({{"NAME", "ИВАН;"}}), {P("В имени бол.есть недоп.символы(;).")}},
        {"1.94", set({{"FATHER", "ПЕТРОВИЧ_"}}), {P("В отчестве бол.есть недоп.символы(_).")}},
        {"1.95", set({{"FAMILY", "И"}}), {P("Фамилия не может состоять из одного символа(И).")}},
        {"1.96", set({{"NAME", "И"}}), {P("Имя не может состоять из одного символа(И).")}},
        {"1.97", set({{"FATHER", "П"}}), {P("Отчество не может состоять из одного символа(П).")}},
        {"1.98", set({{"OSH41", "1"}}), {B("Отсутствует код страховой компании.")}},
        {"1.99", set({{"OSH42", "1"}}), {B("Несоотв.возраста профилю койки.")}},
        {"1.100", set({{"OSH36", "1"}}), {B("Несоот.дат по стац.карте и МТЛ.")}},
        {"1.101", set({{"STARTD", QDate(2018, 3, 11)}}), {B("Дата окончания лечения по МТЛ меньше даты начала лечения.")}},
        {"1.102", set({{"OSH38", "1"}}), {M(53, "Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ.")}},
        {"1.103", set({{"OSH_PAR0", 1}}), {B(" У ребенка в возрасте до 3 месяцев не заполнены данные о родителе.")}},
        {"1.104", set({{"OSH_PAR1", 1}}), {B(" В данных представителя не заполнена фамилия.")}},
        {"1.105", set({{"OSH_PAR2", 1}}), {B(" В данных представителя не заполнено имя.")}},
        {"1.106", set({{"OSH_PAR3", 1}}), {B(" В данных представителя не заполнено отчество.")}},
        {"1.107", set({{"OSH_PAR4", 1}}), {B(" В данных представителя не заполнена дата рождения.")}},
        {"1.108", set({{"OSH_PAR5", 1}}), {B(" В данных представителя не заполнена серия,номер полиса.")}},
        {"1.109", set({{"OSH_PAR6", 1}}), {B(" В данных представителя не указана область проживания")}},
        {"1.110", set({{"OSH_PAR7", 1}}), {B(" Несовпадение области проживания представителя и ребенка")}},
        {"1.111", set({{"OSH43", "1"}}), {B("Не указано кол-во дней совместного нахождения с ребенком одного из родителей")}},
        {"1. local only: attachment code", set({{"MCOD", ""}}), {}},
        {"1. local only: district", set({{"RAION", ""}}), {}},
        {"1. local only: veterans' register", set({{"OSH_VOV", "1"}}), {}},
        {"1. local only: attached organisation", set({{"OSH45", "1"}}), {}},
        {"1. local only: services of the stage",
         with(set({}), [](CheckContext& c, InogRowFacts&) { c.caseHasVidmtl1 = true; c.mtluslErr = 1; c.mtluslUslug = "X99.01"; }), {}},

        {"2.2", mes({{"OSH2", "1"}}), {B("Невозм.зн.поля STAN_OBSL.")}},
        {"2.3", mes({{"OSH3", "1"}}), {B("Невозм.зн.поля STAN_LECEN.")}},
        {"2.4", mes({{"OSH4", "1"}}), {B("Невозм.зн.поля KASH_MES.")}},
        {"2.5", mes({{"OSH7", "1"}}), {B("Невозм.зн.поля KURACIA.")}},
        {"2.6", mes({{"OSH8", "1"}}), {B("Невозм.зн.поля EXTREN.")}},
        {"2.7", mes({{"OSH10", "1"}}), {B("Невозм.зн.поля INTERRUPT.")}},
        {"2.7 without a standard", set({{"OSH10", "1"}}), {}},
        {"2.8", set({{"OSH5", "1"}}), {B("Невозм.зн.поля \"Результат лечения\".")}},
        {"2.9", set({{"OSH6", "1"}}), {B(kOutcome)}},
        {"2.10", set({{"OSH11", "1"}}), {B("Отс.проф.в МТЛ.")}},
        {"2.11", set({{"OSH12", "1"}}), {B("Отс.диаг.в МТЛ.")}},
        {"2.12", set({{"OSH14", "1"}}), {B("Отс.зак.сл.в МТЛ.")}},
        {"2.13", set({{"OSH15", "1"}}), {B("Отс.рез.леч.в МТЛ.")}},
        {"2.14", set({{"OSH16", "1"}}), {B("Отс.исх.леч.в МТЛ.")}},
        {"2.15", set({{"OSH17", "1"}}), {B("Невозм.зн.поля DOKUMENT.")}},
        {"2.16", set({{"OSH18", "1"}}), {B("Невозм.зн.поля POL.")}},
        {"2.17", set({{"OSH19", "1"}}), {B("Отс.дата рожд.")}},
        {"2.18", set({{"OSH27", "1"}}), {B("Не зап.ни один док.")}},
        {"2.19", set({{"OSH20", "1"}}), {B("Несоот.стр.комп. и обл.стр.комп.")}},
        {"2.20", set({{"OSH21_1", "1"}}), {B("Несущ.шифр МКБ по осн.заб.")}},
        {"2.21", set({{"OSH21_2", "1"}}), {B("Не оплач.диаг.по ОМС по осн.заб.")}},
        {"2.21 not compulsory insurance", with(set({{"OSH21_2", "1"}}), [](CheckContext& c, InogRowFacts&) { c.notOms = true; }), {}},
        {"2.22", set({{"OSH21_3", "1"}}), {B("Несоот.нозол. и пола по осн.заб.")}},
        {"2.23", set({{"OSH21_4", "1"}}), {B("Несоот.нозол. и возр.по осн.заб.")}},
        {"2.24", set({{"OSH22_1", "1"}}), {B("Несущ.шифр МКБ по соп.заб.№1.")}},
        {"2.25", set({{"OSH22_2", "1"}}), {B("Не оплач.диаг.по ОМС по соп.заб.№1.")}},
        {"2.26", set({{"OSH22_3", "1"}}), {B("Несоот.нозол. и пола по соп.заб.№1.")}},
        {"2.27", set({{"OSH22_4", "1"}}), {B("Несоот.нозол. и возр.по соп.заб.№1.")}},
        {"2.28", set({{"OSH23_1", "1"}}), {B("Несущ.шифр МКБ по соп.заб.№2.")}},
        {"2.29", set({{"OSH23_2", "1"}}), {B("Не оплач.диаг.по ОМС по соп.заб.№2.")}},
        {"2.30", set({{"OSH23_3", "1"}}), {B("Несоот.нозол. и пола по соп.заб.№2.")}},
        {"2.31", set({{"OSH23_4", "1"}}), {B("Несоот.нозол. и возр.по соп.заб.№2.")}},
        {"2.32", set({{"OSH24_1", "1"}}), {B("Несущ.шифр МКБ по соп.заб.№3.")}},
        {"2.33", set({{"OSH24_2", "1"}}), {B("Не оплач.диаг.по ОМС по соп.заб.№3.")}},
        {"2.34", set({{"OSH24_3", "1"}}), {B("Несоот.нозол. и пола по соп.заб.№3.")}},
        {"2.35", set({{"OSH24_4", "1"}}), {B("Несоот.нозол. и возр.по соп.заб.№3.")}},
        {"2.36 without a standard", set({{"MES_ERR", "4 3012345"}}), {B("Несоот.кода МЭС(3012345 типу стац.(4)")}},
        {"2.37", set({{"OSH32", "1"}}), {B("Отс.лиц.")}},
        {"2.38", set({{"OSH33", "1"}}), {B("Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней")}},
        {"2.39", set({{"OSH25", "1"}}), {P("Не зап.пасп. у иног.больн.")}},
        {"2.40", mes({{"NOZOLOG", " "}}), {B("Несущ.МЭС.по осн.заб.(3012345).")}},
        {"2.40 stay of the service kind, held to no standard", mes({{"NOZOLOG", " "}, {"VIDMTL", 1}}), {}},
        {"2.41", mes({{"UR_R", "-"}}), {P("Несоот.ур.проф.койки МЭСу по осн.заб.(3012345).")}},
        {"2.42", mes({{"KOD_MES", "4012345"}, {"UR_G", "-"}}), {P("Несоот.ур.проф.койки МЭСу по осн.заб.(4012345).")}},
        {"2.43", mes({{"KOD_MES", "1234567890131234"}, {"VOZ", "0"}, {"UR_K", "-"}}),
         {P("Несоот.ур.проф.койки МЭСу по осн.заб.(1234567890131234).")}},
        {"2.44", mes({{"KOD_MES", "3014567"}}), {P("Несоот.возр.МЭСу по осн.заб.(3014567, I10).")}},
        {"2.44 doubtful bed passport",
         with(mes({{"KOD_MES", "3014567"}}), [](CheckContext& c, InogRowFacts&) { c.dupProfileLicences = true; }), {}},
        {"2.45", mes({{"STAC_DIAG", "K35"}}), {B("Несоот.диаг.МЭСу по осн.заб.(3012345, K35).")}},
        {"2.46", acc({{"ACC_NOZ", "_1=;"}}), {M(52, "Несущ.МЭС.по соп.заб.№1(3054321).")}},
        {"2.47", acc({{"ACC_URR", "_1=-;"}}), {P("Несоот.ур.проф.койки МЭСу по соп.заб.№1(3054321).")}},
        {"2.48", acc({{"MES_ACC", "_1=4054321;"}, {"ACC_URG", "_1=-;"}}), {P("Несоот.ур.проф.койки МЭСу по соп.заб.№1(4054321).")}},
        {"2.49", acc({{"MES_ACC", "_1=5054321;"}, {"ACC_URK", "_1=-;"}}), {P("Несоот.ур.проф.койки МЭСу по соп.заб.№1(5054321).")}},
        {"2.50", acc({{"ACCOMP", "_1=K35;"}}), {B("Несоот.диаг.МЭСу по соп.заб.№1(3054321, K35).")}},
        {"2.51", set({{"OSH34", "1"}}), {B("Несоот.рез.леч.по стац.карте и посл.МТЛ.")}},
        {"2.52", set({{"OSH35", "1"}}), {B("Несоот.исх.леч.по стац.карте и посл.МТЛ.")}},
        {"2.52 case with a stage of kind 1", with(set({{"OSH35", "1"}}), [](CheckContext& c, InogRowFacts&) { c.caseHasVidmtl1 = true; }),
         {}},
        {"2.53", set({{"OSH39", "1"}}), {P("Нет кода МЭС по реанимации")}},
        {"2.54", set({{"OSH40", "1"}}), {P("Срок интенсивной терапии > срока по МЭС интенсивной терапии")}},
        {"2.55 and 2.56", set({{"DR", QDate(1850, 1, 1)}}),
         {B("Не введена или не корректная дата рождения."), B("Год рожд.долж.нач.на 19 или 20.")}},
        {"2.56", set({{"DR", QDate(2105, 1, 1)}}), {B("Год рожд.долж.нач.на 19 или 20.")}},
        {"2.57", set({{"DIN_STAC", QDate(2016, 12, 30)}}), {B("Год даты пост.в стац.дол.быть текущ.или предыд.")}},
        {"2.58", set({{"DIN_STAC", QDate(1916, 12, 30)}, {"DOUT_STAC", QDate(1917, 1, 5)}}),
         {B("Год даты вып.из стац.дол.быть текущ.или предыд.")}},
        {"2.59", set({{"COMP_NAME", "Не застрахованное население"}, {"SERIA", "12"}, {"NUMBER", "345"}}),
         {B("Запол.полис у не застр.бол.")}},
        {"2.60 any age elsewhere", with(set({{"NUMBER", ""}}), [](CheckContext&, InogRowFacts& f) { f.ageMonths = 1; }),
         {B("Не запол.полис у застр.бол.")}},
        {"2.60 hospital 29, young", with(set({{"NUMBER", ""}}), [](CheckContext&, InogRowFacts& f) { f.ageMonths = 2; f.lpuId = 29; }),
         {}},
        {"2.60 hospital 33, older", with(set({{"NUMBER", "0"}}), [](CheckContext&, InogRowFacts& f) { f.ageMonths = 3; f.lpuId = 33; }),
         {B("Не запол.полис у застр.бол.")}},
        {"2.61", set({{"COMP_NAME", "ДРУГИЕ ГОСУДАРСТВА"}}), {B(kOtherStatesText)}},
        {"2.62", set({{"FAMILY", "ИВАНОВ,"}}), {P("В фамилии бол.есть недоп.символы(,).")}},
        {"2.63", set({{"NAME", "ИВАН;"}}), {P("В имени бол.есть недоп.символы(;).")}},
        {"2.64", set({{"FATHER", "ПЕТРОВИЧ_"}}), {P("В отчестве бол.есть недоп.символы(_).")}},
        {"2.65", set({{"FAMILY", "И"}}), {P("Фамилия не может состоять из одного символа(И).")}},
        {"2.66", set({{"NAME", "И"}}), {P("Имя не может состоять из одного символа(И).")}},
        {"2.67", set({{"FATHER", "П"}}), {P("Отчество не может состоять из одного символа(П).")}},
        {"2.68 whatever the role", set({{"OSH36", "1"}}), {B("Несоот.дат по стац.карте и МТЛ.")}},
        {"2.69", set({{"STARTD", QDate(2018, 3, 11)}}), {B("Дата окончания лечения по МТЛ меньше даты начала лечения.")}},
        {"2.70 whatever the stages", with(set({{"OSH38", "1"}}), [](CheckContext& c, InogRowFacts&) { c.caseHasVidmtl1 = true; }),
         {B("Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ.")}},
        {"2.71", set({{"MTRERR4", "1"}}), {P(" У иногороднего больного не заполнен статус ребенка.")}},
        {"2.72", set({{"MTRERR5", "1"}}), {P(" У иногороднего больного не указан тип паспорта.")}},
        {"2.73", set({{"MTRERR7", "1"}}), {P(" У иногороднего больного не указана специальность врача")}},
        {"2.74", set({{"MTRERR10", "1"}}), {P(" У иногороднего больного дата начала действ.полиса превышает дату оконч.")}},
        {"2.75", set({{"CONVOY_AGE_ERR", "1"}, {"P_VOZRAST", 9}}), {E(53, kConvoy + "9.")}},
        {"2.75 before 2017", with(set({{"CONVOY_AGE_ERR", "1"}}), [](CheckContext& c, InogRowFacts&) { c.year = 2016; }), {}},
        {"2. local only: district", set({{"RAION", ""}}), {}},
        {"2. local only: repeated case", set({{"OSH_POVTOR", 1}}), {}},

        {"3.1", set({{"OSH1", "1"}}), {{CheckKind::HospProg, 0, "Невозм.ном.МТЛ."}}},
        {"3.2", set({{"OSH37", "1"}}), {{CheckKind::HospProg, 0, "Наруш.нумер.МТЛов."}}},
        {"3.1 before 3.2", set({{"OSH1", "1"}, {"OSH37", "1"}}), {{CheckKind::HospProg, 0, "Невозм.ном.МТЛ."}}},
    };
    // Turns the hits into text, one line each with the kind, the code and the message. Comparing
    // two such texts checks number, order and content at once, and a failure shows readable lines
    // where raw structures would not print.
    const auto show = [](const QList<CheckHit>& hits) {
        QStringList out;
        for (const CheckHit& h : hits)
            out << QString::number(int(h.kind)) + QLatin1Char('/') + QString::number(h.code) + QLatin1Char(' ') + h.message;
        return out.join(QLatin1Char('\n')).toStdString();
    };
    for (const TableRow& tc : table) {
        // Names the row in each failure message, because all rows share the one assertion below.
        SCOPED_TRACE(tc.no);
        // Fresh copies for each row. The flags are only ever set by a mutation and not taken back,
        // so a shared row would gather findings from one entry to the next.
        SqlRow row = valid_;
        CheckContext ctx = context();
        InogRowFacts facts = defaultFacts();
        tc.mutate(row, ctx, facts);
        QList<CheckHit> hits;
        // The first character of the number picks the pass, so "1. local only: district" goes to
        // pass 1 as well. Anything other than '1' or '2' ends in pass 3, whose table looks at the
        // row alone and takes neither context nor facts.
        switch (tc.no[0]) {
        case '1':
            hits = InogPass1Table(row, ctx, facts);
            break;
        case '2':
            hits = InogPass2Table(row, ctx, facts);
            break;
        default:
            hits = Pass3Table(row);
            break;
        }
        EXPECT_EQ(show(hits), show(tc.hits));
    }
}

// The rows 1.1 to 1.5 come before the look at the stages; they reach the act of pass 1.
TEST_F(OutOfTerritoryChecksTest, LeadingChecksOfXmlReportsAndIdentityDocument)
{
    // Each entry leaves out or spoils one value of the transfer data. Entry 1.5 has valid transfer
    // data and is marked as a case with a faulty identity document, which blocks it, while the
    // first four only place the case under the heading of sanctions.
    const struct {
        const char* no;
        const char* update; // the case's report values
        bool faultyDoc;
        QString heading;
        QString message;
    } rows[] = {
        {"1.1", "update stacion set p_per=1, tal_d=null, tal_p='2018-02-20' where id_ill=:id", false, kPass1Mek,
         "Не указана дата выдачи талона на ВМП."},
        {"1.2", "update stacion set p_per=1, tal_d='2018-02-01', tal_p=null where id_ill=:id", false, kPass1Mek,
         "Не указана дата план.госп. по ВМП."},
        {"1.3", "update stacion set p_per=null, tal_d='2018-02-01', tal_p='2018-02-20' where id_ill=:id", false, kPass1Mek,
         "Не указан признак перевода."},
        {"1.4", "update stacion set p_per=5 where id_ill=:id", false, kPass1Mek, "Недопустимое значение(5) признака перевода."},
        {"1.5", "update stacion set p_per=1 where id_ill=:id", true, kPass1Blocking, "Нарушение заполнения док.уд.лич."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.no);
        // The high-tech rows check their payment kind's dates.
        const bool highTech = QByteArray(r.no) == "1.1" || QByteArray(r.no) == "1.2";
        CheckContext ctx = context();
        // These checks are tried in upload mode with an XML report kind set, settings that
        // context() leaves off.
        ctx.uploadMode = true;
        ctx.xmlRepKind = 2;
        if (highTech)
            ctx.curOplat = 6;
        // The payment kind has to be 6 in three places for these entries: in the context, in the
        // row and, through the setup step below, in the stored stay. If one were left at the
        // fixture's value, the parts of the run would disagree about the stage.
        SqlRow row = valid_;
        if (highTech)
            setProverki(row, QStringLiteral("OPLAT"), 6);
        // Upload mode also looks at the profile, the sex and the policy type. These values satisfy
        // checks 1.88, 1.90 and 1.20, so that the one expected message stands alone.
        for (const auto& [c, v] : QList<std::pair<const char*, QVariant>>{{"PR_FED", 1}, {"POL", 1}, {"H_VPOLIS", 3}})
            setProverki(row, QString::fromLatin1(c), v);
        // The changes are made in setup and not through prepare, because prepare would read the
        // row again and lose the values set above. The leading checks must therefore take the
        // transfer data from the stored case, since the row handed in was read before the update.
        // Capturing by reference is fine here: run() calls the function before it returns.
        const Outcome o = run(row, ctx, QString(), nullptr, [&](OutOfTerritoryCheckPasses& p, tolvek::TolvekRunState&, DatabaseSource& db) {
            db.execute(QStringLiteral("update reports set date_end='2018-03-31' where repn=:r"), {{"r", repn_}});
            db.execute(QString::fromUtf8(r.update), {{"id", idIll_}});
            if (highTech)
                db.execute(QStringLiteral("update mtl set oplat=6 where id_ill=:id"), {{"id", idIll_}});
            // The passes are handed the list of cases with a faulty document, so the test fills it
            // directly and needs no faulty document in the data.
            if (r.faultyDoc)
                p.FaultyDocCases = {idIll_};
        });
        EXPECT_EQ(listed(o.act, r.heading), QStringList{r.message}) << o.act.join('\n').toStdString();
    }
}

// Several findings of one row come in the order of the table.
TEST_F(OutOfTerritoryChecksTest, FindingsOfARowInTheOrderOfTheTable)
{
    {
        SCOPED_TRACE("pass 1, upload mode, with a standard");
        SqlRow row = valid_;
        // The columns are not written in the order of the findings. PR_FED is set before
        // DIAGGRP_ERR and COMP_NAME, yet its message about the missing profile must come after
        // both of theirs.
        for (const auto& [c, v] : QList<std::pair<const char*, QVariant>>{
                 {"KOD_MES", "3012345"}, {"NOZOLOG", "I10"}, {"VOZ", "2"}, {"OSH2", "1"}, {"PRVS_ERR", 1}, {"PRVS", 27},
                 {"LEKAR_ERR", "Нет дозы"}, {"H_VPOLIS", 1}, {"H_DOCSER", ""}, {"H_DOCNUM", ""}, {"PR_FED", 0}, {"POL", 1},
                 {"DIAGGRP_ERR", 1}, {"COMP_NAME", "ДРУГИЕ ГОСУДАРСТВА"}, {"FAMILY", "И"}, {"OSH41", "1"}, {"OSH_PAR1", 1}})
            setProverki(row, QString::fromLatin1(c), v);
        CheckContext ctx = context();
        ctx.uploadMode = true;
        InogRowFacts facts = defaultFacts();
        // The identification error is a fact about the row and not one of its columns. Its message
        // has to come second, between the check of the standard's fields and the check of the
        // doctor's speciality.
        facts.identSanction = QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС");
        QStringList messages;
        for (const CheckHit& h : InogPass1Table(row, ctx, facts))
            messages << h.message;
        // In the numbers of the table this is 1.7, 1.14, 1.15, 1.19, 1.20, 1.23, 1.87, 1.88, 1.95,
        // 1.98 and 1.104. The order matters to the act, because the messages of a row are joined
        // there into one text.
        EXPECT_EQ(messages, (QStringList{"Невозм.зн.поля STAN_OBSL.", "Запись не проходила страховую идентификацию в ТФ ОМС",
                                         "спец.(код: 27) недопустима в системе ОМС", "Нет дозы",
                                         "Не записан паспорт у иногороднего больного", "Отсутствует подрубрика для диагноза",
                                         kOtherStatesText, "Отсутствие профиля в МТЛ",
                                         "Фамилия не может состоять из одного символа(И).", "Отсутствует код страховой компании.",
                                         " В данных представителя не заполнена фамилия."}));
    }
    {
        SCOPED_TRACE("pass 1 without a standard");
        SqlRow row = valid_;
        // No standard is set and upload mode is off, so the row reaches the checks that the block
        // above does not show together: 1.38, 1.56, 1.57 and 1.58.
        for (const auto& [c, v] : QList<std::pair<const char*, QVariant>>{
                 {"OSH20", "1"}, {"CONVOY_AGE_ERR", "2"}, {"P_VOZRAST", 7}, {"MES_ERR", "4 3012345"}, {"OSH32", "1"}})
            setProverki(row, QString::fromLatin1(c), v);
        QStringList messages;
        for (const CheckHit& h : InogPass1Table(row, context(), defaultFacts()))
            messages << h.message;
        // From "4 3012345" the message takes the part after the space as the code and the part
        // before it as the type of hospital. Pass 2 words the same finding with other punctuation,
        // so the two expected texts cannot be shared.
        EXPECT_EQ(messages, (QStringList{"Несоот.стр.комп. и обл.стр.комп.", kConvoy + "7.", "Несоот.кода МЭС(3012345) типу стац(4).",
                                         "Отс.лиц."}));
    }
    {
        SCOPED_TRACE("pass 2");
        SqlRow row = valid_;
        // Twelve findings of pass 2 from one row. CONVOY_AGE_ERR has the value "1" here, which
        // belongs to this pass; the block for pass 1 uses "2".
        for (const auto& [c, v] : QList<std::pair<const char*, QVariant>>{
                 {"OSH20", "1"}, {"MES_ERR", "4 3012345"}, {"OSH32", "1"}, {"OSH33", "1"}, {"OSH25", "1"}, {"OSH39", "1"},
                 {"NUMBER", ""}, {"FAMILY", "И"}, {"OSH36", "1"}, {"OSH38", "1"}, {"MTRERR4", "1"}, {"CONVOY_AGE_ERR", "1"},
                 {"P_VOZRAST", 9}})
            setProverki(row, QString::fromLatin1(c), v);
        QStringList messages;
        for (const CheckHit& h : InogPass2Table(row, context(), defaultFacts()))
            messages << h.message;
        // The joint stay closes the list, after the checks of the out-of-territory data such as
        // the missing status of a child.
        EXPECT_EQ(messages, (QStringList{"Несоот.стр.комп. и обл.стр.комп.", "Несоот.кода МЭС(3012345 типу стац.(4)", "Отс.лиц.",
                                         "Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней",
                                         "Не зап.пасп. у иног.больн.", "Нет кода МЭС по реанимации", "Не запол.полис у застр.бол.",
                                         "Фамилия не может состоять из одного символа(И).", "Несоот.дат по стац.карте и МТЛ.",
                                         "Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ.",
                                         " У иногороднего больного не заполнен статус ребенка.", kConvoy + "9."}));
    }
}

// A budget stage gets only the last group of each pass.
TEST_F(OutOfTerritoryChecksTest, BudgetStageGetsOnlyTheLastGroups)
{
    // The row is loaded with flags that would give many findings on an ordinary stage, among them
    // a blocking company name, an empty policy number and a missing profile in upload mode. OPLAT
    // 2 must silence all of them except the last group of each table.
    SqlRow row = valid_;
    for (const auto& [c, v] : QList<std::pair<const char*, QVariant>>{
             {"OPLAT", 2}, {"OSH5", "1"}, {"COMP_NAME", "ДРУГИЕ ГОСУДАРСТВА"}, {"NUMBER", ""}, {"PR_FED", 0}, {"H_VPOLIS", 1},
             {"H_DOCSER", ""}, {"H_DOCNUM", ""}, {"OSH25", "1"}, {"OSH41", "1"}, {"OSH_PAR0", 1}, {"OSH38", "1"},
             {"MTRERR7", "1"}})
        setProverki(row, QString::fromLatin1(c), v);
    CheckContext ctx = context();
    ctx.uploadMode = true;
    InogRowFacts facts = defaultFacts();
    // Given as well to show that the identification error, which does not come from the row, is
    // left out for such a stage too.
    facts.identSanction = QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС");
    QStringList pass1, pass2;
    for (const CheckHit& h : InogPass1Table(row, ctx, facts))
        pass1 << h.message;
    for (const CheckHit& h : InogPass2Table(row, ctx, facts))
        pass2 << h.message;
    // The missing company code, the gap between stays and the data of the parent remain in pass 1.
    // Pass 2 keeps only two, because the flags OSH41 and OSH_PAR0 are checked in pass 1 alone.
    EXPECT_EQ(pass1, (QStringList{"Отсутствует код страховой компании.",
                                  "Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ.",
                                  " У ребенка в возрасте до 3 месяцев не заполнены данные о родителе."}));
    EXPECT_EQ(pass2, (QStringList{"Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ.",
                                  " У иногороднего больного не указана специальность врача"}));
}

// The errors of the XML register loading close the first section: under their own heading when
// no row was listed, after the listed rows otherwise.
TEST_F(OutOfTerritoryChecksTest, PendingXmlErrorsCloseTheFirstSection)
{
    // The expected line is put together with the act's own cell function, so padding and alignment
    // agree with the writer. The cell for the sum is ten spaces: an error of the XML loading has
    // no amount.
    const QString oshLine = QStringLiteral("|") + ActWriter::cell(QStringLiteral("101"), 15) + QStringLiteral("|")
        + ActWriter::cell(QStringLiteral("ИВАНОВ"), 20) + QStringLiteral("|") + QString(10, QLatin1Char(' ')) + QStringLiteral("|")
        + ActWriter::cell(QStringLiteral("Неверный тег"), 65) + QStringLiteral("|");
    const Setup pending = [](OutOfTerritoryCheckPasses& p, tolvek::TolvekRunState& st, DatabaseSource&) {
        // Both parts are needed to stand for errors left over from the XML loading: the flag on
        // the passes and the list in the run state. The entry gives its text first and then the
        // number and surname, unlike the order of the cells in the act.
        p.OshPending = true;
        st.OshList = {tolvek::rOsh{QStringLiteral("Неверный тег"), QStringLiteral("101"), QStringLiteral("ИВАНОВ")}};
    };
    {
        SCOPED_TRACE("nothing listed");
        const Outcome o = run(valid_, context(), QString(), nullptr, pending);
        const qsizetype head = o.act.indexOf(QStringLiteral("Обнаружены ошибки по иногороднему населению:"));
        ASSERT_GE(head, 0) << o.act.join('\n').toStdString();
        // The error must be the first row under its own heading, four lines below it as in the
        // other tables of the act.
        EXPECT_EQ(o.act.at(head + 4), oshLine);
        // With a pending error the first section may not also state that nothing was found,
        // although the row itself is without findings.
        EXPECT_FALSE(o.act.contains(kPass1None));
        // Only the beginning of the total line is compared, so the test does not depend on how the
        // sum is shown when no case has an amount.
        const bool totalLine = std::any_of(o.act.begin(), o.act.end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("|                        ИТОГО СУММА |"));
        });
        EXPECT_TRUE(totalLine) << o.act.join('\n').toStdString();
        // The pass has to clear the flag once the errors are written. If it stayed set, they would
        // count as still waiting after the run.
        EXPECT_FALSE(pendingLeft_);
    }
    {
        SCOPED_TRACE("after a listed row");
        SqlRow row = valid_;
        setProverki(row, QStringLiteral("OSH41"), QStringLiteral("1"));
        const Outcome o = run(row, context(), QString(), nullptr, pending);
        const QStringList texts = listed(o.act, kPass1Blocking);
        // The added error counts as a text of its own because its first cell holds the number 101;
        // only rows with a blank first cell are joined to the one above. The size is asserted
        // first, since the next line reads the first element.
        ASSERT_EQ(texts.size(), 2) << o.act.join('\n').toStdString();
        EXPECT_EQ(texts.first(), QStringLiteral("Отсутствует код страховой компании."));
        EXPECT_EQ(o.act.count(oshLine), 1);
        // The listed finding stands at heading + 4 and takes one line, so the XML error must
        // follow directly at + 5. It is also expected just once, and without the separate heading
        // used when nothing was listed.
        EXPECT_EQ(o.act.indexOf(oshLine), o.act.indexOf(kPass1Blocking) + 5);
        EXPECT_FALSE(o.act.contains(QStringLiteral("Обнаружены ошибки по иногороднему населению:")));
    }
}

// The joint stay of pass 2 records its МЭЭ on the case at once; the row is listed as permissible.
TEST_F(OutOfTerritoryChecksTest, JointStaySanctionOfPassTwoReachesTheCase)
{
    SqlRow row = valid_;
    // The value "1" is the one pass 2 reacts to, and "2" would give the sanction of pass 1
    // instead. This is why the first section is expected to be empty below.
    setProverki(row, QStringLiteral("CONVOY_AGE_ERR"), QStringLiteral("1"));
    setProverki(row, QStringLiteral("P_VOZRAST"), 9);
    const Outcome o = run(row, context());
    EXPECT_TRUE(o.act.contains(kPass1None)) << o.act.join('\n').toStdString();
    EXPECT_EQ(listed(o.act, kPass2), QStringList{kConvoy + "9."});
    // Although the act lists the finding as permissible, the case itself must carry the mark of a
    // sanction, and it must not be deleted.
    EXPECT_EQ(o.expert, QStringLiteral("1"));
    EXPECT_FALSE(o.deleted);
}

// The first pass's sanction of a case sets its МЭК sum; the joint stay's sanction of the second
// pass, written at once, keeps it, as the local passes do.
TEST_F(OutOfTerritoryChecksTest, SecondPassSanctionKeepsTheSumOfTheFirst)
{
    // The steps of run() are written out because this test needs both ways of preparing a case:
    // stored values that the procedure reads back, and a flag set by hand on the row it returned.
    // In run() the reading back would come last and wipe the flag.
    db::Connection& c = db_->connection();
    db::Transaction tr(c);
    DatabaseSource db(c);
    // This voucher date raises the sanction of the first pass, and the cost of 1200 on the stay is
    // what that sanction has to write as the sum of the case.
    db.execute(QStringLiteral("update stacion set tal_d='2018-03-04' where id_ill=:id"), {{"id", idIll_}});
    db.execute(QStringLiteral("update mtl set cost_sf=1200 where id_ill=:id"), {{"id", idIll_}});
    QList<SqlRow> rows = QueryProverki(db, {repn_});
    ASSERT_EQ(rows.size(), 1);
    // The procedure keeps the joint stay's flag at "2" (the first pass's sanction) by decision:
    // the second pass's value is set by hand.
    setProverki(rows[0], QStringLiteral("CONVOY_AGE_ERR"), QStringLiteral("1"));
    setProverki(rows[0], QStringLiteral("P_VOZRAST"), 9);
    zared::testing::TempDir dir;
    ActWriter act;
    act.open(dir.file(QStringLiteral("act.txt")));
    tolvek::TolvekRunState state;
    RecordingActs acts;
    IntakeSanctions sanctions(db, &acts, SanctionSettings{2, 0, 0, true}, state.MekList);
    OutOfTerritoryCheckPasses passes(act, db, sanctions, state);
    passes.Context = context();
    passes.Repns = {repn_};
    passes.LpuId = 1;
    passes.Run(rows);
    act.close();
    // Two findings with a sanction but one call: the voucher's goes out in pass 1, and the joint
    // stay's changes only the stored case when no МЭК stands beside it in pass 2.
    EXPECT_EQ(acts.calls.size(), 1) << "the МЭЭ goes to the case only";
    // The second pass writes to the same case after the first. Had it stored its own amount over
    // the sum, the 1200 would be lost.
    EXPECT_EQ(c.scalar(QStringLiteral("select sum_mek from stacion where id_ill=:id"), {{"id", idIll_}}).toDouble(), 1200.0);
    EXPECT_EQ(c.scalar(QStringLiteral("select expert from stacion where id_ill=:id"), {{"id", idIll_}}).toString().trimmed(),
              QStringLiteral("1"));
    tr.rollback();
}

// The case's cost is sanctioned once: the first pass's МЭК carries it, and the МЭК the second
// pass writes with the joint stay's МЭЭ carries 0. Regression: the second pass wrote the cost
// the first pass left behind, so the acts database held the case's cost twice.
TEST_F(OutOfTerritoryChecksTest, ASecondPassMekCarriesNoCostTheFirstPassSanctioned)
{
    // All flags are set in memory and the stored case stays as it is, so run() without prepare is
    // enough here.
    SqlRow row = valid_;
    CheckContext ctx = context();
    // Needed only because acc() returns a function with three parameters; the run below does not
    // receive these facts.
    InogRowFacts facts = defaultFacts();
    // An accompanying disease without its standard: a МЭК of both passes; the joint stay's flag
    // of the second pass is set by hand, as the procedure leaves it to the first.
    acc({{"ACC_NOZ", "_1=;"}})(row, ctx, facts);
    setProverki(row, QStringLiteral("CONVOY_AGE_ERR"), QStringLiteral("1"));
    setProverki(row, QStringLiteral("P_VOZRAST"), 9);
    // The cost is set on the row, since in this run the passes work from the row handed in and it
    // is not read from the database again.
    setProverki(row, QStringLiteral("COST_SF"), 1200.0);
    const Outcome o = run(row, ctx);
    // Brings the amounts to one form with two decimals, whether they were recorded as a number or
    // as text, so that they can be compared as strings.
    const auto amount = [](const QVariant& v) { return FixedMoney(tolvek::Currency::fromText(v.toString())); };
    QStringList written;
    // Each recorded call becomes "code/type/sum/sum", where type 1 goes with the МЭК of code 52
    // and type 2 with the МЭЭ of code 53. The list keeps the order of the calls, so it also shows
    // which pass wrote which row.
    for (const QVariantMap& p : o.actsRows)
        written << QStringList{p.value(QStringLiteral("S_OSN")).toString(), p.value(QStringLiteral("S_TIP")).toString(),
                               amount(p.value(QStringLiteral("S_SUM"))), amount(p.value(QStringLiteral("SUMV")))}
                       .join(QLatin1Char('/'));
    // The first entry is pass 1 with the full 1200, the other two are pass 2 with nothing left to
    // charge. Adding up the column gives 1200, the cost of the case. Here the МЭЭ is recorded as
    // well, because pass 2 also has a МЭК; in the test before, where the joint stay stood alone in
    // that pass, no second call was made.
    EXPECT_EQ(written, (QStringList{"52/1/1200.00/1200.00", "52/1/0.00/0.00", "53/2/0.00/0.00"}));
    // The sum on the case must agree with the recorded calls: the zero amounts of the second pass
    // may not replace the 1200 of the first.
    EXPECT_DOUBLE_EQ(o.sumMek.toDouble(), 1200.0);
}
