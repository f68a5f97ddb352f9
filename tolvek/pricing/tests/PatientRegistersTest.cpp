#include "DocumentsFixture.h"

#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/WorkbookNumbers.h"
#include "tolvek/intake/ActWriter.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/RegisterCaseSums.h"
#include "tolvek/intake/ReportFileChecks.h"

#include "platform/db/Query.h"
#include "platform/xlsx/TemplateNames.h"

#include <QDir>
#include <QFile>

#include <limits>

using namespace zared;
using namespace zared::pricing;
using namespace zared::pricing::testing;

TEST_F(DocumentsTest, PatientRegisterBlocksAndTotals)
{
    ASSERT_FALSE(run(QStringLiteral("2778")).stopped);
    auto reg = book(QDir(out()).filePath(QStringLiteral("Sreestr1.xlsx")));
    auto& s = reg->sheet(1);
    EXPECT_EQ(s.text(1, 1), QStringLiteral("Реестр пролеченных больных с 01.03.2018 по 31.03.2018"));
    EXPECT_EQ(s.text(3, 1), QStringLiteral("ГБУЗ ОКБ (Специализированная медицинская помощь, местное население)"));
    EXPECT_EQ(s.text(4, 1), QStringLiteral("СМО \"Альфа\""));
    EXPECT_TRUE(s.style(4, 1).font.bold);

    // The NSZ patient first (family order): one stay, six rows, its cost counted as NSZ.
    EXPECT_EQ(s.text(8, 2), QStringLiteral("17/1"));
    EXPECT_EQ(s.text(8, 3), QStringLiteral("АБРАМОВ А.А."));
    EXPECT_EQ(s.text(8, 4), QStringLiteral("01.01.1950"));
    EXPECT_EQ(s.number(8, 14), 0);
    EXPECT_EQ(s.number(9, 7), 4);
    // The patient whose only stay has another payment kind gets no block: the next patient
    // fills the block prepared below the first.
    EXPECT_EQ(s.text(14, 3), QStringLiteral("ИВАНОВ П.С."));
    EXPECT_EQ(s.text(14, 1), QStringLiteral("АБ"));
    EXPECT_EQ(s.text(15, 1), QStringLiteral("1234567890123456"));
    EXPECT_EQ(s.text(16, 1), QStringLiteral("II-РК"));
    EXPECT_EQ(s.text(17, 1), QStringLiteral("123456"));
    EXPECT_DOUBLE_EQ(s.number(14, 14), 10500);
    EXPECT_EQ(s.text(15, 5), QStringLiteral("J18.9"));
    EXPECT_EQ(s.text(15, 6), QStringLiteral("1001"));
    EXPECT_EQ(s.number(15, 7), 10);
    EXPECT_EQ(s.text(15, 12), QStringLiteral("терапевт"));
    EXPECT_EQ(s.text(15, 13), QStringLiteral("выздоров"));
    EXPECT_DOUBLE_EQ(s.number(15, 14), 10000);
    EXPECT_DOUBLE_EQ(s.number(15, 17), 1500);
    EXPECT_DOUBLE_EQ(s.number(15, 18), 1200);
    EXPECT_DOUBLE_EQ(s.number(15, 19), 300);
    EXPECT_DOUBLE_EQ(s.number(16, 14), 500);
    EXPECT_EQ(s.text(17, 5), QStringLiteral("I10"));
    EXPECT_EQ(s.text(17, 6), QStringLiteral("2001(12)"));
    EXPECT_DOUBLE_EQ(s.number(17, 14), 500);
    // The second stay in the copied block, with the block's borders.
    EXPECT_EQ(s.text(21, 5), QStringLiteral("K35.8"));
    EXPECT_DOUBLE_EQ(s.number(21, 14), 20000.5);
    EXPECT_TRUE(s.isEmpty(23, 5)); // no accompanying diagnosis: the copied value is cleared
    EXPECT_EQ(s.style(20, 1).borders.top.style, xlsx::LineStyle::Thin);
    // The patient's three total rows.
    EXPECT_EQ(s.text(26, 2), QStringLiteral("ИТОГО"));
    EXPECT_EQ(s.text(26, 3), QStringLiteral("ИВАНОВ П.С."));
    EXPECT_EQ(s.number(26, 7), 15);
    EXPECT_DOUBLE_EQ(s.number(26, 14), 30500.5);
    EXPECT_DOUBLE_EQ(s.number(27, 14), 30000.5);
    EXPECT_DOUBLE_EQ(s.number(28, 14), 500);
    EXPECT_TRUE(s.style(27, 3).font.italic);
    EXPECT_EQ(s.style(27, 3).font.size, 8);
    // The register's totals and the version line two rows below them.
    EXPECT_EQ(s.text(30, 3), QStringLiteral("Итого:"));
    EXPECT_EQ(s.number(30, 7), 19);
    EXPECT_DOUBLE_EQ(s.number(30, 14), 30500.5);
    EXPECT_DOUBLE_EQ(s.number(31, 14), 30000.5);
    EXPECT_DOUBLE_EQ(s.number(31, 17), 1500);
    EXPECT_DOUBLE_EQ(s.number(31, 18), 1200);
    EXPECT_DOUBLE_EQ(s.number(31, 19), 8000);
    EXPECT_EQ(s.text(32, 3), QStringLiteral(" в т.ч. по сопутств."));
    EXPECT_DOUBLE_EQ(s.number(32, 14), 500);
    EXPECT_EQ(s.text(34, 2), QString::fromUtf8(kVersion));
    EXPECT_EQ(s.lastRow(), 34);
}

