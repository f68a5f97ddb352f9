// A stored dBase report prepared for its XML registers, the payment-kind fix-ups of the report
// tables before their selection, and the package work folder at the end of a run.

#include "IntakeAdapters.h"
#include "LoadFixture.h"
#include "PackageFolders.h"
#include "ReportPhases.h"
#include "XmlPreparation.h"
#include "FolderTree.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/MadeFiles.h"
#include "platform/testing/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

class XmlPreparationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        skipSeededNumbers(db_->connection());
    }
    static void TearDownTestSuite() { db_.reset(); }

    XmlPreparationInput input() const
    {
        XmlPreparationInput in;
        in.ReportFolder = dir.path();
        in.TipStac = 1;
        in.VidOpIndex = 0;
        in.YearText = QStringLiteral("2018");
        in.Codes.FundRegionCode = QStringLiteral("34");
        in.Codes.InsurerCode1 = QStringLiteral("34001");
        in.Codes.InsurerCode2 = QStringLiteral("34002");
        in.Codes.InsurerShortName1 = QStringLiteral("Заречье-Мед");
        in.Codes.InsurerShortName2 = QStringLiteral("Здоровье");
        in.Today = QDate(2018, 4, 5);
        return in;
    }

    // A report of three local patients (insurers 2778, 2779 and one of no insurer of the
    // region), the first with two stays and an operation on the day between them.
    int loadReport()
    {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        FolderTables t;
        for (int id : {1, 2, 3}) {
            dbf::FieldValues s = validStacion(id);
            setField(s, "POLIS", id == 1 ? "2778" : id == 2 ? "2779" : "2989");
            t.stacion << s;
        }
        dbf::FieldValues first = validMtl(1, 1);
        setField(first, "END", QDate(2018, 3, 5));
        dbf::FieldValues second = validMtl(1, 2);
        setField(second, "START", QDate(2018, 3, 5));
        t.mtl = {first, second, validMtl(2), validMtl(3)};
        t.operat = {{{"ID", 1}, {"OPERATION", 1}, {"DATA_OPER", QDate(2018, 3, 5)}, {"USLUG", "A16.01"}}};
        writeFolder(dir.path(), t);
        DatabaseSource src(db_->connection());
        loadFolder(dir.path(), src, loadInput(0));
        return db_->connection().scalar(QStringLiteral("select max(repn) from reports")).toInt();
    }

    inline static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
};

