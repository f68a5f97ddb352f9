// The control checks of out-of-territory patients where they differ from the local ones: one
// valid out-of-territory case, its row of the checks changed in one value per check, gives that
// check's message in the act section of its pass, with its kind (a blocking error removes the
// case, a permissible one is listed in pass 2) — and the local-only checks give nothing.

#include "IntakeAdapters.h"
#include "LoadFixture.h"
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

class RecordingActs : public SqlSource {
public:
    QList<SqlRow> select(const QString&, const QVariantMap&) override { return {}; }
    void execute(const QString&, const QVariantMap& params) override { calls << params; }
    QList<QVariantMap> calls;
};

QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder dec("windows-1251");
    const QString all = dec.decode(f.readAll());
    QStringList lines = all.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The error texts listed under a heading, continuation lines joined.
QStringList listed(const QStringList& lines, const QString& heading)
{
    QStringList texts;
    int i = int(lines.indexOf(heading));
    if (i < 0)
        return texts;
    for (++i; i < lines.size(); ++i) {
        const QString& l = lines.at(i);
        if (!l.startsWith(QLatin1Char('|')) && !l.startsWith(QLatin1Char('-')))
            break;
        if (l.size() != 115 || l.startsWith(QLatin1Char('-')) || l.startsWith(QStringLiteral("|       Ист.бол.")))
            continue;
        const QString text = l.mid(49, 65);
        if (l.mid(1, 15).trimmed().isEmpty() && !texts.isEmpty())
            texts.last() += text;
        else
            texts << text;
    }
    for (QString& t : texts)
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
    return texts;
}

const QString kPass1Blocking = QStringLiteral(
    "Обнаружены ошибки, по которым прием реестра пролеченных больных по иногороднему населению не возможен:");
const QString kPass1Mek = QStringLiteral("Обнаружены ошибки по иногороднему населению, на которые были наложены санкции МЭК:");
const QString kPass1None = QStringLiteral(
    "Ошибки, по которым прием реестра пролеченных больных по иногороднему населению не возможен не обнаружены.");
const QString kPass2 = QStringLiteral(
    "Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных по иногороднему населению:");
const QString kPass2None = QStringLiteral(
    "Ошибки, которые не влияют на прием реестра пролеченных больных по иногороднему населению не обнаружены.");
const QString kPass3None = QStringLiteral("Ошибки, допущенные при формировании базы пролеченных больных по иногороднему "
                                          "населению по программе \"Медикорт\" не обнаружены.");

enum class Expect { Blocking, Mek, Permissible, Nothing };

struct InogCase {
    const char* row;     // the row of the table of checks
    std::function<void(SqlRow&, CheckContext&)> mutate;
    Expect kind;
    int code;
    QString message;
};

std::function<void(SqlRow&, CheckContext&)> fields(QList<std::pair<const char*, QVariant>> values, bool upload = false)
{
    return [values, upload](SqlRow& r, CheckContext& ctx) {
        for (const auto& [c, v] : values)
            r.insert(QString::fromLatin1(c), v);
        if (upload)
            ctx.uploadMode = true;
    };
}

// A stage with a known standard that fits its diagnosis and age group.
std::function<void(SqlRow&, CheckContext&)> withMes(QList<std::pair<const char*, QVariant>> values)
{
    values.append({{"KOD_MES", "20001"}, {"NOZOLOG", "I10"}, {"VOZ", "0"}, {"UR_R", "+"}, {"UR_G", "+"}, {"UR_K", "+"}});
    return fields(values);
}

class OutOfTerritoryChecksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        db::Connection& c = db_->connection();
        skipSeededNumbers(c);
        c.execute(QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) "
                                 "values (9001, 1, 1, 1, '2000-01-01', '2100-12-31')"));
        zared::testing::TempDir dir;
        FolderTables t;
        dbf::FieldValues s = validStacion(1);
        setField(s, "POL_OBL", "5000");
        setField(s, "OBL", 50);
        setField(s, "POLIS", "5001");
        setField(s, "NUMBER", "5000000000000001");
        t.stacion = {s};
        t.mtl = {validMtl(1)};
        writeFolder(dir.path(), t);
        DatabaseSource db(c);
        loadFolder(dir.path(), db, loadInput(0, 1));
        idIll_ = c.scalar(QStringLiteral("select max(id_ill) from stacion")).toInt();
        repn_ = c.scalar(QStringLiteral("select repn from stacion where id_ill=:id"), {{"id", idIll_}}).toInt();
        UpdateLoadedHalf(db, repn_);
        const QList<SqlRow> rows = QueryProverki(db, {repn_});
        ASSERT_EQ(rows.size(), 1);
        valid_ = rows.first();
    }
    static void TearDownTestSuite() { db_.reset(); }

    static CheckContext context()
    {
        CheckContext ctx;
        ctx.curOplat = 1;
        ctx.whoDetail = 2;
        ctx.intake = true;
        ctx.monthIndex = 2;
        ctx.year = 2018;
        ctx.homeTerritoryCode = kHome;
        return ctx;
    }

    struct Outcome {
        QStringList act;
        int sanctions = 0;
        bool deleted = false;
    };

    Outcome run(const SqlRow& row, const CheckContext& ctx, const QString& registerPath = QString(),
                std::array<double, 3>* totals = nullptr)
    {
        Outcome o;
        db::Connection& c = db_->connection();
        zared::testing::TempDir dir;
        const QString path = dir.file(QStringLiteral("act.txt"));
        db::Transaction tr(c);
        DatabaseSource db(c);
        ActWriter act;
        act.open(path);
        tolvek::TolvekRunState state;
        RecordingActs acts;
        IntakeSanctions sanctions(db, &acts, SanctionSettings{ctx.whoDetail, 0, 0, true}, state.MekList);
        OutOfTerritoryCheckPasses passes(act, db, sanctions, state);
        passes.Context = ctx;
        passes.Repns = {repn_};
        passes.LpuId = 1;
        passes.OpenRegister(registerPath);
        passes.Run({row});
        if (totals)
            *totals = passes.InogCheckListTotals;
        act.close();
        o.act = readLines(path);
        o.sanctions = int(acts.calls.size());
        o.deleted = c.scalar(QStringLiteral("select count(*) from stacion where id_ill=:id"), {{"id", idIll_}}).toInt() == 0;
        return o;
    }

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
    const Outcome o = run(valid_, context());
    EXPECT_EQ(o.act, (QStringList{kPass1None, kPass2None, kPass3None,
                                  "Всего по некорректным данным по иногороднему населению: 0"}));
    EXPECT_FALSE(o.deleted);
    EXPECT_EQ(o.sanctions, 0);
}

