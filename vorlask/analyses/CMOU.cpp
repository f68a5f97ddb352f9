/*
 * Counts treated patients per hospital and insurer for a period of months and saves a workbook
 * with two sheets, one in percent and one in absolute numbers. The dialog TFCMO collects the two
 * months and hands InsurerStatisticsJob to the window runner. The job reads insurers and hospitals
 * into lists whose order fixes the columns and rows of both sheets, then gets the counts in a
 * single query and looks them up cell by cell. Hospital rows start at sheet row 6 and insurer
 * columns at column 4, and the borders, formulas and totals are all derived from that.
 */
#include "CMOU.h"

#include "CommonU.h"
#include "HospitalListModel.h"
#include "ReportShared.h"
#include "ReportSheet.h"
#include "VorlaskServices.h"
#include "WindowRun.h"

#include "common/ExcelBordersU.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace zared::vorlask {

// run builds its dates straight from these numbers, and a month outside 1..12 would give an
// invalid QDate.
void InsurerStatisticsJob::validate(const ReportInputs& in) const
{
    if (in.monthFrom < 1 || in.monthFrom > 12 || in.monthTo < 1 || in.monthTo > 12)
        throw ReportInputError(QStringLiteral("Выберите оба месяца периода"));
}

void InsurerStatisticsJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const QDate dBeg(year, in.monthFrom, 1);
    const QDate toFirst(year, in.monthTo, 1);
    // The last day of the closing month: for February 2009 it is the 1st plus 27 days, the 28th.
    // It has to be that day because the query compares DATE_END with it inclusively.
    const QDate dEnd = toFirst.addDays(toFirst.daysInMonth() - 1);

    // A missing template gives an empty workbook with the same content.
    const QString path = xlsx::templatePath(run.context().templateDir, QStringLiteral("t23.xlt"));
    std::unique_ptr<xlsx::Workbook> book;
    if (QFile::exists(path)) {
        book = run.openTemplate(QStringLiteral("t23.xlt"));
    } else {
        book = std::make_unique<xlsx::Workbook>();
        book->addSheet(QStringLiteral("Лист1"));
    }
    {
        xlsx::Worksheet& s = book->sheet(1);
        // The titles are written before the sheet is copied, so both sheets receive them.
        s.setText(1, 2, QStringLiteral("Анализ застрахованных по ОМС граждан"));
        s.setText(2, 2, QStringLiteral("по реестрам пролеченных больных (по всем типам стационаров)"));
        s.setText(3, 2, QStringLiteral("за период: ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
                            + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(year)
                            + QStringLiteral(" г."));
    }
    book->copySheet(1, 1, false);
    book->renameSheet(1, QStringLiteral("Стат. в %"));
    book->renameSheet(2, QStringLiteral("Стат. в абс"));
    // Taken only now, when both sheets exist and have their final positions.
    xlsx::Worksheet& pct = book->sheet(1);
    xlsx::Worksheet& abs = book->sheet(2);

    struct Insurer {
        QString name, code;
    };
    // The position in this list decides the column: insurer i stands in column 4 + i on both
    // sheets.
    QList<Insurer> insurers;
    // The insurers' territory is kept as the region's code followed by the district's ("34000"
    // in the home region "3400").
    db::Query company(run.report(), QStringLiteral("select c.COMP_NAME, c.COMP_CODE from COMPANY c"
                                                   " where c.TERR_CODE starting with :terr order by c.ID"));
    company.setParam(QStringLiteral("terr"), HomeRegionCode(run.context().settings));
    for (company.open(); !company.eof(); company.next())
        insurers << Insurer{company.fieldByName(QStringLiteral("COMP_NAME")).asString().trimmed(),
                            company.fieldByName(QStringLiteral("COMP_CODE")).asString()};
    struct Lpu {
        int id;
        QString name;
    };
    QList<Lpu> hospitals;
    db::Query lpu(run.report(), QStringLiteral("select ID, NAME from LPU order by ID"));
    for (lpu.open(); !lpu.eof(); lpu.next())
        hospitals << Lpu{lpu.fieldByName(QStringLiteral("ID")).asInt(),
                         lpu.fieldByName(QStringLiteral("NAME")).asString().trimmed()};

    const int n = int(hospitals.size());
    const int k = int(insurers.size());
    // At least column 4 even without insurers. Otherwise the row formula would run from D back to
    // C and include its own cell. Three insurers give 6, column F.
    const int lastCol = 3 + std::max(k, 1);
    for (xlsx::Worksheet* s : {&pct, &abs})
        s->setText(5, 3, QStringLiteral("Всего пролечено (абс.)"));
    for (int i = 0; i < k; ++i) {
        pct.setText(5, 4 + i, insurers[i].name + QStringLiteral(" (%)"));
        abs.setText(5, 4 + i, insurers[i].name + QStringLiteral(" (абс)"));
    }

    // Every hospital's treated by insurer in one pass over the period (a count per hospital and
    // insurer read each hospital's period once per insurer). An insurer's code matches the
    // stored one as the database compares them: trailing blanks do not count.
    const auto codeKey = [](const QString& code) {
        // Only blanks at the end are cut; leading ones still count. The stored codes and the
        // looked-up ones must both pass through here, or equal codes would miss each other.
        qsizetype n = code.size();
        while (n > 0 && code.at(n - 1) == u' ')
            --n;
        return code.left(n);
    };
    db::Query count(run.report(), QStringLiteral(
        "select REPORTS.LPU, STACION.POLIS, cast(count(*) as integer) as CNT from REPORTS"
        " join STACION on STACION.REPN = REPORTS.REPN join MTL on STACION.ID_ILL = MTL.ID_ILL"
        " where MTL.OPLAT = 1 and REPORTS.INOGOR = '0' and REPORTS.SEE1 = 1 and REPORTS.SEE2 = 1"
        " and REPORTS.DATE_BEG >= :p_DBeg and REPORTS.DATE_END <= :p_DEnd and STACION.POLIS is not null"
        " group by REPORTS.LPU, STACION.POLIS"));
    count.setParam(QStringLiteral("p_DBeg"), dBeg);
    count.setParam(QStringLiteral("p_DEnd"), dEnd);
    // The counts are added and not assigned, so that codes which become equal after trimming end
    // up in one sum.
    QHash<std::pair<int, QString>, qint64> counted; // (hospital, insurer's code)
    for (count.open(); !count.eof(); count.next())
        counted[{count.fieldByName(QStringLiteral("LPU")).asInt(),
                 codeKey(count.fieldByName(QStringLiteral("POLIS")).asString())}]
            += count.fieldByName(QStringLiteral("CNT")).asInt64();
    count.close();
    run.progress(0, n);
    for (int r = 1; r <= n; ++r) {
        run.checkCancel();
        const int row = r + 5;
        for (xlsx::Worksheet* s : {&pct, &abs}) {
            s->setNumber(row, 1, r);
            s->setText(row, 2, hospitals[r - 1].name);
        }
        // The total covers the listed insurers only. Patients with another insurer's code are in
        // "counted" but enter neither the total nor the percentages.
        qint64 total = 0;
        QList<qint64> counts;
        for (int i = 0; i < k; ++i) {
            // A pair without patients is not in the hash, and value() then returns 0.
            const qint64 cnt = counted.value({hospitals[r - 1].id, codeKey(insurers[i].code)});
            counts << cnt;
            total += cnt;
            pct.setNumber(row, 4 + i, double(cnt));
            abs.setNumber(row, 4 + i, double(cnt));
        }
        pct.setNumber(row, 3, double(total));
        // Here the total is a live sum, for instance =SUM(D6:F6) in the first row with three
        // insurers, while the percent sheet holds it as a plain number.
        abs.setFormula(row, 3, QStringLiteral("=SUM(D%1:").arg(row) + ColumnLetters(row, lastCol) + QStringLiteral(")"));
        // Counts of 30 and 10 give =30*100/C6 and =10*100/C6, that is 75 and 25. For a hospital
        // without patients the zeros written above stay, which avoids a division by zero.
        if (total > 0)
            for (int i = 0; i < k; ++i)
                pct.setFormula(row, 4 + i, QStringLiteral("=%1*100/C%2").arg(counts[i]).arg(row));
        run.progress(r);
    }

    // Directly below the last hospital: 40 hospitals fill rows 6 to 45 and the totals stand in row
    // 46.
    const int totalRow = n + 6;
    // "Стат. в %"
    SetSheetRangeBorders(pct, QStringLiteral("A4"), ColumnLetters(n + 5, lastCol));
    // Skipped without hospitals, as the range would run backwards from row 6 to row 5.
    if (n > 0)
        pct.range(6, 1, n + 5, 1).setNumberFormat(QStringLiteral("@"));
    pct.setText(totalRow, 2, QStringLiteral("Всего:"));
    // With no row the totals are 0: a sum over rows 6..5 would take in its own cell.
    if (n > 0)
        pct.setFormula(totalRow, 3, QStringLiteral("=SUM(C6:C%1)").arg(n + 5));
    else
        pct.setNumber(totalRow, 3, 0);
    // The whole row gets two decimals first, and the next line sets column 3 back to whole
    // numbers, so the order matters.
    pct.range(totalRow, 1, totalRow, lastCol).setBold(true).setNumberFormat(QStringLiteral("0.00"));
    pct.range(totalRow, 3, totalRow, 3).setNumberFormat(QStringLiteral("0"));
    SetSheetRangeBorders(pct, QStringLiteral("A6"), ColumnLetters(totalRow, lastCol));
    // "Стат. в абс"
    SetSheetRangeBorders(abs, QStringLiteral("A4"), ColumnLetters(n + 5, lastCol));
    abs.setText(n + 8, 1, QStringLiteral("Начальник отдела _______________ "));
    abs.range(n + 8, 1, n + 8, 1).setHorizontalAlignment(xlsx::HAlign::General);
    SetSheetRangeFont(abs, ColumnLetters(n + 8, 1), ColumnLetters(n + 8, 1), QStringLiteral("Times New Roman"), 10,
                      true, true);
    if (n > 0)
        abs.range(6, 1, n + 5, 1).setNumberFormat(QStringLiteral("@"));
    abs.setText(totalRow, 2, QStringLiteral("Всего:"));
    // Unlike on the percent sheet, every column is totalled here, since absolute counts can be
    // added across hospitals.
    for (int c = 3; c <= lastCol; ++c) {
        if (n > 0)
            abs.setFormula(totalRow, c,
                           QStringLiteral("=SUM(") + ColumnLetters(6, c) + QLatin1Char(':') + ColumnLetters(n + 5, c)
                               + QLatin1Char(')'));
        else
            abs.setNumber(totalRow, c, 0);
    }
    abs.range(totalRow, 1, totalRow, lastCol).setBold(true);
    abs.range(6, 3, totalRow, lastCol).setNumberFormat(QStringLiteral("0"));
    SetSheetRangeBorders(abs, QStringLiteral("A6"), ColumnLetters(totalRow, lastCol));
    book->activate(1);
    // The workbook is saved all the same, with the hospitals listed and zero totals.
    if (k == 0)
        run.message(QStringLiteral("Нет страховых медицинских организаций своей территории (код %1)")
                        .arg(HomeRegionCode(run.context().settings)));
    run.save(*book, QStringLiteral("t23.xlt"));
}

