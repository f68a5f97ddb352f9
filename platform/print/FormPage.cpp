/*
 * Keeps a form as a list of items in millimetres and turns it into device units when it is drawn.
 * text(), line() and box() append items to the current page, and table() and row() are built from
 * them. render() works out one scale from the device and calls drawPage() for each page, which
 * picks that page's items out of the list. Drawing leaves the model unchanged, so one form can be
 * previewed and written to PDF in turn.
 */
#include "FormPage.h"
#include "PdfOutput.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>

namespace zared::print {

FormPage::FormPage(QString title, QPageLayout::Orientation orientation)
    : title_(std::move(title))
    , orientation_(orientation)
{
}

QPageLayout FormPage::pageLayout() const
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation_, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

// Portrait A4 less the 10 mm margins gives 190 by 277; row() and the scale in render() both rest
// on this width.
QSizeF FormPage::area() const
{
    return pageLayout().paintRect(QPageLayout::Millimeter).size();
}

// Starts from the current page, so an empty form has one page and a page opened by newPage()
// counts even with nothing on it.
int FormPage::pageCount() const
{
    int last = page_;
    for (const FormItem& i : items_)
        last = std::max(last, i.page);
    return last + 1;
}

void FormPage::text(const QRectF& mm, const QString& text, const TextStyle& style)
{
    items_.append({FormItem::Kind::Text, page_, mm, text, style});
}

void FormPage::line(const QPointF& from, const QPointF& to)
{
    // The rectangle just carries the two end points; its width or height may be negative, so it
    // must not be normalized.
    items_.append({FormItem::Kind::Line, page_, QRectF(from, to), QString(), {}});
}

void FormPage::box(const QRectF& mm)
{
    items_.append({FormItem::Kind::Box, page_, mm, QString(), {}});
}

// Works column by column; a column without a head text still gets its framed head. Head keys count
// from 1, as in key:head:1. A top of 10, a head of 8 and 3 rows of 5 return 33, where the next
// item can start.
double FormPage::table(double left, double top, const QList<double>& widths, const QStringList& heads, double headHeight,
                       int rows, double rowHeight, double pointSize, const QString& key)
{
    double x = left;
    for (int c = 0; c < widths.size(); ++c) {
        TextStyle s;
        s.pointSize = pointSize;
        s.alignment = Qt::AlignCenter;
        s.framed = true;
        s.wrap = true;
        if (!key.isEmpty())
            s.key = key + QStringLiteral(":head:") + QString::number(c + 1);
        text(QRectF(x, top, widths[c], headHeight), heads.value(c), s);
        for (int r = 0; r < rows; ++r)
            box(QRectF(x, top + headHeight + r * rowHeight, widths[c], rowHeight));
        x += widths[c];
    }
    return top + headHeight + rows * rowHeight;
}

// The advance comes in dots at 1200 per inch, so 600 dots become 12.7 mm. The one-pixel image
// serves only as a carrier of that resolution and is built once, on the first call.
double FormPage::textWidth(const QString& text, double pointSize, bool bold)
{
    // Measured on a fine device of known resolution, so the width holds on paper and in a PDF.
    constexpr int dpi = 1200;
    static const QImage device = [] {
        QImage i(1, 1, QImage::Format_Mono);
        i.setDotsPerMeterX(int(dpi / 0.0254));
        i.setDotsPerMeterY(int(dpi / 0.0254));
        return i;
    }();
    QFont font;
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return QFontMetricsF(font, &device).horizontalAdvance(text) * 25.4 / dpi;
}

double FormPage::row(double left, double top, double height, const QList<FormCell>& cells, double pointSize)
{
    double x = left;
    // A copy, since the width is worked out here and the caller's cells stay as they are.
    for (FormCell c : cells) {
        // The extra 1.5 mm covers the 0.6 mm that drawPage() keeps free on either side, with a
        // little to spare, so a measured text is not shrunk.
        if (c.width <= 0)
            c.width = textWidth(c.text, pointSize) + 1.5;
        // On a portrait page a cell of 30 starting at 180 is cut to 10. One that starts past the
        // margin gets width 0 but is still added, so find() can reach it.
        c.width = std::max(0.0, std::min(c.width, area().width() - x));
        TextStyle s;
        s.pointSize = pointSize;
        s.key = c.key;
        s.framed = c.kind == FormCell::Kind::Box;
        if (c.kind == FormCell::Kind::Box)
            s.alignment = Qt::AlignCenter;
        text(QRectF(x, top, c.width, height), c.text, s);
        if (c.kind == FormCell::Kind::Value)
            line(QPointF(x, top + height), QPointF(x + c.width, top + height));
        x += c.width + 1.0;
    }
    // Takes back the gap added after the last cell: widths 30 and 40 from 0 end at 71.
    return x - 1.0;
}

// The pointer leads into items_, so adding another item may leave it dangling. An empty key
// matches the first text that was given none.
const FormItem* FormPage::find(const QString& key) const
{
    for (const FormItem& i : items_)
        if (i.kind == FormItem::Kind::Text && i.style.key == key)
            return &i;
    return nullptr;
}

const FormItem* FormPage::findText(const QString& text) const
{
    for (const FormItem& i : items_)
        if (i.kind == FormItem::Kind::Text && i.text == text)
            return &i;
    return nullptr;
}

void FormPage::drawPage(QPainter& painter, int page, double scale) const
{
    auto at = [scale](const QRectF& r) {
        return QRectF(r.left() * scale, r.top() * scale, r.width() * scale, r.height() * scale);
    };
    QPen pen(Qt::black);
    pen.setWidthF(std::max(1.0, 0.2 * scale));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const FormItem& item : items_) {
        if (item.page != page)
            continue;
        switch (item.kind) {
        case FormItem::Kind::Line:
            painter.drawLine(QPointF(item.rect.left() * scale, item.rect.top() * scale),
                             QPointF(item.rect.right() * scale, item.rect.bottom() * scale));
            break;
        case FormItem::Kind::Box:
            painter.drawRect(at(item.rect));
            break;
        case FormItem::Kind::Text: {
            const QRectF r = at(item.rect);
            if (item.style.framed)
                painter.drawRect(r);
            // The frame is already drawn, so an empty framed text leaves a blank box to fill in.
            if (item.text.isEmpty())
                break;
            const QRectF inner = r.adjusted(0.6 * scale, 0, -0.6 * scale, 0);
            // A text wider than its place is set smaller, down to a legible size, then cut.
            QFont font = painter.font();
            // The painter's font still carries the settings of the text before, so weight and size
            // are both set anew for each item.
            font.setBold(item.style.bold);
            double size = item.style.pointSize;
            const bool wraps = item.style.wrap;
            const bool lines = wraps || item.text.contains(QLatin1Char('\n'));
            // Goes down in half points until the text fits in both directions: 8, 7.5 and so on to
            // 5. The size test ends the loop for a text that fits at no size, and one set at 5 or
            // less is not shrunk at all.
            for (;;) {
                font.setPointSizeF(size);
                const QFontMetricsF fm(font, painter.device());
                const QRectF need = fm.boundingRect(inner, item.style.alignment.toInt() | (wraps ? int(Qt::TextWordWrap) : 0),
                                                    item.text);
                if ((need.width() <= inner.width() + 0.5 && need.height() <= inner.height() + 0.5) || size <= 5.0)
                    break;
                size -= 0.5;
            }
            painter.setFont(font);
            QString shown = item.text;
            // Eliding treats the text as a single line, so wrapped texts and those with line
            // breaks are left whole.
            if (!lines)
                shown = QFontMetricsF(font, painter.device()).elidedText(item.text, Qt::ElideRight, inner.width());
            painter.drawText(inner, item.style.alignment.toInt() | (wraps ? int(Qt::TextWordWrap) : 0), shown);
            break;
        }
        }
    }
}

int FormPage::render(QPagedPaintDevice& device) const
{
    // Set before the painter opens, so that its viewport is the printable area that the scale is
    // taken from. A viewport 1900 units wide in portrait gives 10 units per millimetre, used both
    // across and down.
    device.setPageLayout(pageLayout());
    QPainter painter(&device);
    if (!painter.isActive())
        return 0;
    // Device units per millimetre of the printable area.
    const double scale = painter.viewport().width() / area().width();
    const int pages = pageCount();
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            device.newPage();
        drawPage(painter, p, scale);
    }
    painter.end();
    return pages;
}

bool FormPage::printToPdf(const QString& path, QString* error) const
{
    return writePdf(path, title_, [this](QPagedPaintDevice& device) { return render(device); }, error);
}

void FormPage::preview(QWidget* parent) const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(pageLayout());
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(title_);
    // The dialog asks for the pages through this signal, possibly more than once, and render()
    // starts afresh each time. exec() blocks, so the captured form outlives the connection.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this](QPrinter* target) { render(*target); });
    dialog.exec();
}

} // namespace zared::print