TEST_F(XmlPreparationTest, PackagesNumberedOnAcrossConversions)
{
    db::Connection& c = db_->connection();
    db::Transaction tr(c);
    c.execute(QStringLiteral("insert into result_fed (idrmp, old_result, datebeg, dateend) values (101, 1, null, null)"));
    DatabaseSource src(c);

    struct Pass {
        int num;
        QString nschet;
        int code;
        QString accountNo; // of the package
        int accountCode;
    };
    const QList<Pass> passes = {{101, "2", 2, "1", 1}, {102, "4", 4, "3", 3}};
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.num);
        const int repn = loadReport();
        // The loader gave the operation its stay; the preparation gives it again after a change.
        c.execute(QStringLiteral("update operat set nom_mtl = 1 where repn = :r"), {{"r", repn}});
        tolvek::TolvekRunState st;
        const XmlPreparationResult r = ConvertReportToXml(st, src, repn, false, input());

        EXPECT_EQ(r.Unrouted, QStringList{QStringLiteral("103")});
        ASSERT_EQ(st.SenderList.size(), 1);
        const tolvek::rSender& s = st.SenderList.first();
        EXPECT_EQ(s.Code, "M340001");
        ASSERT_EQ(s.Recipients.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const tolvek::rAdresat& a = s.Recipients[i];
            const QString code = i == 0 ? "S34001" : "S34002";
            EXPECT_EQ(a.Code, code);
            EXPECT_EQ(a.Number, i + 1);
            EXPECT_TRUE(a.TypeH && !a.TypeT && a.TypeFlags[0] && !a.TypeFlags[1]);
            const tolvek::rFile& f = a.Packages.first();
            EXPECT_EQ(f.FileName, "HM340001" + code + "_1803" + QString::number(p.num));
            EXPECT_EQ(f.PersFile, "LM340001" + code + "_1803" + QString::number(p.num));
            EXPECT_EQ(f.AccountNo, p.accountNo);
            EXPECT_EQ(f.AccountCode, p.accountCode);
        }
        ASSERT_EQ(st.RepnCount[0], 1);
        EXPECT_EQ(st.RepnList[0][0].RepN, repn);
        EXPECT_EQ(st.RepnList[0][0].Parts.size(), 2);
        const QList<SqlRow> rows = src.select(
            QStringLiteral("select smo_mcod, num, nschet, code, dschet, date_beg, lpu_mcod from xml_files where repn = :r "
                           "order by smo_mcod"),
            {{"r", repn}});
        ASSERT_EQ(rows.size(), 2);
        for (const SqlRow& row : rows) {
            EXPECT_EQ(row.value("NUM").toInt(), p.num);
            EXPECT_EQ(row.value("NSCHET").toString().trimmed(), p.nschet);
            EXPECT_EQ(row.value("CODE").toInt(), p.code);
            EXPECT_EQ(row.value("DSCHET").toDate(), QDate(2018, 4, 5));
            EXPECT_EQ(row.value("DATE_BEG").toDate(), QDate(2018, 3, 1));
            EXPECT_EQ(row.value("LPU_MCOD").toString().trimmed(), "340001");
        }
        EXPECT_EQ(rows[0].value("SMO_MCOD").toString().trimmed(), "34001");
        EXPECT_TRUE(QFileInfo(dir.file("temp/2778")).isDir());
        EXPECT_TRUE(QFileInfo(dir.file("temp/2779")).isDir());
        // Newborn marks, the federal result, the operation back on the later stay.
        EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from stacion where repn = :r and novor is null"), {{"r", repn}})
                      .toInt(),
                  0);
        EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from mtl where repn = :r and rslt = 101"), {{"r", repn}}).toInt(), 4);
        EXPECT_EQ(c.scalar(QStringLiteral("select min(rslt) from stacion where repn = :r"), {{"r", repn}}).toInt(), 101);
        EXPECT_EQ(c.scalar(QStringLiteral("select nom_mtl from operat where repn = :r"), {{"r", repn}}).toInt(), 2);
    }
    tr.rollback();
}

TEST_F(XmlPreparationTest, OutOfTerritoryReportGoesToTheFund)
{
    db::Connection& c = db_->connection();
    db::Transaction tr(c);
    const int repn = loadReport();
    c.execute(QStringLiteral("update reports set inogor = '1' where repn = :r"), {{"r", repn}});
    DatabaseSource src(c);
    tolvek::TolvekRunState st;
    XmlPreparationInput in = input();
    in.VidOpIndex = 5;
    const XmlPreparationResult r = ConvertReportToXml(st, src, repn, true, in);
    EXPECT_TRUE(r.Unrouted.isEmpty());
    EXPECT_EQ(st.OplatTag, "ВМП");
    ASSERT_FALSE(st.SenderList.first().Recipients.isEmpty());
    const tolvek::rAdresat& a = st.SenderList.first().Recipients.last();
    EXPECT_EQ(a.Code, "T34");
    EXPECT_EQ(a.Kind, 3);
    EXPECT_TRUE(a.TypeT);
    EXPECT_TRUE(a.Packages.first().FileName.startsWith("TM340001T34_1803"));
    EXPECT_EQ(st.RepnCount[1], 1);
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("temp/Иногородние"))).isDir());
    tr.rollback();
}

