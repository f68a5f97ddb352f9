/*
 * Derives present-day template and output file names from old ones and builds paths inside the
 * template folder. withExtension does the conversion for both kinds, and templatePath then rejects
 * what is not a plain name.
 */
#include "TemplateNames.h"

#include "CellRef.h"

#include <QDir>
#include "platform/sourcedir/SourceDir.h"

namespace zared::xlsx {

namespace {

QString baseOf(const QString& oldName)
{
    QString name = oldName.trimmed();
    while (name.startsWith(u'\\') || name.startsWith(u'/'))
        name.remove(0, 1);
    return name;
}

QString withExtension(const QString& oldName)
{
    const QString name = baseOf(oldName);
    // Only the last dot counts, so "a.b.xls" keeps "a.b". A dot in first place is part of the
    // stem.
    const int dot = int(name.lastIndexOf(u'.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    if (ext == u"dot" || ext == u"doc" || ext == u"dotx" || ext == u"docx")
        return stem + QStringLiteral(".docx");
    return stem + QStringLiteral(".xlsx");
}

} // namespace

QString templateFileName(const QString& oldName)
{
    return withExtension(oldName);
}

QString outputFileName(const QString& oldName)
{
    return withExtension(oldName);
}

QString templatePath(const QString& templateDir, const QString& oldName)
{
    const QString name = templateFileName(oldName);
    // Leading separators are already gone, so one found here means a subfolder. The test for a
    // leading dot also stops "..".
    if (name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.') || name.contains(QChar(0)))
        throw Error(QStringLiteral("Недопустимое имя шаблона: \"%1\"").arg(oldName));
    return QDir(templateDir).filePath(name);
}

QString sourceTemplateDir()
{
    return (zared::sourceDir() + QStringLiteral("/templates"));
}

} // namespace zared::xlsx
