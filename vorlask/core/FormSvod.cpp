/*
 * Lists one month's reports in a grid, local residents first and out-of-territory patients below,
 * and prints that grid to a workbook. BitBtn1Click runs writeReports once for each population and
 * places the headings around the results. When a summary is formed it enables printing and stores
 * the grid's height in SummaryRowCount. BitBtn3Click then hands the grid to FillSvodSheet, so the
 * print repeats the cell texts on screen and doesn't query the reports again.
 */
#include "FormSvod.h"

#include "CommonU.h"
#include "OutputFiles.h"
#include "WxDBaseU.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zared::vorlask {

namespace {

// Both arrays are indexed by typeIndex() and must keep the same order. The first four positions
// plus 1 are also the tip_stac values used in the query, and the last one means no filter.
const char* const TypeCaptions[] = {"стационар круглосуточный", "дневной при поликлинике", "стационар на дому",
                                    "стационар при стационаре", "все"};
const char* const TypeTexts[] = {"круглосуточным стационарам", "дневным при поликлинике стационарам",
                                 "стационарам на дому", "стационарам при стационарах", "всем типам стационаров"};

// Adds rows as needed, so writers needn't know the number of reports beforehand. Columns aren't
// added; FormCreate has to set them first.
void setCell(QTableWidget* grid, int row, int col, const QString& text)
{
    if (row >= grid->rowCount())
        grid->setRowCount(row + 1);
    grid->setItem(row, col, new QTableWidgetItem(text));
}

// A cell that was never written has no item and reads as empty text.
QString cell(const QTableWidget& grid, int row, int col)
{
    const QTableWidgetItem* item = grid.item(row, col);
    return item ? item->text() : QString();
}

} // namespace

