// The intake of XML register packages on packages written here and fresh report and acts
// databases: the readers, the selection of cases, the stored columns, the sanctions, the
// directories, hostile input and the unit of work.

#include "AcceptOmsReport.h"
#include "IntakeAdapters.h"
#include "IntakeSanctions.h"
#include "LoadXmlRegisters.h"
#include "RecordingProgress.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/testing/FormedRegister.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/ZipPackage.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;

namespace {

// ---------------------------------------------------------------------------------------------
// Readers

struct Doc {
    explicit Doc(const QByteArray& xml) : doc(xml, QStringLiteral("test")) {}
    std::vector<xmlNodePtr> list(const char* name) const { return xlsx::children(doc.root(), name); }
    xlsx::XmlDocument doc;
};

TEST(XmlReaders, ReadNodeValueByKindAndDefaults)
{
    const Doc d("<R><A>  12 </A><E></E><F>12,5</F><T> текст </T><X>abc</X></R>");
    struct Case {
        const char* node;
        int kind;
        const char* key;
        QVariant expected;
    } cases[] = {
        {"A", NodeInt, "", 12},
        {"A", NodeIntOrNull, "", 12},
        {"E", NodeInt, "", 0},
        {"E", NodeIntOrNull, "", QVariant()},
        {"E", NodeText, "", QString()},
        {"E", NodeReal, "", 0.0},
        {"Z", NodeInt, "", 0},            // no node at all
        {"F", NodeReal, "", 12.5},
        {"T", NodeText, "", QStringLiteral("текст")},
        {"E", NodeInt, "RSLT", QStringLiteral("104")},
        {"Z", NodeInt, "ISHOD", QStringLiteral("102")},
        {"Z", NodeText, "SPEC_CODE", QStringLiteral("null")},
        {"Z", NodeText, "NOVOR", QStringLiteral("0")},
        {"A", NodeInt, "RSLT", 12},        // a value present wins over the default
    };
    for (const Case& c : cases) {
        const QVariant v = ReadNodeValue(d.list(c.node), 0, c.kind, QLatin1String(c.key));
        EXPECT_EQ(v.isNull(), c.expected.isNull()) << c.node << " " << c.kind;
        EXPECT_EQ(v.toString(), c.expected.toString()) << c.node << " " << c.kind << " " << c.key;
    }
    for (int kind : {NodeInt, NodeIntOrNull, NodeReal})
        EXPECT_THROW(ReadNodeValue(d.list("X"), 0, kind), tolvek::ConversionError) << kind;
    EXPECT_EQ(ReadNodeValue(d.list("X"), 0, NodeText).toString(), "abc");
}

TEST(XmlReaders, XmlDateToTextAndSplitDatePart)
{
    const std::pair<QString, QString> dates[] = {
        {"2018-05-04", "04.05.2018"},
        {"2018-05-04 10:30:00", "04.05.2018"},
        {"2018-05-04T10:30:00", "2018-05-04T10:30:00"},
        {"04.05.2018", "04.05.2018"},
        {"2018-5-04", "2018-5-04"},
        {"", ""},
    };
    for (const auto& [in, out] : dates)
        EXPECT_EQ(XmlDateToText(in), out) << in.toStdString();

    struct Split {
        QString s, rest, head;
    } splits[] = {
        {"", "", ""},
        {"2018", "", "2018"},
        {"2018-05-04", "05-04", "2018"},
        {"04 10:30", "10:30", "04"},
        {"04-", "", "04"},
        {"04 - x5", "5", "04"},
        {"04:ab", "", "04"},
    };
    for (const Split& c : splits) {
        QString rest = "junk", head = "junk";
        SplitDatePart(c.s, rest, head);
        EXPECT_EQ(rest, c.rest) << c.s.toStdString();
        EXPECT_EQ(head, c.head) << c.s.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Packages

QString el(const QString& name, const QString& text)
{
    return "<" + name + ">" + text + "</" + name + ">";
}

struct Person {
    QString idPac;
    QString fam = QStringLiteral("Иванов");
    QString extra; // further elements of PERS
};

struct Case {
    QString idPac;
    QString nhistory;
    QString idcase = QStringLiteral("1");
    QString date1 = QStringLiteral("2018-03-01");
    QString date2 = QStringLiteral("2018-03-10");
    QString uslOk = QStringLiteral("1");
    QString smo = QStringLiteral("18001");
    QString smoOk = QStringLiteral("18000");
    QString prNov = QStringLiteral("0");
    QString rslt = QStringLiteral("101");
    QString card;                  // further elements of the card
    QString pacient;               // further elements of PACIENT
    QStringList stays = {stay()};  // the stays' SLUCH bodies
    bool noCard = false;

    static QString stay(const QString& num = QStringLiteral("1"), const QString& vidpom = QStringLiteral("31"),
                        const QString& extra = {})
    {
        return el("NUM_MTL", num) + el("VIDPOM", vidpom) + el("DATE_1", "2018-03-01") + el("DATE_2", "2018-03-10")
            + el("DS1", "A41.9") + el("CODE_MES1", "1234") + el("IDDOKT", "7") + el("SUMV", "1000.50")
            + el("SUMV_ONE", "10") + extra;
    }
};

struct Package {
    QString folder = QStringLiteral("pkg1");
    QString persFile = QStringLiteral("L1");
    QString regFile = QStringLiteral("H180001_18030001");
    QString filename1; // empty: regFile
    QString dataFormat;
    QString doctype;   // before the persons file's root
    QList<Person> persons;
    QList<Case> cases;
    QMap<QString, QByteArray> extraFiles;

    void write(const QString& tempDir) const
    {
        // Unpacked as the package detection does: into a folder named as the zip file.
        const QDir dir(QDir(tempDir).filePath(folder + ".zip"));
        QDir().mkpath(dir.path());
        QString p = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + doctype + "<PERS_LIST><ZGLV>"
            + (dataFormat.isEmpty() ? QString() : el("DATA_FORMAT", dataFormat))
            + el("FILENAME1", filename1.isEmpty() ? regFile : filename1) + "</ZGLV>";
        for (const Person& r : persons)
            p += "<PERS>" + el("ID_PAC", r.idPac) + el("FAM", r.fam) + el("IM", "Иван") + el("OT", "Петрович")
                + el("W", "1") + el("DR", "1970-05-01") + r.extra + "</PERS>";
        p += "</PERS_LIST>";
        QString h = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZL_LIST><ZGLV/>");
        for (const Case& c : cases) {
            h += "<ZAP>" + el("PR_NOV", c.prNov) + "<PACIENT>" + el("ID_PAC", c.idPac) + el("VPOLIS", "3")
                + el("SPOLIS", "") + el("NPOLIS", "1234567890") + el("SMO", c.smo) + el("SMO_OK", c.smoOk)
                + el("NOVOR", "0") + c.pacient + "</PACIENT>";
            if (!c.noCard)
                h += "<SLUCH>" + el("IDCASE", c.idcase) + el("NUM_MTL", "0") + el("USL_OK", c.uslOk)
                    + el("DATE_1", c.date1) + el("DATE_2", c.date2) + el("NHISTORY", c.nhistory) + el("DS1", "A41.9")
                    + el("RSLT", c.rslt) + el("ISHOD", "101") + c.card + "</SLUCH>";
            for (const QString& s : c.stays)
                h += "<SLUCH>" + s + "</SLUCH>";
            h += "</ZAP>";
        }
        h += "</ZL_LIST>";
        const auto put = [&](const QString& name, const QByteArray& data) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        put(persFile + ".xml", p.toUtf8());
        put(regFile + ".xml", h.toUtf8());
        for (auto it = extraFiles.begin(); it != extraFiles.end(); ++it)
            put(it.key(), it.value());
    }
};

class LoadXmlRegistersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        report = zared::testing::TestDatabase::create("report");
        acts = zared::testing::TestDatabase::create("acts");
        db::Connection& c = report->connection();
        db::Transaction t(c);
        for (const char* sql : {
                 "insert into smo (o_cod, o_terr, smocod, terr_okato) values ('2778', '1800', '18001', '18000')",
                 "insert into smo (o_cod, o_terr, smocod, terr_okato) values ('2779', '1800', '18002', '18000')",
                 "insert into smo (o_cod, o_terr, smocod, terr_okato) values ('4501', '4500', '45001', '45000')",
                 "insert into ishod_fed (idiz, old_id, datebeg, dateend) values (101, 1, null, '2017-12-31')",
                 "insert into ishod_fed (idiz, old_id, datebeg, dateend) values (101, 3, '2018-01-01', null)",
                 "insert into result_fed (idrmp, old_result, datebeg, dateend) values (101, 7, null, null)",
                 "insert into profil_bed (bed_id, old_bed) values (55, 12)",
                 "insert into lst_koiki (tip, oms, new_bed) values (12, 40, 55)",
             })
            c.execute(QString::fromLatin1(sql));
        t.commit();
    }
    static void TearDownTestSuite()
    {
        report.reset();
        acts.reset();
    }

    void SetUp() override
    {
        state = tolvek::TolvekRunState{};
        state.RepDir = dir.path() + "/";
        state.CurOplat = 1;
        tolvek::rSender sender;
        sender.Number = 340101;
        sender.LpuId = 77;
        tolvek::rAdresat ins1;
        ins1.Code = "S18001";
        ins1.Kind = 2;
        ins1.Number = 1;
        ins1.Packages.append(file(pkg));
        tolvek::rAdresat fund;
        fund.Code = "T34";
        fund.Kind = 3;
        fund.Number = 1;
        sender.Recipients = {ins1, fund};
        state.SenderList = {sender};
        state.RepnList[0] = {tolvek::rRepn{}};
        state.RepnList[0][0].TipStac = 1;
        settings.Year = 2018;
        settings.Month = 3;
        settings.ReportMonthStart = QDate(2018, 3, 1);
        settings.ReportMonthEnd = QDate(2018, 3, 31);
        settings.HomeTerritoryOkato = "18000";
        settings.OwnPolicyCode = "34";
        settings.HomeRegionCode = "34";
        settings.InsurerFedCode2778 = "18001";
        settings.InsurerFedCode2779 = "18002";
        settings.InsurerShortName = {{2778, "Страховая 1"}, {2779, "Страховая 2"}};
        settings.WhoDetail = 2;
        settings.AdoEnabled = true;
        settings.ComputerName = "ws-fund-01-with-a-long-name";
        unit = std::make_unique<db::Transaction>(report->connection());
    }
    void TearDown() override
    {
        queue.discard();
        if (unit && unit->isActive())
            unit->rollback();
    }

    static tolvek::rFile file(const Package& p)
    {
        tolvek::rFile f;
        f.FileName = p.folder + ".zip";
        f.AccountNo = "12/3";
        f.AccountCode = 55;
        f.AccountDate = QDate(2018, 4, 2);
        f.PersFile = p.persFile;
        f.RegFile = p.regFile;
        return f;
    }

    // Writes the package and takes the population in; the held sanctions stay in the queue.
    XmlIntakeResult load(bool outOfTerritory = false)
    {
        pkg.write(dir.file("temp"));
        return takeIn(outOfTerritory);
    }

    // Takes the population in from the package folder as it lies.
    XmlIntakeResult takeIn(bool outOfTerritory = false)
    {
        XmlIntakeContext ctx{state, report->connection(), &queue, &progress, settings,
                             [] { return QDateTime(QDate(2018, 4, 5), QTime(10, 0)); }, fault};
        int repn = 0;
        XmlIntakeResult r = LoadXmlRegisters("LM", outOfTerritory, repn, ctx);
        lastRepN = repn;
        return r;
    }

    QList<SqlRow> rows(const QString& sql, const QVariantMap& params = {})
    {
        DatabaseSource src(report->connection());
        return src.select(sql, params);
    }

    QVariantMap caseRow(const QString& nomib)
    {
        const auto r = rows("select * from stacion where nomib = :n", {{"n", nomib}});
        return r.isEmpty() ? QVariantMap() : r.first().toMap();
    }

    QStringList oshTexts() const
    {
        QStringList out;
        for (const auto& o : state.OshList)
            out << o.Text1;
        return out;
    }

    inline static std::unique_ptr<zared::testing::TestDatabase> report;
    inline static std::unique_ptr<zared::testing::TestDatabase> acts;
    zared::testing::TempDir dir;
    tolvek::TolvekRunState state;
    XmlIntakeSettings settings;
    Package pkg;
    std::unique_ptr<db::Transaction> unit;
    DatabaseSource actsSource{acts->connection()};
    ActsQueue queue{actsSource};
    std::function<void(const char*)> fault;
    zared::intake::testing::RecordingProgress progress;
    int lastRepN = 0;
};

// ---------------------------------------------------------------------------------------------
// A big hospital's month

// A register of 20,000 cases in the shape forming writes (63 MB of windows-1251; parsed whole
// its tree would take some 800 MB and was refused) is read case by case: every case is looked
// at, those of the run's type of stay are taken in with their stays, the others counted for the
// act.
TEST_F(LoadXmlRegistersTest, RegisterFarBeyondWhatATreeCouldHoldIsReadCaseByCase)
{
    constexpr int cases = 20000;
    constexpr int takenEvery = 2000;
    const zared::testing::FormedRegister formed(pkg.regFile, QStringLiteral("340101"));
    const QDir folder(dir.file("temp/" + pkg.folder + ".zip"));
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    QFile reg(folder.filePath(pkg.regFile + ".xml"));
    QFile pers(folder.filePath(pkg.persFile + ".xml"));
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly) && pers.open(QIODevice::WriteOnly));
    reg.write(formed.head());
    pers.write(formed.personsHead(pkg.persFile));
    for (int i = 1; i <= cases; ++i) {
        const QString id = QString::number(500000 + i);
        reg.write(formed.zap(i, {id, i % takenEvery == 0 ? QStringLiteral("1") : QStringLiteral("23"),
                                 QStringLiteral("18001"), QStringLiteral("18000")}));
        pers.write(formed.person(id, QStringLiteral("Иванов")));
    }
    reg.write(formed.tail());
    pers.write(formed.personsTail());
    ASSERT_GT(reg.size(), 60'000'000);
    reg.close();
    pers.close();

    const XmlIntakeResult r = takeIn();
    EXPECT_TRUE(oshTexts().isEmpty()) << oshTexts().join('\n').toStdString();
    EXPECT_EQ(state.PacientList.size(), cases / takenEvery);
    EXPECT_EQ(r.OtherStayTypes.value(pkg.folder + ".zip").value(3), cases - cases / takenEvery);
    EXPECT_EQ(rows("select count(*) as n from stacion where repn = :r", {{"r", lastRepN}})[0]["N"].toInt(), cases / takenEvery);
    EXPECT_EQ(rows("select count(*) as n from mtl where repn = :r", {{"r", lastRepN}})[0]["N"].toInt(), 2 * cases / takenEvery);
    EXPECT_EQ(rows("select max(s.idcase) as n from stacion s where s.repn = :r", {{"r", lastRepN}})[0]["N"].toInt(), 500000 + cases);
}

