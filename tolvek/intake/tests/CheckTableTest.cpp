// Every control check of the local patients on one valid case: the case's row of the checks
// changed in one value per check gives exactly that check's message in the act, with its
// kind: a sanction with its code, a blocking error (the case is removed with all its rows),
// a permissible error (listed again among the errors that do not affect the intake), or an
// error of the hospital-side program.

#include "ActFile.h"
#include "IntakeAdapters.h"
#include "LoadFixture.h"
#include "ProverkiRow.h"
#include "LocalChecks.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/testing/TestDatabase.h"

#include <QFile>
#include <QStringDecoder>
#include <functional>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

// The listed rows of one section of the act (from its heading to its end): for each row the
// whole text of its error column, trailing blanks removed.
struct Section {
    bool present = false;
    QStringList texts;
};

Section section(const QStringList& lines, const QString& heading)
{
    Section s;
    int i = int(lines.indexOf(heading));
    if (i < 0)
        return s;
    s.present = true;
    for (++i; i < lines.size(); ++i) {
        const QString& l = lines.at(i);
        if (!l.startsWith(QLatin1Char('|')) && !l.startsWith(QLatin1Char('-')))
            break;
        if (l.size() != 115 || l.startsWith(QLatin1Char('-')) || l.startsWith(QStringLiteral("|       Ист.бол.")))
            continue;
        const QString text = l.mid(49, 65);
        if (l.mid(1, 15).trimmed().isEmpty()) {
            if (!s.texts.isEmpty())
                s.texts.last() += text;
        } else {
            s.texts << text;
        }
    }
    for (QString& t : s.texts)
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
    return s;
}

const QString kPass1Blocking =
    QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по местному населению не возможен:");
const QString kPass1Mek = QStringLiteral("Обнаружены ошибки по местному населению, на которые были наложены санкции МЭК:");
const QString kPass1None =
    QStringLiteral("Ошибки, по которым прием реестра пролеченных больных по местному населению не возможен не обнаружены.");
const QString kPass2 =
    QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных по местному населению:");
const QString kPass2None =
    QStringLiteral("Ошибки, которые не влияют на прием реестра пролеченных больных по местному населению не обнаружены.");
const QString kPass3 = QStringLiteral("Обнаружены ошибки, допущенные при формировании базы пролеченных больных по "
                                      "местному населению по программе \"Медикорт\":");
const QString kPass3None = QStringLiteral("Ошибки, допущенные при формировании базы пролеченных больных по местному "
                                          "населению по программе \"Медикорт\" не обнаружены.");

enum class Expect { Mek, Blocking, Permissible, Pass1Only, Pass2Permissible, Mee, HospProg, Nothing };

struct CheckCase {
    const char* id;
    std::function<void(SqlRow&, CheckContext&)> mutate;
    Expect kind;
    int code;
    QString message;
    QStringList prepare = {}; // statements on the stored case (:id its ID_ILL), rolled back after
};

void set(SqlRow& r, const char* column, const QVariant& v)
{
    setProverki(r, QString::fromLatin1(column), v);
}

std::function<void(SqlRow&, CheckContext&)> field(const char* column, QVariant v)
{
    return [column, v](SqlRow& r, CheckContext&) { set(r, column, v); };
}

std::function<void(SqlRow&, CheckContext&)> fields(QList<std::pair<const char*, QVariant>> values)
{
    return [values](SqlRow& r, CheckContext&) {
        for (const auto& [c, v] : values)
            set(r, c, v);
    };
}

class CheckTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        db::Connection& c = db_->connection();
        skipSeededNumbers(c);
        // Each check that reads the ICD-10 book brings the rows it needs; the valid case is
        // checked against none. The case's hospital is of the district level.
        c.execute(QStringLiteral("delete from nozolog"));
        c.execute(QStringLiteral("update lpu set urov = 'Р' where id = 1"));
        c.execute(QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) "
                                 "values (9001, 1, 1, 1, '2000-01-01', '2100-12-31')"));
        c.execute(QStringLiteral("insert into usl_cost (uslug, ts, cost, dbeg) values ('A16.01.001', 1, 100, '2000-01-01')"));
        zared::testing::TempDir dir;
        FolderTables t;
        t.stacion = {validStacion(1)};
        t.mtl = {validMtl(1)};
        dbf::FieldValues m = validMtl(1);
        setField(m, "ACCOMP1", "E11");
        setField(m, "COMP1", "T81");
        t.mtl = {m};
        t.operat = {{{"ID", 1}, {"OPERATION", 1}, {"USLUG", "A16.01.001"}}};
        t.parents = {{{"ID", 1}, {"FAMILY", "Иванова"}, {"NAME", "Анна"}, {"FATHER", "Ивановна"}}};
        t.mtlusl = {{{"ID", 1}, {"NOM_MTL", 1}, {"USLUG", "A16.01.001"}, {"KOLVO", 1}}};
        writeFolder(dir.path(), t);
        DatabaseSource db(c);
        loadFolder(dir.path(), db, loadInput(0));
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
        QList<QVariantMap> sanctions;
        bool deleted = false;
        int leftRows = 0;
        QString expert; // the case's mark of the kind of its first sanction
    };

    // Runs the passes on the rows inside a transaction that is rolled back afterwards; without
    // rows, on what the check procedure gives for the prepared case.
    Outcome run(QList<SqlRow> rows, const CheckContext& ctx, const QSet<int>& faulty = {},
                const QStringList& prepare = {})
    {
        Outcome o;
        db::Connection& c = db_->connection();
        zared::testing::TempDir dir;
        const QString path = dir.file(QStringLiteral("act.txt"));
        {
            db::Transaction tr(c);
            DatabaseSource db(c);
            for (const QString& sql : prepare)
                db.execute(sql, sql.contains(QStringLiteral(":id")) ? QVariantMap{{"id", idIll_}} : QVariantMap{});
            if (rows.isEmpty())
                rows = QueryProverki(db, {repn_});
            ActWriter act;
            act.open(path);
            tolvek::TolvekRunState state;
            RecordingActs acts;
            IntakeSanctions sanctions(db, &acts, SanctionSettings{ctx.whoDetail, ctx.intake ? 0 : 1, 0, true}, state.MekList);
            StoredStayChecks stored(db, sanctions, StoredStayContext{1, 1, QDate(2018, 3, 1)});
            LocalCheckPasses passes(act, db, sanctions, stored, state);
            passes.Context = ctx;
            passes.Repns = {repn_};
            passes.FaultyDocCases = faulty;
            passes.Run(rows);
            act.close();
            o.sanctions = acts.calls;
            o.deleted = passes.DeletedCases.contains(idIll_);
            const QVariantMap id{{"id", idIll_}};
            for (const char* sql : {"select count(*) from stacion where id_ill=:id", "select count(*) from mtl where id_ill=:id",
                                    "select count(*) from operat where id_ill=:id", "select count(*) from parents where id_ill=:id",
                                    "select count(*) from mtlusl where id_ill=:id",
                                    "select count(*) from diags where mtl_id in (select id from mtl where id_ill=:id)"})
                o.leftRows += c.scalar(QString::fromLatin1(sql), id).toInt();
            o.expert = c.scalar(QStringLiteral("select expert from stacion where id_ill=:id"), id).toString().trimmed();
            tr.rollback();
        }
        o.act = readActLines(path);
        return o;
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
    static int idIll_;
    static int repn_;
    static SqlRow valid_;
};

