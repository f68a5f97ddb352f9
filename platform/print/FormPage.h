#pragma once

// A laid-out printed form: texts, lines and boxes placed in millimetres on A4 pages, the way
// the official paper forms are drawn. The form is a model first, so a test reads back what
// stands where; the same model draws the print preview, the paper and a PDF made without a
// screen.
//
//   print::FormPage f(QStringLiteral("Статистическая карта"));
//   f.text({0, 0, 60, 4}, QStringLiteral("1. Код пациента:"), {.key = "item:1"});
//   f.text({60, 0, 40, 4}, nomib, {.framed = true, .key = "NOMIB"});
//   f.line({0, 10}, {190, 10});
//   f.preview(window);          // the print preview dialog, modal
//   f.printToPdf(path, &error); // headless: the same pages as a PDF file
//
// Coordinates are millimetres from the top-left corner of the printable area (inside the
// margins), so every item of a correct form lies within area().

#include <QList>
#include <QPageLayout>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPagedPaintDevice;
class QPainter;
class QWidget;

namespace zared::print {

struct TextStyle {
    double pointSize = 8.0;
    bool bold = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // A frame drawn around the text's rectangle (a box of the form).
    bool framed = false;
    // What the text is: an item of the form ("item:12") or the field it shows ("NOMIB"); read
    // back by tests and never printed.
    QString key;
    // Words go on to further lines inside the rectangle (the heads of a table).
    bool wrap = false;
};

// One cell of a form's line: a caption, a value written on an underline, or a value in a box.
struct FormCell {
    enum class Kind { Caption, Value, Box };
    Kind kind = Kind::Caption;
    QString text;
    // Millimetres; 0 makes a caption as wide as its text.
    double width = 0;
    QString key;

    static FormCell caption(const QString& text, double width, const QString& key = QString())
    {
        return {Kind::Caption, text, width, key};
    }
    static FormCell value(const QString& key, const QString& text, double width) { return {Kind::Value, text, width, key}; }
    static FormCell boxed(const QString& key, const QString& text, double width) { return {Kind::Box, text, width, key}; }
};

struct FormItem {
    enum class Kind { Text, Line, Box };
    Kind kind = Kind::Text;
    int page = 0;
    // Text and Box: the rectangle; Line: from topLeft() to bottomRight().
    QRectF rect;
    QString text;
    TextStyle style;
};

class FormPage {
public:
    explicit FormPage(QString title = QString(), QPageLayout::Orientation orientation = QPageLayout::Portrait);

    const QString& title() const { return title_; }
    QPageLayout::Orientation orientation() const { return orientation_; }
    // The page layout: A4, 10 mm margins.
    QPageLayout pageLayout() const;
    // The printable area in millimetres.
    QSizeF area() const;

    // The page the next items go to (counted from 0); newPage() moves to a fresh one.
    int currentPage() const { return page_; }
    void newPage() { ++page_; }
    int pageCount() const;

    void text(const QRectF& mm, const QString& text, const TextStyle& style = {});
    void line(const QPointF& from, const QPointF& to);
    void box(const QRectF& mm);
    // A blank table: its column heads in a row of `headHeight` and `rows` empty rows of
    // `rowHeight`; `widths` are the columns' widths in millimetres from `left`. Returns the
    // table's bottom.
    double table(double left, double top, const QList<double>& widths, const QStringList& heads, double headHeight,
                 int rows, double rowHeight, double pointSize, const QString& key = QString());

    // The printed width of a text in millimetres.
    static double textWidth(const QString& text, double pointSize, bool bold = false);
    // A line of cells from `left`, one millimetre apart, the last one cut at the right margin;
    // returns the right edge of the last.
    double row(double left, double top, double height, const QList<FormCell>& cells, double pointSize);

    const QList<FormItem>& items() const { return items_; }
    // The first text item with the key, or null.
    const FormItem* find(const QString& key) const;
    // The first text item whose text is `text`, or null.
    const FormItem* findText(const QString& text) const;

    // Draws the pages on the device; returns the page count (0 when it cannot paint).
    int render(QPagedPaintDevice& device) const;
    // Writes the pages to a PDF file; false with the reason when the file cannot be written.
    bool printToPdf(const QString& path, QString* error = nullptr) const;
    // Shows the print preview dialog, modal; the user prints from there.
    void preview(QWidget* parent) const;

private:
    void drawPage(QPainter& painter, int page, double scale) const;

    QString title_;
    QPageLayout::Orientation orientation_;
    QList<FormItem> items_;
    int page_ = 0;
};

} // namespace zared::print
