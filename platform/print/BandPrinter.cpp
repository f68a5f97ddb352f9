/*
 * Lays out a list of bands on A4 pages and draws it on a paged device. render() does the whole
 * job: it measures the font on the device, has paginate() split the bands by index, then draws
 * title, heads, bands and footers through one painter. printToPdf() and preview() both lead to
 * render(), so page breaks follow from the metrics of whichever device they supply.
 */
#include "BandPrinter.h"
#include "PdfOutput.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>

namespace zared::print {

namespace {

QPageLayout pageLayout(QPageLayout::Orientation orientation)
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
}

// Line geometry of one page in device units.
struct Metrics {
    int lineHeight = 0;
    int titleHeight = 0;
    int headHeight = 0;
    int footerHeight = 0;
    int indent = 0;
};

// Leaves the chosen font set on the painter; the title, the lines and the footer all start from
// it. Measuring against the painter's device gives heights in its units: a font height of 100
// makes a line of 135, a title of 405, a head of 202 and a footer of 270. The minimum of 1 keeps
// render() from dividing by zero.
Metrics metricsOf(QPainter& painter, int pointSize)
{
    QFont font = painter.font();
    font.setPointSize(pointSize);
    painter.setFont(font);
    const QFontMetrics fm(font, painter.device());
    Metrics m;
    m.lineHeight = std::max(1, int(fm.height() * 1.35));
    m.titleHeight = m.lineHeight * 3;
    m.headHeight = int(m.lineHeight * 1.5);
    m.footerHeight = m.lineHeight * 2;
    m.indent = fm.horizontalAdvance(QStringLiteral("MMMM"));
    return m;
}

} // namespace

BandPrinter::BandPrinter(QString title) : title_(std::move(title)) {}

// A page is closed when a further band needs room, not when it fills up, so a full last page
// brings no blank one after it: 5 bands with 2 and 3 lines give {0,1} and {2,3,4}. The limits are
// raised to 1 because room is tested for exactly zero, which a negative count would never reach.
QList<QList<int>> BandPrinter::paginate(int bandCount, int firstPageLines, int linesPerPage)
{
    firstPageLines = std::max(1, firstPageLines);
    linesPerPage = std::max(1, linesPerPage);
    QList<QList<int>> pages;
    QList<int> page;
    int room = firstPageLines;
    for (int i = 0; i < bandCount; ++i) {
        if (room == 0) {
            pages.append(page);
            page.clear();
            room = linesPerPage;
        }
        page.append(i);
        --room;
    }
    pages.append(page);
    return pages;
}

QString BandPrinter::footerText(int page)
{
    return QStringLiteral("Страница ") + QString::number(page);
}

// Negative weights count as zero, and a line whose weights add up to nothing is not drawn. Weights
// 3 and 1 on a width of 400 give cells of 300 and 100. Missing cells come out blank, surplus ones
// are ignored. bold also turns on the cell frames, as used for the heads.
void BandPrinter::drawLine(QPainter& painter, const QList<PrintColumn>& columns, const QStringList& cells,
                           int left, int top, int width, int height, bool bold) const
{
    double total = 0;
    for (const PrintColumn& c : columns)
        total += std::max(0.0, c.weight);
    if (total <= 0)
        return;
    QFont font = painter.font();
    font.setBold(bold);
    painter.setFont(font);
    const int pad = std::max(1, height / 8);
    // Kept as a double so that the rounding of single cells does not add up across the line.
    double x = left;
    for (int i = 0; i < columns.size(); ++i) {
        const double w = width * std::max(0.0, columns[i].weight) / total;
        const QRect cell(int(x), top, int(w), height);
        if (bold)
            painter.drawRect(cell);
        const QString text = i < cells.size() ? cells[i] : QString();
        const QRect inner = cell.adjusted(pad, 0, -pad, 0);
        const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, inner.width());
        painter.drawText(inner, int(columns[i].alignment | Qt::AlignVCenter), shown);
        x += w;
    }
    // The painter is shared, so the bands and the footer after the heads would otherwise be bold.
    font.setBold(false);
    painter.setFont(font);
}

int BandPrinter::render(QPagedPaintDevice& device) const
{
    device.setPageLayout(pageLayout(orientation_));
    QPainter painter(&device);
    if (!painter.isActive())
        return 0;
    const Metrics m = metricsOf(painter, pointSize_);
    const int width = painter.viewport().width();
    const int height = painter.viewport().height();
    // Room for heads and lines is what the footer leaves; the title takes its share on the first
    // page alone. With the line of 135 above and a height of 10000, body is 9528, which gives 67
    // lines on the first page and 70 on the others.
    const int body = height - m.footerHeight - m.headHeight;
    const auto pages = paginate(int(bands_.size()), (body - m.titleHeight) / m.lineHeight, body / m.lineHeight);

    for (int p = 0; p < pages.size(); ++p) {
        // The device starts with its first page open, so a new one is asked for between pages
        // only.
        if (p > 0)
            device.newPage();
        int y = 0;
        if (p == 0) {
            QFont font = painter.font();
            const int base = font.pointSize();
            font.setPointSize(base + 4);
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(QRect(0, 0, width, m.titleHeight), int(Qt::AlignHCenter | Qt::AlignVCenter), title_);
            font.setPointSize(base);
            font.setBold(false);
            painter.setFont(font);
            y = m.titleHeight;
        }
        QStringList heads;
        for (const PrintColumn& c : columns_)
            heads << c.title;
        drawLine(painter, columns_, heads, 0, y, width, m.headHeight, true);
        y += m.headHeight;
        for (int index : pages[p]) {
            const PrintBand& band = bands_[index];
            // Without columns of their own, sub-rows are drawn in the main columns and are not
            // indented.
            if (band.subRow && !subColumns_.isEmpty())
                drawLine(painter, subColumns_, band.cells, m.indent, y, width - m.indent, m.lineHeight, false);
            else
                drawLine(painter, columns_, band.cells, 0, y, width, m.lineHeight, false);
            y += m.lineHeight;
        }
        painter.drawText(QRect(0, height - m.footerHeight, width, m.footerHeight),
                         int(Qt::AlignRight | Qt::AlignVCenter), footerText(p + 1));
    }
    painter.end();
    return int(pages.size());
}

bool BandPrinter::printToPdf(const QString& path, QString* error) const
{
    return writePdf(path, title_, [this](QPagedPaintDevice& device) { return render(device); }, error);
}

void BandPrinter::preview(QWidget* parent) const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(pageLayout(orientation_));
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(title_);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this](QPrinter* target) { render(*target); });
    dialog.exec();
}

} // namespace zared::print
