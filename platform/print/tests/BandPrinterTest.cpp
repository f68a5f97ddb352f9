/*
 * Checks band printing from two sides. The pagination tests call the static helpers with plain
 * numbers and need no printer or file. The PDF tests print real lists into a temporary folder and
 * count page objects in the resulting bytes, so they depend on the page markers being stored
 * uncompressed.
 */
#include "BandPrinter.h"

#include "platform/testing/TempDir.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zared::print;

namespace {

// Pages of a PDF file: the page objects Qt writes ("/Type /Page", not "/Pages").
int pdfPageCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // Latin-1 maps each byte to one character, so the binary streams in the file cannot upset the
    // search.
    const QString text = QString::fromLatin1(f.readAll());
    return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s])"))));
}

// Each row differs only in its number, so the row count alone decides how many pages the list
// takes.
BandPrinter listOf(int rows)
{
    BandPrinter p(QStringLiteral("Список лицензий"));
    p.setColumns({{QStringLiteral("Наименование ЛПУ"), 3}, {QStringLiteral("Дата нач."), 1, Qt::AlignCenter}});
    for (int i = 0; i < rows; ++i)
        p.addRow({QStringLiteral("Больница %1").arg(i), QStringLiteral("01.01.2024")});
    return p;
}

} // namespace

TEST(BandPrinterPaginate, FillsTheFirstPageThenTheOthers)
{
    // With 21 bands, room for 5 on the first page and 8 on the others, the sizes are 5 + 8 + 8 =
    // 21; a 22nd band opens a page of its own.
    struct Case {
        int bands, first, other;
        QList<int> sizes;
    } cases[] = {
        {0, 5, 8, {0}},          // an empty list still makes its page
        {5, 5, 8, {5}},          // exactly the first page
        {6, 5, 8, {5, 1}},       // one over: a second page
        {21, 5, 8, {5, 8, 8}},   // full pages after the first
        {22, 5, 8, {5, 8, 8, 1}},
        {3, 0, 0, {1, 1, 1}},    // no room at all still prints one line a page
    };
    for (const Case& c : cases) {
        const auto pages = BandPrinter::paginate(c.bands, c.first, c.other);
        QList<int> sizes;
        // Runs on across pages, so a band that is skipped, repeated or moved breaks the match.
        int next = 0;
        for (const auto& page : pages) {
            sizes << int(page.size());
            for (int index : page)
                EXPECT_EQ(index, next++) << "bands keep their order";
        }
        EXPECT_EQ(sizes, c.sizes) << c.bands << " bands";
    }
}

TEST(BandPrinterPaginate, FooterNamesThePage)
{
    EXPECT_EQ(BandPrinter::footerText(1), QStringLiteral("Страница 1"));
    EXPECT_EQ(BandPrinter::footerText(12), QStringLiteral("Страница 12"));
}

TEST(BandPrinterPdf, LongListBreaksIntoPagesAndShortOneFitsOne)
{
    zared::testing::TempDir dir;
    QString error;
    const QString shortPdf = dir.file(QStringLiteral("short.pdf"));
    ASSERT_TRUE(listOf(3).printToPdf(shortPdf, &error)) << error.toStdString();
    EXPECT_EQ(pdfPageCount(shortPdf), 1);

    const QString longPdf = dir.file(QStringLiteral("long.pdf"));
    BandPrinter big = listOf(200);
    big.addSubRow({QStringLiteral("этап"), QStringLiteral("1")});
    ASSERT_TRUE(big.printToPdf(longPdf, &error)) << error.toStdString();
    const int pages = pdfPageCount(longPdf);
    // Only bounds are checked, because the exact count depends on font metrics.
    EXPECT_GT(pages, 2);
    EXPECT_LT(pages, 200) << "many lines share a page";
}

TEST(BandPrinterPdf, UnwritableTargetIsReported)
{
    QString error;
    EXPECT_FALSE(listOf(1).printToPdf(QStringLiteral("/nonexistent-folder/x.pdf"), &error));
    EXPECT_FALSE(error.isEmpty());
}