std::unique_ptr<zared::testing::TestDatabase> CheckTableTest::db_;
int CheckTableTest::idIll_ = 0;
int CheckTableTest::repn_ = 0;
SqlRow CheckTableTest::valid_;

TEST_F(CheckTableTest, ValidCaseHasNoFinding)
{
    const Outcome o = run({valid_}, context());
    EXPECT_TRUE(o.act.contains(kPass1None)) << o.act.join('\n').toStdString();
    EXPECT_TRUE(o.act.contains(kPass2None));
    EXPECT_TRUE(o.act.contains(kPass3None));
    EXPECT_TRUE(o.sanctions.isEmpty());
    EXPECT_FALSE(o.deleted);
    EXPECT_EQ(o.leftRows, 7) << "case, stage, operation, parent, service and two diagnoses";
}

// The checks whose flags the procedure computes from the stored case and the reference books:
// each prepared case is read back through the real procedure and listed by the passes.
TEST_F(CheckTableTest, ChecksOfTheProcedureReachTheAct)
{
    struct Reached {
        const char* id;
        QStringList prepare;
        Expect kind;
        int code;
        QString message;
        bool upload = false;
    };
    const QString previousReport = QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end) "
                                                  "values (9001, 1, 1, 1, '0', '2018-02-01', '2018-02-28')");
    const QString previousCase = QStringLiteral("insert into stacion (id_ill, repn, family, name, father, dr) select 9001, "
                                                "9001, family, name, father, dr from stacion where id_ill=:id");
    const QString repeat = QStringLiteral("update stacion set pr_nov=1 where id_ill=:id");
    const QList<Reached> table = {
        {"1.14", {"insert into v004 (idmsp) values ('1122')", "update mtl set prvs=27 where id_ill=:id"}, Expect::Blocking, 0,
         "спец.(код: 27) не найдена в справочнике V004", true},
        {"1.14 code extending its entry", {"insert into v004 (idmsp) values ('1122')", "update mtl set prvs=112201 where id_ill=:id"},
         Expect::Nothing, 0, "", true},
        {"1.16", {"insert into fed_to_zared (kod_old, kod_new) values (1, 5)", "update mtl set pr_fed=7 where id_ill=:id"},
         Expect::Mek, 53, "Проф.койки(код: 11) не соотв.профилю мед.пом.(код: 7)", true},
        {"1.16 profile of its bed", {"insert into fed_to_zared (kod_old, kod_new) values (1, 5)", "update mtl set pr_fed=5 where id_ill=:id"},
         Expect::Nothing, 0, "", true},
        {"1.18 kept", {"update stacion set mcod='' where id_ill=:id"}, Expect::Mek, 57, "Отсутствует код прикрепления"},
        {"1.54", {"delete from pass_lpu"}, Expect::Mek, 66, "Отс.лиц."},
        {"1.54 children's licence",
         {"update pass_lpu set vozrast='Д', mz=1"}, Expect::Mek, 66, "Отс.лиц."},
        {"1.54 budget licence", {"update pass_lpu set vozrast='В', mz=2"}, Expect::Mek, 66, "Отс.лиц."},
        {"1.55", {repeat}, Expect::Mek, 55, "Повторно предъявленный случай не предъявлялся в прошлом месяце!"},
        {"1.56", {repeat, previousReport, previousCase}, Expect::Mek, 62, "На повторно предъявленный случай не было санкций!"},
        {"1.56 sanctioned last month", {repeat, previousReport, previousCase, "update stacion set sum_mek=10 where id_ill=9001"},
         Expect::Nothing, 0, ""},
        {"1.107", {"update stacion set mcod='999999' where id_ill=:id"}, Expect::Blocking, 0,
         "Не указана медицинская организация, к которой прикриплен пациент"},
    };
    for (const Reached& c : table) {
        SCOPED_TRACE(c.id);
        CheckContext ctx = context();
        ctx.uploadMode = c.upload;
        const Outcome o = run({}, ctx, {}, c.prepare);
        const std::string act = o.act.join('\n').toStdString();
        const Section blocking = section(o.act, kPass1Blocking);
        const Section mek = section(o.act, kPass1Mek);
        switch (c.kind) {
        case Expect::Mek:
            EXPECT_EQ(mek.texts, QStringList{c.message}) << act;
            ASSERT_EQ(o.sanctions.size(), 1) << act;
            EXPECT_EQ(o.sanctions[0].value("S_OSN").toInt(), c.code);
            EXPECT_FALSE(o.deleted) << act;
            break;
        case Expect::Blocking:
            EXPECT_EQ(blocking.texts, QStringList{c.message}) << act;
            EXPECT_TRUE(o.deleted) << act;
            break;
        default:
            EXPECT_TRUE(o.act.contains(kPass1None)) << act;
            EXPECT_TRUE(o.act.contains(kPass2None)) << act;
            EXPECT_TRUE(o.sanctions.isEmpty()) << act;
            break;
        }
    }
}

