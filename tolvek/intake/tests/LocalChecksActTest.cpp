// The three check sections of the act for a run with errors of every kind: which rows are
// listed and how, the "Сумма" column from the hospital's register, wrapping of long texts,
// the totals, and the cases removed.

#include "ActFile.h"
#include "IntakeAdapters.h"
#include "LoadFixture.h"
#include "ProverkiRow.h"
#include "LocalChecks.h"
#include "QtPrinters.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"

#include <QFile>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

QString row(const QString& nomib, const QString& family, const QString& sum, const QString& text)
{
    return QStringLiteral("|%1|%2|%3|%4|").arg(nomib, 15).arg(family, 20).arg(sum, 10).arg(text, -65);
}

QString cont(const QString& text)
{
    return row(QString(), QString(), QString(), text);
}

const QString kRule(115, QLatin1Char('-'));
const QString kHead = QStringLiteral("|       Ист.бол.|             Фамилия|     Сумма|Ошибка:") + QString(58, QLatin1Char(' ')) + "|";

QString total(const QString& sum)
{
    return QStringLiteral("|%1|%2|").arg(QStringLiteral("ИТОГО СУММА "), 36).arg(sum, 10);
}

TEST(CheckActLayout, TextsWrapAtSixtyFiveCharacters)
{
    const QString t65(65, QLatin1Char('x'));
    EXPECT_LINES(checkact::RowLines("7", " ИВАНОВ ", "12.5", t65), {row("7", "ИВАНОВ", "12.5", t65)});
    const QString t66 = t65 + "y";
    EXPECT_LINES(checkact::RowLines("7", "ИВАНОВ", "", t66), {row("7", "ИВАНОВ", "", t65), cont("y")});
    EXPECT_LINES(checkact::NextStayLines(t66), {cont("Следующий МТЛ:"), cont(t65), cont("y")});
    EXPECT_LINES(checkact::TotalLines(tolvek::Currency::fromKopecks(200050)), {kRule, total("2000.5"), QString(49, QLatin1Char('-'))});
    EXPECT_EQ(checkact::Head(), kHead);
}

class LocalChecksActTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        skipSeededNumbers(db_->connection());
        db_->connection().execute(QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) "
                                                 "values (9001, 1, 1, 1, '2000-01-01', '2100-12-31')"));
    }
    static void TearDownTestSuite() { db_.reset(); }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
};

std::unique_ptr<zared::testing::TestDatabase> LocalChecksActTest::db_;

class NoActs : public SqlSource {
public:
    QList<SqlRow> select(const QString&, const QVariantMap&) override { return {}; }
    void execute(const QString&, const QVariantMap&) override { ++calls; }
    int calls = 0;
};

