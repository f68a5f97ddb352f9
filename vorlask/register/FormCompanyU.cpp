/*
 * Builds a breakdown of one register report by insurance company and delivers it as a dialog and
 * as a spreadsheet. LoadCompanyReport runs two queries and returns one CompanyReport, holding the
 * totals and the rows. Enter2Company keeps that result in report_ and fills the labels and the
 * table from it; ExcelOutClick hands the same report_ and the label texts to FillCompanyWorkbook
 * without querying again, so Enter2Company has to run first. Money stays in whole kopecks until it
 * is shown or written to a cell. ShareText gives the percentages for both the table and the sheet,
 * so the two agree.
 */
#include "FormCompanyU.h"

#include "RegisterModel.h"

#include "CommonU.h"
#include "WxDBaseU.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/db/SqlFragment.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/Workbook.h"
#include "platform/dialogs/Failure.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace zared::vorlask {

// The totals and the rows come from separate queries because they count differently: the totals
// start from the cases, the rows from the stages. A case with no matching stage is therefore in
// totalPatients but in no row, and the row shares may add up to less than 100. With 10 patients
// and rows of 4 and 5 the shares are 40 and 50.
CompanyReport LoadCompanyReport(db::Connection& c, int repn, int curOplat, bool useOplatFilter)
{
    CompanyReport r;
    // Totals over every case of the report; a case without a stage of the payment kind
    // still counts as a patient.
    db::Query totals(c, QStringLiteral(
        "select c.comp_name, s.polis, count(distinct s.id_ill) as cnt, sum(m.kdoms) as kdmtl, sum(m.ocncost) as cost\n"
        "from stacion s left join mtl m on m.id_ill = s.id_ill %oplat\n"
        "left join company c on s.polis = c.comp_code\n"
        "where s.repn = :p_repn\n"
        "group by c.comp_name, s.polis"));
    totals.setParam(QStringLiteral("p_repn"), repn);
    // The condition lands in the ON part of the left join. In WHERE it would drop the cases whose
    // m.oplat is null, and they would vanish from the patient count.
    totals.setMacro(QStringLiteral("oplat"), useOplatFilter ? db::SqlFragment(QStringLiteral("and m.oplat = :op")).bind(QStringLiteral("op"), curOplat)
                                                            : db::SqlFragment());
    for (totals.open(); !totals.eof(); totals.next()) {
        r.totalCost += totals.fieldByName(QStringLiteral("COST")).asKopecks();
        r.totalKd += totals.fieldByName(QStringLiteral("KDMTL")).asInt64();
        r.totalPatients += totals.fieldByName(QStringLiteral("CNT")).asInt();
    }
    // Only stages whose payment kind equals that of the report itself get in, and the optional
    // filter narrows them further. A policy code absent from company still yields a row, with no
    // name, because that join is a left one.
    db::Query grid(c, QStringLiteral(
        "select company.comp_name, s.polis, count(distinct s.id_ill) as cnt, sum(m.kdoms) as kdmtl, sum(m.ocncost) as cost\n"
        "from mtl m left join stacion s on s.id_ill = m.id_ill left join reports r on r.repn = s.repn\n"
        "left join company on s.polis = company.comp_code\n"
        "where s.repn = :p_repn and r.oplat = m.oplat %oplat\n"
        "group by company.comp_name, s.polis"));
    grid.setParam(QStringLiteral("p_repn"), repn);
    grid.setMacro(QStringLiteral("oplat"), useOplatFilter ? db::SqlFragment(QStringLiteral("and m.oplat = :op")).bind(QStringLiteral("op"), curOplat)
                                                          : db::SqlFragment());
    for (grid.open(); !grid.eof(); grid.next()) {
        CompanyRow row;
        row.COMP_NAME = grid.fieldByName(QStringLiteral("COMP_NAME")).asString().trimmed();
        row.POLIS = grid.fieldByName(QStringLiteral("POLIS")).asString().trimmed();
        row.CNT = grid.fieldByName(QStringLiteral("CNT")).asInt();
        row.KDMTL = grid.fieldByName(QStringLiteral("KDMTL")).asInt64();
        row.COST = grid.fieldByName(QStringLiteral("COST")).asKopecks();
        r.rows << row;
    }
    return r;
}