// ---------------------------------------------------------------------------------------------
// Selection

TEST_F(LoadXmlRegistersTest, SelectionRulesAndPackageRows)
{
    struct Sel {
        const char* name;
        std::function<void(Case&)> edit;
        bool loaded;
    } cases[] = {
        {"in the period", [](Case&) {}, true},
        {"after the period", [](Case& c) { c.date2 = "2018-04-01"; }, false},
        {"previous month", [](Case& c) { c.date2 = "2018-02-28"; }, false},
        {"previous month, result 105", [](Case& c) { c.date2 = "2018-02-28"; c.rslt = "105"; }, true},
        {"previous month, result 205", [](Case& c) { c.date2 = "2018-02-28"; c.rslt = "205"; }, true},
        {"two months back, result 105", [](Case& c) { c.date2 = "2018-01-31"; c.rslt = "105"; }, false},
        {"PR_NOV 1, earlier", [](Case& c) { c.date2 = "2017-11-30"; c.prNov = "1"; }, true},
        {"PR_NOV 1, later", [](Case& c) { c.date2 = "2018-04-02"; c.prNov = "1"; }, false},
        {"VIDPOM 32 in a run of kind 1", [](Case& c) { c.stays = {Case::stay("1", "32")}; }, false},
        {"VIDPOM 5 then 13", [](Case& c) { c.stays = {Case::stay("1", "5"), Case::stay("2", "13")}; }, true},
        {"USL_OK 23, no such report", [](Case& c) { c.uslOk = "23"; }, false},
        {"no person", [](Case& c) { c.idPac = "nobody"; }, false},
        {"no card", [](Case& c) { c.noCard = true; }, false},
        {"second insurer", [](Case& c) { c.smo = "18002"; }, true},
    };
    int i = 0;
    for (Sel& s : cases) {
        Case c;
        c.idPac = QStringLiteral("P%1").arg(i);
        c.nhistory = QStringLiteral("SEL-%1").arg(i);
        c.idcase = QString::number(100 + i);
        s.edit(c);
        pkg.persons.append({QStringLiteral("P%1").arg(i)});
        pkg.cases.append(c);
        ++i;
    }
    const XmlIntakeResult r = load();

    i = 0;
    for (const Sel& s : cases) {
        EXPECT_EQ(!caseRow(QStringLiteral("SEL-%1").arg(i)).isEmpty(), s.loaded) << s.name;
        ++i;
    }
    EXPECT_TRUE(state.XmlCasesLoaded);
    ASSERT_GE(progress.calls.size(), 2);
    EXPECT_EQ(progress.calls.first(), "phase Загрузка данных (Страховая 1)...");
    EXPECT_EQ(progress.calls.last(), "step 14/14");
    EXPECT_EQ(state.PacientList.size(), 6);
    // The register errors skip only their ZAP, named by its own ID_PAC; the later ones are
    // loaded (the last case).
    EXPECT_TRUE(oshTexts().contains(QStringLiteral("Запись ID_PAC nobody не найдена в файле PERS_LIST")))
        << oshTexts().join("\n").toStdString();
    EXPECT_TRUE(oshTexts().contains(QStringLiteral("У пациента ID_PAC P12 не заполнена стат.карта")));
    EXPECT_TRUE(r.OshPending);

    const int repn = state.RepnList[0][0].RepN;
    EXPECT_GT(repn, 0);
    EXPECT_EQ(lastRepN, repn);
    const auto files = rows("select * from xml_files where repn = :r order by smo_mcod", {{"r", repn}});
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0]["SMO_MCOD"].toString(), "18001");
    EXPECT_EQ(files[1]["SMO_MCOD"].toString(), "18002");
    EXPECT_EQ(files[0]["NUM"].toInt(), 1); // after "_" and the four characters that follow it
    EXPECT_EQ(files[0]["NSCHET"].toString(), "12/3");
    EXPECT_EQ(files[0]["CODE"].toInt(), 55);
    EXPECT_EQ(files[0]["DSCHET"].toDate(), QDate(2018, 4, 2));
    EXPECT_EQ(files[0]["DATE_BEG"].toDate(), QDate(2018, 3, 1));
    EXPECT_EQ(files[0]["LPU_MCOD"].toString(), "340101");

    const auto rep = rows("select * from reports where repn = :r", {{"r", repn}});
    ASSERT_EQ(rep.size(), 1);
    EXPECT_EQ(rep[0]["LPU"].toInt(), 77);
    EXPECT_EQ(rep[0]["TIP_STAC"].toInt(), 1);
    EXPECT_EQ(rep[0]["INOGOR"].toString(), "0");
    EXPECT_EQ(rep[0]["XMLREP"].toInt(), 1);
    EXPECT_EQ(rep[0]["WHO_PRIN"].toString(), "WS-FUND-01-WITH-");
    // Six loaded cases with seven stays of 1000.50 each, and the case whose person is missing:
    // kept out, it still claims in its report. The case without a card claims in no report.
    EXPECT_DOUBLE_EQ(rep[0]["SUM_SF"].toDouble(), 8004.0);
    EXPECT_EQ(state.RepnList[0][0].SumV, tolvek::Currency::fromText("8004"));
    EXPECT_EQ(r.ClaimWithoutReport, tolvek::Currency::fromText("1000.50"));
    // The package folder is cleared and removed.
    EXPECT_FALSE(QDir(dir.file("temp/pkg1.zip")).exists());
}

