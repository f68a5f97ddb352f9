// Local and out-of-territory patients in Vorlask's reports as the intake stores them: a local
// patient's POL_OBL is the home region "3400". The additional tariff summary (55) and the
// overlapping stays (page 16) over local patients of the insurers 2778, 2779 and 2989 and over
// out-of-territory patients, through the driver, with the settings a new data folder gets, a
// settings file of an older Vorlask and another home region.

#include "EconomistReportRun.h"

#include "platform/db/Connection.h"

#include <QFile>

using namespace zared;
using namespace zared::vorlask;

namespace {

using reporttest::Kopecks;

class HomeRegionReportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "ЦРБ Первая"}, {2, "Больница Вторая"}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 1, 2018, 1, 1, 1, true); // the out-of-territory patients' report
        fx->report(3, 2, 2018, 1);
        const auto d = [](int day) { return QDateTime(QDate(2018, 1, day), QTime()); };
        // Four persons with two overlapping stays each, and one with a single stay.
        const struct {
            int id, repn;
            const char* family;
            const char* polObl;
            const char* polis;
            int in, out;
            double dopcost;
        } cases[] = {
            {10, 1, "Абрамов", "3400", "2778", 1, 10, 100},   {11, 3, "Абрамов", "3400", "2778", 8, 15, 10},
            {20, 1, "Борисова", "3400", "2779", 3, 12, 200},  {21, 3, "Борисова", "3400", "2779", 11, 20, 20},
            {30, 1, "Власов", "3400", "2989", 5, 9, 50},      {31, 1, "Власов", "3400", "2989", 7, 14, 5},
            {40, 2, "Гусев", "6100", "", 2, 6, 400},          {41, 3, "Гусев", "6100", "", 5, 8, 40},
            {50, 2, "Дёмина", "5000", "", 10, 12, 300},
        };
        for (const auto& c : cases) {
            fx->rows("STACION",
                     {"ID_ILL", "REPN", "NOMIB", "FAMILY", "NAME", "FATHER", "DR", "IN_STAC", "OUT_STAC", "STAC_DIAGS",
                      "POL_OBL", "POLIS", "OPLAT", "DOPFOND"},
                     {{c.id, c.repn, QString::number(c.id), c.family, "Иван", "Ильич", QDate(1950, 1, 1), d(c.in),
                       d(c.out), "I10", c.polObl, c.polis, 1, 0}});
            fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "KD", "KDOMS", "OCNCOST", "DOPCOST"},
                     {{c.id * 100 + 1, c.id, 1, c.repn, 1, c.out - c.in, c.out - c.in, 1000, c.dopcost}});
        }
    }
    static void TearDownTestSuite() { fx.reset(); }

    std::unique_ptr<xlsx::Workbook> run(const QString& settings, const QString& job, const QStringList& inputs,
                                        QString* out)
    {
        QFile ini(dir.file("vorlask.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate) && ini.write(settings.toUtf8()) >= 0);
        ini.close();
        return reporttest::RunReportByDriver(*fx, dir, job, inputs, {.outText = out});
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(HomeRegionReportsTest, LocalAndOutOfTerritoryPatientsCountWhereTheyBelong)
{
    // A hospital's row of report 55: the cases and additional cost of the insurer 2778 (D, E)
    // and of every other payer, out-of-territory patients included (F, G); -1: empty.
    struct Row {
        int cnt2778, kop2778, cntOther, kopOther;
    };
    struct Case {
        const char* name;
        const char* settings;
        Row first, second;
        QStringList residence; // column 12 of page 16, rows 6 to 13
    } cases[] = {
        // Hospital 1: 2778 the case 10; others 20 (2779), 30 and 31 (2989), 40 and 50 (out of
        // territory). Hospital 2: 2778 the case 11; others 21 (2779) and 41 (out of territory).
        {"a new data folder", "[Params]\r\nWho_Detail=1\r\nStacionarPath=\r\nDefaultDatabase=0\r\n",
         {1, 10000, 5, 95500},
         {1, 1000, 2, 6000},
         {"Заречье-Мед", "Заречье-Мед", "Здоровье", "Здоровье", "м", "", "иног.", "иног."}},
        {"an older Vorlask's settings", "[Params]\r\nWho_Detail=1\r\n[Reports]\r\nHomeTerritory=3400\r\n",
         {1, 10000, 5, 95500},
         {1, 1000, 2, 6000},
         {"Заречье-Мед", "Заречье-Мед", "Здоровье", "Здоровье", "м", "", "иног.", "иног."}},
        // Another home region: the patients of 3400 are out of territory, those of 6100 local.
        {"the home region 6100", "[Region]\r\nHomeRegionCode=6100\r\n",
         {-1, -1, 6, 105500},
         {-1, -1, 3, 7000},
         {"Заречье-Мед", "Заречье-Мед", "Здоровье", "Здоровье", "иног.", "иног.", "м", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString out;
        auto b = run(QString::fromUtf8(c.settings), "report-55", {"--from", "1", "--to", "1", "--oplat", "1"}, &out);
        ASSERT_TRUE(b) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("Код своей территории"))) << out.toStdString();
        xlsx::Worksheet& s = b->sheet(1);
        EXPECT_EQ(s.valueText(5, 1), QStringLiteral("ЦРБ Первая"));
        EXPECT_EQ(s.valueText(6, 1), QStringLiteral("Больница Вторая"));
        for (const auto& [row, r] : {std::pair{5, c.first}, std::pair{6, c.second}}) {
            SCOPED_TRACE(row);
            if (r.cnt2778 < 0) {
                EXPECT_TRUE(s.isEmpty(row, 4));
                EXPECT_TRUE(s.isEmpty(row, 5));
            } else {
                EXPECT_EQ(s.number(row, 4), r.cnt2778);
                EXPECT_EQ(Kopecks(s, row, 5), r.kop2778);
            }
            EXPECT_EQ(s.number(row, 6), r.cntOther);
            EXPECT_EQ(Kopecks(s, row, 7), r.kopOther);
            // B and C: the hospital's whole.
            EXPECT_EQ(s.number(row, 2), std::max(r.cnt2778, 0) + r.cntOther);
        }
        EXPECT_EQ(s.number(7, 2), 9) << "every case once in the total";

        auto overlap = run(QString::fromUtf8(c.settings), "page-16", {"--from", "1", "--to", "1", "--residence", "0"}, &out);
        ASSERT_TRUE(overlap) << out.toStdString();
        xlsx::Worksheet& o = overlap->sheet(1);
        QStringList families, residence;
        for (int row = 6; row <= 13; ++row) {
            families << o.valueText(row, 3);
            residence << o.valueText(row, 12);
        }
        EXPECT_EQ(families, (QStringList{"Абрамов И.И.", "", "Борисова И.И.", "", "Власов И.И.", "", "Гусев И.И.", ""}));
        EXPECT_EQ(residence, c.residence);
        EXPECT_TRUE(o.valueText(14, 3).isEmpty()) << "Дёмина has no overlapping stay";
    }
}

} // namespace
