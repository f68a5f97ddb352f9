/*
 * Runs the loads of the standards (MES), their intensive care (MES_IT) and the diagnosis directory
 * from file to table, and checks what the user is told on the way. A test writes small dbf files
 * into a temporary directory, queues the answers and file choices in ScriptedDialogs in the order
 * they will be asked for, runs the load, and compares the outcome, the messages and the rows. The
 * tests share one database; those that go through a table of cases call SetUp again for each case,
 * because the framework calls it just once per test. The last test covers search codes and a
 * printed list.
 */
#include "MesPages.h"
#include "FirstColumn.h"
#include "FormMESWorkU.h"
#include "FormMes2NozLoadU.h"

#include "common/DateEdits.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/print/BandPrinter.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "common/tests/TypeKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

// A level file: each record (code, list, base cost); its nine costs are base + 1 .. base + 9.
// The records of the codes in `deleted` are marked deleted, as a file edited in dBase keeps them.
void levelFile(const QString& path, const QList<std::tuple<int, const char*, int>>& rows, const QSet<int>& deleted = {})
{
    QList<dbf::FieldDef> fields{dbf::FieldDef::numeric("KOD", 8), dbf::FieldDef::character("NOZOLOG", 100),
                                dbf::FieldDef::numeric("SROK", 3), dbf::FieldDef::numeric("KURACIA", 3)};
    // The order of the names sets the amounts: with base 100, COSTG is 101, COSTSI is 105 and
    // COSTHB is 109. The expected sums in the tests rest on it.
    const QStringList costs{"COSTG", "COSTS", "COSTH", "COSTGI", "COSTSI", "COSTHI", "COSTGB", "COSTSB", "COSTHB"};
    for (const QString& c : costs)
        fields << dbf::FieldDef::numeric(c, 12, 2);
    auto t = dbf::DbfTable::create(path, fields);
    for (const auto& [kod, list, base] : rows) {
        // The map sorts its entries by name, not by the order of the fields. This does no harm,
        // since a record is filled by field name.
        QVariantMap values{{"KOD", kod}, {"NOZOLOG", QString::fromLatin1(list)}, {"SROK", 10}, {"KURACIA", 2}};
        for (int i = 0; i < costs.size(); ++i)
            values.insert(costs[i], base + i + 1);
        QList<std::pair<QString, QVariant>> pairs;
        for (auto it = values.begin(); it != values.end(); ++it)
            pairs.append({it.key(), it.value()});
        // The record is first written in full and then marked by its number, so a deleted record
        // still takes up its place in the file.
        const int recno = t.append(pairs);
        if (deleted.contains(kod))
            t.setDeleted(recno);
    }
}

// Holds the database for the suite. SetUp is also called by hand inside the loops, so it must stay
// free to run several times in one test.
class MesBooksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = TestDatabase::create(QStringLiteral("report")).release(); }
    static void TearDownTestSuite() { delete db; }
    void SetUp() override
    {
        for (const char* t : {"MES", "MES_IT", "NOZOLOG", "MES2NOZ"})
            c().execute(QStringLiteral("delete from ") + QString::fromLatin1(t));
    }
    static db::Connection& c() { return db->connection(); }
    static QStringList column(const QString& sql) { return FirstColumn(c(), sql); }
    static TestDatabase* db;
};
TestDatabase* MesBooksTest::db = nullptr;

// Row 900, used by many cases below, starts on 2024-01-01. A load from kJan meets that period and
// is refused; a load from kJul comes later and offers to close the row on 30 June.
const QDate kJan(2024, 1, 1), kJul(2024, 7, 1);

} // namespace