TEST_F(DocumentsTest, OneStayRegisterIsReadBackByTheIntake)
{
    ASSERT_FALSE(run(QStringLiteral("2779")).stopped);
    auto reg = book(QDir(out()).filePath(QStringLiteral("Sreestr1.xlsx")));
    auto& s = reg->sheet(1);
    EXPECT_EQ(s.text(8, 3), QStringLiteral("СИДОРОВА А.И."));
    EXPECT_TRUE(s.isEmpty(14, 3)); // one stay: six rows, no patient totals
    EXPECT_EQ(s.text(15, 3), QStringLiteral("Итого:"));
    EXPECT_EQ(s.text(19, 2), QString::fromUtf8(kVersion));

    intake::ActWriter act;
    intake::LocalReportFolder folder(out());
    intake::FileCheckContext ctx;
    ctx.tipStac = 1;
    intake::ReportFileChecks checks(act, folder, ctx);
    checks.readRegisterVersion();
    EXPECT_FALSE(checks.filesMissing());
    EXPECT_EQ(checks.registerVersionLine, QString::fromUtf8(kVersion));
}

namespace {

// The cases of a register as the intake's comparison reads them: number and claim, in kopecks.
QStringList claimsOf(const intake::RegisterCaseSums& reg)
{
    QStringList out;
    for (const intake::RegisterRow& c : reg.cases()) {
        const std::optional<tolvek::Currency> amount = tolvek::AmountFromCellText(c.sum);
        out << c.number + u'=' + (amount ? QString::number(tolvek::RoundToKopecks(*amount).raw / 100) : u'?' + c.sum);
    }
    out.sort();
    return out;
}

// What the database holds of the patients a register claims for: each case of `where` once,
// with the cost of its stages of the compulsory insurance (less the NSZ part) and of their
// accompanying diseases.
QStringList claimsIn(db::Connection& c, const QString& where)
{
    db::Query q(c, QStringLiteral("select s.nomib, cast(sum(iif(s.dopfond = 1, 0, m.ocncost) + coalesce(m.dopcost, 0)) "
                                  "as varchar(30)) as claim from stacion s join mtl m on m.id_ill = s.id_ill "
                                  "and m.oplat = 1 where ")
                       + where + QStringLiteral(" group by s.nomib"));
    QStringList out;
    for (q.open(); !q.eof(); q.next())
        out << q.fieldByName("NOMIB").asString().trimmed() + u'='
                + QString::number(tolvek::RoundToKopecks(*tolvek::AmountFromCellText(q.fieldByName("CLAIM").asString())).raw / 100);
    out.sort();
    return out;
}

} // namespace

