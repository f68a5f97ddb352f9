/*
 * Checks the form page at two levels. The layout tests place rows and tables, then look up the
 * recorded items by name, text or kind and compare their rectangles, with no rendering involved.
 * The last test prints the same kind of form to PDF and counts the page objects in the file.
 */
#include "FormPage.h"

#include "platform/testing/TempDir.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zared::print;

namespace {

int pdfPages(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return int(QString::fromLatin1(f.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s])"))));
}

} // namespace

TEST(FormPage, RowPlacesCaptionsUnderlinedValuesAndBoxes)
{
    FormPage f;
    // Cells follow each other with a gap of 1: the value starts at 10 + 30 + 1 = 41 and the box at
    // 41 + 50 + 1 = 92. The returned right edge is 112, with no gap after the last cell.
    const double right = f.row(10, 20, 4, {FormCell::caption("1. Код:", 30, "item:1"), FormCell::value("A", "текст", 50),
                                           FormCell::boxed("B", "77", 20)},
                               8);
    EXPECT_DOUBLE_EQ(right, 10 + 30 + 1 + 50 + 1 + 20);
    const FormItem* caption = f.find("item:1");
    const FormItem* value = f.find("A");
    const FormItem* box = f.find("B");
    ASSERT_TRUE(caption && value && box);
    EXPECT_EQ(caption->rect, QRectF(10, 20, 30, 4));
    EXPECT_EQ(value->rect, QRectF(41, 20, 50, 4));
    EXPECT_EQ(box->rect, QRectF(92, 20, 20, 4));
    EXPECT_FALSE(value->style.framed);
    EXPECT_TRUE(box->style.framed);
    EXPECT_EQ(f.findText("77"), box);
    // The value is written on a line; the caption and the box have none.
    int lines = 0;
    for (const FormItem& i : f.items())
        if (i.kind == FormItem::Kind::Line) {
            ++lines;
            // The line runs along the bottom of the value's cell: y is 20 + 4 = 24, and x goes
            // from 41 to 41 + 50 = 91.
            EXPECT_EQ(i.rect.topLeft(), QPointF(41, 24));
            EXPECT_EQ(i.rect.bottomRight(), QPointF(91, 24));
        }
    EXPECT_EQ(lines, 1);
}

TEST(FormPage, BlankTableHasItsHeadsAndEmptyRows)
{
    FormPage f;
    // The head is 6 high and three blank rows of 4 follow, so the bottom is 50 + 6 + 12 = 68.
    const double bottom = f.table(0, 50, {20, 30}, {"Код", "Имя"}, 6, 3, 4, 7, "26");
    EXPECT_DOUBLE_EQ(bottom, 50 + 6 + 3 * 4);
    ASSERT_TRUE(f.find("26:head:2"));
    EXPECT_EQ(f.find("26:head:2")->text, "Имя");
    // Heads are numbered from 1, so the second starts where the first column of width 20 ends.
    EXPECT_EQ(f.find("26:head:2")->rect, QRectF(20, 50, 30, 6));
    int boxes = 0;
    for (const FormItem& i : f.items())
        boxes += i.kind == FormItem::Kind::Box;
    EXPECT_EQ(boxes, 2 * 3);
}

TEST(FormPage, RendersItsPagesToA4Pdf)
{
    zared::testing::TempDir dir;
    FormPage f(QStringLiteral("Форма"));
    // A4 is 210 by 297 mm, so 20 mm of each dimension stay outside the area.
    EXPECT_NEAR(f.area().width(), 190, 0.5);
    EXPECT_NEAR(f.area().height(), 277, 0.5);
    f.text({0, 0, 190, 5}, QStringLiteral("Первая страница, текст длиннее своего места: ") + QString(200, QLatin1Char('x')));
    EXPECT_EQ(f.pageCount(), 1);
    ASSERT_TRUE(f.printToPdf(dir.file("one.pdf")));
    EXPECT_EQ(pdfPages(dir.file("one.pdf")), 1);
    f.newPage();
    f.text({0, 0, 190, 5}, QStringLiteral("Вторая страница"));
    EXPECT_EQ(f.pageCount(), 2);
    // Item pages count from zero: 1 is the second page.
    EXPECT_EQ(f.items().last().page, 1);
    ASSERT_TRUE(f.printToPdf(dir.file("two.pdf")));
    EXPECT_EQ(pdfPages(dir.file("two.pdf")), 2);
    QString error;
    EXPECT_FALSE(f.printToPdf(dir.file("missing/two.pdf"), &error));
    EXPECT_FALSE(error.isEmpty());
}