// The bases 100 and 200 in one file and 500 and 600 in the other show from which file each stored
// cost came.
TEST_F(MesBooksTest, EachLevelFileFillsOnlyItsOwnColumns)
{
    // The file's column names are the same at each level, and only the target columns differ. The
    // first and the last of the nine pairs are checked, for two different levels.
    EXPECT_EQ(MesFileToColumns(MesLevel::Region).value(0), (std::pair<QString, QString>{"COSTG", "COSTOBLG"}));
    EXPECT_EQ(MesFileToColumns(MesLevel::District).value(8), (std::pair<QString, QString>{"COSTHB", "COSTRAYONHB"}));
    TempDir dir;
    levelFile(dir.file("st_mesg.dbf"), {{1001, "A00-A09", 100}, {1002, "K35", 200}});
    levelFile(dir.file("st_mesr.dbf"), {{1001, "A00-A09", 500}, {1002, "K35", 600}});
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    // The paths are taken in the order the levels are asked for: the city file first, then the
    // district one. The regional level is not ticked, so no path is queued for it.
    dlg.fileAnswer(dir.file("st_mesg.dbf")).fileAnswer(dir.file("st_mesr.dbf"));
    // MES is empty, so there is no open row and no question to answer. If this fails, the
    // comparison of rows below would say little, so the test stops here and shows the errors.
    ASSERT_EQ(MesBooks(c()).loadMes(kJan, QDate(), true, false, true), DatedBook::Outcome::Loaded)
        << dlg.texts(DialogKind::Error).join("|").toStdString();
    // For 1001 the costs are 100 + 1 and 100 + 9 from the city file, and 500 + 1 and 500 + 5 from
    // the district file. COSTOBLG stays 0.00 because its level was not loaded.
    EXPECT_EQ(column("select KOD || ' ' || NOZOLOG || ' ' || SROK || ' ' || KURACIA || ' ' || COSTTOWNG || ' ' || COSTTOWNHB"
                     " || ' ' || COSTOBLG || ' ' || COSTRAYONG || ' ' || COSTRAYONSI from MES order by KOD"),
              (QStringList{"1001 A00-A09 10 2 101.00 109.00 0.00 501.00 505.00", "1002 K35 10 2 201.00 209.00 0.00 601.00 605.00"}));
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "МЭСы были успешно добавлены в базу");
}