TEST_F(LoadXmlRegistersTest, OutOfTerritoryTakesTheFundsPackageAndDbfKind)
{
    pkg.folder = "pkgF";
    pkg.dataFormat = "DBF";
    state.SenderList[0].Recipients[1].Packages.append(file(pkg));
    state.RepnList[1] = {tolvek::rRepn{}};
    state.RepnList[1][0].TipStac = 1;
    pkg.persons = {{"P1"}};
    Case c;
    c.idPac = "P1";
    c.nhistory = "OOT-1";
    c.smo = "";
    c.smoOk = "45000";
    pkg.cases = {c};
    settings.Rgps = 1;
    load(true);
    const QVariantMap row = caseRow("OOT-1");
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row["POLIS"].toString(), "4501");
    EXPECT_EQ(row["POL_OBL"].toString(), "4500");
    EXPECT_EQ(state.XmlRepKind, 1);
    const auto rep = rows("select * from reports where repn = :r", {{"r", state.RepnList[1][0].RepN}});
    ASSERT_EQ(rep.size(), 1);
    EXPECT_EQ(rep[0]["INOGOR"].toString(), "1");
    EXPECT_EQ(rep[0]["XMLREP"].toInt(), 0);
    const auto files = rows("select * from xml_files where repn = :r", {{"r", state.RepnList[1][0].RepN}});
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0]["SMO_MCOD"].toString(), "34");
    EXPECT_TRUE(files[0]["DSCHET"].isNull());
    EXPECT_TRUE(QDir(dir.file("temp/Иногородние")).exists());
    // Forming: no claimed sums.
    EXPECT_TRUE(rows("select cost_sf from mtl where id_ill = :i", {{"i", row["ID_ILL"]}})[0]["COST_SF"].isNull());
}

// ---------------------------------------------------------------------------------------------
// Stored columns

TEST_F(LoadXmlRegistersTest, CaseAndStayColumns)
{
    pkg.persons = {
        {"A", "Петров",
         el("DOCTYPE", "14") + el("DOCSER", "1234") + el("DOCNUM", "567890") + el("KLADRG", "34000001000")
             + el("FAM_P", " Петрова ") + el("IM_P", "Анна") + el("MR", "г. Город")
             + el("DOST", "1") + el("DOST", "2")},
        {"B", "Сидоров", el("DOCTYPE", "3") + el("DOCSER", "1234") + el("KLADRG", "34000001000001700")},
    };
    // A: high-tech stay, funding 12, emergency, group competition; B: stays 1, 2, 4.
    Case a;
    a.idPac = "A";
    a.nhistory = "COL-A";
    a.card = el("DS0", "a41.");
    a.stays = {Case::stay("1", "32",
                          el("FUNDING", "12") + el("EXTR", "2") + el("VID_HMP", "01.00.1.001") + el("METOD_HMP", "7")
                              + el("PROFIL_BED", "55") + el("RSLT", "101") + el("ISHOD", "101"))};
    Case b;
    b.idPac = "B";
    b.nhistory = "COL-B";
    b.idcase = "2";
    b.card = el("DS0", "A41.9");
    // Stays 1, 2 and 4: the third entry of the sums stays empty.
    b.stays = {Case::stay("1", "32", el("FUNDING", "8")), Case::stay("2"),
               el("NUM_MTL", "4") + el("VIDPOM", "31") + el("DATE_1", "2018-03-01") + el("DATE_2", "2018-03-10")
                   + el("DS1", "J18") + el("CODE_MES1", "1100000000025555") + el("IDDOKT", "7") + el("SUMV", "abc")};
    pkg.cases = {a, b};
    state.CurOplat = 6;
    load();

    const QVariantMap ra = caseRow("COL-A");
    ASSERT_FALSE(ra.isEmpty()) << oshTexts().join("\n").toStdString();
    EXPECT_EQ(ra["D_SERIA"].toString(), "12 34");
    EXPECT_EQ(ra["F_DOCS"].toString(), "14");
    EXPECT_EQ(ra["FAMILY"].toString(), "ПЕТРОВ");
    EXPECT_EQ(ra["KL_REG"].toString(), "34");
    EXPECT_EQ(ra["KL_RAY"].toString(), "000");
    EXPECT_EQ(ra["KL_G"].toString(), "001");
    EXPECT_EQ(ra["KL_PUNKT"].toString(), "000");
    EXPECT_TRUE(ra["KL_STREET"].isNull());
    EXPECT_EQ(ra["NAPR_DIAG"].toString(), "A41");
    EXPECT_EQ(ra["VOZRAST"].toInt(), 47);
    EXPECT_EQ(ra["VOZRASTM"].toInt(), 573);
    EXPECT_EQ(ra["SRES_LECHEN"].toInt(), 3); // the row of 2018
    EXPECT_EQ(ra["SISHOD_LECE"].toInt(), 7);
    EXPECT_EQ(ra["MR"].toString(), "г. Город");
    EXPECT_EQ(ra["DOST"].toString(), "12");
    EXPECT_EQ(ra["POLIS"].toString(), "2778");
    EXPECT_EQ(ra["MTLCNT"].toInt(), 1);
    // The texts a register does not carry (nor does this person's SNILS or OKATOG) are stored
    // empty, as the dBase intake stores a blank field, never as unknown. Regression: NULL. (The
    // numbers of the sick-leave block stay unknown, as a blank dBase number does.)
    for (const char* column : {"HASH", "RESP", "RAION", "PUNCT", "STRIT", "HOUSE", "COURP", "FLAT", "SOCIUM", "PROF_DIAG",
                               "IN_STAC_T", "OUT_STAC_T", "SNILS", "OKATOG"}) {
        const auto r = rows(QStringLiteral("select count(*) as N from stacion where id_ill = :i and %1 = ''").arg(column),
                            {{"i", ra["ID_ILL"]}});
        EXPECT_EQ(r.value(0).value("N").toInt(), 1) << column;
    }
    const auto parent = rows("select * from parents where id_ill = :i", {{"i", ra["ID_ILL"]}});
    ASSERT_EQ(parent.size(), 1);
    EXPECT_EQ(parent[0]["FAMILY"].toString(), "ПЕТРОВА");
    EXPECT_EQ(parent[0]["DOC_S"].toString(), "12 34");
    EXPECT_EQ(parent[0]["OBL"].toString(), "34");
    EXPECT_EQ(parent[0]["DR"].toDate(), QDate(1900, 1, 1));

    const auto sa = rows("select * from mtl where id_ill = :i", {{"i", ra["ID_ILL"]}});
    ASSERT_EQ(sa.size(), 1);
    EXPECT_EQ(sa[0]["OPLAT"].toInt(), 2);
    EXPECT_EQ(sa[0]["OPLAT_RMIS"].toInt(), 12);
    EXPECT_EQ(sa[0]["EXTREN"].toInt(), 1);
    EXPECT_EQ(sa[0]["KOD_MES"].toString(), "01001001");
    EXPECT_EQ(sa[0]["VMP_MET"].toInt(), 7);
    EXPECT_EQ(sa[0]["URMES"].toInt(), 0);
    EXPECT_EQ(sa[0]["PROFILE"].toInt(), 12);
    EXPECT_EQ(sa[0]["PR_OMS"].toInt(), 40);
    EXPECT_EQ(sa[0]["STAC_DIAG"].toString(), "A41.9");
    EXPECT_EQ(sa[0]["KDGUZO"].toInt(), 9);
    EXPECT_EQ(sa[0]["RES_LECHEN"].toInt(), 3);
    EXPECT_DOUBLE_EQ(sa[0]["COST_SF"].toDouble(), 1000.5);

    const QVariantMap rb = caseRow("COL-B");
    ASSERT_FALSE(rb.isEmpty());
    EXPECT_EQ(rb["D_SERIA"].toString(), "1234");
    EXPECT_EQ(rb["KL_STREET"].toString(), "0017");
    EXPECT_EQ(rb["NAPR_DIAG"].toString(), "A41.9");
    EXPECT_EQ(rb["MTLCNT"].toInt(), 3);
    const auto sb = rows("select * from mtl where id_ill = :i order by nom_mtl", {{"i", rb["ID_ILL"]}});
    ASSERT_EQ(sb.size(), 3);
    EXPECT_EQ(sb[0]["OPLAT"].toInt(), 6); // FUNDING 8 leaves the kind from VIDPOM
    EXPECT_EQ(sb[0]["EXTREN"].toInt(), 0);
    EXPECT_TRUE(sb[0]["VMP_MET"].isNull());
    EXPECT_EQ(sb[2]["NOM_MTL"].toInt(), 4);
    EXPECT_EQ(sb[2]["URMES"].toInt(), 2); // the 12th of 16 characters
    EXPECT_EQ(sb[2]["STAC_DIAG"].toString(), "J18");
    const tolvek::oPacient& pb = state.PacientList.last();
    ASSERT_EQ(pb.StaySums.size(), 4);
    EXPECT_EQ(pb.StaySums[2].NomMtl, 0);
    EXPECT_EQ(pb.StaySums[2].SumV, 0);
    EXPECT_EQ(pb.StaySums[3].NomMtl, 4);
    EXPECT_EQ(pb.StaySums[3].SumV, 0); // "abc" is no sum
    EXPECT_DOUBLE_EQ(pb.StaySums[1].SumV, 1000.5);
}


