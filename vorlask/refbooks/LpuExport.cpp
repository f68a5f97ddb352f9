/*
 * Builds one hospital's requisites card: reads its LPU row with the names it refers to, writes the
 * values as text into fixed cells of the template's active sheet, and hands the workbook to
 * showWorkbook, whose result it returns.
 */
#include "LpuExport.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/xlsx/CellRef.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>

namespace zared::vorlask {

QString ExportLpuCard(db::Connection& connection, int lpu, const QString& templateDir, const xlsx::ShowOptions& options)
{
    // Left joins keep the hospital's row when its RAYON, LINKLPU or OWNERLPU is empty or unknown.
    // The aliases keep those three names apart from the hospital's own NAME, which l.* brings.
    db::Query q(connection, QStringLiteral(
        "select l.*, r.NAME as RAYON_NAME, k.NAME as LINK_NAME, o.NAME as OWNER_NAME from LPU l "
        "left join RAYON r on r.ID = l.RAYON left join LINKLPU k on k.ID = l.LINKLPU "
        "left join OWNERLPU o on o.ID = l.OWNERLPU where l.ID = :id"));
    q.setParam(QStringLiteral("id"), lpu);
    q.open();
    if (q.isEmpty())
        throw xlsx::Error(QStringLiteral("ЛПУ с кодом %1 нет в справочнике").arg(lpu));
    // The template lives in the fixed subfolder "GUZO" of the template folder.
    const QString path = xlsx::templatePath(QDir(templateDir).filePath(QStringLiteral("GUZO")), QStringLiteral("LPU.xlt"));
    auto book = xlsx::Workbook::fromTemplate(path);
    xlsx::Worksheet& sheet = book->activeSheet();
    // Row and column must follow the layout of LPU.xlt. Each field has to be a column of the query
    // above, so RAYON_NAME is an alias there and not a column of LPU.
    static const struct {
        int row, col;
        const char* field;
    } cells[] = {
        {2, 1, "NAME"},       {5, 2, "FNAME"},      {6, 2, "ADR"},        {7, 2, "RAYON_NAME"},
        {8, 2, "LINK_NAME"},  {9, 2, "OWNER_NAME"}, {10, 2, "GL_VR"},     {11, 2, "GL_BX"},
        {12, 2, "FAX"},       {10, 7, "PHONE_GLV"}, {11, 7, "PHONE_GLB"}, {12, 7, "EMAIL"},
        {14, 2, "BANK"},      {15, 2, "P_C"},       {16, 2, "P_C_KOPP"},  {17, 2, "BIKBANK"},
        {19, 2, "OKOHX"},     {20, 2, "OKFC"},      {21, 2, "OKOPF"},     {22, 2, "OKOGY"},
        {23, 2, "INN"},       {19, 6, "OGPH"},      {20, 6, "OKPO"},      {21, 6, "OKATO"},
        {23, 6, "KPP"},
    };
    for (const auto& c : cells)
        sheet.setValue(c.row, c.col, xlsx::CellValue::ofText(q.fieldByName(QString::fromLatin1(c.field)).asString()));
    return xlsx::showWorkbook(*book, QStringLiteral("LPU"), options);
}

} // namespace zared::vorlask