// ---- The dialog ---------------------------------------------------------------------------------

TFCMO::TFCMO(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Статистика пролеченного местного населения по СМО в разрезе ЛПУ"));
    setFixedSize(330, 130);
    auto* group = new QGroupBox(QStringLiteral("Период"), this);
    group->setGeometry(8, 8, 314, 60);
    auto* from = new QLabel(QStringLiteral("с"), group);
    from->setGeometry(8, 26, 14, 18);
    ComboBox3 = new QComboBox(group);
    ComboBox3->setGeometry(24, 24, 120, 22);
    auto* to = new QLabel(QStringLiteral("по"), group);
    to->setGeometry(156, 26, 20, 18);
    ComboBox4 = new QComboBox(group);
    ComboBox4->setGeometry(180, 24, 120, 22);
    for (QComboBox* c : {ComboBox3, ComboBox4}) {
        // The month number is stored as item data, and Button1Click reads that instead of the list
        // index, which starts at 0.
        for (int m = 1; m <= 12; ++m)
            c->addItem(MonthName(m), m);
        c->setMaxVisibleItems(12);
        // QComboBox selects the first item added to an empty list, so the selection is cleared
        // again to make the user choose.
        c->setCurrentIndex(-1);
    }
    Button1 = new QPushButton(QStringLiteral("Рассчитать"), this);
    Button1->setGeometry(115, 88, 100, 28);
    connect(Button1, &QPushButton::clicked, this, &TFCMO::Button1Click);
}

void TFCMO::Button1Click()
{
    // Nothing happens until both months are chosen.
    if (ComboBox3->currentIndex() < 0 || ComboBox4->currentIndex() < 0)
        return;
    ReportInputs in;
    in.monthFrom = ComboBox3->currentData().toInt();
    in.monthTo = ComboBox4->currentData().toInt();
    // A contextFactory, when set, supplies the context in place of the program's own.
    ReportContext ctx = contextFactory ? contextFactory() : ProgramReportContext();
    InsurerStatisticsJob job;
    ReportOutput output;
    RunJobFromWindow(job, in, ctx, output);
}

void installInsurerStatisticsWindow(QWidget* mainWindow)
{
    // One dialog is created and reused for each call of the command, so the chosen months remain
    // between openings. The main window owns it as its parent, and the captured pointer is valid
    // only as long as that window lives.
    auto* window = new TFCMO(mainWindow);
    installWindowCommand(Command::InsurerStatistics, [window](TMainForm&) {
        window->exec();
    });
}

} // namespace zared::vorlask