// A high-tech stay is stored under the standard the method book prices it by, found from what
// the package carries: its own CODE_MES1 when the book holds its method under it (a package
// formed from a priced report), else the standard under which the book holds the method of its
// type (VID_HMP), else the type's digits. Regression: the digits were stored always, and a
// package formed by the fund came back priced at 0.00, "Код ВМП, либо метод ВМП не найден".
TEST_F(LoadXmlRegistersTest, HighTechStayIsStoredUnderTheStandardTheMethodBookPricesIt)
{
    for (const char* sql : {
             "insert into vmp (id, vmp_mes, met_kod, vmp_kod, cost, datefrom) values (901, '3111001', '101', '01.00.1.001', 174000.5, '2018-01-01')",
             "insert into vmp (id, vmp_mes, met_kod, vmp_kod, cost, datefrom) values (902, '3111009', '102', '01.00.1.002', 98000, '2018-01-01')",
             "insert into vmp (id, vmp_mes, met_kod, vmp_kod, cost, datefrom, dateto) values (903, '3111005', '103', '01.00.1.003', 5000, '2017-01-01', '2017-12-31')",
         })
        report->connection().execute(QString::fromLatin1(sql));
    const struct {
        const char* nhistory;
        const char* codeMes1, *vidHmp, *method;
        const char* kodMes; // stored
    } rowsOf[] = {
        {"VMP-1", "3111001", "01.00.1.001", "101", "3111001"}, // its own standard
        {"VMP-2", "2001", "01.00.1.002", "102", "3111009"},    // the standard of its type and method
        {"VMP-3", "3111001", "01.00.1.002", "102", "3111009"}, // its own standard holds another method
        {"VMP-4", "3111001", "09.00.23.001", "7", "090023001"}, // not in the book
        {"VMP-5", "3111005", "01.00.1.003", "103", "01001003"}, // the book's row ended before the month
    };
    int n = 0;
    for (const auto& r : rowsOf) {
        const QString id = QStringLiteral("V%1").arg(++n);
        pkg.persons.append({id});
        Case c;
        c.idPac = id;
        c.idcase = QString::number(900 + n);
        c.nhistory = QString::fromLatin1(r.nhistory);
        c.stays = {el("NUM_MTL", "1") + el("VIDPOM", "32") + el("DATE_1", "2018-03-01") + el("DATE_2", "2018-03-10")
                   + el("DS1", "I25.1") + el("CODE_MES1", r.codeMes1) + el("VID_HMP", r.vidHmp)
                   + el("METOD_HMP", r.method) + el("IDDOKT", "7") + el("SUMV", "1000")};
        pkg.cases.append(c);
    }
    state.CurOplat = 6;
    load();
    EXPECT_TRUE(oshTexts().isEmpty()) << oshTexts().join('\n').toStdString();
    for (const auto& r : rowsOf) {
        SCOPED_TRACE(r.nhistory);
        const auto stay = rows("select m.kod_mes, m.vmp_met from mtl m join stacion s on s.id_ill = m.id_ill "
                               "where s.nomib = :n", {{"n", QString::fromLatin1(r.nhistory)}});
        ASSERT_EQ(stay.size(), 1);
        EXPECT_EQ(stay[0]["KOD_MES"].toString().trimmed(), QString::fromLatin1(r.kodMes));
        EXPECT_EQ(stay[0]["VMP_MET"].toString(), QString::fromLatin1(r.method));
    }
}

TEST_F(LoadXmlRegistersTest, DiagnosisSlotsCompeteFromJune2016)
{
    {
        db::Connection& c = report->connection();
        // Groups: D1, D2 -> 10; D3 -> 20; D4 -> 30.
        for (const auto& [mkb, g] : {std::pair{"D1", 10}, {"D2", 10}, {"D3", 20}, {"D4", 30}})
            c.execute("insert into spr_ksg_group (ksg_id, dop_mkb, ts, dbeg) values (:g, :m, 1, '2015-01-01')",
                      {{"g", g}, {"m", QString::fromLatin1(mkb)}});
    }
    QString ds2;
    for (const char* d : {"D1", "D3", "D3", "D4", "D9"})
        ds2 += "<DS2>" + el("CODE_DS", d) + el("CODE_MES", QString::fromLatin1(d) + "M") + "</DS2>";
    const auto run = [&](const QDate& monthStart) {
        pkg = Package{};
        pkg.folder = monthStart.toString("yyyyMM");
        state.SenderList[0].Recipients[0].Packages = {file(pkg)};
        settings.ReportMonthStart = monthStart;
        pkg.persons = {{"S"}};
        Case c;
        c.idPac = "S";
        c.nhistory = "SLOT-" + monthStart.toString("yyyyMM");
        c.stays = {Case::stay("1", "31", ds2 + el("DS3", "D1"))};
        pkg.cases = {c};
        load();
        const auto r = rows("select m.* from mtl m join stacion s on s.id_ill = m.id_ill where s.nomib = :n",
                            {{"n", c.nhistory}});
        EXPECT_EQ(r.size(), 1);
        return r.value(0).toMap();
    };
    // Slots 2 and 3 share group 20: the fourth (group 30) replaces slot 3; the fifth has no group.
    const QVariantMap after = run(QDate(2018, 3, 1));
    EXPECT_EQ(after["ACCOMP1"].toString(), "D1");
    EXPECT_EQ(after["ACCOMP2"].toString(), "D3");
    EXPECT_EQ(after["ACCOMP3"].toString(), "D4");
    EXPECT_EQ(after["MES_ACC3"].toString(), "D4M");
    EXPECT_EQ(after["COMP1"].toString(), "D1");
    EXPECT_TRUE(after["COMP2"].isNull());
    const auto diags = rows("select * from diags where mtl_id = :m order by status desc", {{"m", after["ID"]}});
    ASSERT_EQ(diags.size(), 6);
    EXPECT_EQ(diags[0]["STATUS"].toInt(), 23);
    EXPECT_EQ(diags[5]["STATUS"].toInt(), 22);
    // Before June 2016 the first three stay.
    const QVariantMap before = run(QDate(2016, 5, 1));
    EXPECT_EQ(before["ACCOMP3"].toString(), "D3");
}

// ---------------------------------------------------------------------------------------------
// Sanctions

