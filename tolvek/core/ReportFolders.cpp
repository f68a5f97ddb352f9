/*
 * Builds the path of a hospital's monthly report folder and refuses names that could lead
 * elsewhere. MakeReportFolder trims its inputs, checks the name with IsPlainFolderName, joins the
 * parts and checks the result again with IsInsideFolder. A refusal comes back as a message with an
 * empty path, not as an exception.
 */
#include "ReportFolders.h"

#include <QDir>

namespace zared::tolvek {

QString LpuFolderField(int tipStac)
{
    switch (tipStac) {
    case 1: return QStringLiteral("DIR");
    case 2: return QStringLiteral("DIRDN");
    case 3: return QStringLiteral("DIRDOM");
    case 4: return QStringLiteral("DIRDNST");
    default: return QString();
    }
}

bool IsPlainFolderName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Both slashes are refused whatever the platform, and so are control characters.
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20)
            return false;
    }
    // "C:" and the like name a drive, not a folder.
    if (name.size() >= 2 && name[1] == u':')
        return false;
    return true;
}

bool IsInsideFolder(const QString& base, const QString& path)
{
    const QString b = QDir::cleanPath(QDir(base).absolutePath());
    const QString p = QDir::cleanPath(QDir(path).absolutePath());
    if (p == b)
        return true;
    // The closing separator keeps "/reports" from passing as inside "/rep"; a root base already
    // ends with one.
    const QString prefix = b.endsWith(u'/') ? b : b + u'/';
    return p.startsWith(prefix);
}

ReportFolderPath MakeReportFolder(const QString& repPath, int year, int month, const QString& lpuFolder)
{
    ReportFolderPath r;
    QString base = repPath.trimmed();
    // Stops at one character so that a base of "/" survives; "/rep//" becomes "/rep".
    while (base.size() > 1 && (base.endsWith(u'/') || base.endsWith(u'\\')))
        base.chop(1);
    const QString name = lpuFolder.trimmed();
    if (base.isEmpty()) {
        r.error = QStringLiteral("Не задана папка отчетов (REPPATH).");
        return r;
    }
    if (name.isEmpty()) {
        r.error = QStringLiteral("У ЛПУ не задана папка отчетов для выбранного типа стационара. Задайте ее в "
                                 "реквизитах ЛПУ (\"Настройка директорий\").");
        return r;
    }
    if (!IsPlainFolderName(name)) {
        r.error = QStringLiteral("Недопустимое имя папки ЛПУ: \"%1\". Имя папки должно быть простым именем, "
                                 "без разделителей пути и \"..\".")
                      .arg(name);
        return r;
    }
    const QString yearText = QString::number(year);
    // The month is padded to two digits: March 2012 under "/rep" gives "/rep/2012/03_2012/" and
    // the name.
    const QString monthFolder = QStringLiteral("%1_%2").arg(month, 2, 10, QLatin1Char('0')).arg(yearText);
    const QString path = base + u'/' + yearText + u'/' + monthFolder + u'/' + name;
    if (!IsInsideFolder(base, path)) {
        r.error = QStringLiteral("Папка ЛПУ \"%1\" лежит вне папки отчетов %2.").arg(name, base);
        return r;
    }
    r.path = path;
    return r;
}

} // namespace zared::tolvek
