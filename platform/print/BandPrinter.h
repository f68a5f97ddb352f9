#pragma once

// A small band printer for the programs' printed lists, in the manner of the old report
// designers: a title on the first page, the column heads on every page, one line per row,
// optional sub-rows under a row (indented, with their own columns), and the footer
// "Страница N" on every page. The layout is computed in printer units, so the preview, the
// paper and a PDF made without a screen break their pages alike.
//
//   print::BandPrinter p(QStringLiteral("Список лицензий"));
//   p.setColumns({{"Наименование ЛПУ", 3}, {"Дата нач.", 1, Qt::AlignCenter}});
//   p.addRow({name, begin});
//   p.preview(window);              // the print preview dialog, modal
//   p.printToPdf(path, &error);     // headless: the same pages as a PDF file

#include <QList>
#include <QPageLayout>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;
class QWidget;

namespace zared::print {

struct PrintColumn {
    QString title;
    // Share of the line's width, relative to the other columns' weights.
    double weight = 1.0;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// One printed line: a row of the list, or a sub-row that belongs to the row above it.
struct PrintBand {
    QStringList cells;
    bool subRow = false;
};

class BandPrinter {
public:
    explicit BandPrinter(QString title = QString());

    void setTitle(const QString& title) { title_ = title; }
    const QString& title() const { return title_; }
    void setColumns(const QList<PrintColumn>& columns) { columns_ = columns; }
    // Columns of the sub-rows; they start one indent to the right of the row's columns.
    void setSubRowColumns(const QList<PrintColumn>& columns) { subColumns_ = columns; }
    void setOrientation(QPageLayout::Orientation orientation) { orientation_ = orientation; }
    void setPointSize(int points) { pointSize_ = points; }

    void addRow(const QStringList& cells) { bands_.append({cells, false}); }
    void addSubRow(const QStringList& cells) { bands_.append({cells, true}); }
    const QList<PrintBand>& bands() const { return bands_; }
    bool isEmpty() const { return bands_.isEmpty(); }

    // The bands (by index) on each page when a page holds `firstPageLines` lines on the
    // first page (below the title and heads) and `linesPerPage` on the others (below the
    // heads). A list without rows still makes one page (title, heads and footer).
    static QList<QList<int>> paginate(int bandCount, int firstPageLines, int linesPerPage);
    // The footer of page `page` (counted from 1).
    static QString footerText(int page);

    // Draws every page on the device (A4 in the chosen orientation); returns the page count.
    int render(QPagedPaintDevice& device) const;
    // Writes the pages to a PDF file; false with the reason when the file cannot be written.
    bool printToPdf(const QString& path, QString* error = nullptr) const;
    // Shows the print preview dialog, modal; the user prints from there.
    void preview(QWidget* parent) const;

private:
    void drawLine(QPainter& painter, const QList<PrintColumn>& columns, const QStringList& cells,
                  int left, int top, int width, int height, bool bold) const;

    QString title_;
    QList<PrintColumn> columns_;
    QList<PrintColumn> subColumns_;
    QList<PrintBand> bands_;
    QPageLayout::Orientation orientation_ = QPageLayout::Portrait;
    int pointSize_ = 8;
};

} // namespace zared::print