TEST_F(LocalChecksActTest, ThreeSectionsListSumAndTotal)
{
    zared::testing::TempDir dir;
    FolderTables t;
    dbf::FieldValues b = validStacion(2);
    setField(b, "FAMILY", "Петров");
    dbf::FieldValues c = validStacion(3);
    setField(c, "FAMILY", "Сидоров");
    t.stacion = {validStacion(1), b, c};
    auto stay = [](int id, int nom, QDate from, QDate to) {
        dbf::FieldValues m = validMtl(id, nom);
        setField(m, "START", from);
        setField(m, "END", to);
        return m;
    };
    const QDate d1(2018, 3, 1), d2(2018, 3, 5), d3(2018, 3, 10);
    t.mtl = {stay(1, 1, d1, d2), stay(1, 2, d2, d3), stay(2, 1, d1, d2), stay(2, 2, d2, d3), validMtl(3)};
    t.operat = {{{"ID", 2}, {"OPERATION", 1}, {"USLUG", "A16"}}};
    writeFolder(dir.path(), t);

    xlsx::Workbook reg;
    xlsx::Worksheet& sh = reg.activeSheet();
    const struct {
        int nomib;
        const char* name;
        double sum;
    } patients[] = {{101, "Иванов Иван Петрович", 1500.5}, {102, "Петров Иван Петрович", 300}, {103, "Сидоров Иван Петрович", 200}};
    int r = 8;
    for (const auto& p : patients) {
        sh.setNumber(r, 2, p.nomib);
        sh.setText(r, 3, QString::fromUtf8(p.name));
        sh.setNumber(r, 14, p.sum);
        ++r;
    }
    sh.setText(r, 3, QStringLiteral("Итого"));
    sh.setNumber(r + 1, 14, 2000.5);
    reg.saveAs(dir.file(QStringLiteral("sreestr1.xls")));

    db::Connection& conn = db_->connection();
    DatabaseSource db(conn);
    loadFolder(dir.path(), db, loadInput(0));
    const int repn = conn.scalar(QStringLiteral("select max(repn) from reports")).toInt();
    UpdateLoadedHalf(db, repn);
    QList<SqlRow> rows = QueryProverki(db, {repn});
    ASSERT_EQ(rows.size(), 5);
    const int idA = rows[0].value("ID_ILL").toInt();
    const int idB = rows[2].value("ID_ILL").toInt();
    const int idC = rows[4].value("ID_ILL").toInt();
    // A: a sanctioned first stay with a long text, a permissible second stay.
    for (const char* f : {"OSH18", "OSH19", "OSH27", "OSH20"})
        setProverki(rows[0], f, "1");
    setProverki(rows[1], "NAME", "И");
    // B: a blocking first stay; its second stay is listed under it.
    setProverki(rows[2], "OSH41", "1");
    setProverki(rows[3], "OSH42", "1");
    // C: permissible only, and a stay number the hospital's program could not give.
    setProverki(rows[4], "NAME", "И");
    setProverki(rows[4], "OSH1", "1");

    const QString actPath = dir.file(QStringLiteral("act.txt"));
    ActWriter act;
    act.open(actPath);
    tolvek::TolvekRunState state;
    NoActs acts;
    IntakeSanctions sanctions(db, &acts, SanctionSettings{2, 0, 0, true}, state.MekList);
    StoredStayChecks stored(db, sanctions, StoredStayContext{1, 1, QDate(2018, 3, 1)});
    LocalCheckPasses passes(act, db, sanctions, stored, state);
    passes.Context.whoDetail = 2;
    passes.Context.monthIndex = 2;
    passes.Context.year = 2018;
    passes.Repns = {repn};
    passes.OpenRegister(dir.file(QStringLiteral("sreestr1.xls")));
    {
        db::Transaction tr(conn);
        passes.Run(rows);
        tr.commit();
    }
    act.close();

    QFile f(actPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringDecoder dec("windows-1251");
    const QString text = dec.decode(f.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();

    const QString aText = QStringLiteral("Невозм.зн.поля POL.Отс.дата рожд.Не зап.ни один док.Несоот.стр.комп. и обл.стр.комп.");
    EXPECT_LINES(lines, {
        QStringLiteral("Обнаружены ошибки по местному населению, на которые были наложены санкции МЭК:"),
        kRule, kHead, kRule,
        row("101", "ИВАНОВ", "1500.5", aText.left(65)),
        cont(aText.mid(65)),
        // The second stay of the case is listed with its columns; the case's claim shows once.
        row("101", "ИВАНОВ", "", "Имя не может состоять из одного символа(И)."),
        row("102", "ПЕТРОВ", "300", "Отсутствует код страховой компании."),
        cont("Следующий МТЛ:"),
        cont("Несоотв.возраста профилю койки."),
        row("103", "СИДОРОВ", "200", "Имя не может состоять из одного символа(И)."),
        // Each total is the sum of the rows it closes; the last line counts each case the first
        // and the third section list once, and nothing of the second, whose cases are taken in as
        // claimed: it shows no claim and totals 0.
        kRule, total("2000.5"), QString(49, QLatin1Char('-')),
        QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных по местному населению:"),
        kRule, kHead, kRule,
        row("101", "ИВАНОВ", "", "Имя не может состоять из одного символа(И)."),
        row("103", "СИДОРОВ", "", "Имя не может состоять из одного символа(И)."),
        kRule, total("0"), QString(49, QLatin1Char('-')),
        QStringLiteral("Обнаружены ошибки, допущенные при формировании базы пролеченных больных по местному населению по "
                       "программе \"Медикорт\":"),
        kRule, kHead, kRule,
        row("103", "СИДОРОВ", "200", "Невозм.ном.МТЛ."),
        kRule, total("200"), QString(49, QLatin1Char('-')),
        QStringLiteral("Всего по некорректным данным по местному населению: 2000.5"),
    });
    EXPECT_EQ(passes.CheckListTotals[0], tolvek::Currency::fromKopecks(200050));
    EXPECT_EQ(passes.CheckListTotals[1], tolvek::Currency{});
    EXPECT_EQ(passes.CheckListTotals[2], tolvek::Currency::fromKopecks(20000));
    // The first section's claims, by case, for the difference line.
    EXPECT_EQ(passes.CheckListClaims.keys().size(), 3);
    EXPECT_EQ(passes.CheckListClaims.value(idB).amount, tolvek::Currency::fromKopecks(30000));
    EXPECT_EQ(passes.DeletedCases, (QList<int>{idB}));
    EXPECT_EQ(conn.scalar(QStringLiteral("select count(*) from stacion where repn=:r"), {{"r", repn}}).toInt(), 2);
    EXPECT_EQ(conn.scalar(QStringLiteral("select count(*) from operat where repn=:r"), {{"r", repn}}).toInt(), 0);
    EXPECT_EQ(conn.scalar(QStringLiteral("select count(*) from mtl where id_ill=:c"), {{"c", idA}}).toInt(), 2);
    EXPECT_EQ(conn.scalar(QStringLiteral("select count(*) from mtl where id_ill=:c"), {{"c", idC}}).toInt(), 1);
    // The kept case's sanctions are sent: one per finding of its first stay.
    EXPECT_EQ(acts.calls, 4);
}

TEST_F(LocalChecksActTest, NoErrorsGivesOneLinePerSection)
{
    zared::testing::TempDir dir;
    FolderTables t;
    dbf::FieldValues s = validStacion(7);
    setField(s, "FAMILY", "Кузнецов");
    t.stacion = {s};
    t.mtl = {validMtl(7)};
    writeFolder(dir.path(), t);
    db::Connection& conn = db_->connection();
    DatabaseSource db(conn);
    loadFolder(dir.path(), db, loadInput(0));
    const int repn = conn.scalar(QStringLiteral("select max(repn) from reports")).toInt();
    const QString actPath = dir.file(QStringLiteral("act.txt"));
    ActWriter act;
    act.open(actPath);
    tolvek::TolvekRunState state;
    IntakeSanctions sanctions(db, nullptr, SanctionSettings{1, 0, 0, false}, state.MekList);
    StoredStayChecks stored(db, sanctions, StoredStayContext{1, 1, QDate(2018, 3, 1)});
    LocalCheckPasses passes(act, db, sanctions, stored, state);
    passes.Repns = {repn};
    passes.Context.intake = false;
    passes.Run(QueryProverki(db, {repn}));
    act.close();
    QFile f(actPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringDecoder dec("windows-1251");
    const QString text = dec.decode(f.readAll());
    EXPECT_EQ(text,
              QStringLiteral("Ошибки, по которым прием реестра пролеченных больных по местному населению не возможен не "
                             "обнаружены.\r\n"
                             "Ошибки, которые не влияют на прием реестра пролеченных больных по местному населению не "
                             "обнаружены.\r\n"
                             "Ошибки, допущенные при формировании базы пролеченных больных по местному населению по "
                             "программе \"Медикорт\" не обнаружены.\r\n"));
}

// A case whose stays the hospital's program numbered 1 and 3: both rows are listed among the
// program's errors, the case's register sum on the first; the section's total is that sum, and
// so is the last line. Regression: the rows showed the sum twice over a total of 0.
TEST_F(LocalChecksActTest, ProgramErrorsOfACaseCountItsSumOnce)
{
    zared::testing::TempDir dir;
    FolderTables t;
    dbf::FieldValues s = validStacion(8);
    setField(s, "FAMILY", "Орлов");
    t.stacion = {s};
    dbf::FieldValues first = validMtl(8, 1), second = validMtl(8, 3);
    setField(first, "END", QDate(2018, 3, 5));
    setField(second, "START", QDate(2018, 3, 5));
    t.mtl = {first, second};
    writeFolder(dir.path(), t);
    xlsx::Workbook reg;
    reg.activeSheet().setNumber(8, 2, 108);
    reg.activeSheet().setText(8, 3, QStringLiteral("Орлов Иван Петрович"));
    reg.activeSheet().setNumber(8, 14, 700.25);
    reg.saveAs(dir.file(QStringLiteral("sreestr1.xls")));

    db::Connection& conn = db_->connection();
    db::Transaction tr(conn);
    DatabaseSource db(conn);
    loadFolder(dir.path(), db, loadInput(0));
    const int repn = conn.scalar(QStringLiteral("select max(repn) from reports")).toInt();
    UpdateLoadedHalf(db, repn);
    const QString actPath = dir.file(QStringLiteral("act.txt"));
    ActWriter act;
    act.open(actPath);
    tolvek::TolvekRunState state;
    NoActs acts;
    IntakeSanctions sanctions(db, &acts, SanctionSettings{2, 0, 0, true}, state.MekList);
    StoredStayChecks stored(db, sanctions, StoredStayContext{1, 1, QDate(2018, 3, 1)});
    LocalCheckPasses passes(act, db, sanctions, stored, state);
    passes.Context.whoDetail = 2;
    passes.Context.intake = true;
    passes.Context.monthIndex = 2;
    passes.Context.year = 2018;
    passes.Repns = {repn};
    passes.OpenRegister(dir.file(QStringLiteral("sreestr1.xls")));
    passes.Run(QueryProverki(db, {repn}));
    act.close();
    tr.rollback();
    const QStringList lines = readActLines(actPath);
    const qsizetype head = lines.indexOf(QStringLiteral("Обнаружены ошибки, допущенные при формировании базы пролеченных "
                                                        "больных по местному населению по программе \"Медикорт\":"));
    ASSERT_GE(head, 0) << lines.join('\n').toStdString();
    EXPECT_LINES(lines.mid(head + 4, 5), {row("108", "ОРЛОВ", "700.25", "Наруш.нумер.МТЛов."),
                                          row("108", "ОРЛОВ", "", "Наруш.нумер.МТЛов."), kRule, total("700.25"),
                                          QString(49, QLatin1Char('-'))});
    EXPECT_EQ(passes.CheckListTotals[2], tolvek::Currency::fromKopecks(70025));
    EXPECT_TRUE(lines.contains(QStringLiteral("Всего по некорректным данным по местному населению: 700.25")));
}

// One case loaded once; each run of the passes is rolled back.
class LocalChecksRoleTest : public LocalChecksActTest {
protected:
    void SetUp() override
    {
        zared::testing::TempDir dir;
        FolderTables t;
        dbf::FieldValues s = validStacion(20);
        setField(s, "FAMILY", "Смирнов");
        t.stacion = {s};
        t.mtl = {validMtl(20)};
        writeFolder(dir.path(), t);
        DatabaseSource db(db_->connection());
        loadFolder(dir.path(), db, loadInput(0));
        repn_ = db_->connection().scalar(QStringLiteral("select max(repn) from reports")).toInt();
        idIll_ = db_->connection().scalar(QStringLiteral("select max(id_ill) from stacion")).toInt();
        db.execute(QStringLiteral("update mtl set cost_sf=1000 where id_ill=:id"), {{"id", idIll_}});
        row_ = QueryProverki(db, {repn_}).value(0);
    }

    struct Result {
        QStringList act;
        int actsCalls = 0;
        bool deleted = false;
        QVariant sumMek;
    };

    Result run(SqlRow row, int who, bool intake, tolvek::TolvekRunState state = {}, bool oshPending = false)
    {
        Result res;
        db::Connection& conn = db_->connection();
        zared::testing::TempDir dir;
        const QString path = dir.file(QStringLiteral("act.txt"));
        db::Transaction tr(conn);
        DatabaseSource db(conn);
        ActWriter act;
        act.open(path);
        NoActs acts;
        IntakeSanctions sanctions(db, &acts, SanctionSettings{who, intake ? 0 : 1, 0, true}, state.MekList);
        StoredStayChecks stored(db, sanctions, StoredStayContext{1, 1, QDate(2018, 3, 1)});
        LocalCheckPasses passes(act, db, sanctions, stored, state);
        passes.Context.whoDetail = who;
        passes.Context.intake = intake;
        passes.Context.year = 2018;
        passes.Repns = {repn_};
        passes.OshPending = oshPending;
        passes.Run({row});
        act.close();
        res.actsCalls = acts.calls;
        res.deleted = passes.DeletedCases.contains(idIll_);
        res.sumMek = conn.scalar(QStringLiteral("select sum_mek from stacion where id_ill=:id"), {{"id", idIll_}});
        tr.rollback();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QStringDecoder dec("windows-1251");
        const QString all = dec.decode(f.readAll());
        res.act = all.split(QStringLiteral("\r\n"));
        res.act.removeLast();
        return res;
    }

    int repn_ = 0;
    int idIll_ = 0;
    SqlRow row_;
};

const QString kNone1 =
    QStringLiteral("Ошибки, по которым прием реестра пролеченных больных по местному населению не возможен не обнаружены.");
const QString kMekHead = QStringLiteral("Обнаружены ошибки по местному населению, на которые были наложены санкции МЭК:");
const QString kBlockHead =
    QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по местному населению не возможен:");

TEST_F(LocalChecksRoleTest, RoleAndRecordedSumDecideWhatIsShownAndWritten)
{
    SqlRow mek = row_;
    setProverki(mek, "OSH18", "1");
    SqlRow mekRecorded = mek;
    setProverki(mekRecorded, "SUM_MEK", 0.0);
    SqlRow blockRecorded = row_;
    setProverki(blockRecorded, "SUM_MEK", 0.0);
    setProverki(blockRecorded, "OSH41", "1");

    // The fund, a case with a recorded sum: its sanction is written but not shown.
    Result r = run(mekRecorded, 2, true);
    EXPECT_EQ(r.act.first(), kNone1);
    EXPECT_EQ(r.actsCalls, 1);
    EXPECT_FALSE(r.deleted);

    // The same with a blocking error: the case is removed, and so it is shown, with its row
    // (it was left out, the table empty: a case left the report without a line).
    r = run(blockRecorded, 2, true);
    EXPECT_LINES(r.act.mid(0, 8), {"В базе присутствуют СМО, не действующие на территории Велигорской области", kBlockHead,
                                   kRule, kHead, kRule, row("120", "СМИРНОВ", "", "Отсутствует код страховой компании."),
                                   kRule, total("0")});
    EXPECT_TRUE(r.deleted);

    // Workstation role 1 taking in: listed, no sanction; forming: the sanction marks the case.
    r = run(mek, 1, true);
    EXPECT_EQ(r.act.first(), kMekHead);
    EXPECT_EQ(r.actsCalls, 0);
    EXPECT_TRUE(r.sumMek.isNull());
    r = run(mek, 1, false);
    EXPECT_EQ(r.actsCalls, 0) << "role 1 has no acts database";
    EXPECT_DOUBLE_EQ(r.sumMek.toDouble(), 1000);
}

// The МЭЭ of pass 2 keeps the МЭК sum pass 1 recorded, also a sum of 0 (a dBase report states
// no cost): the case stays sanctioned, and so unpriced.
TEST_F(LocalChecksRoleTest, LaterExpertiseKeepsTheSanctionSum)
{
    for (const double cost : {1000.0, 0.0}) {
        SCOPED_TRACE(cost);
        SqlRow row = row_;
        setProverki(row, "OSH18", "1");
        setProverki(row, "CONVOY_AGE_ERR", "1");
        setProverki(row, "P_VOZRAST", 9);
        setProverki(row, "COST_SF", cost);
        const Result r = run(row, 2, true);
        EXPECT_EQ(r.actsCalls, 1);
        ASSERT_FALSE(r.sumMek.isNull()) << "the МЭЭ of pass 2 must not clear the МЭК sum of pass 1";
        EXPECT_DOUBLE_EQ(r.sumMek.toDouble(), cost);
    }
}

TEST_F(LocalChecksRoleTest, PendingRegisterErrorsAreListedInTheFirstSection)
{
    tolvek::TolvekRunState state;
    state.OshList.append({QStringLiteral("Неверный код услуги"), QStringLiteral("55"), QStringLiteral("ОРЛОВ")});
    const Result r = run(row_, 2, true, state, true);
    EXPECT_LINES(r.act.mid(0, 8), {kMekHead, kRule, kHead, kRule,
                                   QStringLiteral("|%1|%2|%3|%4|").arg("55", 15).arg("ОРЛОВ", 20).arg("", 10).arg("Неверный код услуги", 65),
                                   kRule, total("0"), QString(49, QLatin1Char('-'))});
}

TEST_F(LocalChecksActTest, MoreThanFourReportsCannotBeChecked)
{
    DatabaseSource db(db_->connection());
    EXPECT_THROW(QueryProverki(db, {1, 2, 3, 4, 5}), std::runtime_error);
    EXPECT_NO_THROW(QueryProverki(db, {1, 2, 3, 4}));
}

} // namespace