TSvodForm::TSvodForm(db::Connection& db, QWidget* parent)
    : QDialog(parent)
    , db_(db)
{
    setWindowTitle(QStringLiteral("Сводная таблица отчётов"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* group = new QGroupBox(QStringLiteral(" Тип стационара "), this);
    auto* groupLayout = new QVBoxLayout(group);
    for (int i = 0; i < 5; ++i) {
        rgTip[i] = new QRadioButton(QString::fromUtf8(TypeCaptions[i]), group);
        groupLayout->addWidget(rgTip[i]);
    }
    rgTip[0]->setChecked(true);
    top->addWidget(group);
    auto* monthBox = new QVBoxLayout;
    monthBox->addWidget(new QLabel(QStringLiteral("Отчётный месяц:"), this));
    Monthcb = new QComboBox(this);
    for (int m = 1; m <= 12; ++m)
        Monthcb->addItem(MonthName(m));
    // Starts with no month chosen, so BitBtn1Click can insist on a choice.
    Monthcb->setCurrentIndex(-1);
    monthBox->addWidget(Monthcb);
    BitBtn1 = new QPushButton(QStringLiteral("Сформировать"), this);
    BitBtn3 = new QPushButton(QStringLiteral("Печать"), this);
    BitBtn3->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    monthBox->addWidget(BitBtn1);
    monthBox->addWidget(BitBtn3);
    monthBox->addWidget(close);
    monthBox->addStretch();
    top->addLayout(monthBox);
    layout->addLayout(top);
    SGSvod = new QTableWidget(this);
    SGSvod->horizontalHeader()->hide();
    SGSvod->verticalHeader()->hide();
    SGSvod->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(SGSvod, 1);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // Comes after SGSvod is created, because it sets up that grid.
    FormCreate();
    resize(760, 520);
}

// The grid's own headers are hidden and row 0 carries the titles instead. Data therefore starts at
// row 1, and both ClearGrid's callers and the print leave row 0 out.
void TSvodForm::FormCreate()
{
    SGSvod->setColumnCount(5);
    SGSvod->setRowCount(2);
    const int widths[] = {250, 130, 125, 93, 120};
    const char* titles[] = {"Наименование", "Тип стационара", "Сумма по счет-фактуре", "Сумма расчетная",
                            "Дата \"к оплате\""};
    for (int c = 0; c < 5; ++c) {
        SGSvod->setColumnWidth(c, widths[c]);
        setCell(SGSvod, 0, c, QString::fromUtf8(titles[c]));
    }
}

// Replaces the cell contents only; the number of rows stays as it was.
void TSvodForm::ClearGrid(QTableWidget* Grid, int ACol, const QString& Text, int ARow)
{
    for (int r = ARow; r < Grid->rowCount(); ++r) {
        for (int c = ACol; c < Grid->columnCount(); ++c)
            Grid->setItem(r, c, new QTableWidgetItem(Text));
    }
}

int TSvodForm::typeIndex() const
{
    for (int i = 0; i < 5; ++i) {
        if (rgTip[i]->isChecked())
            return i;
    }
    return 0;
}

// `index` must be 0 to 4, since it goes straight into the array. The buttons share a parent and
// exclude each other, so checking one clears the rest.
void TSvodForm::setTypeIndex(int index)
{
    rgTip[index]->setChecked(true);
}

// Writes the reports of one population from `row` on; returns the row after the last.
int TSvodForm::writeReports(int tipStac, int inogor, int row)
{
    // The left joins keep a report whose institution or type of stay has no matching record; its
    // name is then NULL. Only reports with both see1 and see2 equal to 1 are listed.
    db::Query q(db_, QStringLiteral(
        "select r.lpu id, l.name name, r.tip_stac T_C, s.name Tip_Stac, r.Sum_SF SF, r.sum_DBF dbf, r.date_pr data "
        "from reports r left join lpu l on l.id=r.lpu left join stacionar s on s.id=r.tip_stac where r.see1=1 and "
        "r.see2=1 and r.Date_Beg=:p_DB %m_tc %m_sel order by r.lpu, r.tip_stac"));
    // Matches reports that begin at midnight on the first day of the chosen month: index 2 gives 1
    // March of WorkYear. A month must be selected, which BitBtn1Click checks before calling.
    q.setParam(QStringLiteral("p_DB"), QDateTime(QDate(WorkYear, Monthcb->currentIndex() + 1, 1), QTime(0, 0)));
    q.setMacro(QStringLiteral("m_tc"), tipStac == 0 ? db::SqlFragment()
                                                    : db::SqlFragment(QStringLiteral("and r.tip_stac=:tc"))
                                                          .bind(QStringLiteral("tc"), tipStac));
    // The population flag is bound as text, "0" for local and "1" for out-of-territory.
    q.setMacro(QStringLiteral("m_sel"), db::SqlFragment(QStringLiteral("and r.Inogor=:inogor"))
                                            .bind(QStringLiteral("inogor"), QString::number(inogor)));
    q.open();
    // `row` moves on with each record, so an empty result returns the starting row unchanged.
    // BitBtn1Click uses this to tell whether anything was written.
    for (; !q.eof(); q.next(), ++row) {
        int col = 0;
        // This order must match the titles set in FormCreate.
        for (const char* f : {"NAME", "TIP_STAC", "SF", "DBF", "DATA"})
            setCell(SGSvod, row, col++, FieldText(q.fieldByName(QLatin1String(f)).value()));
    }
    return row;
}

void TSvodForm::BitBtn1Click()
{
    SummaryFormed = false;
    if (Monthcb->currentIndex() < 0) {
        dialogs::dialogs().warning(QStringLiteral("Информация"), QStringLiteral("Не выбран отчётный месяц"));
        return;
    }
    const int type = typeIndex();
    // For all types both headings are written even without reports under them. With three local
    // reports in rows 2 to 4, the second heading goes to row 5 and its reports start at row 6.
    if (type == 4) {
        ClearGrid(SGSvod, 0, QString(), 1);
        setCell(SGSvod, 1, 0, QStringLiteral("Местное население"));
        const int next = writeReports(0, 0, 2);
        SGSvod->setRowCount(SGSvod->rowCount() + 1);
        setCell(SGSvod, next, 0, QStringLiteral("Иногороднее население"));
        writeReports(0, 1, next + 1);
        SummaryFormed = true;
    } else {
        ClearGrid(SGSvod, 0, QString(), 1);
        SGSvod->setRowCount(3);
        const int tip = type + 1;
        int next = writeReports(tip, 0, 2);
        // Local reports start at row 2, so a larger value means at least one was found. If there
        // are none, `next` goes back to 1 and the second group's heading takes the unused row.
        const bool locals = next > 2;
        if (locals)
            setCell(SGSvod, 1, 0, QStringLiteral("Местное население"));
        else
            next = 1;
        // Out-of-territory reports go below a heading, written only when there are any.
        const int rowsBefore = SGSvod->rowCount();
        // Skips row `next` to leave room for the heading, which is filled in only if this call
        // wrote something. With two local reports in rows 2 and 3, the heading is row 4 and the
        // reports start at row 5.
        const int after = writeReports(tip, 1, next + 1);
        if (after > next + 1) {
            SGSvod->setRowCount(std::max(SGSvod->rowCount(), rowsBefore + 1));
            setCell(SGSvod, next, 0, QStringLiteral("Иногороднее население"));
            SummaryFormed = true;
        }
    }
    if (SummaryFormed) {
        BitBtn3->setEnabled(true);
        SummaryRowCount = SGSvod->rowCount();
    }
}

// Takes the clock, year and signature as arguments and reads no window state beyond the grid
// passed in, so the same arguments give the same sheet contents.
void FillSvodSheet(xlsx::Workbook& book, const QTableWidget& grid, int rowCount, const QString& typeText,
                   const QString& monthText, int workYear, const QString& chief, const QDateTime& now)
{
    xlsx::Worksheet& s = book.sheet(1);
    book.activate(1);
    s.setText(1, 1, QStringLiteral("Сводная таблица принятых реестров по ") + typeText
                        + QStringLiteral(" на состояние базы от ") + now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    s.setText(2, 1, QStringLiteral("за ") + monthText + QStringLiteral(" месяц ") + QString::number(workYear)
                        + QStringLiteral(" года"));
    int row = 4;
    // Grid row g lands in sheet row g + 3, and empty cells are skipped so the template's content
    // stays. With rowCount 5, grid rows 1 to 4 fill sheet rows 4 to 7 and the signature goes to
    // row 9.
    for (int g = 1; g < rowCount; ++g, ++row) {
        for (int c = 0; c < 5; ++c) {
            const QString text = cell(grid, g, c);
            if (!text.isEmpty())
                s.enter(row, c + 1, text);
        }
    }
    const int last = row - 1;
    // With no data rows `last` is 3, and the border range would run backwards from A4 to E3.
    if (last >= 4)
        SetRangeBorders(book, QStringLiteral("A4"), QStringLiteral("E%1").arg(last));
    s.setText(last + 2, 1, QStringLiteral("Начальник отдела ____________ ") + chief);
}

QString TSvodForm::BitBtn3Click()
{
    std::unique_ptr<xlsx::Workbook> book;
    const QString templ = xlsx::templatePath(TemplateDir, QStringLiteral("t17.xls"));
    // A missing template gives an empty workbook.
    book = QFileInfo::exists(templ) ? xlsx::Workbook::fromTemplate(templ) : std::make_unique<xlsx::Workbook>();
    // The name for the signature line comes from the settings; without a data module or settings
    // it stays empty and the sheet is still produced.
    const QString chief = WxDBase && WxDBase->Settings
                              ? WxDBase->Settings->readString(QStringLiteral("Params"), QStringLiteral("SvodChief"), QString())
                              : QString();
    FillSvodSheet(*book, *SGSvod, SummaryRowCount, QString::fromUtf8(TypeTexts[typeIndex()]), Monthcb->currentText(),
                  WorkYear, chief, QDateTime::currentDateTime());
    return ShowOutputWorkbook(*book, QStringLiteral("t17.xls"));
}

} // namespace zared::vorlask