// The files of the levels are read side by side, and their records must carry the same codes. In
// both cases the first record, 1001, agrees and the second does not: 1002 meets 1003, or finds no
// partner at all.
TEST_F(MesBooksTest, LevelFilesOutOfStepRollEverythingBack)
{
    struct Case {
        const char* name;
        QList<std::tuple<int, const char*, int>> regional;
    } cases[] = {
        {"a code differs", {{1001, "A00", 1}, {1003, "K35", 2}}},
        {"the regional file is shorter", {{1001, "A00", 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Empties the tables again, since the case before left its row in MES.
        SetUp();
        c().execute(QStringLiteral("insert into MES (KOD, DATEFROM) values ('900', '2024-01-01')"));
        TempDir dir;
        levelFile(dir.file("st_mesg.dbf"), {{1001, "A00", 1}, {1002, "K35", 2}});
        levelFile(dir.file("st_meso.dbf"), k.regional);
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        // Yes to closing row 900, then the city file and the regional file. The load therefore has
        // both a closing and a first record to take back.
        dlg.answer(Answer::Yes).fileAnswer(dir.file("st_mesg.dbf")).fileAnswer(dir.file("st_meso.dbf"));
        EXPECT_EQ(MesBooks(c()).loadMes(kJul, QDate(), true, true, false), DatedBook::Outcome::Failed);
        // Only the beginning is compared, as the message goes on after it. value(0) gives an empty
        // string when there was no error, so the check fails without reading past the end of the
        // list.
        EXPECT_TRUE(dlg.texts(DialogKind::Error).value(0).startsWith("Обнаружено расхождение МЭСов разных уровней. Операция отменена"))
            << dlg.texts(DialogKind::Error).join("|").toStdString();
        // The open row is still open and nothing was added.
        EXPECT_EQ(column("select KOD || ':' || coalesce(DATETO, 'open') from MES"), QStringList{"900:open"});
    }
}

// The files go in step by their live records: a record marked deleted is in no file, whatever
// the files' physical lengths; a file whose live records end before the others' rolls the
// whole load back.
TEST_F(MesBooksTest, LevelFilesGoInStepByTheirLiveRecords)
{
    using Rows = QList<std::tuple<int, const char*, int>>;
    // In the first case the city's live records are 1001 and 1003, the same as the regional ones,
    // although the files hold three and two records. In the other three both files hold three, so
    // equal lengths prove nothing: in the third, the regional 1004 is left without a partner, and
    // in the fourth the city's 1004 is.
    struct Case {
        const char* name;
        Rows city;
        QSet<int> cityDeleted;
        Rows regional;
        QSet<int> regionalDeleted;
        QStringList loaded; // empty: rolled back
    } cases[] = {
        {"a deleted record in the city file only",
         {{1001, "A00", 100}, {1002, "K35", 200}, {1003, "K36", 300}}, {1002},
         {{1001, "A00", 500}, {1003, "K36", 700}}, {},
         {"1001 101.00 501.00", "1003 301.00 701.00"}},
        {"deleted records in both files, the regional one at its end",
         {{1001, "A00", 100}, {1002, "K35", 200}, {1003, "K36", 300}}, {1002},
         {{1001, "A00", 500}, {1003, "K36", 700}, {1004, "K37", 800}}, {1004},
         {"1001 101.00 501.00", "1003 301.00 701.00"}},
        {"the city file's live records end first",
         {{1001, "A00", 100}, {1002, "K35", 200}, {1003, "K36", 300}}, {1002},
         {{1001, "A00", 500}, {1003, "K36", 700}, {1004, "K37", 800}}, {},
         {}},
        {"the regional file's live records end first",
         {{1001, "A00", 100}, {1003, "K36", 300}, {1004, "K37", 400}}, {},
         {{1001, "A00", 500}, {1003, "K36", 700}, {1004, "K37", 800}}, {1004},
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        c().execute(QStringLiteral("insert into MES (KOD, DATEFROM) values ('900', '2024-01-01')"));
        TempDir dir;
        levelFile(dir.file("st_mesg.dbf"), k.city, k.cityDeleted);
        levelFile(dir.file("st_meso.dbf"), k.regional, k.regionalDeleted);
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        dlg.answer(Answer::Yes).fileAnswer(dir.file("st_mesg.dbf")).fileAnswer(dir.file("st_meso.dbf"));
        const DatedBook::Outcome outcome = MesBooks(c()).loadMes(kJul, QDate(), true, true, false);
        // Row 900 is left out, so `added` holds only what this load stored.
        const QStringList added =
            column("select KOD || ' ' || COSTTOWNG || ' ' || COSTOBLG from MES where KOD <> 900 order by KOD");
        // An empty `loaded` chooses the checks of a failed load; otherwise the stored rows are
        // compared.
        if (k.loaded.isEmpty()) {
            EXPECT_EQ(outcome, DatedBook::Outcome::Failed);
            const QString error = dlg.texts(DialogKind::Error).value(0);
            EXPECT_TRUE(error.startsWith("Обнаружено расхождение МЭСов разных уровней. Операция отменена")) << error.toStdString();
            // The closing was told as it happened; the failure says it was taken back.
            EXPECT_TRUE(dlg.texts(DialogKind::Information).filter("добавлены").isEmpty());
            EXPECT_TRUE(error.endsWith("Новые МЭСы не загружены, прежние МЭСы остаются действующими")) << error.toStdString();
            EXPECT_TRUE(added.isEmpty()) << added.join("|").toStdString();
            // Row 900 alone and open: the closing agreed to at the start was undone together with
            // the new rows.
            EXPECT_EQ(column("select KOD || ':' || coalesce(DATETO, 'open') from MES"), QStringList{"900:open"});
        } else {
            EXPECT_EQ(outcome, DatedBook::Outcome::Loaded) << dlg.texts(DialogKind::Error).join("|").toStdString();
            EXPECT_EQ(added, k.loaded);
            EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "МЭСы были успешно добавлены в базу");
        }
    }
}

// Takes both loads through the ways they can end: period refused, closing declined, file choice
// cancelled, and loaded. `intensive` picks loadMesIt and its table.
TEST_F(MesBooksTest, DatedRulesOfTheStandardsAndTheirIntensiveCare)
{
    TempDir dir;
    levelFile(dir.file("st_mesg.dbf"), {{1001, "A00", 1}});
    {
        // The block ends the life of `t`, so the file is no longer held by it when the loads below
        // read it.
        auto t = dbf::DbfTable::create(dir.file("reanim.dbf"), {dbf::FieldDef::numeric("KOD", 5), dbf::FieldDef::numeric("SROK", 3),
                                                                dbf::FieldDef::numeric("KURACIA", 3)});
        t.append({{"KOD", 7}, {"SROK", 3}, {"KURACIA", 1}});
    }
    struct Case {
        const char* name;
        bool intensive;
        QDate from;
        QList<Answer> answers;
        // An empty name stands for a file choice that the user cancels.
        QStringList files;
        DatedBook::Outcome outcome;
        // The count is 1 in each case, also after a load: the old row is closed and the one new
        // row is open. It shows that nothing was added or closed too often, while the check of row
        // 900 below tells a load from a load that did not happen.
        int openRows;
    } cases[] = {
        {"standards: refused period", false, kJan, {}, {}, DatedBook::Outcome::Refused, 1},
        {"standards: declined", false, kJul, {Answer::No}, {}, DatedBook::Outcome::Declined, 1},
        {"standards: file cancelled", false, kJul, {Answer::Yes}, {""}, DatedBook::Outcome::Cancelled, 1},
        {"standards: loaded", false, kJul, {Answer::Yes}, {"st_mesg.dbf"}, DatedBook::Outcome::Loaded, 1},
        {"intensive care: refused", true, kJan, {}, {}, DatedBook::Outcome::Refused, 1},
        {"intensive care: file cancelled", true, kJul, {Answer::Yes}, {""}, DatedBook::Outcome::Cancelled, 1},
        {"intensive care: loaded", true, kJul, {Answer::Yes}, {"reanim.dbf"}, DatedBook::Outcome::Loaded, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        c().execute(QStringLiteral("insert into MES (KOD, DATEFROM) values ('900', '2024-01-01')"));
        // Both tables get the old row, so the same setup serves either load.
        c().execute(QStringLiteral("insert into MES_IT (KOD, DATEFROM) values (900, '2024-01-01')"));
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        for (Answer a : k.answers)
            dlg.answer(a);
        for (const QString& f : k.files)
            dlg.fileAnswer(f.isEmpty() ? QString() : dir.file(f));
        MesBooks books(c());
        // Only the city level is ticked, so the standards ask for a single file.
        EXPECT_EQ(k.intensive ? books.loadMesIt(k.from, QDate()) : books.loadMes(k.from, QDate(), true, false, false), k.outcome);
        const QString table = k.intensive ? QStringLiteral("MES_IT") : QStringLiteral("MES");
        EXPECT_EQ(column("select count(*) from " + table + " where DATETO is null").value(0).toInt(), k.openRows);
        const bool loaded = k.outcome == DatedBook::Outcome::Loaded;
        // After a load, row 900 ends on 2024-06-30, one day before kJul. In the cancelled cases
        // the closing had been agreed to, and the row must be open all the same.
        EXPECT_EQ(column("select coalesce(DATETO, 'open') from " + table + " where KOD = '900'"),
                  QStringList{loaded ? "2024-06-30" : "open"});
        if (k.outcome == DatedBook::Outcome::Refused)
            EXPECT_EQ(dlg.texts(DialogKind::Error).value(0),
                      "Программа определила что на данный период уже существуют МЭСы, проверьте корректность дат или "
                      "воспользуйтесь удалением МЭСов на дату");
        // Nothing may be left in the queue: each scripted question was really asked. In the
        // refused cases nothing was queued, as the load ends before its first question.
        EXPECT_EQ(dlg.pendingAnswers(), 0);
    }
    // No level ticked: told, nothing asked, nothing changed.
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    // The same outcome as for a period already taken, but told as information and not as an error.
    EXPECT_EQ(MesBooks(c()).loadMes(kJul, QDate(), false, false, false), DatedBook::Outcome::Refused);
    EXPECT_TRUE(dlg.texts(DialogKind::Information).value(0).startsWith("Перед загрузкой МЭСов необходимо выбрать тип МЭС"));
}

TEST_F(MesBooksTest, ThePeriodIsTypedAndTheLoadTellsWhatHappensInItsOrder)
{
    // "Загрузить" on the standards' page: the period typed into the dialog with the keyboard,
    // "Выполнить" pressed, then the load's questions and messages as they come.
    TempDir dir;
    levelFile(dir.file("st_mesg.dbf"), {{1001, "A00", 1}});
    struct Case {
        const char* from;
        const char* to;
        QStringList told; // every message and question, in order; "?" marks the file choice
        QStringList rows; // MES afterwards
    };
    // The date in the question is worked out from the typed start: 01.07.2024 less one day is
    // 30.06.2024.
    const QString closeQuestion =
        QStringLiteral("Программа обнаружила МЭСы с открытой датой окончания. Предлагается закрыть данные МЭС датой на 1 день "
                       "меньше чем загружаемые. В противном случае новые МЭСы не будут загружены. Закрыть старые МЭСы датой "
                       "30.06.2024?");
    const QStringList untouched{"900 2024-01-01 open"};
    // The first two cases hold a date that no calendar has, once in each field, and the third
    // leaves out the start, which is required. In the last one the digits are typed without points
    // and must be read as 01.07.2024; only this one reaches the database.
    const Case cases[] = {
        {"31.06.2024", "", {"В поле \"Действуют с\" введено \"31.06.2024\": такого дня нет в календаре"},
         untouched},
        {"01.07.2024", "31.13.2024",
         {"В поле \"Действуют по\" введено \"31.13.2024\": такого дня нет в календаре"}, untouched},
        {"", "", {"Дата начала действия МЭСов должна быть задана обязательно"}, untouched},
        {"01072024", "",
         {closeQuestion, "МЭСы были успешно закрыты, теперь можно загрузить новые МЭСы", "Перед началом приема", "?",
          "МЭСы были успешно добавлены в базу"},
         {"900 2024-01-01 2024-06-30", "1001 2024-07-01 open"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.from) + " - " + k.to);
        SetUp();
        c().execute(QStringLiteral("insert into MES (KOD, DATEFROM) values ('900', '2024-01-01')"));
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        // Queued for each case, though only the last one gets far enough to ask; the leftover
        // answers are not checked here.
        dlg.answer(Answer::Yes).fileAnswer(dir.file("st_mesg.dbf"));
        TMesPage page(c());
        page.CB1->setChecked(true);
        // The typing runs from a timer set before the button is pressed, because the click does
        // not return while the period dialog is open. A failed ASSERT inside the lambda leaves
        // only the lambda, so this flag tells the test whether the typing was really done.
        bool typed = false;
        // The period dialog, typed into; a refused date keeps it open, and it is cancelled.
        QTimer::singleShot(0, [&] {
            auto* period = qobject_cast<TFormMESWork*>(QApplication::activeModalWidget());
            ASSERT_NE(period, nullptr);
            // Each field gets the focus before its keys, as it would from a user; an empty string
            // types nothing and leaves the field as the dialog opened it.
            for (auto [box, keys] : {std::pair{period->DEFrom, k.from}, std::pair{period->DETo, k.to}}) {
                box->setFocus();
                typeKeys(box, QString::fromUtf8(keys));
            }
            typed = true;
            auto* buttons = period->findChild<QDialogButtonBox*>();
            QTest::mouseClick(buttons->buttons().first(), Qt::LeftButton);
            // With a good date the click has closed the dialog. With a refused one it is still
            // shown, and without this the click on the page would wait for ever.
            if (period->isVisible())
                period->reject();
        });
        // The correspondence's rebuild that follows a load is declined.
        QTimer closer;
        // It is not known when the rebuild dialog will appear, so the timer looks for it again and
        // again. Other windows are left alone, as the cast gives null for them.
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* rebuild = qobject_cast<TFormMes2NozLoad*>(QApplication::activeModalWidget()))
                rebuild->reject();
        });
        closer.start(20);
        // Comes back only when both timers have dealt with the dialogs, so they must be set up
        // before this call.
        page.SBLoadMESClick();
        EXPECT_TRUE(typed);
        QStringList told;
        // Messages, questions and file choices are recorded in one sequence, which lets the test
        // compare their order and not just their texts.
        for (const dialogs::DialogCall& call : dlg.messages())
            told << (call.kind == DialogKind::OpenFile ? QStringLiteral("?") : call.text);
        // Stops the case when the numbers differ; the loop below uses one index for both lists.
        ASSERT_EQ(told.size(), k.told.size()) << told.join("\n").toStdString();
        for (int i = 0; i < told.size(); ++i)
            EXPECT_TRUE(told[i].startsWith(k.told[i])) << told[i].toStdString();
        // Sorted by start date, so the old row 900 comes before the new 1001.
        EXPECT_EQ(column("select trim(KOD) || ' ' || DATEFROM || ' ' || coalesce(DATETO, 'open') from MES order by DATEFROM"), k.rows);
    }
}

TEST_F(MesBooksTest, NozologiesReplaceTheDirectoryAndEmptyTheCorrespondence)
{
    // An old code and its pair in the correspondence: the load must remove the first from the
    // directory and empty the second table.
    c().execute(QStringLiteral("insert into NOZOLOG (ID, CODE) values (1, 'Z99')"));
    c().execute(QStringLiteral("insert into MES2NOZ (CODE, MES) values ('Z99', '1')"));
    TempDir dir;
    {
        QList<dbf::FieldDef> f{dbf::FieldDef::character("CODE", 7), dbf::FieldDef::character("NAIM", 100)};
        for (const char* m : {"OMS", "OMS_VZ", "OMS_D", "M", "F", "BUD", "D_0", "B_VZ", "B_D"})
            f << dbf::FieldDef::character(QString::fromLatin1(m), 1);
        auto t = dbf::DbfTable::create(dir.file("nozolog.dbf"), f);
        // Marks that are not given stay empty in the file and are expected as NULL in the table,
        // shown as "-" below.
        t.append({{"CODE", "A00"}, {"NAIM", "Холера"}, {"OMS", "1"}, {"M", "1"}});
        t.append({{"CODE", "A01.1"}, {"NAIM", "Паратиф A"}, {"F", "1"}});
    }
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    EXPECT_EQ(MesBooks(c()).loadNozologs(dir.file("nozolog.dbf"), false), 2);
    // "1-" for A00 means that OMS is set and F is not; "-1" for A01.1 is the reverse. A mark
    // stored in the wrong column would show here.
    EXPECT_EQ(column("select trim(CODE) || ':' || trim(NAIM) || ':' || coalesce(OMS, '-') || coalesce(F, '-') from NOZOLOG order by CODE"),
              (QStringList{"A00:Холера:1-", "A01.1:Паратиф A:-1"}));
    EXPECT_EQ(column("select count(*) from MES2NOZ"), QStringList{"0"});
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Операция завершена. В базу внесено нозологий: 2");

    // A mark of two characters is refused by name; the directory stays as it was.
    {
        QList<dbf::FieldDef> f{dbf::FieldDef::character("CODE", 7), dbf::FieldDef::character("NAIM", 100)};
        for (const char* m : {"OMS", "OMS_VZ", "OMS_D", "M", "F", "BUD", "D_0", "B_VZ", "B_D"})
            f << dbf::FieldDef::character(QString::fromLatin1(m), 2);
        auto t = dbf::DbfTable::create(dir.file("wide.dbf"), f);
        // A valid record before the bad one, so the load has something to take back and the
        // message must name record 2.
        t.append({{"CODE", "B00"}, {"OMS", "1"}});
        t.append({{"CODE", "B01"}, {"OMS", "1"}, {"OMS_D", "12"}});
    }
    // Drops the messages of the first load; otherwise its success message would spoil the check at
    // the end that nothing was reported as done.
    dlg.clear();
    EXPECT_EQ(MesBooks(c()).loadNozologs(dir.file("wide.dbf"), false), -1);
    // The codes of the first load are still there and B00 is not, so the replacing of the
    // directory was undone as a whole.
    EXPECT_EQ(column("select trim(CODE) from NOZOLOG order by CODE"), (QStringList{"A00", "A01.1"}));
    const QString error = dlg.texts(DialogKind::Error).join("|");
    for (const char* part : {"wide.dbf, запись 2", "поле OMS_D", "значение \"12\""})
        EXPECT_TRUE(error.contains(QString::fromUtf8(part))) << part << " in " << error.toStdString();
    EXPECT_TRUE(dlg.texts(DialogKind::Information).isEmpty());
}

TEST_F(MesBooksTest, SearchesAndThePrintOfTheSelectedNozologies)
{
    // The typed digits are the beginning of a code and are filled up with zeros on the right to
    // the given length: "12" becomes 1200000 for 7 and 12000 for 5. Zeros in front are dropped
    // first, and digits beyond the length are cut off, so "123456789" gives 1234567.
    EXPECT_EQ(MesSearchCode("12", 7), 1200000);
    EXPECT_EQ(MesSearchCode("0012", 7), 1200000);
    EXPECT_EQ(MesSearchCode("123456789", 7), 1234567);
    EXPECT_EQ(MesSearchCode("12", 5), 12000);
    // Blanks in front are skipped and the text ends at the next blank.
    EXPECT_EQ(NozologSearchCode("  A01.1   x"), "A01.1");

    c().execute(QStringLiteral("insert into NOZOLOG (ID, CODE, NAIM, OMS) values (1, 'A00', 'Холера', '1')"));
    // Both codes are in the directory, but only A01 is selected for printing, so A00 must not
    // appear among the bands.
    c().execute(QStringLiteral("insert into NOZOLOG (ID, CODE, NAIM) values (2, 'A01', 'Тиф')"));
    c().execute(QStringLiteral("insert into MES2NOZ (CODE, MES, SROK, KURACIA) values ('A01', '1001', 10, 2)"));
    print::BandPrinter printer;
    // The moment is passed in, so the title can be compared to the second.
    TFormNozMesPRN::Fill(c(), {QStringLiteral("A01")}, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), printer);
    EXPECT_TRUE(printer.title().endsWith("По состоянию базы на : 06.05.2024 07:08:09"));
    // One band for the code and one for its standard. The test stops here if the number differs,
    // because the bands are read by index below.
    ASSERT_EQ(printer.bands().size(), 2);
    EXPECT_EQ(printer.bands()[0].cells.value(0), "A01");
    EXPECT_TRUE(printer.bands()[1].subRow);
    // The cells are the standard, KURACIA and then SROK, so 2 comes before 10, the other way round
    // than in the insert above.
    EXPECT_EQ(printer.bands()[1].cells, (QStringList{"1001", "2", "10"}));
}
