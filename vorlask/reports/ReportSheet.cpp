#include "ReportSheet.h"

#include "CommonU.h"

namespace zared::vorlask {

int FindRowByText(xlsx::Workbook& XL, const QString& Text, int Col, int FromRow, int ToRow)
{
    xlsx::Worksheet& sheet = XL.activeSheet();
    for (int r = FromRow; r <= ToRow; ++r)
        if (sheet.valueText(r, Col) == Text)
            return r;
    return 0;
}

namespace {

double addCell(xlsx::Worksheet& sheet, int row, int col, double sum)
{
    if (sheet.valueText(row, col).isEmpty())
        return sum;
    return sum + sheet.number(row, col);
}

} // namespace

double SumCellsOfRow(xlsx::Workbook& XL, int Row, int TargetCol, const QList<int>& Cols)
{
    xlsx::Worksheet& sheet = XL.activeSheet();
    double sum = 0;
    for (int c : Cols)
        sum = addCell(sheet, Row, c, sum);
    if (sum != 0)
        sheet.setNumber(Row, TargetCol, sum);
    return sum;
}

void SumRowsToRow(xlsx::Workbook& XL, int TargetRow, const QList<int>& Cols, const QList<int>& Rows)
{
    xlsx::Worksheet& sheet = XL.activeSheet();
    for (int c : Cols) {
        double sum = 0;
        for (int r : Rows)
            sum = addCell(sheet, r, c, sum);
        if (sum != 0)
            sheet.setNumber(TargetRow, c, sum);
    }
}

double PercentToCell(xlsx::Workbook& XL, int Row, int Col, int DenRow, int DenCol, int OutRow, int OutCol)
{
    xlsx::Worksheet& sheet = XL.activeSheet();
    double result = 0;
    const QString numerator = sheet.valueText(Row, Col);
    if (!numerator.isEmpty() && numerator != u"0") {
        try {
            const double den = sheet.number(DenRow, DenCol);
            if (den != 0)
                result = sheet.number(Row, Col) * 100 / den;
        } catch (const xlsx::Error&) {
            result = 0;
        }
    }
    if (result != 0)
        sheet.setNumber(OutRow, OutCol, result);
    return result;
}

QString ColumnLetters(int Row, int Col)
{
    QString letters;
    for (int n = Col; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return Row > 0 ? letters + QString::number(Row) : letters;
}

int DaysInMonth(int Month, int year)
{
    switch (Month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
        return 31;
    case 4: case 6: case 9: case 11:
        return 30;
    case 2:
        return year % 4 == 0 ? 29 : 28;
    default:
        return 0;
    }
}

int DaysInMonth(int Month)
{
    return DaysInMonth(Month, WorkYear);
}

void SetSumOfRowsAbove(xlsx::Worksheet& Sheet, int Row, int Col, int N)
{
    if (N > 0)
        Sheet.setFormulaR1C1(Row, Col, QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(N));
    else
        Sheet.setNumber(Row, Col, 0);
}

} // namespace zared::vorlask