TEST_F(OutOfTerritoryChecksTest, EveryDifferingCheckWithItsMessageAndKind)
{
    const QList<InogCase> table = {
        {"1.7", withMes({{"OSH2", "1"}}), Expect::Blocking, 0, "Невозм.зн.поля STAN_OBSL."},
        {"1.12", withMes({{"OSH10", "1"}}), Expect::Blocking, 0, "Невозм.зн.поля INTERRUPT."},
        {"1.87", fields({{"COMP_NAME", "ДРУГИЕ ГОСУДАРСТВА"}}), Expect::Blocking, 0,
         "Население из \"Других государств\" не принимается к оплате по ОМС."},
        {"1.88", fields({{"PR_FED", 0}, {"POL", 1}, {"H_VPOLIS", 3}}, true), Expect::Blocking, 0, "Отсутствие профиля в МТЛ"},
        {"1.90", fields({{"PR_FED", 1}, {"POL", 3}, {"H_VPOLIS", 3}}, true), Expect::Blocking, 0, "Невозможное значение \"пол пациента\""},
        {"1.91", fields({{"NUMBER", ""}}), Expect::Blocking, 0, "Не запол.полис у застр.бол."},
        {"1.103", fields({{"OSH_PAR0", 1}}), Expect::Blocking, 0,
         " У ребенка в возрасте до 3 месяцев не заполнены данные о родителе."},
        {"2.39", fields({{"OSH25", "1"}}), Expect::Permissible, 0, "Не зап.пасп. у иног.больн."},
        {"2.71", fields({{"MTRERR4", "1"}}), Expect::Permissible, 0, " У иногороднего больного не заполнен статус ребенка."},
        {"2.74", fields({{"MTRERR10", "1"}}), Expect::Permissible, 0,
         " У иногороднего больного дата начала действ.полиса превышает дату оконч."},
        {"1.20", fields({{"PR_FED", 1}, {"POL", 1}, {"H_VPOLIS", 1}, {"H_DOCSER", ""}, {"H_DOCNUM", ""}}, true), Expect::Mek,
         53, "Не записан паспорт у иногороднего больного"},
        {"1.21", fields({{"PR_FED", 1}, {"POL", 1}, {"H_VPOLIS", 1}, {"H_DOCSER", "45 01"}, {"H_FDOCS", 0}}, true),
         Expect::Mek, 53, "У иногороднего больного не указан тип паспорта"},
        {"1.22",
         fields({{"PR_FED", 1}, {"POL", 1}, {"H_VPOLIS", 3}, {"H_FDOCS", 14}, {"DR", QDate(2005, 3, 6)},
                 {"DIN_STAC", QDate(2018, 3, 5)}},
                true),
         Expect::Mek, 53, "У иногороднего больного до 14 лет не может быть паспорта."},
        {"1.22: a baby of 31 days", fields({{"PR_FED", 1}, {"POL", 1}, {"H_VPOLIS", 3}, {"H_FDOCS", 14},
                                             {"DR", QDate(2018, 2, 2)}, {"DIN_STAC", QDate(2018, 3, 5)}},
                                            true),
         Expect::Nothing, 0, QString()},
        {"local only: empty district", fields({{"RAION", ""}}), Expect::Nothing, 0, QString()},
        {"local only: veterans' register", fields({{"OSH_VOV", "1"}}), Expect::Nothing, 0, QString()},
        {"local only: attached organisation", fields({{"OSH45", "1"}}), Expect::Nothing, 0, QString()},
        {"local only: attachment code", fields({{"MCOD", ""}}), Expect::Nothing, 0, QString()},
    };
    for (const InogCase& tc : table) {
        SqlRow row = valid_;
        CheckContext ctx = context();
        tc.mutate(row, ctx);
        const Outcome o = run(row, ctx);
        const std::string what = std::string(tc.row) + "\n" + o.act.join('\n').toStdString();
        switch (tc.kind) {
        case Expect::Blocking:
            EXPECT_EQ(listed(o.act, kPass1Blocking), QStringList{tc.message}) << what;
            EXPECT_TRUE(o.deleted) << what;
            EXPECT_TRUE(o.act.contains(kPass2None)) << what;
            break;
        case Expect::Mek:
            EXPECT_EQ(listed(o.act, kPass1Mek), QStringList{tc.message}) << what;
            EXPECT_FALSE(o.deleted) << what;
            EXPECT_EQ(o.sanctions, 1) << what;
            break;
        case Expect::Permissible:
            EXPECT_TRUE(o.act.contains(kPass1None)) << what;
            EXPECT_EQ(listed(o.act, kPass2), QStringList{tc.message}) << what;
            EXPECT_FALSE(o.deleted) << what;
            break;
        case Expect::Nothing:
            EXPECT_EQ(o.act.mid(0, 3), (QStringList{kPass1None, kPass2None, kPass3None})) << what;
            EXPECT_FALSE(o.deleted) << what;
            break;
        }
    }
}

TEST_F(OutOfTerritoryChecksTest, BlockedCaseShowsItsRegisterSumAndTotal)
{
    zared::testing::TempDir dir;
    const QString path = dir.file(QStringLiteral("sreestri1.xls"));
    {
        xlsx::Workbook book;
        auto& sheet = book.activeSheet();
        sheet.setText(8, 2, QStringLiteral("100"));
        sheet.setText(8, 3, QStringLiteral("Иванов Пётр"));
        sheet.setNumber(8, 14, 99);
        sheet.setText(9, 2, QStringLiteral("101"));
        sheet.setText(9, 3, QStringLiteral("Иванов Иван Петрович"));
        sheet.setNumber(9, 14, 1500.25);
        sheet.setText(10, 2, QStringLiteral("Версия TOLVEK 5.1"));
        sheet.setText(11, 2, QStringLiteral("101"));
        sheet.setText(11, 3, QStringLiteral("Иванов"));
        sheet.setNumber(11, 14, 7);
        book.saveAs(path);
    }
    SqlRow row = valid_;
    row.insert(QStringLiteral("COMP_NAME"), QStringLiteral("ДРУГИЕ ГОСУДАРСТВА"));
    std::array<double, 3> totals{};
    const Outcome o = run(row, context(), path, &totals);
    const qsizetype head = o.act.indexOf(kPass1Blocking);
    ASSERT_GE(head, 0);
    EXPECT_TRUE(o.act.at(head + 4).startsWith(QStringLiteral("|            101|              ИВАНОВ|   1500.25|")))
        << o.act.join('\n').toStdString();
    EXPECT_TRUE(o.act.contains(QStringLiteral("|                        ИТОГО СУММА |   1500.25|")));
    EXPECT_EQ(totals[0], 1500.25);
    EXPECT_TRUE(o.act.contains(QStringLiteral("Всего по некорректным данным по иногороднему населению: 1500.25")));
}
