// Times the workbook layer on the sizes the registers reach: 100,000 styled cells written and
// saved, and a 6-row prototype block copied 5,000 times below itself, as the patient register
// does for every stay. Run by hand: bench_xlsx [output folder].
#include "Workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace zared::xlsx;

namespace {

void report(const char* what, QElapsedTimer& t)
{
    std::printf("%-46s %8.3f s\n", what, double(t.nsecsElapsed()) / 1e9);
    t.restart();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QElapsedTimer t;

    {
        t.start();
        Workbook book;
        Worksheet& s = book.sheet(1);
        const int rows = 10000;
        const int cols = 10;
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= cols; ++c) {
                if (c == 1)
                    s.setText(r, c, QStringLiteral("Пациент %1").arg(r));
                else
                    s.setNumber(r, c, r * 0.5 + c);
            }
        }
        report("write 100,000 cells", t);
        s.range(1, 1, rows, cols).setBorder(xl::EdgeLeft, xl::Continuous).setBorder(xl::EdgeRight, xl::Continuous);
        s.range(1, 1, rows, cols).setBorder(xl::InsideHorizontal, xl::Continuous);
        s.range(1, 2, rows, cols).setNumberFormat(QStringLiteral("# ##0.00"));
        for (int r = 1; r <= rows; r += 10)
            s.range(r, 1, r, cols).setBold(true);
        report("style 100,000 cells", t);
        book.saveAs(QDir(folder).filePath(QStringLiteral("bench_cells.xlsx")));
        report("save", t);
        auto back = Workbook::open(QDir(folder).filePath(QStringLiteral("bench_cells.xlsx")));
        report("reopen", t);
    }

    {
        t.start();
        Workbook book;
        Worksheet& s = book.sheet(1);
        // Rows 8..13, columns A..S: one stay of the patient register.
        for (int r = 8; r <= 13; ++r)
            for (int c = 1; c <= 19; ++c)
                s.setNumber(r, c, c);
        s.setFormula(13, 14, QStringLiteral("=SUM(N8:N12)"));
        s.range(QStringLiteral("A8:A13")).merge();
        s.range(QStringLiteral("A8:S13")).setBorder(xl::EdgeTop, xl::Continuous).setBorder(xl::InsideVertical, xl::Continuous);
        s.setRowHeight(8, 24);
        const Range block = s.range(QStringLiteral("A8:S13"));
        int row = 8;
        for (int i = 0; i < 5000; ++i) {
            row += 6;
            block.copyTo(s.cells(row, 1));
        }
        report("copy a 6-row block 5,000 times", t);
        book.saveAs(QDir(folder).filePath(QStringLiteral("bench_blocks.xlsx")));
        report("save (30,000 rows, 5,000 formulas)", t);
    }
    return 0;
}
