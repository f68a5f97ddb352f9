#include "RegisterFixture.h"

#include "FormReestrU.h"
#include "StatCardFormU.h"

#include "platform/print/BandPrinter.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

using namespace zared;
using namespace zared::vorlask;

namespace {

class StatCardTest : public test::RegisterFixture {
protected:
    static void SetUpTestSuite()
    {
        RegisterFixture::SetUpTestSuite();
        auto& c = report->connection();
        insertReport(930, 1, 1, 1, "0", QDate(2018, 10, 1), 1, 1);
        insertCase({9301, 930, "СИДОРОВ", "ПЁТР", "АБ", "1", "77", QDate(1950, 5, 1), 12, "500.00", 1});
        insertCase({9302, 930, "КОЗЛОВ", "ИВАН", "АБ", "2", "78", QDate(1960, 5, 1), 4, "400.00", 1});
        c.execute("update stacion set father = 'ИЛЬИЧ', kdf = 9, g_s = 2, first = 3, sishod_lece = 9, bl1_start = '2018-10-02', "
                  "bl1_end = '2018-10-12', kategor = 1, mtlcnt = 1 where id_ill = 9301");
        c.execute("update stacion set bl1_start = '1899-12-30', mtlcnt = 1 where id_ill = 9302");
        c.execute("insert into kategor (mykey, name) values (1, 'инвалид')");
        c.execute("insert into spr_uslug (uslug, name, date_beg) values ('A16.1', 'Аппендэктомия', '2018-01-01')");
        for (int i = 1; i <= 3; ++i)
            c.execute("insert into operat (id_ill, repn, nom_mtl, uslug, date_oper, app_laser) values (9301, 930, 1, ' A16.1 ', '2018-10-05', 1)");
        c.execute("insert into operat (id_ill, repn, nom_mtl, uslug, date_oper) values (9302, 930, 1, 'A16.1', '2018-10-05')");
    }
    void SetUp() override
    {
        RegisterFixture::SetUp();
        SetDBVersion(QStringLiteral("WxUpd!_2018.05.04_0000652"));
    }
};

TEST(StatCardRules, DecodingsAsATable)
{
    struct Row {
        const char* field;
        QVariant code;
        const char* text;
    } rows[] = {
        {"iPOL", 1, "муж."}, {"iPOL", 2, "жен."}, {"iPOL", 7, "?"}, {"iPOL", QVariant(), "?"},
        {"GS", 2, "село"}, {"GS", 0, "?"},
        {"INTOXIC", 3, "алког. и наркот."}, {"INTOXIC", 4, ""},
        {"FIRST1", 3, "по экстренным показаниям"}, {"DIS_TIME", 2, "в теч. 7-24 часов"},
        {"SISHOD_LECE1", 9, "смерть"}, {"SISHOD_LECE1", 5, "уход (самовольный или с разрешения)"}, {"SISHOD_LECE1", 10, ""},
        {"SRES_LECHEN1", 5, "здоров"}, {"BL1_POVOD1", 5, "по беременности и родам"}, {"BL1_POL1", 3, ""},
        {"RW_RESULT1", 2, "обследован"}, {"AIDS_RESULT1", 3, "не обследован"}, {"RW_RESULT1", 1, ""},
        {"APP_ENDOK1", 0, "не исп."}, {"APP_LASER1", 1, "испол."}, {"APP_KRIOG1", QVariant(), ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CardDecoding(r.field, r.code), QString::fromUtf8(r.text)) << r.field << " " << r.code.toString().toStdString();
    EXPECT_EQ(Fio2("СИДОРОВ ", "ПЁТР", "ИЛЬИЧ"), "СИДОРОВ П.И.");
    EXPECT_TRUE(SickLeaveShown(QDate(2018, 10, 2)));
    EXPECT_FALSE(SickLeaveShown(QDate(1899, 12, 30)));
    EXPECT_FALSE(SickLeaveShown(QVariant()));
    EXPECT_EQ(BedDayField(2), "KDF");
    EXPECT_EQ(BedDayField(1), "KDMTL");
    EXPECT_EQ(CardUpdateNumber("WxUpd!_2018.05.04_0000652"), 652);
    EXPECT_EQ(CardUpdateNumber("WxUpd!_2009.01.01_0000299"), 299);
    EXPECT_EQ(CardUpdateNumber("<не установлена>"), 300);
}

TEST_F(StatCardTest, CardShowsTheCaseAndResetsItsOperationTabs)
{
    TStatCardForm card(*data);
    card.Prepare(9301, 930, 1, "круглосуточный", true);
    EXPECT_EQ(card.Field("FIO2"), "СИДОРОВ П.И.");
    EXPECT_EQ(card.Field("GS"), "село");
    EXPECT_EQ(card.Field("SISHOD_LECE1"), "смерть");
    EXPECT_EQ(card.Field("KATEGOR_NAME"), "инвалид");
    EXPECT_EQ(card.Field("OUT_STAC"), "20.03.2018");
    EXPECT_EQ(card.Field("KD"), "12"); // KDMTL outside the budget
    CurOplat = 2;
    EXPECT_EQ(card.Field("KD"), "9");
    CurOplat = 1;
    EXPECT_EQ(card.LabelSTAC->text(), "круглосуточный");
    EXPECT_FALSE(card.EditStart->isHidden());
    card.TabbedNotebook1->setCurrentIndex(1);
    EXPECT_TRUE(card.EditStart->isHidden()); // only on the first page
    card.TabbedNotebook1->setCurrentIndex(0);
    EXPECT_EQ(card.tbcOper->count(), 3);
    EXPECT_EQ(card.tbcOper->tabText(2), "Операция 3");
    card.SelectOperation(1);
    EXPECT_EQ(card.opName->text(), "Аппендэктомия"); // trimmed codes match the service
    EXPECT_EQ(card.opLaser->text(), "испол.");
    EXPECT_TRUE(card.ButtonMTL->isEnabled()); // the case has stages

    card.Prepare(9302, 930, 1, "круглосуточный", true);
    EXPECT_EQ(card.tbcOper->count(), 1);
    EXPECT_EQ(card.tbcOper->tabText(0), "Операция 1");
    EXPECT_TRUE(card.EditStart->isHidden()); // 30.12.1899 is no date
    // A case the query does not find shows an empty card.
    card.Prepare(9399, 930, 1, "круглосуточный", false);
    EXPECT_EQ(card.Field("FIO2"), "");
}

TEST_F(StatCardTest, PrintWritesOneAuditRowOfKind2)
{
    AuthMode = true;
    main().execute("delete from audit");
    TStatCardForm card(*data);
    card.Prepare(9302, 930, 1, "круглосуточный", true);
    print::BandPrinter printer;
    card.Button1Click(&printer);
    EXPECT_FALSE(printer.isEmpty());
    bool sickLeave = false;
    for (const auto& b : printer.bands())
        sickLeave = sickLeave || b.cells.value(0).startsWith("25. Листок");
    EXPECT_FALSE(sickLeave); // left out without a date
    EXPECT_EQ(main().scalar("select count(*) from audit").toInt(), 1);
    EXPECT_EQ(main().scalar("select comment from audit").toString(), "9302");
    EXPECT_EQ(main().scalar("select type_p from audit").toInt(), 2);
    AuthMode = false;
}

TEST_F(StatCardTest, RegisterOpensTheCardOfItsCurrentCase)
{
    data->OpenReportsAll();
    ASSERT_TRUE(data->ReportsAll->locate("REPN", 930));
    TFormReestr reestr(*data);
    reestr.Enter2Reestr(true, false);
    ASSERT_FALSE(reestr.Listed().empty());
    EXPECT_TRUE(reestr.BitBtnStat->isEnabled());
    reestr.SetCurrent(0);
    reestr.BitBtnStatClick(false);
    EXPECT_EQ(reestr.StatCard().Field("ID_ILL"), reestr.ReestrField("ID_ILL").toString());
    EXPECT_EQ(reestr.StatCard().LabelSTAC->text(), reestr.LabelTS->text());
}

} // namespace
