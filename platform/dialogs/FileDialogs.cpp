#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QRegularExpression>

namespace zared::dialogs {

namespace {

// The dialog's file list as Qt builds it, with the date column written in the default locale.
class LocalDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        constexpr int dateColumn = 3;
        if (role == Qt::DisplayRole && index.column() == dateColumn) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                const QDateTime modified = files->lastModified(mapToSource(index));
                if (modified.isValid())
                    return QLocale().toString(modified, QStringLiteral("dd MMM yyyy hh:mm"));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// A pattern that matches a name in any letter case: hospitals send "KOIKIG.DBF" as well as
// "koikig.dbf", and Qt's dialog compares names as the file system does.
QString anyCase(const QString& pattern)
{
    QString out;
    for (const QChar c : pattern)
        out += c.isLetter() && c.toLower() != c.toUpper() ? QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper())
                                                          : QString(c);
    return out;
}

// One filter "Description (patterns)" taken apart; no patterns when it has no such group.
struct Filter {
    QString description;
    QStringList patterns;
};

Filter parse(const QString& text)
{
    const QString f = text.trimmed();
    const qsizetype open = f.lastIndexOf(u'(');
    if (!f.endsWith(u')') || open < 0)
        return {f, {}};
    return {f.left(open).trimmed(),
            f.mid(open + 1, f.size() - open - 2).split(QRegularExpression(QStringLiteral("[ ;]+")), Qt::SkipEmptyParts)};
}

// What the user sees of a filter: a description that names its files already ("Городские койки
// (koikig.dbf)", "Файлы фед.МЭСов (group.dbf; fmes.dbf)") is shown alone, else the description
// with its patterns.
QString shown(const Filter& f)
{
    if (f.patterns.isEmpty() || parse(f.description).patterns == f.patterns)
        return f.description;
    return f.description + QStringLiteral(" (") + f.patterns.join(u' ') + u')';
}

} // namespace

QStringList ShownFilters(const QString& filter)
{
    QStringList out;
    for (const QString& line : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts))
        out << shown(parse(line));
    return out;
}

QStringList DialogFilters(const QString& filter)
{
    QStringList out;
    for (const QString& line : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        const Filter f = parse(line);
        QStringList patterns;
        for (const QString& p : f.patterns)
            patterns << anyCase(p);
        out << (patterns.isEmpty() ? f.description : shown(f) + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return out;
}

void ShowDatesInProgramLocale(QFileDialog& dialog)
{
    dialog.setProxyModel(new LocalDates(&dialog));
}

QString runFileDialog(QWidget* parent, FileChoice kind, const QString& caption, const QString& start,
                      const QString& filter)
{
    QFileDialog dialog(parent, caption, start);
    if (!filter.isEmpty()) {
        // The list shows each filter once, by its description; the patterns behind it match the
        // files in any letter case.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(DialogFilters(filter));
    }
    switch (kind) {
    case FileChoice::Open:
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case FileChoice::Save:
        // Qt's save dialog asks before it returns a file that exists.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    case FileChoice::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    ShowDatesInProgramLocale(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace zared::dialogs