// A register this program formed reads back into the intake's comparison as the patients the
// database holds, each once with its claim, and nothing of its heading. Regression: the row of
// column numbers under the heading ("1 ... 19") was read as a patient "2" claiming 14.
TEST_F(DocumentsTest, AFormedRegisterReadsBackAsThePatientsItClaimsFor)
{
    ASSERT_FALSE(run(QStringLiteral("2778")).stopped);
    intake::LocalReportFolder folder(out());
    const intake::RegisterCaseSums reg = intake::RegisterFromColumns(folder.sheetColumns(
        QStringLiteral("Sreestr1.xlsx"), intake::kRegisterColumns, intake::kRegisterFirstRow, std::numeric_limits<int>::max()));
    const QStringList expected = claimsIn(ibdb(), QStringLiteral("s.repn = 101 and s.polis = '2778'"));
    ASSERT_EQ(expected.size(), 2); // a patient of two stays and one of one
    EXPECT_EQ(claimsOf(reg), expected);
}

// The out-of-territory register of two insurers, each under a heading of its own that repeats
// the row of column numbers: both insurers' patients read back, and no heading row.
TEST_F(DocumentsTest, AFormedOutOfTerritoryRegisterReadsBackUnderEveryInsurer)
{
    ibdb().execute(QStringLiteral(
        "insert into stacion (id_ill, repn, family, name, father, pol, dr, vozrast, polis, pol_obl, vpolis, number, "
        "dopfond, idcase, nomib, in_stac, out_stac, stac_diags, pr_nov, okatog, p_per) values "
        "(1007, 102, 'ЕГОРОВ', 'ЕГОР', 'ЕГОРОВИЧ', 1, '1972-01-01', 46, '46', '46', 3, '4600000000000007', 0, "
        "1007, '21/1', '2018-03-12', '2018-03-16', 'I10', 0, '38401', 1)"));
    ibdb().execute(QStringLiteral(
        "insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, stac_diag, kd, kdoms, ocncost, vid_pom, extren, "
        "startd, finish, vidmtl, cost_sf) values "
        "(5008, 1007, 1, 102, 1, 1, 'I10', 4, 4, 4000.25, 31, 0, '2018-03-12', '2018-03-16', 0, 4000.25)"));
    const QStringList expected = claimsIn(ibdb(), QStringLiteral("s.repn = 102"));
    const DocumentsOutcome o = MakeOutOfTerritoryDocuments(st(), setup(), kRepnInog);
    ibdb().execute(QStringLiteral("delete from mtl where id = 5008"));
    ibdb().execute(QStringLiteral("delete from stacion where id_ill = 1007"));
    ASSERT_FALSE(o.stopped);
    ASSERT_EQ(expected.size(), 2);
    auto formed = book(QDir(out()).filePath(QStringLiteral("Sreestri1.xlsx")));
    EXPECT_EQ(claimsOf(intake::OutOfTerritoryRegister(formed->sheet(1))), expected);
}

