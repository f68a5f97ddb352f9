// The whole report's own documents of a forming run: the fund as payer, the sums of every
// local case, read back from the saved workbooks.

#include "DocumentsFixture.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace zared;
using namespace zared::pricing;
using namespace zared::pricing::testing;

namespace {

class WholeReportTest : public DocumentsTest {
protected:
    DocumentsOutcome whole(int pass, int inogCostRepN = 0)
    {
        setup().localCostRepN = kRepn;
        return MakeWholeReportDocuments(st(), setup(), pass, inogCostRepN);
    }
    QString outFile(const char* name) const { return QDir(out()).filePath(QString::fromUtf8(name)); }
};

TEST_F(WholeReportTest, InvoicesNameTheFundAndSumEveryLocalCase)
{
    const DocumentsOutcome o = whole(1);
    ASSERT_FALSE(o.stopped) << dialogs_.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    EXPECT_TRUE(dialogs_.messages().isEmpty());

    auto inv = book(outFile("Sfakt1.xlsx"));
    auto& s = inv->sheet(1);
    // No heading rows of the insurers' invoices; the fund's name and its own details.
    EXPECT_EQ(s.text(1, 1), QStringLiteral("СЧЕТ-ФАКТУРА № ____ от")); // the form's own, no date
    EXPECT_EQ(s.text(6, 1), QStringLiteral("ИНН/КПП продавца"));
    EXPECT_EQ(s.text(3, 2), QStringLiteral("Областная клиническая больница (Специализированная медицинская помощь)"));
    EXPECT_EQ(s.text(7, 2), QStringLiteral("041806001"));
    EXPECT_EQ(s.text(9, 2), QStringLiteral("ТФ ОМС Велигорской области"));
    EXPECT_EQ(s.text(10, 2), QStringLiteral("г. Заречье, ул. Мира, 5, тел. 11-11-11"));
    EXPECT_EQ(s.text(11, 2), QStringLiteral("40404810000000000001 ГРКЦ"));
    EXPECT_EQ(s.text(12, 2), QStringLiteral("3444111111 / 344411111"));
    EXPECT_EQ(s.text(13, 2), QStringLiteral("041806100"));
    // Every insurer's ordinary cases of payment kind 1, and the one without a policy code:
    // 28300.50 (2778) + 15000 (2779) + 3000; the NSZ case and the stay of kind 6 are not in it.
    EXPECT_EQ(s.number(16, 3), 37);
    EXPECT_DOUBLE_EQ(s.number(16, 5), 46300.50);
    EXPECT_DOUBLE_EQ(s.number(16, 8), 46300.50);
    EXPECT_EQ(s.text(17, 1), QStringLiteral("Всего"));
    EXPECT_EQ(s.number(17, 3), 37);
    EXPECT_DOUBLE_EQ(s.number(17, 8), 46300.50);
    // The signature row: the accountant's caption in E and the name in F, nothing further right.
    EXPECT_EQ(s.text(19, 1), QStringLiteral("Руководитель"));
    EXPECT_EQ(s.text(19, 2), QStringLiteral("/Иванов И.И./"));
    EXPECT_EQ(s.text(19, 5), QStringLiteral("Главный бухгалтер"));
    EXPECT_EQ(s.text(19, 6), QStringLiteral("/Петрова А.С./"));
    EXPECT_TRUE(s.isEmpty(19, 7));
    EXPECT_TRUE(s.isEmpty(19, 8));
    EXPECT_EQ(s.text(21, 1), QStringLiteral("М.П."));

    auto nsz = book(outFile("Sfakt_NSZ1.xlsx"));
    EXPECT_EQ(nsz->sheet(1).text(9, 2), QStringLiteral("ТФ ОМС Велигорской области"));
    EXPECT_DOUBLE_EQ(nsz->sheet(1).number(17, 8), 8000);
    EXPECT_EQ(nsz->sheet(1).text(19, 5), QStringLiteral("Главный бухгалтер"));
    EXPECT_EQ(nsz->sheet(1).text(19, 6), QStringLiteral("/Петрова А.С./"));

    auto on = book(outFile("Sfakt1_ON.xlsx"));
    EXPECT_EQ(on->sheet(1).text(9, 2), QStringLiteral("ТФ ОМС Велигорской области"));
    EXPECT_EQ(on->sheet(1).number(16, 3), 41);
    EXPECT_DOUBLE_EQ(on->sheet(1).number(17, 8), 700);

    // The additional-tariff invoices of the first pass: the fund as payer, 10 and 11 in E16.
    auto ff = book(outFile("Sfakt1_FF.xlsx"));
    auto& f = ff->sheet(1);
    EXPECT_EQ(f.text(5, 2), QStringLiteral("40601810000000000001 Отделение Заречье"));
    EXPECT_EQ(f.text(9, 2), QStringLiteral("ТФ ОМС Велигорской области"));
    EXPECT_EQ(f.number(16, 5), 10);
    EXPECT_DOUBLE_EQ(f.number(16, 9), 1200);
    EXPECT_EQ(f.text(17, 1), QStringLiteral("в том числе дети:"));
    EXPECT_DOUBLE_EQ(f.number(17, 9), 1200); // the only stay with these costs is a child's
    EXPECT_DOUBLE_EQ(f.number(18, 9), 1200);
    EXPECT_EQ(f.text(20, 7), QStringLiteral("/Петрова А.С./"));
    auto tf = book(outFile("Sfakt1_TF.xlsx"));
    EXPECT_EQ(tf->sheet(1).number(16, 5), 11);
    EXPECT_TRUE(tf->sheet(1).text(16, 1).contains(QStringLiteral("( бюджет ТФ ОМС). За период с 01.03.2018 по 31.03.2018")));
    EXPECT_DOUBLE_EQ(tf->sheet(1).number(18, 9), 300);
    // No training costs: no TR invoice; no modernisation invoice or bill in the whole report.
    EXPECT_FALSE(QFileInfo::exists(outFile("Sfakt1_TR.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(outFile("Modern1_FF.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(outFile("Счет1.xlsx")));
}

TEST_F(WholeReportTest, PatientRegisterListsEveryPatientWithTheChildrensRow)
{
    ASSERT_FALSE(whole(2).stopped);
    auto reg = book(outFile("Sreestr1.xlsx"));
    auto& s = reg->sheet(1);
    EXPECT_EQ(s.text(3, 1), QStringLiteral("ГБУЗ ОКБ (Специализированная медицинская помощь, местное население)"));
    EXPECT_NE(s.text(4, 1), QStringLiteral("СМО \"Альфа\"")); // no insurer heading rows
    // Patients of every insurer in one list, by name; a sixteen-digit policy is a single one.
    EXPECT_EQ(s.text(8, 3), QStringLiteral("АБРАМОВ А.А."));
    EXPECT_EQ(s.text(9, 1), QStringLiteral("ЕНП:3400000000000003"));
    EXPECT_EQ(s.text(14, 3), QStringLiteral("ГРИГОРЬЕВ Г.Г."));
    EXPECT_EQ(s.text(20, 3), QStringLiteral("ИВАНОВ П.С."));
    EXPECT_EQ(s.text(32, 2), QStringLiteral("ИТОГО"));
    EXPECT_EQ(s.text(35, 3), QStringLiteral("СИДОРОВА А.И."));
    // The totals: 3000 + 30500.50 + 15000 (the NSZ stay counts as NSZ cost only).
    EXPECT_EQ(s.text(42, 3), QStringLiteral("Итого:"));
    EXPECT_DOUBLE_EQ(s.number(42, 14), 48500.50);
    EXPECT_DOUBLE_EQ(s.number(43, 19), 8000);
    // The children's row: the boy's two stays of payment kind 1.
    EXPECT_EQ(s.text(45, 3), QStringLiteral(" в т.ч. по детям"));
    EXPECT_EQ(s.number(45, 7), 15);
    EXPECT_DOUBLE_EQ(s.number(45, 14), 30000.50);
    EXPECT_DOUBLE_EQ(s.number(45, 17), 1500);
    EXPECT_DOUBLE_EQ(s.number(45, 19), 300);
    EXPECT_TRUE(s.isEmpty(45, 10)); // no days above the standard: nothing written
    EXPECT_EQ(s.text(47, 2), QString::fromUtf8(kVersion));

    // The profile register, per NSZ flag, over every local case.
    auto prof = book(outFile("Profils1.xlsx"));
    EXPECT_EQ(prof->sheet(1).text(3, 1), QStringLiteral("ГБУЗ ОКБ (Специализированная медицинская помощь, местное население)"));
    EXPECT_EQ(prof->sheet(1).text(9, 1), QStringLiteral("Итого:"));
    EXPECT_EQ(prof->sheet(1).number(9, 7), 4);
    EXPECT_TRUE(QFileInfo::exists(outFile("Profils_NCZ1.xlsx")));
    // The out-of-territory one-time invoice has no sum: not saved.
    EXPECT_FALSE(QFileInfo::exists(outFile("Sfakti1_ON.xlsx")));
}

TEST_F(WholeReportTest, UploadModeKeepsTheAdditionalTariffInvoicesInTheReportFolder)
{
    st().UploadMode = true;
    ASSERT_FALSE(whole(1).stopped);
    const QString temp = repDir() + QStringLiteral("temp/");
    for (const char* name : {"Sfakt(ОМС).xlsx", "Sfakt_NSZ(ОМС).xlsx", "Sfakt(ОМС)_ON.xlsx", "Profils(ОМС).xlsx",
                             "Profils_NCZ(ОМС).xlsx", "Sreestr(ОМС).xlsx"})
        EXPECT_TRUE(QFileInfo::exists(temp + QString::fromUtf8(name))) << name;
    EXPECT_TRUE(QFileInfo::exists(outFile("Sfakt1_FF.xlsx")));
    EXPECT_TRUE(QFileInfo::exists(outFile("Sfakt1_TF.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(outFile("Sfakt1.xlsx")));
}

TEST_F(WholeReportTest, MissingTemplateOrFolderStopsWithItsMessage)
{
    struct Case {
        const char* missing;      // template left out of the folder; null: no template folder
        const char* message;
        const char* leftBehind;   // a document saved before the stop, or null
    };
    const Case cases[] = {
        {"sfakt.xlsx", "Не найден файл-шаблон ", "Sfakt1_ON.xlsx"},
        {"sreestr.xlsx", "Не найден файл-шаблон ", "Profils1.xlsx"},
        {"sfakt_on.xlsx", "Не найден файл-шаблон ", nullptr},
        {nullptr, "Не найден файл-шаблон ", nullptr}, // an empty folder setting is no folder, not the root
    };
    for (const Case& c : cases) {
        SetUp();
        for (const QString& f : QDir(out()).entryList(QDir::Files))
            QFile::remove(QDir(out()).filePath(f));
        zared::testing::TempDir templates;
        for (const QString& f : QDir(xlsx::sourceTemplateDir()).entryList({QStringLiteral("*.xlsx")}, QDir::Files))
            if (!c.missing || f != QLatin1String(c.missing))
                QFile::copy(QDir(xlsx::sourceTemplateDir()).filePath(f), templates.file(f));
        st().TemplateDir = c.missing ? templates.path() : QString();
        const DocumentsOutcome o = whole(1);
        EXPECT_TRUE(o.stopped) << c.message;
        const QStringList errors = dialogs_.texts(dialogs::DialogKind::Error);
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.first().startsWith(QString::fromUtf8(c.message))) << errors.first().toStdString();
        if (c.missing)
            EXPECT_TRUE(errors.first().endsWith(QLatin1String(c.missing))) << errors.first().toStdString();
        if (c.leftBehind)
            EXPECT_TRUE(QFileInfo::exists(outFile(c.leftBehind))) << c.leftBehind;
    }
}

} // namespace

namespace {

class OutOfTerritoryTest : public DocumentsTest {
protected:
    DocumentsOutcome inog() { return MakeOutOfTerritoryDocuments(st(), setup(), kRepnInog); }
    QString outFile(const char* name) const { return QDir(out()).filePath(QString::fromUtf8(name)); }
};

TEST_F(OutOfTerritoryTest, InvoiceAndRegistersOfThePackage)
{
    const DocumentsOutcome o = inog();
    ASSERT_FALSE(o.stopped);
    EXPECT_TRUE(o.skipped.isEmpty());

    auto inv = book(outFile("Sfakti1.xlsx"));
    auto& s = inv->sheet(1);
    EXPECT_EQ(s.text(1, 1), QStringLiteral("СЧЕТ № _____ от \"31.03.2018 \""));
    EXPECT_EQ(s.text(9, 2), QStringLiteral("ТФ ОМС Велигорской области"));
    // A row per insurer of the package, then the total.
    EXPECT_EQ(s.text(16, 1), QStringLiteral(" с 01.03.2018 по 31.03.2018")); // an insurer of no name
    EXPECT_EQ(s.text(16, 2), QStringLiteral("к/дн."));
    EXPECT_EQ(s.number(16, 3), 6);
    EXPECT_DOUBLE_EQ(s.number(16, 5), 6000);
    EXPECT_EQ(s.text(17, 1), QStringLiteral("Всего"));
    EXPECT_EQ(s.number(17, 3), 6);
    EXPECT_TRUE(s.isEmpty(17, 5));
    EXPECT_DOUBLE_EQ(s.number(17, 8), 6000);
    EXPECT_EQ(s.text(20, 1), QStringLiteral("Руководитель"));
    EXPECT_EQ(s.text(20, 6), QStringLiteral("Главный бухгалтер"));
    EXPECT_EQ(s.text(20, 8), QStringLiteral("/Петрова А.С./"));
    EXPECT_EQ(s.text(22, 1), QStringLiteral("М.П."));
    // No NSZ case, no additional tariffs: nothing saved for them.
    EXPECT_FALSE(QFileInfo::exists(outFile("Sfakti_NSZ1.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(outFile("Sfakti1_FF.xlsx")));

    auto prof = book(outFile("Profilsi1.xlsx"));
    EXPECT_EQ(prof->sheet(1).text(3, 1), QStringLiteral("ГБУЗ ОКБ (Специализированная медицинская помощь, иногороднее население)"));
    EXPECT_DOUBLE_EQ(prof->sheet(1).number(8, 4), 6000);

    auto reg = book(outFile("Sreestri1.xlsx"));
    auto& r = reg->sheet(1);
    EXPECT_EQ(r.text(8, 3), QStringLiteral("ДМИТРИЕВ Д.Д."));
    EXPECT_EQ(r.text(9, 1), QStringLiteral("4500000000000006")); // no "ЕНП:" here
    // The insurer's totals, then the register's below them, with the children's row.
    EXPECT_EQ(r.text(15, 3), QStringLiteral("Итого по страх. компании"));
    EXPECT_DOUBLE_EQ(r.number(15, 14), 6000);
    EXPECT_TRUE(r.style(16, 3).font.italic);
    EXPECT_EQ(r.text(17, 3), QStringLiteral("в т.ч. по сопутств."));
    EXPECT_EQ(r.text(19, 2), QStringLiteral("По всем страховым организациям"));
    EXPECT_EQ(r.text(20, 3), QStringLiteral("Итого"));
    EXPECT_DOUBLE_EQ(r.number(20, 14), 6000);
    EXPECT_EQ(r.text(23, 3), QStringLiteral(" в т.ч. по детям"));
    EXPECT_DOUBLE_EQ(r.number(23, 14), 0); // always shown for a package
    EXPECT_TRUE(r.isEmpty(23, 7));
    EXPECT_EQ(r.text(25, 2), QString::fromUtf8(kVersion));
    // The stay row without additional tariffs: nothing in Q, R and S.
    for (int col : {17, 18, 19})
        EXPECT_TRUE(r.isEmpty(9, col)) << col;
}

TEST_F(OutOfTerritoryTest, AdditionalTariffInvoiceLeavesTheSourceCodeEmpty)
{
    ibdb().execute(QStringLiteral("update mtl set mod_ffoms_cost = 1200, mod_kd = 6 where id = 5007"));
    const DocumentsOutcome o = inog();
    ibdb().execute(QStringLiteral("update mtl set mod_ffoms_cost = null, mod_kd = null where id = 5007"));
    ASSERT_FALSE(o.stopped);
    auto ff = book(outFile("Sfakti1_FF.xlsx"));
    auto& f = ff->sheet(1);
    EXPECT_EQ(f.number(16, 3), 6);
    EXPECT_TRUE(f.isEmpty(16, 5)); // "Код источника" is not filled for these invoices
    EXPECT_DOUBLE_EQ(f.number(16, 9), 1200);
    EXPECT_DOUBLE_EQ(f.number(18, 9), 1200);
    EXPECT_FALSE(QFileInfo::exists(outFile("Sfakti1_TF.xlsx")));
    // The stay row shows the federal money and the sum of both, the territorial cell stays empty.
    auto reg = book(outFile("Sreestri1.xlsx"));
    auto& r = reg->sheet(1);
    EXPECT_DOUBLE_EQ(r.number(9, 17), 1200);
    EXPECT_DOUBLE_EQ(r.number(9, 18), 1200);
    EXPECT_TRUE(r.isEmpty(9, 19));
}

TEST_F(OutOfTerritoryTest, UploadModeListsTheRegistersForThePackage)
{
    st().UploadMode = true;
    st().PackageDocs = {QStringLiteral("stale.xlsx")};
    ASSERT_FALSE(inog().stopped);
    const QString folder = repDir() + QStringLiteral("temp/Иногородние/");
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Sfakti1(ОМС).xlsx")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Profilsi(ОМС).xlsx")));
    EXPECT_EQ(st().PackageDocs, QStringList{folder + QStringLiteral("Sreestri1(ОМС).xlsx")});
    EXPECT_TRUE(QFileInfo::exists(st().PackageDocs.value(0)));
}

TEST_F(OutOfTerritoryTest, MissingTemplatesLeaveTheirGroupsOutAndSaySo)
{
    zared::testing::TempDir templates;
    QFile::copy(QDir(xlsx::sourceTemplateDir()).filePath(QStringLiteral("profils.xlsx")),
                templates.file(QStringLiteral("profils.xlsx")));
    st().TemplateDir = templates.path();
    const DocumentsOutcome o = inog();
    EXPECT_FALSE(o.stopped);
    EXPECT_TRUE(dialogs_.messages().isEmpty());
    EXPECT_EQ(o.skipped, (QStringList{QStringLiteral("sfakt.xls"), QStringLiteral("sreestr.xls")}));
    EXPECT_TRUE(QFileInfo::exists(outFile("Profilsi1.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(outFile("Sfakti1.xlsx")));

    // Without out-of-territory patients nothing is missing.
    st().RepnCount[1] = 0;
    EXPECT_TRUE(inog().skipped.isEmpty());
}

} // namespace

namespace {

// The second pass adds the out-of-territory one-time-payment invoice, a row per insurer.
TEST_F(WholeReportTest, SecondPassListsTheOutOfTerritoryOneTimePayments)
{
    ibdb().execute(QStringLiteral("update mtl set onech_cost = 250.5 where id = 5007"));
    const DocumentsOutcome o = whole(2, kRepnInog);
    ibdb().execute(QStringLiteral("update mtl set onech_cost = null where id = 5007"));
    ASSERT_FALSE(o.stopped);
    auto on = book(outFile("Sfakti1_ON.xlsx"));
    auto& s = on->sheet(1);
    EXPECT_EQ(s.text(3, 2), QStringLiteral("Областная клиническая больница (Специализированная медицинская помощь, иногородние)"));
    EXPECT_EQ(s.text(9, 2), QStringLiteral("ТФ ОМС Велигорской области"));
    EXPECT_EQ(s.text(16, 1), QStringLiteral(" с 01.03.2018 по 31.03.2018"));
    EXPECT_EQ(s.number(16, 3), 6);
    EXPECT_DOUBLE_EQ(s.number(16, 5), 250.5);
    EXPECT_EQ(s.text(17, 1), QStringLiteral("Всего"));
    EXPECT_DOUBLE_EQ(s.number(17, 8), 250.5);
    EXPECT_EQ(s.text(19, 6), QStringLiteral("/Петрова А.С./"));
    EXPECT_EQ(s.text(21, 1), QStringLiteral("М.П."));
    // The first pass builds none.
    QFile::remove(outFile("Sfakti1_ON.xlsx"));
    ASSERT_FALSE(whole(1).stopped);
    EXPECT_FALSE(QFileInfo::exists(outFile("Sfakti1_ON.xlsx")));
}

} // namespace
