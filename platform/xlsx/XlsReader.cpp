// Legacy .xls workbooks (BIFF), read through FreeXL: values only, no formats.
#include "Workbook.h"

#include <QFile>

#include <freexl.h>

namespace zared::xlsx {

namespace {

class XlsHandle {
public:
    explicit XlsHandle(const QString& path)
    {
        if (freexl_open(QFile::encodeName(path).constData(), &handle_) != FREEXL_OK) {
            if (handle_)
                freexl_close(handle_);
            handle_ = nullptr;
            throw Error(QStringLiteral("Не удается прочитать книгу Excel \"%1\"").arg(path));
        }
    }
    ~XlsHandle()
    {
        if (handle_)
            freexl_close(handle_);
    }
    const void* get() const { return handle_; }

private:
    const void* handle_ = nullptr;
};

} // namespace

// Fills an empty workbook from a BIFF file. Numbers become numbers, texts texts, and dates
// date serials with the format "dd.mm.yyyy" so that they read as the spreadsheet shows them.
void readXls(Workbook& book, const QString& path)
{
    XlsHandle xls(path);
    const auto fail = [&]() { return Error(QStringLiteral("Не удается прочитать книгу Excel \"%1\"").arg(path)); };
    unsigned int count = 0;
    if (freexl_get_info(xls.get(), FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        throw fail();
    Style dateStyle;
    dateStyle.numberFormat = QStringLiteral("dd.mm.yyyy");
    Style dateTimeStyle;
    dateTimeStyle.numberFormat = QStringLiteral("dd.mm.yyyy hh:mm:ss");
    Style timeStyle;
    timeStyle.numberFormat = QStringLiteral("hh:mm:ss");
    for (unsigned short i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(xls.get(), i, &name) != FREEXL_OK)
            throw fail();
        Worksheet& sheet = book.addSheet(QString::fromUtf8(name));
        if (freexl_select_active_worksheet(xls.get(), i) != FREEXL_OK)
            throw fail();
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(xls.get(), &rows, &cols) != FREEXL_OK)
            throw fail();
        rows = std::min<unsigned int>(rows, kMaxRows);
        cols = std::min<unsigned short>(cols, 256);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(xls.get(), r, c, &v) != FREEXL_OK)
                    throw fail();
                const int row = int(r) + 1;
                const int col = int(c) + 1;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    sheet.setNumber(row, col, v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    sheet.setNumber(row, col, v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    sheet.setText(row, col, QString::fromUtf8(v.value.text_value));
                    break;
                case FREEXL_CELL_DATE: {
                    const QDate d = QDate::fromString(QString::fromLatin1(v.value.text_value), QStringLiteral("yyyy-MM-dd"));
                    sheet.setNumber(row, col, dateToSerial(d));
                    sheet.setStyle(row, col, dateStyle);
                    break;
                }
                case FREEXL_CELL_DATETIME: {
                    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(v.value.text_value),
                                                               QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    sheet.setNumber(row, col, dateTimeToSerial(dt));
                    sheet.setStyle(row, col, dateTimeStyle);
                    break;
                }
                case FREEXL_CELL_TIME: {
                    const QTime t = QTime::fromString(QString::fromLatin1(v.value.text_value), QStringLiteral("HH:mm:ss"));
                    sheet.setNumber(row, col, t.msecsSinceStartOfDay() / 86400000.0);
                    sheet.setStyle(row, col, timeStyle);
                    break;
                }
                default:
                    break;
                }
            }
        }
    }
}

} // namespace zared::xlsx