TEST_F(LoadXmlRegistersTest, SanctionsGoToTheActsDatabaseWithTheirReport)
{
    pkg.persons = {{"S1"}};
    Case c;
    c.idPac = "S1";
    c.nhistory = "SANK-1";
    c.idcase = "4711";
    c.card = el("SANK_IT", "300,00") + "<SANK>" + el("S_CODE", "1") + el("S_SUM", "100.00") + el("S_TIP", "2")
        + el("S_OSN", "52") + el("S_COM", "Нет полиса") + el("S_IST", "1") + "</SANK><SANK>" + el("S_CODE", "2")
        + el("S_SUM", "200") + el("S_TIP", "1") + el("S_OSN", "53") + el("S_COM", "d'Arc") + el("S_IST", "2") + "</SANK>";
    pkg.cases = {c};
    load();
    const QVariantMap row = caseRow("SANK-1");
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row["EXPERT"].toString(), "4");
    EXPECT_DOUBLE_EQ(row["SUM_MEK"].toDouble(), 300);
    EXPECT_DOUBLE_EQ(row["MTLCOSTMTL"].toDouble(), 300);
    EXPECT_EQ(queue.pending(), 2);
    // Nothing reaches the acts database before the report is committed.
    DatabaseSource actsDb(acts->connection());
    const QString read = "select * from sank where idcase = :i order by s_osn";
    EXPECT_TRUE(actsDb.select(read, {{"i", row["ID_ILL"]}}).isEmpty());
    unit->commit();
    EXPECT_TRUE(queue.send().isEmpty());
    const auto sank = actsDb.select(read, {{"i", row["ID_ILL"]}});
    ASSERT_EQ(sank.size(), 2);
    EXPECT_EQ(sank[0]["USL_OK"].toInt(), 1);
    EXPECT_EQ(sank[0]["ID_REPORT"].toInt(), state.RepnList[0][0].RepN);
    EXPECT_EQ(sank[0]["DATE_REPORT"].toDate(), QDate(2018, 3, 31));
    EXPECT_EQ(sank[0]["MCOD"].toInt(), 340101);
    EXPECT_EQ(sank[0]["SMO"].toString(), "18001");
    EXPECT_DOUBLE_EQ(sank[0]["S_SUM"].toDouble(), 100);
    EXPECT_DOUBLE_EQ(sank[0]["SUMV"].toDouble(), 300);
    EXPECT_EQ(sank[0]["S_TIP"].toInt(), 1);
    EXPECT_EQ(sank[0]["S_OSN"].toInt(), 52);
    EXPECT_EQ(sank[0]["S_IST"].toInt(), 1);
    EXPECT_EQ(sank[0]["ID_AKT"].toInt(), -1);
    EXPECT_EQ(sank[1]["S_COM"].toString(), "d'Arc");
    EXPECT_DOUBLE_EQ(sank[1]["S_SUM"].toDouble(), 200);
    // Committed rows of this test are removed again.
    acts->connection().execute("delete from sank where idcase = :i", {{"i", row["ID_ILL"]}});
    db::Transaction cleanup(report->connection());
    for (const char* t : {"delete from mtl where id_ill = :i", "delete from stacion where id_ill = :i"})
        report->connection().execute(QString::fromLatin1(t), {{"i", row["ID_ILL"]}});
    report->connection().execute("delete from xml_files where repn = :r", {{"r", row["REPN"]}});
    report->connection().execute("delete from reports where repn = :r", {{"r", row["REPN"]}});
    cleanup.commit();
}

TEST_F(LoadXmlRegistersTest, HospitalSideSanctionsReplacedPerCaseAndMonth)
{
    const QString side = dir.file("stacionar");
    QDir().mkpath(side);
    {
        using dbf::FieldDef;
        auto sank = dbf::DbfTable::create(side + "/sank.dbf",
                                          {FieldDef::numeric("ID", 10), FieldDef::numeric("S_CODE", 10),
                                           FieldDef::numeric("S_SUM", 15, 2), FieldDef::numeric("S_TIP", 2),
                                           FieldDef::numeric("S_OSN", 4), FieldDef::character("S_COM", 100),
                                           FieldDef::numeric("PENALTY", 15, 2), FieldDef::numeric("S_IST", 2),
                                           FieldDef::numeric("USL_OK", 3), {"DATEREP", 'D', 8, 0}});
        sank.append({{"ID", 4712}, {"S_OSN", 1}, {"DATEREP", QDate(2018, 3, 1)}});  // replaced
        sank.append({{"ID", 4712}, {"S_OSN", 2}, {"DATEREP", QDate(2018, 2, 1)}});  // another month
        sank.append({{"ID", 9999}, {"S_OSN", 3}, {"DATEREP", QDate(2018, 3, 1)}});  // another case
        auto stac = dbf::DbfTable::create(side + "/stacion.dbf",
                                          {FieldDef::numeric("ID", 10), FieldDef::numeric("REPEAT_UPL", 1)});
        stac.append({{"ID", 4712}, {"REPEAT_UPL", 1}});
    }
    settings.WhoDetail = 1;
    settings.AdoEnabled = false;
    settings.StacionarDir = side + "/";
    pkg.persons = {{"S1"}};
    Case c;
    c.idPac = "S1";
    c.nhistory = "SIDE-1";
    c.idcase = "4712";
    c.card = el("SANK_IT", "50") + "<SANK>" + el("S_CODE", "8") + el("S_SUM", "50") + el("S_OSN", "61")
        + el("S_COM", "O'Neil") + el("S_IST", "1") + "</SANK>";
    pkg.cases = {c};
    const XmlIntakeResult r = load();
    EXPECT_EQ(queue.pending(), 0);
    ASSERT_EQ(r.HospitalSide.size(), 1);
    EXPECT_TRUE(WriteHospitalSide(settings.StacionarDir, r.HospitalSide).isEmpty());

    auto sank = dbf::DbfTable::open(side + "/sank.dbf");
    QList<int> osn;
    for (int i = 0; i < sank.recordCount(); ++i) {
        const dbf::DbfRecord rec = sank.record(i);
        if (rec.isDeleted())
            continue;
        osn << rec.value("S_OSN").toInt();
        if (rec.value("S_OSN").toInt() == 61) {
            EXPECT_EQ(rec.value("S_COM").toString(), "O'Neil");
            EXPECT_EQ(rec.value("DATEREP").toDate(), QDate(2018, 3, 1));
            EXPECT_DOUBLE_EQ(rec.value("S_SUM").toDouble(), 50);
        }
    }
    std::sort(osn.begin(), osn.end());
    EXPECT_EQ(osn, (QList<int>{2, 3, 61}));
    auto stac = dbf::DbfTable::open(side + "/stacion.dbf");
    EXPECT_TRUE(stac.record(0).value("REPEAT_UPL").isNull());
}

TEST_F(LoadXmlRegistersTest, FormingWritesNoSanctions)
{
    settings.Rgps = 1;
    settings.WhoDetail = 1;
    settings.StacionarDir = dir.path();
    pkg.persons = {{"S1"}};
    Case c;
    c.idPac = "S1";
    c.nhistory = "FORM-1";
    c.card = el("SANK_IT", "50") + "<SANK>" + el("S_SUM", "50") + el("S_OSN", "61") + "</SANK>";
    pkg.cases = {c};
    const XmlIntakeResult r = load();
    const QVariantMap row = caseRow("FORM-1");
    ASSERT_FALSE(row.isEmpty());
    EXPECT_TRUE(row["SUM_MEK"].isNull());
    EXPECT_TRUE(row["EXPERT"].isNull());
    EXPECT_EQ(queue.pending(), 0);
    EXPECT_TRUE(r.HospitalSide.isEmpty());
}

TEST_F(LoadXmlRegistersTest, FailureMidPackageLeavesNothingOfTheHalf)
{
    pkg.persons = {{"F1"}, {"F2"}};
    Case c1;
    c1.idPac = "F1";
    c1.nhistory = "FAIL-1";
    c1.card = el("SANK_IT", "50") + "<SANK>" + el("S_SUM", "50") + el("S_OSN", "61") + "</SANK>";
    Case c2 = c1;
    c2.idPac = "F2";
    c2.nhistory = "FAIL-2";
    pkg.cases = {c1, c2};
    int written = 0;
    fault = [&](const char* point) {
        if (QLatin1String(point) == QLatin1String("case written") && ++written == 2)
            throw std::runtime_error("сбой");
    };
    try {
        load();
        FAIL() << "no error";
    } catch (const XmlLoadError& e) {
        EXPECT_EQ(e.Patient, "ИВАНОВ");
    }
    // The call's failure rolled the half's transaction back (the run's commit is refused);
    // the run drops the held sanctions.
    EXPECT_THROW(unit->commit(), db::DbError);
    EXPECT_TRUE(caseRow("FAIL-1").isEmpty());
    EXPECT_TRUE(rows("select * from reports where repn = :r", {{"r", state.RepnList[0][0].RepN}}).isEmpty());
    EXPECT_TRUE(rows("select * from xml_files where repn = :r", {{"r", state.RepnList[0][0].RepN}}).isEmpty());
    EXPECT_EQ(queue.pending(), 2);
    queue.discard();
    EXPECT_TRUE(queue.send().isEmpty());
    DatabaseSource actsDb(acts->connection());
    EXPECT_TRUE(actsDb.select("select * from sank where id_report = :r", {{"r", state.RepnList[0][0].RepN}}).isEmpty());
}

