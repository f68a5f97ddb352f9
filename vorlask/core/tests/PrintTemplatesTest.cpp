// The templates of the print-outs hold what their fillers address.

#include "platform/docx/DocxDocument.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <gtest/gtest.h>

using namespace zared;

namespace {

// Callers give the old .xls and .xlt names, and templatePath finds the template that stands for
// each.
std::unique_ptr<xlsx::Workbook> open(const char* oldName)
{
    return xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QString::fromLatin1(oldName)));
}

} // namespace

// Both workbooks must have the same five sheets with totals in the same rows. Inserting or
// deleting a row above a total in a template shifts it and fails here.
TEST(PrintTemplates, InvoiceRegistersHoldTheSheetsAndTheFixedRows)
{
    for (const char* name : {"t48.xlt", "t48M.xlt"}) {
        auto book = open(name);
        for (const char* sheet : {"СП", "СЗП", "Ст.стац.", "Ст.пол.", "Ст.дом"}) {
            auto* s = book->findSheet(QString::fromUtf8(sheet));
            // This is an assertion because s is dereferenced next; a missing sheet ends the whole
            // test.
            ASSERT_NE(s, nullptr) << name << " " << sheet;
            EXPECT_FALSE(s->text(4, 1).isEmpty());
            for (int fixed : {35, 45, 53, 57, 58})
                EXPECT_TRUE(s->text(fixed, 1).startsWith(QStringLiteral("Итого")) || s->text(fixed, 1) == QStringLiteral("ВСЕГО"))
                    << name << " " << sheet << " row " << fixed;
            // Row 11 must be empty yet already carry its borders, so both the content and the
            // style are checked.
            EXPECT_TRUE(s->isEmpty(11, 2));
            EXPECT_EQ(s->style(11, 1).borders.left.style, xlsx::LineStyle::Thin);
        }
    }
}

// Each template is checked for a caption at its exact cell and for an empty cell in the row where
// the data begins. For tm1504 that is row 2, where the month's first diagnosis is written.
TEST(PrintTemplates, SmallTemplatesHoldTheirCaptions)
{
    auto t38 = open("t38.xlt");
    EXPECT_EQ(t38->activeSheet().text(4, 1), QStringLiteral("ЛПУ:"));
    // The row of column numbers ends its check at column 12, which shows that the columns have not
    // shifted.
    EXPECT_EQ(t38->activeSheet().text(10, 12), QStringLiteral("12"));
    EXPECT_TRUE(t38->activeSheet().isEmpty(11, 1));
    auto tm = open("tm1504.xlt");
    EXPECT_EQ(tm->activeSheet().text(1, 1), QStringLiteral("Диагноз (МКБ)"));
    EXPECT_TRUE(tm->activeSheet().isEmpty(2, 1));
    auto t17 = open("t17.xls");
    EXPECT_EQ(t17->activeSheet().text(3, 5), QStringLiteral("Дата \"к оплате\""));
    EXPECT_TRUE(t17->activeSheet().isEmpty(4, 1));
}

TEST(PrintTemplates, ExpertActHoldsEveryPlaceholder)
{
    const QString text =
        docx::DocxDocument::fromTemplate(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("act.dot")))->text();
    // The closing & is part of each marker, so a longer name with the same beginning cannot pass
    // for it. Expectations rather than assertions let one run name every missing marker.
    for (const char* p : {"###Date&", "###SMO&", "###LPU&", "###N_ST&", "###SN&", "###NOMIB&", "###MKB&", "###SOPUT&",
                          "###IN_STAC&", "###OUT_STAC&", "###COST&", "###KD&", "###VRFIO&"})
        EXPECT_TRUE(text.contains(QLatin1String(p))) << p;
}