// Returns the share of cnt in total as a percentage with two decimals, first rounded to three
// significant digits. For 1 of 3, v is 33.33…, magnitude 1 and scale 10, so the result is 33.3,
// written "33.30". For 2 of 300, magnitude is -1 and scale 1000, giving 0.667 and then "0.67".
QString ShareText(int cnt, int total)
{
    // Guards the division: a report without patients shows zero shares.
    if (total <= 0)
        return QStringLiteral("0.00");
    const double v = double(cnt) * 100.0 / double(total);
    // The logarithm of zero is minus infinity, which has no valid conversion to int, so zero
    // leaves before that step.
    if (v == 0)
        return QStringLiteral("0.00");
    // Three significant digits, then two decimals.
    const int magnitude = int(std::floor(std::log10(std::fabs(v))));
    const double scale = std::pow(10.0, 2 - magnitude);
    const double rounded = std::round(v * scale) / scale;
    return QString::number(rounded, 'f', 2);
}

// Rows 1 to 3 hold the title, row 4 the headings, the companies start at row 5 and the total
// follows directly after them. The fixed 5 in the formulas and styles depends on this layout.
void FillCompanyWorkbook(xlsx::Workbook& book, const CompanyHeader& h, const CompanyReport& r)
{
    xlsx::Worksheet& s = book.activeSheet();
    s.setText(1, 1, h.caption + QLatin1Char(' ') + h.lpu);
    s.setText(2, 1, QStringLiteral("за ") + h.month + QLatin1Char(' ') + QString::number(h.workYear) + QStringLiteral(" года."));
    s.setText(3, 1, QStringLiteral("тип стационара: ") + h.tipStac);
    const QStringList heads{QStringLiteral("№"), QStringLiteral("Наименование компании"), QStringLiteral("Больных"),
                            QStringLiteral("%"), QStringLiteral("К-д"), QStringLiteral("Стоимость, руб")};
    for (int i = 0; i < heads.size(); ++i)
        s.setText(4, i + 1, heads[i]);
    int row = 5;
    for (int i = 0; i < r.rows.size(); ++i, ++row) {
        const CompanyRow& c = r.rows[i];
        s.setNumber(row, 1, i + 1);
        s.setText(row, 2, c.COMP_NAME);
        s.setNumber(row, 3, c.CNT);
        // The rounded text is turned back into a number so that the cell can be summed. The total
        // in this column is thus a sum of rounded shares, not a share computed anew.
        s.setNumber(row, 4, ShareText(c.CNT, r.totalPatients).toDouble());
        s.setNumber(row, 5, double(c.KDMTL));
        // Kopecks become roubles here: 12345 is written as 123.45.
        s.setNumber(row, 6, double(c.COST) / 100.0);
    }
    // After the loop row is the total's row. Three companies fill rows 5 to 7, so row is 8, last
    // is 7 and column 3 gets =SUM(C5:C7).
    const int last = row - 1;
    for (int col = 3; col <= 6; ++col) {
        const QString letter = QString(QChar('A' + col - 1));
        // Without rows the total is 0: a sum from row 5 would be the total's own cell.
        if (r.rows.isEmpty())
            s.setNumber(row, col, 0);
        else
            s.setFormula(row, col, QStringLiteral("=SUM(%1%2:%1%3)").arg(letter).arg(5).arg(last));
    }
    s.merge(xlsx::RangeRect(row, 1, row, 2));
    s.setText(row, 1, QStringLiteral("Всего:"));
    book.recalculate();
    for (int r1 = 1; r1 <= 3; ++r1) {
        s.merge(xlsx::RangeRect(r1, 1, r1, 6));
        s.modifyStyle(xlsx::RangeRect(r1, 1, r1, 6), [](xlsx::Style& st) {
            st.horizontal = xlsx::HAlign::Center;
            st.font.bold = true;
        });
    }
    s.modifyStyle(xlsx::RangeRect(4, 1, 4, 6), [](xlsx::Style& st) { st.horizontal = xlsx::HAlign::Center; });
    s.modifyStyle(xlsx::RangeRect(5, 3, row, 6), [](xlsx::Style& st) { st.horizontal = xlsx::HAlign::Center; });
    s.autoFitColumns(1, 6);
    SetRangeBorders(book, QStringLiteral("A4"), QStringLiteral("F%1").arg(row));
}

