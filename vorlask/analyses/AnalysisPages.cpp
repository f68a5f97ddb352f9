/*
 * Holds the fixed facts of the analysis pages and wraps a page's workbook output in an opening and
 * a closing step. Two tables describe the pages: one gives start position, first prototype and
 * trimming, the other the template names that depend on nothing but the page. OpenPageWorkbook
 * picks the template, sets the position and pastes the first prototype; the page's job then writes
 * through the returned PageWorkbook and hands it to FinishPageWorkbook, which trims and saves.
 * Both steps look up the same page entry, so they must be called with the same page number.
 */
#include "AnalysisPages.h"

#include "AnalysisExcel.h"

#include <stdexcept>

namespace zared::vorlask {

namespace {

// Entry n - 1 belongs to page n, so the order must follow the page numbers. Initialisers beyond
// AnalysisPageCount do not compile, but too few would leave zeroed entries unnoticed. Zeros and
// null pointers switch steps off: page 16 has a start row but neither a first paste nor trimming,
// and pages 17 to 19 have none of the three.
const AnalysisPageDef kPages[AnalysisPageCount] = {
    {1, "Исп. плана койко-дней по ур. оказания мед. помощи (по профилям) (ЭКОН1)", "ЭКОН1",
     "Запуск расчета анализа по исполнению плана койко-дней ...", 7, 1, "A1:A1", 0, 0},
    {2, "Средняя длительность пребывания больного в стационаре (ЭКОН2)", "ЭКОН2",
     "Запуск расчета средней длительности пребывания в стационаре", 6, 1, "A1:A1", 1, 6},
    {3, "Свод по стационарной помощи (ЭКОН 3, 4, 5)", "ЭКОН 3, 4, 5", "Запуск расчета свода по стационарной помощи", 8, 1,
     "A1:A1", 1, 8},
    {4, "Свод по стационару в разрезе уровней оказания мед. помощи (ЭКОН6)", "ЭКОН6",
     "Запуск расчета свода по стационарной помощи в разрезе уровней оказания мед. помощи", 9, 1, "A1:A1", 1, 5},
    {5, "Анализ работы стационаров по МТЛ (ЭКСП1)", "ЭКСП1", "Запуск расчета показателей работы стационаров", 56, 1,
     "A1:A1", 1, 56},
    {6, "Анализ работы стационаров по МТЛ (свод по ЛПУ) (ЭКСП2)", "ЭКСП2",
     "Запуск расчета показателей работы стационаров (свод)", 56, 1, "A1:A1", 1, 56},
    {7, "Анализ исполнения плана к-д в разрезе профилей и по уровням мед. помощи (ОМС1)", "ОМС1",
     "Запуск расчета плана исполнения койко-дней", 12, 2, "B1:B1", 2, 7},
    {8, "Структура и объемы деятельности стационарной помощи (по профилям) (ОМС2)", "ОМС2",
     "Запуск расчета структуры и объема деятельности стационарной помощи (по профилям)", 8, 1, "A1:A1", 1, 8},
    {9, "Анализ длительности госпитализации (ОМС3)", "ОМС3", "Запуск расчета длительности госпитализации", 10, 1,
     "A1:A1", 1, 8},
    {10, "Анализ оборота койки в динамике по месяцам (ОМС4)", "ОМС4", "Запуск расчета оборота койки", 9, 1, "A1:A1", 1, 8},
    {11, "Анализ среднегодовой занятости койки (ОМС5)", "ОМС5", "Запуск расчета среднегодовой занятости койки", 10, 1,
     "A1:A1", 1, 8},
    {12, "Анализ кодов врачебных действий по сопутствующим заболеваниям (свод по ЛПУ) (ЭКСП3)", "ЭКСП3",
     "Запуск расчета кодов врачебных действий", 22, 1, "A1:A1", 1, 22},
    {13, "Анализ структуры предъявленных счетов (ЭКОН7)", "ЭКОН7", "Запуск расчета структуры предъявленных счетов", 17, 1,
     "A1:A1", 1, 16},
    {14, "Показатели медицинской помощи (ЭКОН 8, 9)", "ЭКОН 8, 9", "Запуск расчета показателей медицинской помощи", 8, 1,
     "A1:A1", 1, 8},
    {15, "Структура и объемы деятельности стационарной помощи (в разрезе ЛПУ) (ОМС6)", "ОМС6",
     "Запуск расчета структуры и объема деятельности стационарной помощи (в разрезе ЛПУ)", 10, 1, "A1:A1", 1, 10},
    {16, "Случаи госпитализации с перекрытием сроков (ЭКСП6)", "ЭКСП6",
     "Запуск поиска случаев госпитализации с перекрытием сроков ...", 7, 1, nullptr, 0, 0},
    {17, "Исполнение плана койко-дней по стационаро-замещающей помощи (ЭКОН 11)", "ЭКОН 11",
     "Запуск расчета анализа по исполнению плана койко-дней по СЗП ...", 0, 0, nullptr, 0, 0},
    {18, "Дополнительная оплата при нахождении родителей в стационаре", "ЭКОН 14",
     "Запуск расчета анализа по дополнительной оплаты при нахождении родителей в стационаре...", 0, 0, nullptr, 0, 0},
    {19, "Дополнительная оплата медицинской помощи при проведении ветеранов)", "ЭКОН 15",
     "Запуск расчета анализа по дополнительной оплате медицинской помощи при проведении УДО ветеранов ВОВ...", 0, 0,
     nullptr, 0, 0},
};

// Indexed by the page number itself, unlike kPages, hence the extra entry 0. Pages 1, 3 and 17 are
// null because PageTemplate works out their names before it reaches this table.
const char* const kFixedTemplates[AnalysisPageCount + 1] = {
    nullptr, nullptr, "t2.xlt", nullptr, "t6.xlt", "t7.xlt", "t8.xlt", "t9.xlt", "t10.xlt", "t11.xlt", "t12.xlt",
    "t13.xlt", "t14.xlt", "t15.xlt", "t16.xlt", "t20.xlt", "t19_15.xlt", nullptr, "t37.xlt", "t40.xlt",
};

} // namespace

// The reference points into a static table and stays valid for the whole run of the program. A
// page outside 1 to 19 throws std::out_of_range, which the other functions here rely on as their
// range check.
const AnalysisPageDef& AnalysisPageOf(int page)
{
    if (page < 1 || page > AnalysisPageCount)
        throw std::out_of_range("no such analysis page");
    return kPages[page - 1];
}

QString NoHospitalChosen(HospitalChoice how)
{
    const QString marks = QStringLiteral("отметьте ЛПУ двойным щелчком по его строке в списке ЛПУ (отмеченные ЛПУ "
                                         "выделяются серым, строка под курсором отмеченной не считается)");
    const QString groups = QStringLiteral("поставьте флажок группы в рамке \"Выводить итог по принадлежности\"");
    // There is no default branch, so a compiler can warn when a new HospitalChoice has no text.
    // The empty string after the switch is reached only by a value outside the enum.
    switch (how) {
    case HospitalChoice::Marks: return QStringLiteral("Не выбрано ни одного ЛПУ\nЧтобы выбрать, ") + marks + u'.';
    case HospitalChoice::MarksOrGroups:
        return QStringLiteral("Не выбрано ни одного ЛПУ и ни одной группы\nЧтобы выбрать, ") + marks
            + QStringLiteral(" или ") + groups + u'.';
    case HospitalChoice::Groups: return QStringLiteral("Не выбрано ни одной группы\nЧтобы выбрать, ") + groups + u'.';
    }
    return QString();
}

QString PageTemplate(int page, int workYear, const QString& dbVersion, int variant)
{
    // Called only for its exception: it stops a bad page number before it can index
    // kFixedTemplates.
    AnalysisPageOf(page);
    if (page == 1) {
        if (workYear < 2010)
            return QStringLiteral("t1.xlt");
        if (workYear <= 2013)
            return QStringLiteral("t42.xlt");
        return workYear == 2014 ? QStringLiteral("t42_14.xlt") : QStringLiteral("t42_0315.xlt");
    }
    if (page == 3) {
        if (variant < 0 || variant > 2)
            throw ReportInputError(QStringLiteral("Выберите вид расчитываемых показателей"));
        // Variants 0, 1 and 2 give t3.xlt, t4.xlt and t5.xlt.
        return QStringLiteral("t%1.xlt").arg(variant + 3);
    }
    if (page == 17) {
        bool ok = false;
        // Only the last three characters count: a version ending in 315 gives 315 and so
        // t42_14.xlt. For a shorter text, right(3) returns all of it, so "42" would convert; the
        // size check refuses it.
        const int n = dbVersion.right(3).toInt(&ok);
        if (!ok || dbVersion.size() < 3)
            throw ReportInputError(QStringLiteral("Версия базы данных \"%1\" не оканчивается номером обновления").arg(dbVersion));
        return n < 300 ? QStringLiteral("t42.xlt") : n < 400 ? QStringLiteral("t42_14.xlt") : QStringLiteral("t42_0315.xlt");
    }
    return QString::fromLatin1(kFixedTemplates[page]);
}

PageWorkbook OpenPageWorkbook(ReportRun& run, int page)
{
    const AnalysisPageDef& def = AnalysisPageOf(page);
    PageWorkbook wb;
    wb.templateName = PageTemplate(page, run.context().workYear, run.context().dbVersion, run.inputs().variant);
    wb.book = run.openTemplate(wb.templateName);
    // With no start row in the table both coordinates keep their initial 0. The position must be
    // set before the first paste, which receives it.
    if (def.startRow > 0) {
        wb.ExcelRow = def.startRow;
        wb.ExcelCol = def.startCol;
    }
    // Page 1 has its opening paste only for years before 2010, the same limit at which
    // PageTemplate chooses t1.xlt. The two conditions must be changed together.
    const bool firstPaste = def.firstPaste && (page != 1 || run.context().workYear < 2010);
    if (firstPaste) {
        // The empty grid stands in for cell data, since this paste is about the prototype alone.
        const TextGrid none;
        PasteGridToExcel(*wb.book, none, QString::fromLatin1(def.firstPaste), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0,
                         'R');
    }
    return wb;
}

// Needs the workbook from OpenPageWorkbook, as wb.book is used without a null check. The template
// name is the one stored at opening, so it is not worked out a second time.
QString FinishPageWorkbook(ReportRun& run, int page, PageWorkbook& wb)
{
    const AnalysisPageDef& def = AnalysisPageOf(page);
    // Pages 1 and 16 to 19 have trimCol 0 and keep their sheet as it is. For the others this must
    // follow the last paste, since trimming removes the prototypes.
    if (def.trimCol > 0)
        TrimExcelSheet(*wb.book, def.trimCol, def.trimRow);
    // Checked after trimming and before saving, so a cancel can still be noticed before the save
    // starts.
    run.checkCancel();
    return run.save(*wb.book, wb.templateName);
}

} // namespace zared::vorlask
