#include "uNewRef.h"
#include "FirstColumn.h"

#include "uDM.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/QueryTableModel.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

class NewRefTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = TestDatabase::create(QStringLiteral("report"), true).release();
        dm = new TDM(db->connection());
    }
    static void TearDownTestSuite()
    {
        delete dm;
        delete db;
    }
    static db::Connection& c() { return db->connection(); }
    static QStringList column(const QString& sql) { return FirstColumn(c(), sql); }
    static void onechFile(const QString& path, const QList<std::array<int, 3>>& rows)
    {
        auto t = dbf::DbfTable::create(path, {dbf::FieldDef::numeric("LPU", 4), dbf::FieldDef::numeric("TIP_STAC", 2),
                                              dbf::FieldDef::numeric("COST", 12, 2)});
        for (const auto& r : rows)
            t.append({{"LPU", r[0]}, {"TIP_STAC", r[1]}, {"COST", r[2]}});
    }
    static TestDatabase* db;
    static TDM* dm;
};
TestDatabase* NewRefTest::db = nullptr;
TDM* NewRefTest::dm = nullptr;

} // namespace

TEST_F(NewRefTest, FederalStandardsLoadFromBothFilesThroughTheDatedRules)
{
    c().execute(QStringLiteral("delete from FMES"));
    TempDir dir;
    {
        auto g = dbf::DbfTable::create(dir.file("group.dbf"), {dbf::FieldDef::numeric("ID", 4)});
        g.append({{"ID", 2}});
        g.append({{"ID", 1}});
        auto f = dbf::DbfTable::create(dir.file("fmes.dbf"),
                                       {dbf::FieldDef::numeric("ID", 4), dbf::FieldDef::numeric("KOD", 8),
                                        dbf::FieldDef::numeric("FFOMS_COST", 12, 2), dbf::FieldDef::numeric("ZARED_COST", 12, 2),
                                        dbf::FieldDef::character("DIAG", 30), dbf::FieldDef::numeric("KOEFF", 8, 4)});
        f.append({{"ID", 2}, {"KOD", 20}, {"FFOMS_COST", 1.5}, {"ZARED_COST", 2}, {"DIAG", "I20"}, {"KOEFF", 1.125}});
        f.append({{"ID", 1}, {"KOD", 11}, {"FFOMS_COST", 3}, {"ZARED_COST", 4}, {"DIAG", "K35"}, {"KOEFF", 1}});
        f.append({{"ID", 9}, {"KOD", 99}}); // a group not in group.dbf
    }
    ModernBooks books(c());
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    ASSERT_EQ(books.loadFmes(QDate(2024, 1, 1), QDate(), dir.file("fmes.dbf")), DatedBook::Outcome::Loaded)
        << dlg.texts(DialogKind::Error).join("|").toStdString();
    EXPECT_EQ(column("select KOD || ':' || MGROUP || ':' || FFOMS_COST || ':' || KOEFF from FMES order by MGROUP, KOD"),
              (QStringList{"11:1:3.00:1.0000", "20:2:1.50:1.1250"}));
    // A second open load closes the first on the day before, with the user's consent; "Нет" loads nothing.
    dlg.answer(Answer::No);
    EXPECT_EQ(books.loadFmes(QDate(2025, 1, 1), QDate(), dir.file("fmes.dbf")), DatedBook::Outcome::Declined);
    EXPECT_EQ(column("select count(*) from FMES where DATETO is null"), QStringList{"2"});
    ASSERT_EQ(dlg.messages(DialogKind::Question).size(), 1);
    EXPECT_EQ(dlg.messages(DialogKind::Question)[0].caption, "Подтверждение");
    EXPECT_TRUE(dlg.messages(DialogKind::Question)[0].text.endsWith("Закрыть старые МЭСы датой 31.12.2024?"));
    dlg.answer(Answer::Yes);
    EXPECT_EQ(books.loadFmes(QDate(2025, 1, 1), QDate(), dir.file("fmes.dbf")), DatedBook::Outcome::Loaded);
    EXPECT_EQ(column("select distinct DATETO from FMES where DATEFROM = '2024-01-01'"), QStringList{"31.12.2024"});
    // Without group.dbf beside it nothing changes.
    TempDir lone;
    QFile::copy(dir.file("fmes.dbf"), lone.file("fmes.dbf"));
    dlg.answer(Answer::Yes);
    EXPECT_EQ(books.loadFmes(QDate(2026, 1, 1), QDate(), lone.file("fmes.dbf")), DatedBook::Outcome::Cancelled);
    EXPECT_TRUE(dlg.texts(DialogKind::Error).contains("Не найден один из файлов фед.стандартов (fmes.dbf или group.dbf)"));
    EXPECT_EQ(column("select count(*) from FMES where DATETO is null"), QStringList{"2"});
}