// The accompanying diseases through the real check procedure: a disease that names a standard
// is compared with its own standard, under its own number; a disease without one is never an
// unknown standard because another disease has one.
TEST_F(CheckTableTest, AccompanyingStandardsAreComparedByDisease)
{
    const QString standards[] = {
        QStringLiteral("insert into mes (kod, datefrom, nozolog, voz, ur_r, ur_g, ur_k) "
                       "values ('3054322', '2000-01-01', 'I10', '0', '+', '+', '+')"),
        QStringLiteral("insert into mes (kod, datefrom, nozolog, voz, ur_r, ur_g, ur_k) "
                       "values ('3054323', '2000-01-01', 'E10-E14', '0', '+', '+', '+')"),
    };
    const QString tooMany = QStringLiteral("Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней");
    struct Diseases {
        const char* what;
        const char* update; // the stage's three accompanying diseases and their standards
        Expect kind;
        QList<int> codes;   // the sanctions written
        QString message;
    };
    const QList<Diseases> table = {
        {"none", "accomp1=null, mes_acc1=null, accomp2=null, mes_acc2=null, accomp3=null, mes_acc3=null", Expect::Nothing, {}, {}},
        {"1 only", "accomp1='E11', mes_acc1='3054323'", Expect::Nothing, {}, {}},
        {"2 only", "accomp1=null, mes_acc1=null, accomp2='I10', mes_acc2='3054322'", Expect::Nothing, {}, {}},
        {"1 and 2", "accomp1='E11', mes_acc1='3054323', accomp2='I10', mes_acc2='3054322'", Expect::Nothing, {}, {}},
        {"1 without standard and 2 with", "accomp1='E11', mes_acc1=null, accomp2='I10', mes_acc2='3054322'", Expect::Nothing,
         {}, {}},
        // A third disease with a standard costs a hospital of this level its own sanction, and
        // nothing more: the second disease has no standard.
        {"3 with a gap", "accomp1='E11', mes_acc1='3054323', accomp2='I10', mes_acc2=null, accomp3='I10', mes_acc3='3054322'",
         Expect::Mek, {66}, tooMany},
        {"2 of an unknown standard after 1 without one",
         "accomp1='E11', mes_acc1=null, accomp2='I10', mes_acc2='3999999'", Expect::Mek, {52},
         QStringLiteral("Несущ.МЭС.по соп.заб.№2(3999999).")},
        {"2 outside its standard's diagnoses", "accomp1='E11', mes_acc1=null, accomp2='E11', mes_acc2='3054322'",
         Expect::Blocking, {}, QStringLiteral("Несоот.диаг.МЭСу по соп.заб.№2(3054322, E11).")},
    };
    for (const Diseases& d : table) {
        SCOPED_TRACE(d.what);
        const Outcome o = run({}, context(), {},
                              {standards[0], standards[1],
                               QStringLiteral("update mtl set ") + QString::fromLatin1(d.update) + QStringLiteral(" where id_ill=:id")});
        const std::string act = o.act.join('\n').toStdString();
        QList<int> codes;
        for (const QVariantMap& s : o.sanctions)
            codes << s.value("S_OSN").toInt();
        EXPECT_EQ(codes, d.codes) << act;
        switch (d.kind) {
        case Expect::Mek:
            EXPECT_EQ(section(o.act, kPass1Mek).texts, QStringList{d.message}) << act;
            EXPECT_FALSE(o.deleted) << act;
            break;
        case Expect::Blocking:
            EXPECT_EQ(section(o.act, kPass1Blocking).texts, QStringList{d.message}) << act;
            EXPECT_TRUE(o.deleted) << act;
            break;
        default:
            EXPECT_TRUE(o.act.contains(kPass1None)) << act;
            EXPECT_TRUE(o.act.contains(kPass2None)) << act;
            EXPECT_FALSE(o.deleted) << act;
            break;
        }
    }
}