TFormCompany::TFormCompany(TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , data_(data)
{
    setObjectName(QStringLiteral("FormCompany"));
    setWindowTitle(QStringLiteral("Реестр по компаниям"));
    resize(760, 480);
    auto* lay = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    // Each logical column takes two grid columns, caption then value, so c = 2 uses columns 4 and
    // 5. The value label is returned for Enter2Company to fill.
    auto add = [&](int r, int c, const QString& caption) {
        auto* value = new QLabel;
        head->addWidget(new QLabel(caption), r, c * 2);
        head->addWidget(value, r, c * 2 + 1);
        return value;
    };
    LabelLPU = add(0, 0, QStringLiteral("Наименование ЛПУ: "));
    LabelTS = add(1, 0, QStringLiteral("Тип стационара:"));
    LabelM = add(2, 0, QStringLiteral("Месяц:"));
    LabelInog = add(3, 0, QStringLiteral("Население:"));
    LabelFACT = add(0, 1, QStringLiteral("Сумма факт.:"));
    LabelCALC = add(1, 1, QStringLiteral("Сумма расч.:"));
    LabelCOST = add(2, 1, QStringLiteral("Разница:"));
    LabelILL = add(0, 2, QStringLiteral("Больных (Случаи):"));
    LabelKD = add(1, 2, QStringLiteral("К/д (ОМС):"));
    lay->addLayout(head);
    RxDBGrid1 = new QTableWidget(0, 6);
    RxDBGrid1->setHorizontalHeaderLabels({QStringLiteral("Наименование компании"), QStringLiteral("POLIS"), QStringLiteral("Больных"),
                                          QStringLiteral("%"), QStringLiteral("К-д"), QStringLiteral("Стоимость, руб")});
    // The policy code stays in the table as a hidden column, so the cell list in Enter2Company
    // must keep its place for it.
    RxDBGrid1->setColumnHidden(1, true);
    RxDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    RxDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RxDBGrid1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    lay->addWidget(RxDBGrid1);
    auto* buttons = new QHBoxLayout;
    ExcelOut = new QPushButton(QStringLiteral("Печать"));
    CloseForm = new QPushButton(QStringLiteral("Закрыть"));
    buttons->addStretch();
    buttons->addWidget(ExcelOut);
    buttons->addWidget(CloseForm);
    lay->addLayout(buttons);
    connect(ExcelOut, &QPushButton::clicked, this, [this] { ExcelOutClick(); });
    connect(CloseForm, &QPushButton::clicked, this, &QDialog::accept);
}

// Works on the row where ReportsAll currently stands. With show false it fills the window without
// opening it; with no report it does neither.
void TFormCompany::Enter2Company(bool show)
{
    if (!data_.ReportsAll || data_.ReportsAll->isEmpty())
        return;
    const db::Query& r = *data_.ReportsAll;
    LabelLPU->setText(r.fieldByName(QStringLiteral("LPUNAME")).asString().trimmed());
    // Stays as the text when the type list is absent or has no such ID.
    QString ts = QStringLiteral("нет данных");
    if (data_.TS && data_.TS->locate(QStringLiteral("ID"), r.fieldByName(QStringLiteral("TIP_STAC")).asInt()))
        ts = data_.TS->fieldByName(QStringLiteral("NAME")).asString().trimmed();
    LabelTS->setText(ts);
    LabelM->setText(data_.ReportsAllMonth());
    LabelInog->setText(data_.ReportsAllInog());
    try {
        report_ = LoadCompanyReport(data_.MainSDB, r.fieldByName(QStringLiteral("REPN")).asInt(), CurOplat, UseOplatFilter == 1);
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Ошибка открытия реестра по компаниям\n") + dialogs::describeFailure(e));
        // A failed load leaves report_ as it was, and the dialog is not opened.
        return;
    }
    const qint64 sf = r.fieldByName(QStringLiteral("SUM_SF")).asKopecks();
    LabelCALC->setText(moneyText(report_.totalCost));
    LabelFACT->setText(moneyText(sf));
    // Calculated minus actual, so a positive difference means the stages cost more than SUM_SF:
    // 150000 against 140000 kopecks gives 10000.
    LabelCOST->setText(moneyText(report_.totalCost - sf));
    LabelILL->setText(QString::number(report_.totalPatients));
    LabelKD->setText(QString::number(report_.totalKd));
    RxDBGrid1->setRowCount(int(report_.rows.size()));
    for (int i = 0; i < report_.rows.size(); ++i) {
        const CompanyRow& c = report_.rows[i];
        const QStringList cells{c.COMP_NAME, c.POLIS, QString::number(c.CNT), ShareText(c.CNT, report_.totalPatients),
                                QString::number(c.KDMTL), moneyText(c.COST)};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            if (col >= 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table owns its items and deletes the one being replaced, so refilling does not
            // leak.
            RxDBGrid1->setItem(i, col, item);
        }
    }
    if (show)
        exec();
}

QString TFormCompany::ExcelOutClick()
{
    xlsx::Workbook book;
    // The header is filled by position, and four of its fields are strings: swapping month and
    // hospital type would still compile but print them in the wrong lines.
    FillCompanyWorkbook(book, {windowTitle(), LabelLPU->text(), LabelM->text(), LabelTS->text(), int(WorkYear)}, report_);
    RxDBGrid1->setCurrentCell(0, 0);
    try {
        return xlsx::showWorkbook(book, QStringLiteral("Реестр по компаниям"));
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        // An empty result tells the caller that the workbook was not shown; the user has already
        // seen the error.
        return QString();
    }
}

} // namespace zared::vorlask