TEST_F(LoadXmlRegistersTest, UnknownInsurerAndUnreachedStayNumbers)
{
    pkg.persons = {{"U1"}, {"U2"}};
    Case u;
    u.idPac = "U1";
    u.nhistory = "UNK-1";
    u.smo = "18009";
    Case g;
    g.idPac = "U2";
    g.nhistory = "GAP-1";
    g.stays = {Case::stay("1"), Case::stay("x")};
    pkg.cases = {u, g};
    load();
    EXPECT_TRUE(state.UnknownSmoFound);
    EXPECT_TRUE(caseRow("UNK-1").isEmpty());
    EXPECT_EQ(state.PacientList.size(), 1);
    ASSERT_EQ(state.OshList.size(), 2) << oshTexts().join('\n').toStdString();
    EXPECT_EQ(state.OshList[0].Text1, "Неизвестная СМО;");
    EXPECT_EQ(state.OshList[0].Text2, "UNK-1");
    EXPECT_EQ(state.OshList[0].Text3, "ИВАНОВ");
    // The stay numbered "x" has no place among the case's stays: the case is not taken in, named
    // by that stay. Each case kept out carries what its stays claim, for its line of the act;
    // the report's claim counts every stay.
    EXPECT_TRUE(caseRow("GAP-1").isEmpty());
    EXPECT_EQ(oshTexts().last(),
              QStringLiteral("Случай не принят: этап лечения с NUM_MTL \"x\" не загружен: номер этапа должен быть от 1 до 255"));
    EXPECT_EQ(state.OshList[0].Claim, tolvek::Currency::fromText(QStringLiteral("1000.50")));
    EXPECT_EQ(state.OshList[1].Claim, tolvek::Currency::fromText(QStringLiteral("2001.00")));
    EXPECT_NE(state.OshList[0].IdIll, 0);
    EXPECT_NE(state.OshList[1].IdIll, 0);
    EXPECT_EQ(state.RepnList[0][0].SumV, tolvek::Currency::fromText(QStringLiteral("3001.50")));
    EXPECT_EQ(state.RepnList[0][0].SumVOne, tolvek::Currency::fromText(QStringLiteral("30")));
}

// A stay that cannot be placed and a ZAP that cannot be taken are named by what the register
// itself says of them (the stay's NUM_MTL, the patient's ID_PAC), never by a place in a list. A
// case with a stay that cannot be placed is not taken in: none of it is written.
TEST_F(LoadXmlRegistersTest, WhatCannotBeTakenIsNamedByItsOwnValues)
{
    struct Row {
        const char* what;
        QStringList stays;     // NUM_MTL of the stays, in the register's order
        QList<int> written;    // NOM_MTL of the stays written (none: the case is not taken in)
        QStringList osh;       // what the act lists for the case
    };
    const QList<Row> table = {
        {"numbers 1, 2 and 4", {"1", "2", "4"}, {1, 2, 4}, {}},
        {"two stays numbered 1", {"1", "1"}, {},
         {"Случай не принят: этап лечения с NUM_MTL 1 не загружен: этот номер уже есть у другого этапа случая"}},
        {"a second stay numbered 0, one 01, one 256", {"2", "0", "01", "256", "1"}, {},
         {"Случай не принят: этап лечения с NUM_MTL \"0\" не загружен: номер этапа должен быть от 1 до 255; "
          "этап лечения с NUM_MTL \"01\" не загружен: номер этапа должен быть от 1 до 255; "
          "этап лечения с NUM_MTL \"256\" не загружен: номер этапа должен быть от 1 до 255"}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        state.OshList.clear();
        state.PacientList.clear();
        pkg.persons = {{"S1"}};
        Case c;
        c.idPac = "S1";
        c.nhistory = QStringLiteral("ST-%1").arg(r.stays.join(u'-'));
        c.stays.clear();
        for (const QString& n : r.stays)
            c.stays << Case::stay(n);
        pkg.cases = {c};
        load();
        const QVariantMap row = caseRow(c.nhistory);
        EXPECT_EQ(oshTexts(), r.osh);
        for (const tolvek::rOsh& o : state.OshList) {
            EXPECT_EQ(o.Text2, c.nhistory);
            EXPECT_EQ(o.Text3, "ИВАНОВ");
        }
        if (r.written.isEmpty()) {
            EXPECT_TRUE(row.isEmpty());
            EXPECT_TRUE(state.PacientList.isEmpty());
            continue;
        }
        ASSERT_FALSE(row.isEmpty());
        EXPECT_EQ(row["MTLCNT"].toInt(), r.written.size());
        QList<int> written;
        for (const SqlRow& m : rows("select nom_mtl from mtl where id_ill = :i order by nom_mtl", {{"i", row["ID_ILL"]}}))
            written << m["NOM_MTL"].toInt();
        EXPECT_EQ(written, r.written);
    }

    // Among several persons, the one a ZAP names is missing; another ZAP has no case card; a
    // person no ZAP names belongs to no stay and is told with its file.
    state.OshList.clear();
    state.PacientList.clear();
    pkg.persons = {{"11"}, {"12"}, {"13", "Петров"}};
    Case missing;
    missing.idPac = "38";
    missing.nhistory = "NOPERS-1";
    Case noCard;
    noCard.idPac = "13";
    noCard.noCard = true;
    Case fine;
    fine.idPac = "12";
    fine.nhistory = "FINE-1";
    pkg.cases = {fine, missing, noCard};
    load();
    const QStringList told = oshTexts();
    ASSERT_EQ(told.size(), 3) << told.join('\n').toStdString();
    EXPECT_EQ(told.mid(0, 2), (QStringList{"Запись ID_PAC 38 не найдена в файле PERS_LIST",
                                           "У пациента ID_PAC 13 не заполнена стат.карта"}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Запись ID_PAC 11 файла L\\S+\\.xml не относится ни к одному случаю "
                                                  "реестра H\\S+$"))
                    .match(told.at(2))
                    .hasMatch())
        << told.at(2).toStdString();
    EXPECT_EQ(state.OshList[0].Text2, "NOPERS-1");
    EXPECT_EQ(state.OshList[1].Text3, "Петров");
    EXPECT_FALSE(caseRow("FINE-1").isEmpty());
    EXPECT_TRUE(caseRow("NOPERS-1").isEmpty());
}

// A record kept out before it is placed (its person missing from the persons file, no case card)
// claims what its stays claim, on its line, when it is a record of this run: in the report its
// card places it in, in its half when it has no card, or when its card does not read. One of
// another type of stay, period or payment kind is no claim of this run: it is named without a
// claim. Regression: every such record's claim left the act.
TEST_F(LoadXmlRegistersTest, ARecordKeptOutBeforeItsPlaceClaimsWhereItBelongs)
{
    enum Where { Report, Half, Nowhere };
    const struct Row {
        const char* what;
        std::function<void(Case&)> edit;
        QString text;
        Where where;
    } table[] = {
        {"person missing", [](Case&) {}, "Запись ID_PAC K1 не найдена в файле PERS_LIST", Report},
        {"no card", [](Case& c) { c.idPac = "P1"; c.noCard = true; }, "У пациента ID_PAC P1 не заполнена стат.карта", Half},
        {"person missing, its card's USL_OK no number", [](Case& c) { c.uslOk = "x"; },
         "Запись ID_PAC K1 не найдена в файле PERS_LIST; элемент USL_OK = \"x\": ожидается целое число", Half},
        {"person missing, its card's DATE_2 no date", [](Case& c) { c.date2 = "2018-13-10"; },
         "Запись ID_PAC K1 не найдена в файле PERS_LIST; элемент DATE_2 = \"2018-13-10\": ожидается дата ГГГГ-ММ-ДД",
         Report},
        {"person missing, another type of stay", [](Case& c) { c.uslOk = "23"; },
         "Запись ID_PAC K1 не найдена в файле PERS_LIST", Nowhere},
        {"person missing, after the period", [](Case& c) { c.date2 = "2018-04-01"; },
         "Запись ID_PAC K1 не найдена в файле PERS_LIST", Nowhere},
        {"no card, another payment kind", [](Case& c) { c.idPac = "P1"; c.noCard = true; c.stays = {Case::stay("1", "32")}; },
         "У пациента ID_PAC P1 не заполнена стат.карта", Nowhere},
    };
    const tolvek::Currency claim = tolvek::Currency::fromText("2001.00");
    const tolvek::Currency oneChannel = tolvek::Currency::fromText("20");
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        state.RepnList[0] = {tolvek::rRepn{}};
        state.RepnList[0][0].TipStac = 1;
        state.OshList.clear();
        state.PacientList.clear();
        Case kept;
        kept.idPac = "K1";
        kept.nhistory = "KEPT-1";
        kept.stays = {Case::stay("1"), Case::stay("2")};
        row.edit(kept);
        Case fine;
        fine.idPac = "P2";
        fine.nhistory = "FINE-2";
        // A second record kept out has a key of its own.
        Case alsoKept = kept;
        alsoKept.nhistory = "KEPT-2";
        pkg.cases = {kept, fine, alsoKept};
        pkg.persons = {{"P2"}};
        if (kept.idPac == u"P1")
            pkg.persons.append({"P1"});
        const XmlIntakeResult r = load();
        EXPECT_EQ(state.PacientList.size(), 1);
        EXPECT_FALSE(caseRow("FINE-2").isEmpty());
        EXPECT_TRUE(caseRow("KEPT-1").isEmpty());
        ASSERT_EQ(state.OshList.size(), 2) << oshTexts().join('\n').toStdString();
        const tolvek::rOsh& first = state.OshList.at(0);
        const tolvek::rOsh& second = state.OshList.at(1);
        EXPECT_EQ(first.Text1.toStdString(), row.text.toStdString());
        EXPECT_EQ(second.Text1.toStdString(), row.text.toStdString());
        EXPECT_EQ(first.Text2, kept.noCard ? QString() : QStringLiteral("KEPT-1"));
        EXPECT_EQ(first.Text3, kept.noCard ? QStringLiteral("Иванов") : QString());
        const bool claimed = row.where != Nowhere;
        EXPECT_EQ(first.Claim, claimed ? claim : tolvek::Currency{});
        EXPECT_EQ(first.IdIll < 0, claimed);
        EXPECT_EQ(first.IdIll == 0, !claimed);
        if (claimed)
            EXPECT_NE(first.IdIll, second.IdIll);
        // The fine case's stay claims 1000.50, of which 10 one-channel.
        const tolvek::Currency fineClaim = tolvek::Currency::fromText("1000.50");
        const tolvek::Currency fineOne = tolvek::Currency::fromText("10");
        const tolvek::Currency both = claim + claim, bothOne = oneChannel + oneChannel;
        EXPECT_EQ(state.RepnList[0][0].SumV, fineClaim + (row.where == Report ? both : tolvek::Currency{}));
        EXPECT_EQ(state.RepnList[0][0].SumVOne, fineOne + (row.where == Report ? bothOne : tolvek::Currency{}));
        EXPECT_EQ(r.ClaimWithoutReport, row.where == Half ? both : tolvek::Currency{});
        EXPECT_EQ(r.OneChannelWithoutReport, row.where == Half ? bothOne : tolvek::Currency{});
        EXPECT_EQ(r.OtherStayTypes.value("pkg1.zip").value(3), kept.uslOk == u"23" ? 2 : 0);
    }
}