TEST_F(DocumentsTest, BedProfileRegisterPerPass)
{
    ASSERT_FALSE(run(QStringLiteral("2778")).stopped);
    auto reg = book(QDir(out()).filePath(QStringLiteral("Profils1.xlsx")));
    auto& s = reg->sheet(1);
    EXPECT_EQ(s.text(1, 1), QStringLiteral("Реестр коек по профилю с 01.03.2018 по 31.03.2018"));
    EXPECT_EQ(s.text(3, 1), QStringLiteral("ГБУЗ ОКБ (Специализированная медицинская помощь, местное население)"));
    struct Row {
        int row;
        const char* name;
        int kd, kdoms;
        double total, ocn, dop;
        int stays, soc;
    };
    for (const Row& r : {Row{7, "терапевтические", 10, 10, 10500, 10000, 500, 1, 1},
                         Row{8, "хирургические общие", 5, 5, 20000.5, 20000.5, 0, 1, 1},
                         Row{9, "Итого:", 15, 15, 30500.5, 30000.5, 500, 2, 2}}) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(s.text(r.row, 1), QString::fromUtf8(r.name));
        EXPECT_EQ(s.number(r.row, 2), r.kd);
        EXPECT_EQ(s.number(r.row, 3), r.kdoms);
        EXPECT_DOUBLE_EQ(s.number(r.row, 4), r.total);
        EXPECT_DOUBLE_EQ(s.number(r.row, 5), r.ocn);
        EXPECT_DOUBLE_EQ(s.number(r.row, 6), r.dop);
        EXPECT_EQ(s.number(r.row, 7), r.stays);
        EXPECT_EQ(s.number(r.row, 8), r.soc);
    }
    EXPECT_EQ(s.style(9, 8).borders.bottom.style, xlsx::LineStyle::Thin);
    auto nsz = book(QDir(out()).filePath(QStringLiteral("Profils_NCZ1.xlsx")));
    EXPECT_DOUBLE_EQ(nsz->sheet(1).number(7, 5), 8000);
    EXPECT_EQ(nsz->sheet(1).text(8, 1), QStringLiteral("Итого:"));

    // The second insurer has no NSZ cases: its NSZ register is not saved; the profile of the
    // first insurer's stays is a row of zeros.
    clearOut();
    ASSERT_FALSE(run(QStringLiteral("2779")).stopped);
    EXPECT_FALSE(QFile::exists(QDir(out()).filePath(QStringLiteral("Profils_NCZ1.xlsx"))));
    auto other = book(QDir(out()).filePath(QStringLiteral("Profils1.xlsx")));
    EXPECT_EQ(other->sheet(1).text(8, 1), QStringLiteral("хирургические общие"));
    EXPECT_EQ(other->sheet(1).number(8, 5), 0);
}

TEST(DocumentTemplates, RegistersHoldWhatTheBuildersAddress)
{
    auto reg = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("\\sreestr.xls")));
    auto& s = reg->sheet(1);
    for (int c = 1; c <= 19; ++c) {
        EXPECT_EQ(s.style(8, c).borders.top.style, xlsx::LineStyle::Thin) << c;
        EXPECT_EQ(s.style(13, c).borders.bottom.style, xlsx::LineStyle::Thin) << c;
        EXPECT_TRUE(s.isEmpty(8, c));
    }
    EXPECT_EQ(s.text(5, 3), QStringLiteral("Ф.И.О."));
    auto prof = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("\\profils.xls")));
    EXPECT_EQ(prof->sheet(1).text(5, 1), QStringLiteral("Профиль коек"));
    EXPECT_TRUE(prof->sheet(1).isEmpty(7, 1));
    for (const char* name : {"\\sfakt.xls", "\\sfakt_on.xls", "\\sfaktM.xls"}) {
        auto inv = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QString::fromLatin1(name)));
        auto& i = inv->sheet(1);
        EXPECT_EQ(i.text(9, 1), QStringLiteral("Покупатель")) << name;
        EXPECT_EQ(i.mergeArea(3, 2).col1, 2) << name;
        EXPECT_GE(i.mergeArea(3, 2).col2, 8) << name;
        EXPECT_TRUE(i.style(3, 2).wrap) << name; // the seller's three lines
    }
    for (const char* name : {"\\Bill.xlt", "\\Modern.xlt"}) {
        auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QString::fromLatin1(name)));
        EXPECT_TRUE(b->sheet(1).isEmpty(1, 1)) << name;
        EXPECT_TRUE(b->sheet(1).style(8, 1).wrap) << name;
    }
}