// The two payment-kind fix-ups of the report tables, as the selection sees them.
TEST(PaymentKindFixups, RehabilitationMarks)
{
    struct Row {
        const char* what;
        QString year;
        int month;
        int lpu;
        QList<int> vidPom;         // VID_POM of the stays of case 1 (stays 1, 2) and case 2 (one stay)
        QList<int> stacionOplat;   // expected OPLAT of cases 1 and 2
        QList<int> mtlOplat;       // expected OPLAT of the stays
    };
    const QList<Row> table = {
        {"October 2015 of hospital 77: everything rehabilitation", "2015", 9, 77, {0, 0, 0}, {7, 7}, {7, 7, 7}},
        {"September 2015 of hospital 77: untouched", "2015", 8, 77, {0, 0, 0}, {1, 1}, {1, 1, 1}},
        {"October 2015 of another hospital: untouched", "2015", 9, 1, {0, 0, 0}, {1, 1}, {1, 1, 1}},
        {"first stay of rehabilitation care: the case is", "2018", 2, 1, {5, 0, 0}, {7, 1}, {1, 1, 1}},
        {"a later stay of rehabilitation care does not count", "2018", 2, 1, {0, 5, 0}, {1, 1}, {1, 1, 1}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        zared::testing::TempDir dir;
        FolderTables t;
        t.stacion = {validStacion(1), validStacion(2)};
        for (auto& s : t.stacion)
            setField(s, "OPLAT", 1);
        dbf::FieldValues m11 = validMtl(1, 1), m12 = validMtl(1, 2), m2 = validMtl(2, 1);
        setField(m11, "VID_POM", r.vidPom[0]);
        setField(m12, "VID_POM", r.vidPom[1]);
        setField(m2, "VID_POM", r.vidPom[2]);
        t.mtl = {m11, m12, m2};
        writeFolder(dir.path(), t);
        LocalReportFolder folder(dir.path());
        ApplyPaymentKindFixups(folder, r.year, r.month, r.lpu);
        LocalReportFolder fresh(dir.path());
        QList<int> stacion, mtl;
        for (const SqlRow& row : fresh.select(QStringLiteral("select oplat from stacion order by id"), {}))
            stacion << row.value("OPLAT").toInt();
        for (const SqlRow& row : fresh.select(QStringLiteral("select oplat, vid_pom from mtl order by id, nom_mtl"), {})) {
            mtl << row.value("OPLAT").toInt();
            if (r.lpu == 77 && r.month == 9)
                EXPECT_EQ(row.value("VID_POM").toInt(), 5);
        }
        EXPECT_EQ(stacion, r.stacionOplat);
        EXPECT_EQ(mtl, r.mtlOplat);
    }
}

// The end of a forming run renames the work folder to the month's next free name; an intake
// run leaves "temp" only when something else is in it.
TEST(PackageFolders, FormedFolderTakesTheNextFreeNameAndIntakeTidies)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs guard(script);
    zared::testing::TempDir dir;
    const QString temp = dir.file(QStringLiteral("temp"));
    auto fill = [&](const QStringList& names) {
        QDir().mkpath(temp + QStringLiteral("/2778"));
        for (const QString& n : names) {
            QFile f(QDir(temp).filePath(n));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    };
    for (const QString& expected : {QStringLiteral("ОМС_январь2018"), QStringLiteral("ОМС_январь2018_1")}) {
        fill({"emp_list_340001.xml", "DEP_LIST_340001.XML", "HOLDING.XML", "2778/HS34001M340001_18011.zip"});
        QDir().mkpath(dir.file(QStringLiteral("Отчет по стационару/Стационар/2778")));
        const QString formed = FinishFormedPackages(dir.path(), 340001, QStringLiteral("ОМС"), QStringLiteral("январь2018"));
        EXPECT_EQ(formed, dir.file(expected));
        EXPECT_FALSE(QFileInfo::exists(temp));
        EXPECT_EQ(QDir(formed).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"2778"});
        EXPECT_TRUE(QFileInfo::exists(formed + QStringLiteral("/2778/HS34001M340001_18011.zip")));
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Отчет по стационару"))));
    }
    // A link in the way of a name counts as taken; a link as "temp" is never renamed.
    ASSERT_TRUE(QFile::link(dir.path(), dir.file(QStringLiteral("ОМС_январь2018_2"))));
    EXPECT_EQ(FreeFormedFolderName(dir.path(), QStringLiteral("ОМС"), QStringLiteral("январь2018")),
              dir.file(QStringLiteral("ОМС_январь2018_3")));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("ОМС_январь2018")), temp));
    EXPECT_TRUE(FinishFormedPackages(dir.path(), 340001, QStringLiteral("ОМС"), QStringLiteral("январь2018")).isEmpty());
    EXPECT_TRUE(QFileInfo(temp).isSymLink());
    QFile::remove(temp);

    // Intake: the directory files go; "temp" goes only when empty.
    fill({"EMP_LIST_340001.XML", "HOLDING.XML"});
    TidyAcceptedPackages(dir.path(), 340001);
    EXPECT_TRUE(QFileInfo::exists(temp)); // the subfolder 2778 is still there
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/HOLDING.XML")));
    QDir(temp + QStringLiteral("/2778")).removeRecursively();
    TidyAcceptedPackages(dir.path(), 340001);
    EXPECT_FALSE(QFileInfo::exists(temp));

    // Regression: the fund's and the insurers' formings emptied "Отчет по стационару" whole, the
    // user's files in it too. A run keeps what it did not make: its own recorded files go, and the
    // folders left empty; the user's file stays with the folders it lies in.
    {
        fill({"HOLDING.XML", "2778/HS34001M340001_18011.zip"});
        const QString stac = dir.file(QStringLiteral("Отчет по стационару/Стационар"));
        QDir().mkpath(stac + QStringLiteral("/2778"));
        QDir().mkpath(stac + QStringLiteral("/2779"));
        const QString users = stac + QStringLiteral("/2778/заметки.txt");
        const QString runs = stac + QStringLiteral("/2779/Sreestr1.xlsx");
        const QString notRecorded = stac + QStringLiteral("/2779/Sfakt1.xlsx");
        for (const QString& f : {users, runs, notRecorded}) {
            QFile file(f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        // The run noted the two it was about to make, and recorded one as made.
        const QList<tolvek::UndoStep> made = {{tolvek::UndoStep::Kind::Remove, runs, {}, os::fileIdentity(runs)},
                                              {tolvek::UndoStep::Kind::Remove, notRecorded, {}}};
        EXPECT_FALSE(FinishFormedPackages(dir.path(), 340001, QStringLiteral("ОМС"), QStringLiteral("январь2018"), {}, made)
                         .isEmpty());
        EXPECT_TRUE(QFileInfo(users).isFile());
        EXPECT_TRUE(QFileInfo(notRecorded).isFile());
        EXPECT_FALSE(QFileInfo::exists(runs));
        QDir(dir.file(QStringLiteral("Отчет по стационару"))).removeRecursively();
    }
}

// The month's name goes to the work folder the run formed its packages in, and to no other: "temp"
// put away meanwhile and another folder or a link put in its place, nothing is renamed, the
// packages are said not to be in it, and what stands there is left as it is.
TEST(PackageFolders, OnlyTheWorkFolderTheRunHeldTakesTheMonthsName)
{
    const struct {
        const char* what;
        bool link; // a link to another folder, else another folder of the report folder
        const char* said;
    } cases[] = {{"another folder as temp", false, "заменена другой во время формирования"},
                 {"a link as temp", true, "является ссылкой"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir dir;
        const QString temp = dir.file(QStringLiteral("temp"));
        QDir().mkpath(temp + QStringLiteral("/2778"));
        QFile package(temp + QStringLiteral("/2778/HS34001M340001_18011.zip"));
        ASSERT_TRUE(package.open(QIODevice::WriteOnly));
        package.close();
        const os::FolderHandle held = os::FolderHandle::open(temp);
        ASSERT_TRUE(QDir().rename(temp, dir.file(QStringLiteral("moved"))));
        const QString other = dir.file(QStringLiteral("other"));
        QDir().mkpath(other + QStringLiteral("/2778"));
        QFile theirs(other + QStringLiteral("/2778/theirs.zip"));
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
        theirs.close();
        if (c.link)
            ASSERT_TRUE(QFile::link(other, temp));
        else
            ASSERT_TRUE(QDir().rename(other, temp));
        const QString standing = c.link ? other : temp;
        const QStringList before = ContentsUnder(standing);

        QString why;
        EXPECT_TRUE(NameFormedPackages(dir.path(), 340001, QStringLiteral("ОМС"), QStringLiteral("январь2018"), {}, &held, &why)
                        .isEmpty());
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.said))) << why.toStdString();
        EXPECT_TRUE(why.contains(temp)) << why.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("ОМС_январь2018"))));
        EXPECT_EQ(ContentsUnder(standing), before);
        EXPECT_EQ(QFileInfo(temp).isSymLink(), c.link);
        EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("moved/2778/HS34001M340001_18011.zip"))));
    }
}

} // namespace