// A case whose type of stay has no report in this run is not taken; the run counts such cases
// per package and type, and the act says how many there are and which type takes them in.
TEST_F(LoadXmlRegistersTest, CasesOfOtherTypesOfStayAreCountedForTheAct)
{
    pkg.persons = {{"T1"}, {"T2"}, {"T3"}, {"T4"}, {"T5"}, {"T6"}};
    const auto typed = [](const QString& idPac, const QString& uslOk) {
        Case c;
        c.idPac = idPac;
        c.nhistory = "TYPE-" + idPac;
        c.uslOk = uslOk;
        return c;
    };
    // USL_OK 21 is no in-patient condition of care, though 21 - 20 would read as a
    // round-the-clock stay: refused as well, and its sanctions stay out of the acts database.
    pkg.cases = {typed("T1", "1"), typed("T2", "24"), typed("T3", "24"), typed("T4", "22"), typed("T5", "3"),
                 typed("T6", "21")};
    const XmlIntakeResult result = load();
    EXPECT_FALSE(caseRow("TYPE-T1").isEmpty());
    EXPECT_TRUE(caseRow("TYPE-T2").isEmpty());
    EXPECT_TRUE(caseRow("TYPE-T6").isEmpty());
    const QMap<QString, QMap<int, int>> expected = {
        {"pkg1.zip", {{4, 2}, {2, 1}, {OtherConditionOfCare(3), 1}, {OtherConditionOfCare(21), 1}}}};
    EXPECT_EQ(result.OtherStayTypes, expected);
    EXPECT_EQ(OtherStayTypeLines(result.OtherStayTypes),
              (QStringList{"Пакет pkg1.zip: не приняты записи (ZAP) с условием оказания помощи USL_OK = 21, которому не "
                           "соответствует ни один тип стационара: 1.",
                           "Пакет pkg1.zip: не приняты записи (ZAP) с условием оказания помощи USL_OK = 3, которому не "
                           "соответствует ни один тип стационара: 1.",
                           "Пакет pkg1.zip: не приняты записи (ZAP) типа стационара \"Дневной при поликлинике\": 1. "
                           "Чтобы принять их, выберите при приеме пакета тип стационара \"Дневной при поликлинике\".",
                           "Пакет pkg1.zip: не приняты записи (ZAP) типа стационара \"Дневной при стационаре\": 2. "
                           "Чтобы принять их, выберите при приеме пакета тип стационара \"Дневной при стационаре\"."}));
}

TEST_F(LoadXmlRegistersTest, BackupWritesByKeyListTheFieldsThatFail)
{
    // A family name too long for its column fails the case insert; an IDDOKT too long for its
    // column fails the stay insert. Both rows are then written column by column.
    const QString longName = QString(45, QChar(0x0416));
    pkg.persons = {{"B1", longName, el("SNILS", "123-456-789 00")}};
    Case c;
    c.idPac = "B1";
    c.nhistory = "BACKUP-1";
    c.stays = {Case::stay("1", "31", el("PROFIL_BED", "55")).replace(el("IDDOKT", "7"), el("IDDOKT", QString(30, 'x')))};
    pkg.cases = {c};
    load();
    const QVariantMap row = caseRow("BACKUP-1");
    ASSERT_FALSE(row.isEmpty()) << oshTexts().join("\n").toStdString();
    EXPECT_TRUE(row["FAMILY"].isNull());
    EXPECT_EQ(row["SNILS"].toString(), "123-456-789 00");
    EXPECT_EQ(row["OUT_STAC"].toDate(), QDate(2018, 3, 10));
    EXPECT_EQ(row["VPOLIS"].toInt(), 3);
    EXPECT_EQ(row["MTLCNT"].toInt(), 1);
    const auto stays = rows("select * from mtl where id_ill = :i", {{"i", row["ID_ILL"]}});
    ASSERT_EQ(stays.size(), 1);
    EXPECT_TRUE(stays[0]["IDDOKT"].isNull());
    EXPECT_EQ(stays[0]["PROFILE"].toInt(), 12);
    EXPECT_EQ(stays[0]["FINISH"].toDate(), QDate(2018, 3, 10));
    EXPECT_DOUBLE_EQ(stays[0]["COST_SF"].toDouble(), 1000.5);
    const QString osh = oshTexts().join("\n");
    EXPECT_TRUE(osh.contains("Вылет на поле: FAMILY = " + longName)) << osh.toStdString();
    EXPECT_TRUE(osh.contains("Ошибка записи поля - \"IDDOKT\"")) << osh.toStdString();
    EXPECT_EQ(osh.count("запуск резервной записи"), 2);
}

// ---------------------------------------------------------------------------------------------
// Directories