// The federal standards' and single-channel costs' messages look as their books have them: a
// missing date is a notice ("Информация"), a period taken is an error, and every question whose
// "yes" closes or deletes rows in force shows the warning sign.
TEST_F(NewRefTest, TheDatedModernisationBooksTellInTheirOwnWords)
{
    c().execute(QStringLiteral("delete from FMES"));
    c().execute(QStringLiteral("insert into FMES (KOD, DATEFROM, MGROUP) values (1, '2024-01-01', 1)"));
    c().execute(QStringLiteral("delete from ONECH_COST"));
    c().execute(QStringLiteral("insert into ONECH_COST (LPU, TIP_STAC, DATEFROM, COST) values (1, 1, '2023-01-01', 1)"));
    TempDir dir;
    onechFile(dir.file("onech_cost.dbf"), {{1, 1, 500}});
    const QString onech = dir.file("onech_cost.dbf");
    struct Case {
        const char* what;
        std::function<void()> act;
        QList<Answer> answers;
        dialogs::DialogCall shown; // the last dialog
    };
    const QString fmesTaken = QStringLiteral("Программа определила что на данный период уже существуют МЭСы, проверьте "
                                             "корректность дат или воспользуйтесь удалением МЭСов на дату");
    const Case cases[] = {
        {"standards without a start date", [] { ModernBooks(c()).loadFmes(QDate(), QDate(), QStringLiteral("unused")); }, {},
         {DialogKind::Information, "Информация", "Дата начала действия МЭСов должна быть задана обязательно"}},
        {"standards over a period taken", [] { ModernBooks(c()).loadFmes(QDate(2024, 3, 1), QDate(2024, 4, 1), "unused"); }, {},
         {DialogKind::Error, "Ошибка", fmesTaken}},
        {"closing the open standards", [] { ModernBooks(c()).loadFmes(QDate(2025, 1, 1), QDate(), "unused"); }, {Answer::No},
         {DialogKind::Question, "Подтверждение",
          "Программа обнаружила МЭСы с открытой датой окончания. Предлагается закрыть данные МЭС датой на 1 день меньше чем "
          "загружаемые. В противном случае новые МЭСы не будут загружены. Закрыть старые МЭСы датой 31.12.2024?",
          dialogs::QuestionIcon::Warning}},
        {"erasing standards without a date", [] { ModernBooks(c()).eraseFmesOnDate(QDate(), QString()); }, {},
         {DialogKind::Information, "Информация", "Дата задана не верно. Операция отменена"}},
        {"erasing standards on a date", [] { ModernBooks(c()).eraseFmesOnDate(QDate(2024, 5, 1), "01.05.2024"); }, {Answer::No},
         {DialogKind::Question, "Подтверждение", "Вы уверены что хотите удалить все МЭСы, действующие на дату 01.05.2024?",
          dialogs::QuestionIcon::Warning}},
        {"single-channel costs cut inside their period", [&] { ModernBooks(c()).loadOnech(QDate(2023, 7, 1), QDate(), onech); },
         {Answer::No},
         {DialogKind::Question, "Подтверждение",
          "Программа определила что на данный период уже существуют стоимости, проверьте корректность дат или воспользуйтесь "
          "удалением на дату",
          dialogs::QuestionIcon::Warning}},
        {"erasing single-channel costs without a date", [] { ModernBooks(c()).eraseOnechOnDate(QDate(), QString()); }, {},
         {DialogKind::Information, "Информация", "Дата задана не верно. Операция отменена"}},
        {"erasing single-channel costs on a date", [] { ModernBooks(c()).eraseOnechOnDate(QDate(2023, 5, 1), "01.05.2023"); },
         {Answer::No},
         {DialogKind::Question, "Подтверждение",
          "Вы уверены что хотите удалить все стоимости, действующие на дату 01.05.2023?", dialogs::QuestionIcon::Warning}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        for (Answer a : k.answers)
            dlg.answer(a);
        k.act();
        ASSERT_FALSE(dlg.messages().isEmpty());
        EXPECT_EQ(dlg.messages().last(), k.shown);
        EXPECT_EQ(dlg.pendingAnswers(), 0);
    }
    // Nothing was changed by any of them.
    EXPECT_EQ(column("select KOD || ':' || coalesce(DATETO, '-') from FMES"), QStringList{"1:-"});
    EXPECT_EQ(column("select LPU || ':' || coalesce(DATETO, '-') from ONECH_COST"), QStringList{"1:-"});
}

TEST_F(NewRefTest, SingleChannelCostsKeepTheirOwnPeriodRules)
{
    TempDir dir;
    onechFile(dir.file("onech_cost.dbf"), {{1, 1, 500}, {1, 2, 300}});
    const QString file = dir.file("onech_cost.dbf");
    struct Case {
        const char* name;
        QDate from, to;
        QList<Answer> answers;
        DatedBook::Outcome outcome;
        QStringList after; // "from-to" of each row, in order
    } cases[] = {
        {"after every end, nothing open: straight in", QDate(2024, 1, 1), QDate(2024, 6, 30), {}, DatedBook::Outcome::Loaded,
         {"2023-01-01-2023-12-31", "2024-01-01-2024-06-30", "2024-01-01-2024-06-30"}},
        {"the start of a used period: refused", QDate(2023, 1, 1), QDate(), {}, DatedBook::Outcome::Refused,
         {"2023-01-01-2023-12-31"}},
        {"cut inside, declined", QDate(2023, 7, 1), QDate(), {Answer::No}, DatedBook::Outcome::Declined,
         {"2023-01-01-2023-12-31"}},
        {"cut inside, closed and loaded", QDate(2023, 7, 1), QDate(), {Answer::Yes}, DatedBook::Outcome::Loaded,
         {"2023-01-01-2023-06-30", "2023-07-01-", "2023-07-01-"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c().execute(QStringLiteral("delete from ONECH_COST"));
        c().execute(QStringLiteral("insert into ONECH_COST (LPU, TIP_STAC, DATEFROM, DATETO, COST) values (1, 1, '2023-01-01', '2023-12-31', 1)"));
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        for (Answer a : k.answers)
            dlg.answer(a);
        EXPECT_EQ(ModernBooks(c()).loadOnech(k.from, k.to, file), k.outcome);
        EXPECT_EQ(column("select DATEFROM || '-' || coalesce(DATETO, '') from ONECH_COST order by DATEFROM, TIP_STAC"), k.after);
    }
    // A cancelled file choice after agreeing to close leaves the old row open... and whole.
    c().execute(QStringLiteral("delete from ONECH_COST"));
    c().execute(QStringLiteral("insert into ONECH_COST (LPU, TIP_STAC, DATEFROM, COST) values (1, 1, '2023-01-01', 1)"));
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    dlg.answer(Answer::Yes).fileAnswer(QString());
    EXPECT_EQ(ModernBooks(c()).loadOnech(QDate(2024, 1, 1), QDate()), DatedBook::Outcome::Cancelled);
    EXPECT_EQ(column("select DATEFROM || '-' || coalesce(DATETO, '') from ONECH_COST"), QStringList{"2023-01-01-"});
}

// The single-channel load over a row in force tells, as the standards' load does, that the row
// is closed as soon as it is and before the new rows are stored, and, when the load does not come
// through (the file choice cancelled, a hospital of the file refused), that the row stays in
// force. Regression: the closing was told only after the new rows were stored, and a cancelled
// choice said nothing.
TEST_F(NewRefTest, TheSingleChannelLoadTellsWhatItClosedAndWhatStaysInForce)
{
    struct Watching : dialogs::ScriptedDialogs {
        std::function<void(const QString&)> seen;
        void message(DialogKind kind, const QString& caption, const QString& text) override
        {
            if (seen)
                seen(text);
            ScriptedDialogs::message(kind, caption, text);
        }
    };
    const QString closed = QStringLiteral("Стоимости были успешно закрыты, теперь можно загрузить новые ");
    const QString kept = QStringLiteral("Новые стоимости не загружены, прежние стоимости остаются действующими");
    const auto rows = [&] { return column("select DATEFROM || '-' || coalesce(DATETO, '') from ONECH_COST order by DATEFROM"); };
    const auto reset = [&] {
        c().execute(QStringLiteral("delete from ONECH_COST"));
        c().execute(QStringLiteral("insert into ONECH_COST (LPU, TIP_STAC, DATEFROM, COST) values (1, 1, '2023-01-01', 1)"));
    };
    TempDir dir;
    onechFile(dir.file("onech_cost.dbf"), {{1, 1, 500}});
    onechFile(dir.file("unknown.dbf"), {{9999, 1, 500}});
    {
        SCOPED_TRACE("closed and loaded");
        reset();
        Watching dlg;
        dialogs::ScopedDialogs scoped(dlg);
        QStringList atClosing;
        dlg.seen = [&](const QString& text) {
            if (text == closed)
                atClosing = rows();
        };
        dlg.answer(Answer::Yes);
        EXPECT_EQ(ModernBooks(c()).loadOnech(QDate(2024, 1, 1), QDate(), dir.file("onech_cost.dbf")),
                  DatedBook::Outcome::Loaded);
        EXPECT_EQ(atClosing, QStringList{"2023-01-01-2023-12-31"}) << "told once closed, before the new rows";
        EXPECT_EQ(dlg.texts(DialogKind::Information), QStringList{closed});
        EXPECT_EQ(rows(), (QStringList{"2023-01-01-2023-12-31", "2024-01-01-"}));
    }
    {
        SCOPED_TRACE("the file choice cancelled");
        reset();
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        dlg.answer(Answer::Yes).fileAnswer(QString());
        EXPECT_EQ(ModernBooks(c()).loadOnech(QDate(2024, 1, 1), QDate()), DatedBook::Outcome::Cancelled);
        EXPECT_EQ(dlg.texts(DialogKind::Information), QStringList{kept});
        EXPECT_EQ(rows(), QStringList{"2023-01-01-"});
    }
    {
        SCOPED_TRACE("a hospital of the file refused");
        reset();
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        dlg.answer(Answer::Yes);
        EXPECT_EQ(ModernBooks(c()).loadOnech(QDate(2024, 1, 1), QDate(), dir.file("unknown.dbf")),
                  DatedBook::Outcome::Failed);
        ASSERT_EQ(dlg.texts(DialogKind::Error).size(), 1);
        EXPECT_TRUE(dlg.texts(DialogKind::Error).first().endsWith(QLatin1Char('\n') + kept))
            << dlg.texts(DialogKind::Error).first().toStdString();
        EXPECT_EQ(rows(), QStringList{"2023-01-01-"});
    }
    {
        SCOPED_TRACE("nothing in force to close: a cancelled choice changes nothing and says nothing");
        c().execute(QStringLiteral("delete from ONECH_COST"));
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        dlg.fileAnswer(QString());
        EXPECT_EQ(ModernBooks(c()).loadOnech(QDate(2024, 1, 1), QDate()), DatedBook::Outcome::Cancelled);
        EXPECT_EQ(dlg.messages().size(), 1) << "the file choice alone";
    }
}

TEST_F(NewRefTest, ASingleChannelLoadNeverCutsALaterPeriod)
{
    // [01.01..30.06] and [01.07..open]: a load from 01.03 cuts the first row, and closing
    // "every row that ends after 28.02" would end the July row before it starts.
    c().execute(QStringLiteral("delete from ONECH_COST"));
    c().execute(QStringLiteral("insert into ONECH_COST (LPU, TIP_STAC, DATEFROM, DATETO, COST) values (1, 1, '2024-01-01', '2024-06-30', 1)"));
    c().execute(QStringLiteral("insert into ONECH_COST (LPU, TIP_STAC, DATEFROM, COST) values (4, 2, '2024-07-01', 2)"));
    TempDir dir;
    onechFile(dir.file("onech_cost.dbf"), {{1, 1, 500}});
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    EXPECT_EQ(ModernBooks(c()).loadOnech(QDate(2024, 3, 1), QDate(), dir.file("onech_cost.dbf")), DatedBook::Outcome::Refused);
    const QString error = dlg.texts(DialogKind::Error).join("|");
    for (const char* part : {"01.03.2024", "LPU = 4", "TIP_STAC = 2", "с 01.07.2024 без даты окончания"})
        EXPECT_TRUE(error.contains(QString::fromUtf8(part))) << part << " in " << error.toStdString();
    EXPECT_EQ(column("select LPU || ':' || DATEFROM || '-' || coalesce(DATETO, '') from ONECH_COST order by DATEFROM"),
              (QStringList{"1:2024-01-01-2024-06-30", "4:2024-07-01-"}));
    // After the later period the same load goes in and ends only the rows before it.
    dlg.answer(Answer::Yes);
    EXPECT_EQ(ModernBooks(c()).loadOnech(QDate(2024, 9, 1), QDate(), dir.file("onech_cost.dbf")), DatedBook::Outcome::Loaded);
    EXPECT_EQ(column("select LPU || ':' || DATEFROM || '-' || coalesce(DATETO, '') from ONECH_COST order by DATEFROM"),
              (QStringList{"1:2024-01-01-2024-06-30", "4:2024-07-01-2024-08-31", "1:2024-09-01-"}));
}

TEST_F(NewRefTest, ReplacedBooksRollBackAFailedLoad)
{
    c().execute(QStringLiteral("delete from TRAINING_COST"));
    c().execute(QStringLiteral("insert into TRAINING_COST (LPU, DATEFROM, COST) values (5, '2020-01-01', 10)"));
    TempDir dir;
    {
        auto t = dbf::DbfTable::create(dir.file("training.dbf"),
                                       {dbf::FieldDef::numeric("LPU", 4), dbf::FieldDef::character("LPU_NAME", 50),
                                        dbf::FieldDef::numeric("COST", 12, 2), dbf::FieldDef::date("DATEFROM"),
                                        dbf::FieldDef::date("DATETO")});
        t.append({{"LPU", 1}, {"COST", 250.5}, {"DATEFROM", QDate(2024, 1, 1)}});
        t.append({{"LPU", 2}, {"COST", 100}}); // no start date: refused before any change
    }
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    EXPECT_EQ(ModernBooks(c()).loadTraining(dir.file("training.dbf")), -1);
    EXPECT_EQ(column("select LPU from TRAINING_COST"), QStringList{"5"});
    EXPECT_TRUE(dlg.texts(DialogKind::Error).join("|").contains("Запись 2")) << dlg.texts(DialogKind::Error).join("|").toStdString();
}

TEST_F(NewRefTest, AGroupNameWithAQuoteListsItsStandards)
{
    c().execute(QStringLiteral("delete from FMES"));
    c().execute(QStringLiteral("delete from MESGROUP"));
    c().execute(QStringLiteral("insert into MESGROUP (ID, GROUP_NAME, VOZ) values (1, 'Болезни органов ''дыхания''  ', 'Д')"));
    c().execute(QStringLiteral("insert into MESGROUP (ID, GROUP_NAME, VOZ) values (2, 'Болезни органов ''дыхания''', 'В')"));
    c().execute(QStringLiteral("insert into MESGROUP (ID, GROUP_NAME, VOZ) values (3, 'Без возраста', 'X')"));
    c().execute(QStringLiteral("insert into FMES (KOD, DATEFROM, MGROUP) values (101, '2024-01-01', 1)"));
    c().execute(QStringLiteral("insert into FMES (KOD, DATEFROM, MGROUP) values (201, '2024-01-01', 2)"));
    QStringList texts;
    for (const FedMesGroupItem& i : FedMesGroupItems(*dm))
        texts << i.text;
    EXPECT_EQ(texts, (QStringList{"Все группы", "Дет. Болезни органов 'дыхания'", "Взр. Болезни органов 'дыхания'"}));

    TfmNewRef form(*dm, [] { return 0; });
    form.Enter2NewRef(0, QStringLiteral("Федеральные МЭСы"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Федеральные МЭСы"));
    EXPECT_EQ(form.gridModel(0)->rowCount(), 2);
    form.cbGroup->setCurrentIndex(1); // the children's group
    ASSERT_EQ(form.gridModel(0)->rowCount(), 1);
    EXPECT_EQ(form.gridModel(0)->rawValue(0, "KOD").toInt(), 101);
}

TEST_F(NewRefTest, TheGroupNumberTakesDigitsOnly)
{
    EXPECT_EQ(KsgNumberOf(""), 0);
    EXPECT_EQ(KsgNumberOf("12"), 12);
    EXPECT_EQ(KsgNumberOf("1a"), -1);
    EXPECT_EQ(KsgNumberOf("-3"), -1);
    c().execute(QStringLiteral("delete from KSG2016"));
    c().execute(QStringLiteral("delete from KSG16_COST"));
    c().execute(QStringLiteral("insert into KSG2016 (KSG_ID, NAME, TS, OPLAT, DBEG) values (1, 'Первая', 1, 1, '2020-01-01')"));
    c().execute(QStringLiteral("insert into KSG2016 (KSG_ID, NAME, TS, OPLAT, DBEG) values (2, 'Вторая', 2, 1, '2020-01-01')"));
    c().execute(QStringLiteral("insert into KSG16_COST (KSG, TS, R_UR, DBEG) values (1, 1, 100, '2020-01-01')"));
    c().execute(QStringLiteral("insert into KSG16_COST (KSG, TS, R_UR, DBEG) values (2, 2, 200, '2020-01-01')"));
    TfmNewRef form(*dm, [] { return 0; });
    form.Enter2NewRef(4, QStringLiteral("Справочник КСГ"));
    EXPECT_EQ(form.gridModel(4)->rowCount(), 2) << "an empty edit lists every group";
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    form.EditKSG->setText("2");
    ASSERT_EQ(form.gridModel(4)->rowCount(), 1);
    EXPECT_EQ(form.gridModel(4)->rawValue(0, "TIP_STAC").toString(), QStringLiteral("Дневной"));
    form.EditKSG->setText("1a");
    EXPECT_EQ(dlg.texts(DialogKind::Information), QStringList{"В номере КСГ допускаются только числа"});
    EXPECT_EQ(form.EditKSG->text(), "0");
    EXPECT_EQ(form.gridModel(4)->rowCount(), 2);
}

TEST_F(NewRefTest, TheFlagsGridNeverGrowsAndAsksBeforeClosing)
{
    c().execute(QStringLiteral("insert into LPU (ID, NAME) values (501, 'Модерн')"));
    TfmNewRef form(*dm, [] { return 501; });
    form.Enter2NewRef(3, QStringLiteral("Модернизация"));
    ASSERT_EQ(form.DBGridEh4->rowCount(), 12) << "the hospital's months are made by the database";
    form.DBGridEh4->setCurrentCell(11, 1);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(form.DBGridEh4, &down);
    EXPECT_EQ(form.DBGridEh4->rowCount(), 12);
    EXPECT_FALSE(form.btSave->isEnabled());
    form.DBGridEh4->item(2, 3)->setCheckState(Qt::Checked); // March, insurer 2779, round-the-clock
    EXPECT_TRUE(form.btSave->isEnabled());
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    dlg.answer(Answer::Cancel);
    form.BitBtn6Click();
    EXPECT_TRUE(form.avlModified());
    dlg.answer(Answer::Yes);
    form.BitBtn6Click();
    EXPECT_FALSE(form.avlModified());
    EXPECT_EQ(column("select MONTHS from AVL_MODERN where LPU = 501 and MODERN_KVT = 1"), QStringList{"3"});
    EXPECT_EQ(column("select count(*) from AVL_MODERN where LPU = 501"), QStringList{"12"});
}

// Flags a database of an earlier version holds as null are shown unticked; ticking one is the
// user's change of that flag, not a change of another workplace.
TEST_F(NewRefTest, AFlagStoredAsNullIsWrittenWhenTicked)
{
    c().execute(QStringLiteral("insert into LPU (ID, NAME) values (502, 'Модерн без отметок')"));
    c().execute(QStringLiteral("update AVL_MODERN set MODERN = null, FEDDOP = null, MODERN_KVT = null, FEDDOP_KVT = null, "
                               "MODERN_PLM = null, FEDDOP_PLM = null, MODERN_INGOR = null, FEDDOP_INGOR = null "
                               "where LPU = 502"));
    TfmNewRef form(*dm, [] { return 502; });
    form.Enter2NewRef(3, QStringLiteral("Модернизация"));
    ASSERT_EQ(form.DBGridEh4->rowCount(), 12);
    form.DBGridEh4->item(2, 3)->setCheckState(Qt::Checked); // March, insurer 2779, round-the-clock
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    form.btSave->click();
    EXPECT_TRUE(dlg.messages().isEmpty());
    EXPECT_FALSE(form.avlModified());
    EXPECT_EQ(column("select MONTHS from AVL_MODERN where LPU = 502 and MODERN_KVT = 1"), QStringList{"3"});
    // The flags left as they were stay as stored.
    EXPECT_EQ(column("select count(*) from AVL_MODERN where LPU = 502 and MODERN is null"), QStringList{"12"});
}