TEST_F(CheckTableTest, EachCheckGivesItsMessageKindAndCode)
{
    const QString outcomeNote = QStringLiteral(
        "(Исход лечения \"продолжает лечение в отделении\" может заполняться только на на койках фтизиатрического, "
        "психиатрического и наркологического профиля)");
    const auto xml = [](const char* prepare) {
        Q_UNUSED(prepare);
        return [](SqlRow&, CheckContext& c) {
            c.uploadMode = true;
            c.xmlRepKind = 2;
        };
    };
    const QString xmlValid = QStringLiteral("update stacion set p_per=1, tal_d='2018-02-01', tal_p='2018-02-20' where id_ill=:id");
    const QString mes7 = QStringLiteral("3012345");
    const auto mesRow = [mes7](QList<std::pair<const char*, QVariant>> extra) {
        QList<std::pair<const char*, QVariant>> v{{"KOD_MES", mes7}, {"NOZOLOG", "I10,J00-J06"}, {"VOZ", "2"}, {"UR_R", ""},
                                                  {"UR_G", ""}, {"UR_K", ""}, {"OSH32", "0"}};
        v.append(extra);
        return fields(v);
    };
    const auto accRow = [](QList<std::pair<const char*, QVariant>> extra) {
        QList<std::pair<const char*, QVariant>> v{{"MES_ACC", "_1=3054321;"}, {"ACCOMP", "_1=E11;"}, {"ACC_NOZ", "_1=E10-E14;"},
                                                  {"ACC_URR", "_1=;"}, {"ACC_URG", "_1=;"}, {"ACC_URK", "_1=;"}, {"OSH32", "0"}};
        v.append(extra);
        return fields(v);
    };

    const QList<CheckCase> table = {
        {"1.1 to 1.4: high-tech XML report with its dates and transfer sign",
         [](SqlRow&, CheckContext& c) { c.uploadMode = true; c.xmlRepKind = 2; c.curOplat = 6; }, Expect::Nothing, 0, {},
         {QStringLiteral("update stacion set p_per=1, tal_d='2018-02-01', tal_p='2018-02-20' where id_ill=:id"),
          QStringLiteral("update mtl set oplat=6 where id_ill=:id")}},
        {"1.1 voucher date", [](SqlRow&, CheckContext& c) { c.uploadMode = true; c.xmlRepKind = 2; c.curOplat = 6; },
         Expect::Mek, 52, QStringLiteral("Не указана дата выдачи талона на ВМП."),
         {QStringLiteral("update stacion set p_per=1, tal_d=null, tal_p='2018-02-20' where id_ill=:id"),
          QStringLiteral("update mtl set oplat=6 where id_ill=:id")}},
        {"1.2 planned date", [](SqlRow&, CheckContext& c) { c.uploadMode = true; c.xmlRepKind = 2; c.curOplat = 6; },
         Expect::Mek, 52, QStringLiteral("Не указана дата план.госп. по ВМП."),
         {QStringLiteral("update stacion set p_per=1, tal_d='2018-02-01', tal_p=null where id_ill=:id"),
          QStringLiteral("update mtl set oplat=6 where id_ill=:id")}},
        {"1.3 transfer sign", xml(""), Expect::Mek, 52, QStringLiteral("Не указан признак перевода."),
         {QStringLiteral("update stacion set p_per=null where id_ill=:id")}},
        {"1.4 transfer sign value", xml(""), Expect::Mek, 53, QStringLiteral("Недопустимое значение(5) признака перевода."),
         {QStringLiteral("update stacion set p_per=5 where id_ill=:id")}},
        {"1.5", [](SqlRow&, CheckContext& c) { c.faultyDoc = true; }, Expect::Blocking, 0,
         QStringLiteral("Нарушение заполнения док.уд.лич.")},
        {"1.7", mesRow({{"OSH2", "1"}}), Expect::Mek, 52, QStringLiteral("Невозм.зн.поля STAN_OBSL.")},
        {"1.7 without a standard", field("OSH2", "1"), Expect::Nothing, 0, {}},
        {"1.8", mesRow({{"OSH3", "1"}}), Expect::Mek, 52, QStringLiteral("Невозм.зн.поля STAN_LECEN.")},
        {"1.9", mesRow({{"OSH4", "1"}}), Expect::Mek, 52, QStringLiteral("Невозм.зн.поля KASH_MES.")},
        {"1.10", mesRow({{"OSH7", "1"}}), Expect::Mek, 52, QStringLiteral("Невозм.зн.поля KURACIA.")},
        {"1.11", mesRow({{"OSH8", "1"}}), Expect::Mek, 52, QStringLiteral("Невозм.зн.поля EXTREN.")},
        {"1.12", mesRow({{"OSH10", "1"}}), Expect::Mek, 52, QStringLiteral("Невозм.зн.поля INTERRUPT.")},
        {"1.13", [](SqlRow& r, CheckContext& c) { c.uploadMode = true; set(r, "PRVS_ERR", 1); set(r, "PRVS", 27); },
         Expect::Mek, 69, QStringLiteral("спец.(код: 27) недопустима в системе ОМС")},
        {"1.14", [](SqlRow& r, CheckContext& c) { c.uploadMode = true; set(r, "PRVS_ERR", -1); set(r, "PRVS", 27); },
         Expect::Blocking, 0, QStringLiteral("спец.(код: 27) не найдена в справочнике V004")},
        {"1.15", [](SqlRow& r, CheckContext& c) { c.uploadMode = true; set(r, "PROF_ERR", 1); }, Expect::Blocking, 0,
         QStringLiteral("Проф.койки не указан или не оплачивается по ОМС")},
        {"1.16",
         [](SqlRow& r, CheckContext& c) { c.uploadMode = true; set(r, "PROF_ERR", 2); set(r, "P_BED", 11); set(r, "PR_FED", 97); },
         Expect::Mek, 53, QStringLiteral("Проф.койки(код: 11) не соотв.профилю мед.пом.(код: 97)")},
        {"1.17", [](SqlRow& r, CheckContext& c) { c.uploadMode = true; set(r, "LEKAR_ERR", "Нет дозы препарата"); },
         Expect::Mek, 53, QStringLiteral("Нет дозы препарата")},
        {"1.18", {}, Expect::Mek, 57, QStringLiteral("Отсутствует код прикрепления"), {QStringLiteral("update stacion set mcod=' ' where id_ill=:id")}},
        {"1.19", {}, Expect::Mek, 53, QStringLiteral("Отсутствует подрубрика для диагноза"), {QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (902, 'E11', '1', '1', '1', '1', '1')"), QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (903, 'J45', '1', '1', '1', '1', '1')"), QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (904, 'J45.0', '1', '1', '1', '1', '1')"), QStringLiteral("update mtl set stac_diag='J45' where id_ill=:id")}},
        {"1.20", {}, Expect::Mek, 53, QStringLiteral("Талон на ВМП выдан позже госп.более чем на день"), {QStringLiteral("update stacion set tal_d='2018-03-04' where id_ill=:id")}},
        {"1.21", field("OSH47", "1"), Expect::Mek, 53, QStringLiteral("Не указан МЭС по осн.заболеванию")},
        {"1.22", field("OSH48", "1"), Expect::Mek, 53, QStringLiteral("В стат.карте не указан МКБ по осн.заболеванию")},
        {"1.23", {}, Expect::Mek, 53, QStringLiteral("Невозм.зн.поля \"Результат лечения\"."), {QStringLiteral("update mtl set res_lechen=9 where id_ill=:id"), QStringLiteral("update stacion set sres_lechen=9 where id_ill=:id")}},
        {"1.24", {}, Expect::Mek, 53, QStringLiteral("Невозм.зн.поля \"Исход лечения\".") + outcomeNote, {QStringLiteral("update mtl set ishod_lece=9 where id_ill=:id"), QStringLiteral("update stacion set sishod_lece=9 where id_ill=:id")}},
        {"1.25", field("OSH11", "1"), Expect::Mek, 53, QStringLiteral("Отс.проф.в МТЛ.")},
        {"1.26", field("OSH12", "1"), Expect::Mek, 53, QStringLiteral("Отс.диаг.в МТЛ.")},
        {"1.27", {}, Expect::Blocking, 0, QStringLiteral("Отс.зак.сл.в МТЛ."), {QStringLiteral("update mtl set interrupt=null where id_ill=:id")}},
        {"1.28", field("OSH15", "1"), Expect::Mek, 53, QStringLiteral("Отс.рез.леч.в МТЛ.")},
        {"1.29", field("OSH16", "1"), Expect::Mek, 53, QStringLiteral("Отс.исх.леч.в МТЛ.")},
        {"1.30", {}, Expect::Blocking, 0, QStringLiteral("Невозм.зн.поля DOKUMENT."), {QStringLiteral("update stacion set dokument=20 where id_ill=:id")}},
        {"1.31", {}, Expect::Mek, 53, QStringLiteral("Невозм.зн.поля POL."), {QStringLiteral("update stacion set pol=3 where id_ill=:id")}},
        {"1.32", field("OSH19", "1"), Expect::Mek, 53, QStringLiteral("Отс.дата рожд.")},
        {"1.33", {}, Expect::Mek, 57, QStringLiteral("Не зап.ни один док."), {QStringLiteral("update stacion set number='', d_nomber='' where id_ill=:id")}},
        {"1.34", {}, Expect::Mek, 53, QStringLiteral("Несоот.стр.комп. и обл.стр.комп."), {QStringLiteral("update stacion set pol_obl='3500' where id_ill=:id")}},
        {"1.35", {}, Expect::Mek, 53, QStringLiteral("Несущ.шифр МКБ по осн.заб."), {QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (901, 'I10', '1', '1', '1', '1', '1')"), QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (902, 'E11', '1', '1', '1', '1', '1')"), QStringLiteral("update mtl set stac_diag='X99.9' where id_ill=:id")}},
        {"1.35 hides its dependants", fields({{"OSH21_1", "1"}, {"OSH21_2", "1"}, {"OSH21_3", "1"}, {"OSH21_4", "1"}}),
         Expect::Mek, 53, QStringLiteral("Несущ.шифр МКБ по осн.заб.")},
        {"1.36", {}, Expect::Mek, 61, QStringLiteral("Не оплач.диаг.по ОМС по осн.заб."), {QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (902, 'E11', '1', '1', '1', '1', '1')"), QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (905, 'I10', '0', '1', '1', '1', '1')")}},
        {"1.36 not compulsory insurance", [](SqlRow& r, CheckContext& c) { c.notOms = true; set(r, "OSH21_2", "1"); },
         Expect::Nothing, 0, {}},
        {"1.37", {}, Expect::Mek, 53, QStringLiteral("Несоот.нозол. и пола по осн.заб."), {QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (902, 'E11', '1', '1', '1', '1', '1')"), QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (905, 'I10', '1', '1', '1', '0', '1')")}},
        {"1.38", {}, Expect::Mek, 53, QStringLiteral("Несоот.нозол. и возр.по осн.заб."), {QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (902, 'E11', '1', '1', '1', '1', '1')"), QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (905, 'I10', '1', '0', '1', '1', '1')")}},
        {"1.39", {}, Expect::Mek, 53, QStringLiteral("Несущ.шифр МКБ по соп.заб.№1."), {QStringLiteral("insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (901, 'I10', '1', '1', '1', '1', '1')")}},
        {"1.40", field("OSH22_2", "1"), Expect::Mek, 61, QStringLiteral("Не оплач.диаг.по ОМС по соп.заб.№1.")},
        {"1.41", field("OSH22_3", "1"), Expect::Blocking, 0, QStringLiteral("Несоот.нозол. и пола по соп.заб.№1.")},
        {"1.42", field("OSH22_4", "1"), Expect::Blocking, 0, QStringLiteral("Несоот.нозол. и возр.по соп.заб.№1.")},
        {"1.43", field("OSH23_1", "1"), Expect::Blocking, 0, QStringLiteral("Несущ.шифр МКБ по соп.заб.№2.")},
        {"1.44", field("OSH23_2", "1"), Expect::Mek, 61, QStringLiteral("Не оплач.диаг.по ОМС по соп.заб.№2.")},
        {"1.45", field("OSH23_3", "1"), Expect::Blocking, 0, QStringLiteral("Несоот.нозол. и пола по соп.заб.№2.")},
        {"1.46", field("OSH23_4", "1"), Expect::Blocking, 0, QStringLiteral("Несоот.нозол. и возр.по соп.заб.№2.")},
        {"1.47", field("OSH24_1", "1"), Expect::Blocking, 0, QStringLiteral("Несущ.шифр МКБ по соп.заб.№3.")},
        {"1.48", field("OSH24_2", "1"), Expect::Mek, 61, QStringLiteral("Не оплач.диаг.по ОМС по соп.заб.№3.")},
        {"1.49", field("OSH24_3", "1"), Expect::Blocking, 0, QStringLiteral("Несоот.нозол. и пола по соп.заб.№3.")},
        {"1.50", field("OSH24_4", "1"), Expect::Blocking, 0, QStringLiteral("Несоот.нозол. и возр.по соп.заб.№3.")},
        {"1.51", [](SqlRow& r, CheckContext& c) { c.monthIndex = 7; set(r, "CNT_USL_ERR", "1"); }, Expect::Mek, 118,
         QStringLiteral("Отсутствуют услуги \"A16.12.004.009\" по данному методу ВМП")},
        {"1.51 January", [](SqlRow& r, CheckContext& c) { c.monthIndex = 0; set(r, "CNT_USL_ERR", "1"); }, Expect::Nothing, 0, {}},
        {"1.52", fields({{"CONVOY_AGE_ERR", "2"}, {"P_VOZRAST", 7}}), Expect::Mek, 53,
         QStringLiteral("Совместное нахождение в круглосуточном стационаре возможно только с ребёнком до 4-х лет, при "
                        "возрасте пациента 7.")},
        {"1.53", fields({{"KOD_MES", "3012345"}, {"MES_ERR", "4 3012345"}, {"NOZOLOG", "I10"}, {"VOZ", "2"}}), Expect::Mek, 53,
         QStringLiteral("Несоот.кода МЭС(3012345) типу стац(4).")},
        {"1.54", field("OSH32", "1"), Expect::Mek, 66, QStringLiteral("Отс.лиц.")},
        {"1.55", field("OSH_POVTOR", 1), Expect::Mek, 55,
         QStringLiteral("Повторно предъявленный случай не предъявлялся в прошлом месяце!")},
        {"1.56", field("OSH_POVTOR", 2), Expect::Mek, 62, QStringLiteral("На повторно предъявленный случай не было санкций!")},
        {"1.57", field("OSH49", "1"), Expect::Mek, 53,
         QStringLiteral("Дата поступления (перевода, выписки) в выходные (праздничные)дни;")},
        {"1.58", field("OSH49", "2"), Expect::Mek, 53,
         QStringLiteral("Одна или несколько услуг введены в праздничный/выходной день при дневном стационаре;")},
        {"1.59", fields({{"NOVOR", "11501181"}, {"DR", QDate(2017, 12, 15)}}), Expect::Mek, 53,
         QStringLiteral("У ребёнка старше двух месяцев не может стоять признак новорожденного.")},
        {"1.60", field("ECO_ERR", "1"), Expect::Mek, 65, QStringLiteral("Неверная схема этапов ЭКО.")},
        {"1.61", field("PLAN_ERR", "Кардиологические"), Expect::Mek, 66, QStringLiteral("На профиль \"Кардиологические\" нет плана.")},
        {"1.61 empty", field("PLAN_ERR", ""), Expect::Mek, 66, QStringLiteral("На профиль \"\" нет плана.")},
        {"1.62", fields({{"PLAN_ERR2", "1"}, {"KOD_MES", "3012345"}, {"NOZOLOG", "I10"}, {"VOZ", "2"}}), Expect::Mek, 66,
         QStringLiteral("На данный уровень (3) нет плана.")},
        {"1.63", field("OSH33", "1"), Expect::Mek, 66,
         QStringLiteral("Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней")},
        {"1.64", fields({{"H_SMOOK", kHome}, {"H_SMOCOD", ""}}), Expect::Mek, 53, QStringLiteral("Неизвестная СМО")},
        {"1.65", mesRow({{"NOZOLOG", " "}}), Expect::Blocking, 0, QStringLiteral("Несущ.МЭС.по осн.заб.(3012345).")},
        // The procedure looks no standard up for a stay of the service kind: it is no unknown one.
        {"1.65 stay of the service kind", {}, Expect::Nothing, 0, {},
         {QStringLiteral("update mtl set vidmtl=1, kod_mes='3999999' where id_ill=:id")}},
        {"1.66", mesRow({{"UR_R", "-"}}), Expect::Permissible, 0, QStringLiteral("Несоот.ур.проф.койки МЭСу по осн.заб.(3012345).")},
        {"1.66 duplicate profiles", [mesRow](SqlRow& r, CheckContext& c) {
             mesRow({{"UR_R", "-"}})(r, c);
             c.dupProfileLicences = true;
         },
         Expect::Nothing, 0, {}},
        {"1.67", mesRow({{"KOD_MES", "4012345"}, {"UR_G", "-"}}), Expect::Permissible, 0,
         QStringLiteral("Несоот.ур.проф.койки МЭСу по осн.заб.(4012345).")},
        {"1.68 level in the twelfth character", mesRow({{"KOD_MES", "1234567890131234"}, {"VOZ", "0"}, {"UR_K", "-"}}),
         Expect::Permissible, 0, QStringLiteral("Несоот.ур.проф.койки МЭСу по осн.заб.(1234567890131234).")},
        {"1.69", mesRow({{"STAC_DIAG", "K35"}}), Expect::Blocking, 0, QStringLiteral("Несоот.диаг.МЭСу по осн.заб.(3012345, K35).")},
        {"1.70", accRow({{"ACC_NOZ", "_1=;"}}), Expect::Mek, 52, QStringLiteral("Несущ.МЭС.по соп.заб.№1(3054321).")},
        {"1.70 second index without its list",
         accRow({{"MES_ACC", "_1=3054321;_2=3054322;"}, {"ACCOMP", "_1=E11;_2=E12;"}, {"ACC_NOZ", "_1=E10-E14;"}}), Expect::Mek,
         52, QStringLiteral("Несущ.МЭС.по соп.заб.№2(3054322).")},
        {"1.71", accRow({{"ACC_URR", "_1=-;"}}), Expect::Permissible, 0,
         QStringLiteral("Несоот.ур.проф.койки МЭСу по соп.заб.№1(3054321).")},
        {"1.72", accRow({{"MES_ACC", "_1=4054321;"}, {"ACC_URG", "_1=-;"}}), Expect::Permissible, 0,
         QStringLiteral("Несоот.ур.проф.койки МЭСу по соп.заб.№1(4054321).")},
        {"1.73", accRow({{"MES_ACC", "_1=5054321;"}, {"ACC_URK", "_1=-;"}}), Expect::Permissible, 0,
         QStringLiteral("Несоот.ур.проф.койки МЭСу по соп.заб.№1(5054321).")},
        {"1.74", accRow({{"ACCOMP", "_1=K35;"}}), Expect::Blocking, 0, QStringLiteral("Несоот.диаг.МЭСу по соп.заб.№1(3054321, K35).")},
        {"1.75", field("OSH34", "1"), Expect::Blocking, 0, QStringLiteral("Несоот.рез.леч.по стац.карте и посл.МТЛ.")},
        {"1.76", field("OSH35", "1"), Expect::Blocking, 0, QStringLiteral("Несоот.исх.леч.по стац.карте и посл.МТЛ.")},
        {"1.77", field("OSH39", "1"), Expect::Permissible, 0, QStringLiteral("Нет кода МЭС по реанимации")},
        {"1.78", {}, Expect::Blocking, 0, QStringLiteral("Не зап.поле RAION."), {QStringLiteral("update stacion set raion=' ' where id_ill=:id")}},
        {"1.79 and 1.80", field("DR", QDate(1850, 1, 1)), Expect::Blocking, 0,
         QStringLiteral("Не введена или не корректная дата рождения.Год рожд.долж.нач.на 19 или 20.")},
        {"1.80", field("DR", QDate(2105, 1, 1)), Expect::Blocking, 0, QStringLiteral("Год рожд.долж.нач.на 19 или 20.")},
        {"1.81", field("DIN_STAC", QDate(2016, 12, 30)), Expect::Blocking, 0,
         QStringLiteral("Год даты пост.в стац.дол.быть текущ.или предыд.")},
        {"1.81 previous year", field("DIN_STAC", QDate(2017, 12, 30)), Expect::Nothing, 0, {}},
        {"1.83", fields({{"COMP_NAME", "Не застрахованное население"}, {"SERIA", "12"}, {"NUMBER", "345"}}),
         Expect::Blocking, 0, QStringLiteral("Запол.полис у не застр.бол.")},
        {"1.84", field("FAMILY", "ИВАНОВ,"), Expect::Permissible, 0, QStringLiteral("В фамилии бол.есть недоп.символы(,).")},
        {"1.85", field("NAME", "ИВАН;"), Expect::Permissible, 0, QStringLiteral("В имени бол.есть недоп.символы(;).")},
        {"1.86", field("FATHER", "ПЕТРОВИЧ_"), Expect::Permissible, 0, QStringLiteral("В отчестве бол.есть недоп.символы(_).")},
        {"1.87", field("FAMILY", "И"), Expect::Permissible, 0, QStringLiteral("Фамилия не может состоять из одного символа(И).")},
        {"1.88", field("NAME", "И"), Expect::Permissible, 0, QStringLiteral("Имя не может состоять из одного символа(И).")},
        {"1.89", field("FATHER", "П"), Expect::Permissible, 0, QStringLiteral("Отчество не может состоять из одного символа(П).")},
        {"1.90", field("OSH41", "1"), Expect::Blocking, 0, QStringLiteral("Отсутствует код страховой компании.")},
        {"1.91", field("OSH42", "1"), Expect::Blocking, 0, QStringLiteral("Несоотв.возраста профилю койки.")},
        {"1.92", field("OSH36", "1"), Expect::Blocking, 0, QStringLiteral("Несоот.дат по стац.карте и МТЛ.")},
        {"1.93", field("STARTD", QDate(2018, 3, 11)), Expect::Blocking, 0,
         QStringLiteral("Дата окончания лечения по МТЛ меньше даты начала лечения.")},
        {"1.94", field("OSH38", "1"), Expect::Mek, 53, QStringLiteral("Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ.")},
        {"1.95", field("OSH_PAR0", 1), Expect::Blocking, 0, QStringLiteral("У ребенка в возрасте до 3 месяцев не заполнены данные о родителе.")},
        {"1.96", field("OSH_PAR1", 1), Expect::Blocking, 0, QStringLiteral("В данных представителя не заполнена фамилия.")},
        {"1.97", field("OSH_PAR2", 1), Expect::Blocking, 0, QStringLiteral("В данных представителя не заполнено имя.")},
        {"1.98", field("OSH_PAR3", 1), Expect::Blocking, 0, QStringLiteral("В данных представителя не заполнено отчество.")},
        {"1.99", field("OSH_PAR4", 1), Expect::Blocking, 0, QStringLiteral("В данных представителя не заполнена дата рождения.")},
        {"1.100", field("OSH_PAR5", 1), Expect::Blocking, 0, QStringLiteral("В данных представителя не заполнена серия,номер полиса.")},
        {"1.101", field("OSH_PAR6", 1), Expect::Blocking, 0, QStringLiteral("В данных представителя не указана область проживания")},
        {"1.102", field("OSH_PAR7", 1), Expect::Blocking, 0, QStringLiteral("Несовпадение области проживания представителя и ребенка")},
        {"1.103", field("OSH2", "0"), Expect::Blocking, 0, QStringLiteral("Несуществующий код услуги X99.01"),
         {QStringLiteral("update mtl set vidmtl=1 where id_ill=:id"), QStringLiteral("update mtlusl set uslug='X99.01' where id_ill=:id")}},
        {"1.104", field("OSH2", "0"), Expect::Blocking, 0, QStringLiteral("Не указано кол-во оказанных услуг A16.01.001"),
         {QStringLiteral("update mtl set vidmtl=1 where id_ill=:id"), QStringLiteral("update mtlusl set kolvo=0 where id_ill=:id")}},
        {"1.105", field("OSH43", "1"), Expect::Blocking, 0,
         QStringLiteral("Не указано кол-во дней совместного нахождения с ребенком одного из родителей")},
        {"1.106", {}, Expect::Blocking, 0, QStringLiteral("Не найден в реестре ветеранов ВОВ"), {QStringLiteral("insert into veteran (family, name, father, dr) values ('ПЕТРОВ', 'ПЁТР', 'ИВАНОВИЧ', '1925-01-01')"), QStringLiteral("update stacion set vov=1 where id_ill=:id")}},
        {"1.107", field("OSH45", "1"), Expect::Blocking, 0, QStringLiteral("Не указана медицинская организация, к которой прикриплен пациент")},
        {"budget stay: only the last group", fields({{"OPLAT", 2}, {"OSH5", "1"}, {"OSH41", "1"}}), Expect::Blocking, 0,
         QStringLiteral("Отсутствует код страховой компании.")},
        {"2.43", mesRow({{"KOD_MES", "3014567"}}), Expect::Pass2Permissible, 0,
         QStringLiteral("Несоот.возр.МЭСу по осн.заб.(3014567, I10).")},
        {"2.43 of a five-character code", mesRow({{"KOD_MES", "13456"}}), Expect::Pass2Permissible, 0,
         QStringLiteral("Несоот.возр.МЭСу по осн.заб.(13456, I10).")},
        {"2.43 of a sixteen-character code", mesRow({{"KOD_MES", "1234567891234567"}}), Expect::Pass2Permissible, 0,
         QStringLiteral("Несоот.возр.МЭСу по осн.заб.(1234567891234567, I10).")},
        {"2.43 names no age group in a code of 12 characters", mesRow({{"KOD_MES", "301256789012"}}), Expect::Nothing, 0, {}},
        {"2.43 names no age group in a code of 6 characters", mesRow({{"KOD_MES", "301256"}}), Expect::Nothing, 0, {}},
        {"2.53", field("OSH40", "1"), Expect::Pass2Permissible, 0,
         QStringLiteral("Срок интенсивной терапии > срока по МЭС интенсивной терапии")},
        {"2.66 excludes a permissible row",
         [](SqlRow& r, CheckContext& c) { c.whoDetail = 3; set(r, "OSH_POVTOR", 1); set(r, "FAMILY", "И"); }, Expect::Pass1Only,
         0, QStringLiteral("Фамилия не может состоять из одного символа(И).")},
        {"2.70", fields({{"CONVOY_AGE_ERR", "1"}, {"P_VOZRAST", 9}}), Expect::Mee, 53,
         QStringLiteral("Совместное нахождение в круглосуточном стационаре возможно только с ребёнком до 4-х лет, при "
                        "возрасте пациента 9.")},
        {"3.1", field("OSH1", "1"), Expect::HospProg, 0, QStringLiteral("Невозм.ном.МТЛ.")},
        {"3.2", field("OSH37", "1"), Expect::HospProg, 0, QStringLiteral("Наруш.нумер.МТЛов.")},
        {"3.1 before 3.2", fields({{"OSH1", "1"}, {"OSH37", "1"}}), Expect::HospProg, 0, QStringLiteral("Невозм.ном.МТЛ.")},
    };

    for (const CheckCase& c : table) {
        SCOPED_TRACE(c.id);
        // A row without changes by hand is read from the procedure on the prepared case.
        SqlRow row = valid_;
        CheckContext ctx = context();
        if (c.mutate)
            c.mutate(row, ctx);
        QStringList prepare = c.prepare;
        if (ctx.uploadMode && ctx.xmlRepKind == 2 && prepare.isEmpty())
            prepare << xmlValid;
        const Outcome o = run(c.mutate ? QList<SqlRow>{row} : QList<SqlRow>{}, ctx,
                              ctx.faultyDoc ? QSet<int>{idIll_} : QSet<int>{}, prepare);
        const std::string act = o.act.join('\n').toStdString();
        const Section blocking = section(o.act, kPass1Blocking);
        const Section mek = section(o.act, kPass1Mek);
        const Section pass2 = section(o.act, kPass2);
        const Section pass3 = section(o.act, kPass3);
        const std::string one = c.message.toStdString();
        const auto texts = [](const Section& sec) { return sec.texts.join(QLatin1Char('\n')).toStdString(); };
        switch (c.kind) {
        case Expect::Mek:
            EXPECT_EQ(texts(mek), one) << act;
            EXPECT_FALSE(blocking.present) << act;
            ASSERT_EQ(o.sanctions.size(), 1) << act;
            EXPECT_EQ(o.sanctions[0].value("S_TIP").toInt(), 1);
            EXPECT_EQ(o.sanctions[0].value("S_OSN").toInt(), c.code);
            EXPECT_EQ(o.sanctions[0].value("S_COM").toString(), c.message);
            EXPECT_EQ(o.expert, "4");
            EXPECT_FALSE(o.deleted);
            EXPECT_FALSE(pass2.present) << act;
            break;
        case Expect::Blocking:
            EXPECT_EQ(texts(blocking), one) << act;
            EXPECT_TRUE(o.deleted);
            EXPECT_EQ(o.leftRows, 0) << "the case and its rows are removed";
            EXPECT_TRUE(o.sanctions.isEmpty());
            EXPECT_FALSE(pass2.present) << act;
            break;
        case Expect::Permissible:
            EXPECT_EQ(texts(mek), one) << act;
            EXPECT_EQ(texts(pass2), one) << act;
            EXPECT_TRUE(o.sanctions.isEmpty());
            EXPECT_FALSE(o.deleted);
            break;
        case Expect::Pass1Only:
            EXPECT_EQ(texts(mek), one) << act;
            EXPECT_FALSE(pass2.present) << act;
            EXPECT_TRUE(o.sanctions.isEmpty());
            EXPECT_FALSE(o.deleted);
            break;
        case Expect::Pass2Permissible:
            EXPECT_TRUE(o.act.contains(kPass1None)) << act;
            EXPECT_EQ(texts(pass2), one) << act;
            EXPECT_TRUE(o.sanctions.isEmpty());
            break;
        case Expect::Mee:
            EXPECT_TRUE(o.act.contains(kPass1None)) << act;
            EXPECT_EQ(texts(pass2), one) << act;
            EXPECT_TRUE(o.sanctions.isEmpty()) << "МЭЭ goes to the case only, not as a МЭК call";
            EXPECT_EQ(o.expert, "1");
            break;
        case Expect::HospProg:
            EXPECT_EQ(texts(pass3), one) << act;
            EXPECT_TRUE(o.act.contains(kPass1None)) << act;
            EXPECT_FALSE(o.deleted);
            break;
        case Expect::Nothing:
            EXPECT_TRUE(o.act.contains(kPass1None)) << act;
            EXPECT_TRUE(o.act.contains(kPass2None)) << act;
            EXPECT_TRUE(o.act.contains(kPass3None)) << act;
            EXPECT_TRUE(o.sanctions.isEmpty());
            break;
        }
    }
}

} // namespace