TEST_F(LoadXmlRegistersTest, DirectoriesAreBroughtUpToDateAndMoved)
{
    // The stored directories are committed before the load, so that a row the load rewrites
    // carries the load's transaction as its record version.
    db::Connection& c = report->connection();
    unit->rollback();
    {
        db::Transaction before(c);
        c.execute("insert into vrachi (emp_id, spec_code, md_code, surname, name, patr_name, birth_dt, start_date, mcod, "
                  "category_code) values (1, '5', '11', 'Врачев', 'Иван', 'Ильич', '1970-01-02', '2000-01-01', '340101', '2')");
        c.execute("insert into vrachi (emp_id, spec_code, md_code, surname, name, patr_name, birth_dt, start_date, mcod, "
                  "category_code) values (2, '5', '12', 'Старый', 'Петр', 'Ильич', '1970-01-02', '2000-01-01', '340101', '2')");
        c.execute("insert into vrachi (emp_id, spec_code, md_code, surname, name, patr_name, birth_dt, start_date, "
                  "end_date, mcod, category_code) values (4, '5', '14', 'Вернувшийся', 'Олег', 'Ильич', '1970-01-02', "
                  "'2000-01-01', '2017-12-31', '340101', '2')");
        c.execute("insert into departament (dep_code, name, from_dt, to_dt, mcod, type, address) "
                  "values ('10', 'Хирургия', '2018-01-01', '2018-12-31', '340101', '1', 'ул. Мира')");
        c.execute("insert into departament (dep_code, name, from_dt, to_dt, mcod, type, address) "
                  "values ('30', 'Терапия', '2018-01-01', '2018-12-31', '340101', '1', 'ул. Мира')");
        c.execute("insert into profile_list (profile, dep_code) values (1, '10')");
        c.execute("insert into profile_list (profile, dep_code) values (2, '10')");
        c.execute("insert into spr_lekar_trn (id, name_rus, name_latin, inn_id) values (900, 'Старое', 'Vetus', 1)");
        before.commit();
    }
    unit = std::make_unique<db::Transaction>(c);
    // Doctor 1 unchanged, doctor 2 end-dated, doctor 3 new with an apostrophe and no specialty,
    // doctor 4 back at work: his end date is gone.
    const auto emp = [](const QString& id, const QString& surname, const QString& extra) {
        return "<EMPLOYEE>" + el("EMP_ID", id) + el("MD_CODE", "1" + id)
            + el("SURNAME", surname) + el("NAME", id == "1" ? "Иван" : id == "2" ? "Петр" : id == "3" ? "Анна" : "Олег")
            + el("PATR_NAME", "Ильич") + el("MCOD", "340101") + el("CATEGORY_CODE", "2")
            + el("BIRTH_DT", "1970-01-02") + el("START_DATE", "2000-01-01") + extra + "</EMPLOYEE>";
    };
    pkg.extraFiles["EMP_LIST_340101.XML"] =
        ("<EMP_LIST>" + emp("1", "Врачев", el("SPEC_CODE", "5")) + emp("2", "Старый", el("SPEC_CODE", "5") + el("END_DATE", "2018-03-15"))
         + emp("3", "О'Брайен", "") + emp("4", "Вернувшийся", el("SPEC_CODE", "5")) + "</EMP_LIST>")
            .toUtf8();
    pkg.extraFiles["dep_list_340101.xml"] =
        ("<DEP_LIST><DEPARTMENT>" + el("DEP_CODE", "10") + el("NAME", "Хирургия") + el("FROM_DT", "2018-01-01")
         + el("TO_DT", "2018-03-15") + el("MCOD", "340101") + el("TYPE", "1") + el("ADDRESS", "ул. Мира")
         + "<PROFILE_LIST><PROFILE>1</PROFILE><PROFILE>3</PROFILE><PROFILE>3</PROFILE></PROFILE_LIST></DEPARTMENT>"
         + "<DEPARTMENT>" + el("DEP_CODE", "20") + el("NAME", "Д'Артаньян") + el("MCOD", "340101") + el("TYPE", "2")
         + "</DEPARTMENT><DEPARTMENT>" + el("DEP_CODE", "30") + el("NAME", "Терапия") + el("FROM_DT", "2018-01-01")
         + el("TO_DT", "2018-12-31") + el("MCOD", "340101") + el("TYPE", "1") + el("ADDRESS", "ул. Мира")
         + "</DEPARTMENT></DEP_LIST>")
            .toUtf8();
    pkg.extraFiles["HOLDING.xml"] =
        ("<HOLDINGS><HOLDING>" + el("ID", "900") + el("NAME", "Новое") + el("INN_ID", "5") + "</HOLDING><HOLDING>"
         + el("ID", "901") + el("NAME", "Другое") + "</HOLDING></HOLDINGS>")
            .toUtf8();
    // The temp folder already holds a departments file of an earlier package.
    QDir().mkpath(dir.file("temp"));
    {
        QFile earlier(dir.file("temp/DEP_LIST_340101.XML"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    load();

    const auto v = rows("select v.*, iif(v.rdb$record_version = current_transaction, 1, 0) as rewritten "
                        "from vrachi v order by emp_id");
    ASSERT_EQ(v.size(), 4);
    EXPECT_EQ(v[0]["REWRITTEN"].toInt(), 0);
    EXPECT_EQ(v[1]["REWRITTEN"].toInt(), 1);
    EXPECT_TRUE(v[0]["END_DATE"].isNull());
    EXPECT_EQ(v[1]["END_DATE"].toDate(), QDate(2018, 3, 15));
    EXPECT_EQ(v[2]["SURNAME"].toString(), "О'Брайен");
    EXPECT_EQ(v[2]["SPEC_CODE"].toString(), "0");
    EXPECT_TRUE(v[3]["END_DATE"].isNull());
    // The departments take the package's dates as they are: the new closing date is stored, an
    // unchanged department is left alone.
    const auto d = rows("select d.*, iif(d.rdb$record_version = current_transaction, 1, 0) as rewritten "
                        "from departament d order by dep_code");
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d[0]["TO_DT"].toDate(), QDate(2018, 3, 15));
    EXPECT_EQ(d[0]["FROM_DT"].toDate(), QDate(2018, 1, 1));
    EXPECT_EQ(d[1]["NAME"].toString(), "Д'Артаньян");
    EXPECT_TRUE(d[1]["ADDRESS"].isNull());
    EXPECT_EQ(d[2]["REWRITTEN"].toInt(), 0);
    EXPECT_EQ(d[2]["TO_DT"].toDate(), QDate(2018, 12, 31));
    const auto pl = rows("select profile from profile_list where dep_code = '10' order by profile");
    ASSERT_EQ(pl.size(), 2);
    EXPECT_EQ(pl[0]["PROFILE"].toInt(), 1);
    EXPECT_EQ(pl[1]["PROFILE"].toInt(), 3);
    const auto drugs = rows("select * from spr_lekar_trn order by id");
    ASSERT_EQ(drugs.size(), 2);
    EXPECT_EQ(drugs[0]["NAME_RUS"].toString(), "Новое");
    EXPECT_TRUE(drugs[0]["NAME_LATIN"].isNull());
    EXPECT_TRUE(drugs[1]["INN_ID"].isNull());

    // Progress per case, then per doctor and per department.
    EXPECT_EQ(progress.calls, (QStringList{"phase Загрузка данных (Страховая 1)...", "step 0/0",
                                           "phase Загрузка справочника врачей...", "step 0/4", "step 1/4", "step 2/4",
                                           "step 3/4", "step 4/4", "phase Загрузка справочника отделений..", "step 0/3",
                                           "step 1/3", "step 2/3", "step 3/3"}));
    EXPECT_TRUE(QFile::exists(dir.file("temp/EMP_LIST_340101.XML")));
    EXPECT_TRUE(QFile::exists(dir.file("temp/HOLDING.XML")));
    QFile kept(dir.file("temp/DEP_LIST_340101.XML"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "earlier");
    EXPECT_FALSE(QDir(dir.file("temp/pkg1.zip")).exists());
    EXPECT_TRUE(oshTexts().isEmpty()) << oshTexts().join("\n").toStdString();

    unit->rollback();
    db::Transaction cleanup(c);
    for (const char* sql : {"delete from vrachi", "delete from departament", "delete from profile_list",
                            "delete from spr_lekar_trn"})
        c.execute(QString::fromLatin1(sql));
    cleanup.commit();
}

// ---------------------------------------------------------------------------------------------
// Hostile input

TEST_F(LoadXmlRegistersTest, HostileInput)
{
    // Apostrophes are stored as sent.
    pkg.persons = {{"H1", "Д'Артаньян", el("OT", "") + el("FAM_P", "O'Hara")}};
    Case c;
    c.idPac = "H1";
    c.nhistory = "HOST'1";
    pkg.cases = {c};
    load();
    const QVariantMap row = caseRow("HOST'1");
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row["FAMILY"].toString(), "Д'АРТАНЬЯН");
    EXPECT_EQ(rows("select family from parents where id_ill = :i", {{"i", row["ID_ILL"]}})[0]["FAMILY"].toString(), "O'HARA");

    struct Bad {
        const char* name;
        std::function<void(Package&)> edit;
        const char* message;
    } bad[] = {
        {"insurer key with SQL", [](Package& p) { p.cases[0].smo = "1 or 1=1"; }, "ожидается целое число"},
        {"territory key with SQL", [](Package& p) { p.cases[0].smoOk = "0); delete from smo; --"; }, "ожидается целое число"},
        {"FILENAME1 with a path", [](Package& p) { p.filename1 = "../../etc/H1"; }, "недопустимое имя файла"},
        {"FILENAME1 absolute", [](Package& p) { p.filename1 = "/etc/passwd"; }, "недопустимое имя файла"},
        {"case id with SQL", [](Package& p) { p.cases[0].idcase = "1; drop table stacion"; }, "ожидается целое число"},
    };
    for (const Bad& b : bad) {
        unit->rollback();
        unit = std::make_unique<db::Transaction>(report->connection());
        pkg = Package{};
        pkg.persons = {{"H1"}};
        pkg.cases = {c};
        b.edit(pkg);
        try {
            load();
            ADD_FAILURE() << b.name << ": no error";
        } catch (const XmlLoadError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(b.message))) << b.name << ": " << e.what();
        }
    }
    unit->rollback();
    EXPECT_EQ(rows("select count(*) as n from smo")[0]["N"].toInt(), 3);

    // An external entity is never read.
    unit = std::make_unique<db::Transaction>(report->connection());
    QFile secret(dir.file("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("SECRET");
    secret.close();
    pkg = Package{};
    pkg.doctype = "<!DOCTYPE PERS_LIST [<!ENTITY x SYSTEM \"file://" + dir.file("secret.txt") + "\">]>";
    pkg.persons = {{"E1", "&x;Иванов"}};
    Case e;
    e.idPac = "E1";
    e.nhistory = "ENT-1";
    pkg.cases = {e};
    try {
        load();
    } catch (const XmlLoadError& err) {
        // Refusing the file is as good as ignoring the entity; the unit is rolled back then.
        EXPECT_FALSE(QString::fromUtf8(err.what()).contains("SECRET")) << err.what();
        return;
    }
    const QVariantMap ent = caseRow("ENT-1");
    if (!ent.isEmpty())
        EXPECT_FALSE(ent["FAMILY"].toString().contains("SECRET"));
}

} // namespace
