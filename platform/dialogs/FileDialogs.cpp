#include "FileDialogs.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <QEvent>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace zared::dialogs {

namespace {

constexpr int SizeColumn = 1;
constexpr int TypeColumn = 2;
constexpr int DateColumn = 3;

// The dialog's file list as Qt builds it, with the size and date columns written in the default
// locale.
class LocalFiles : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && (index.column() == DateColumn || index.column() == SizeColumn)) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                const QModelIndex source = mapToSource(index);
                if (index.column() == SizeColumn) {
                    // A folder has no size to show.
                    if (!files->isDir(source))
                        return FileSizeText(files->size(source));
                } else {
                    const QDateTime modified = files->lastModified(source);
                    if (modified.isValid())
                        return QLocale().toString(modified, QStringLiteral("dd MMM yyyy hh:mm"));
                }
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Opens the columns of type, size and date as wide as their header and their widest text (and
// at least as wide as the longest size and date there are) once the dialog shows and as each
// folder is read; a column the user widened stays so.
class ReadableColumns : public QObject {
public:
    ReadableColumns(QFileDialog& dialog, QFileSystemModel* files) : QObject(&dialog), dialog_(dialog)
    {
        dialog.installEventFilter(this);
        if (files)
            connect(files, &QFileSystemModel::directoryLoaded, this,
                    [this] { QMetaObject::invokeMethod(this, [this] { widen(); }, Qt::QueuedConnection); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &dialog_ && event->type() == QEvent::Show)
            widen();
        return false;
    }

private:
    void widen()
    {
        auto* list = dialog_.findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!list)
            return;
        QHeaderView* header = list->header();
        const QFontMetrics fm = list->fontMetrics();
        const int margin = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 8;
        const QString dateFormat = QStringLiteral("dd MMM yyyy hh:mm");
        const std::pair<int, QStringList> columns[] = {
            {SizeColumn, {FileSizeText(1023), FileSizeText(1023LL * 1024 * 1024)}},
            {TypeColumn, {}},
            // The longest month names.
            {DateColumn, {QLocale().toString(QDateTime(QDate(2026, 9, 30), QTime(23, 59)), dateFormat),
                          QLocale().toString(QDateTime(QDate(2026, 11, 30), QTime(23, 59)), dateFormat)}},
        };
        for (const auto& [column, longest] : columns) {
            if (column >= header->count() || header->isSectionHidden(column))
                continue;
            int wanted = std::max(header->sectionSizeHint(column), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column));
            for (const QString& text : longest)
                wanted = std::max(wanted, fm.horizontalAdvance(text) + margin);
            if (header->sectionSize(column) < wanted)
                header->resizeSection(column, wanted);
        }
    }

    QFileDialog& dialog_;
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

QString FileSizeText(qint64 bytes)
{
    const QLocale locale;
    if (bytes < 1024) {
        const qint64 last = bytes % 10, lastTwo = bytes % 100;
        const char* word = last == 1 && lastTwo != 11                             ? "байт"
                           : last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14) ? "байта"
                                                                                  : "байт";
        return QString::number(bytes) + u' ' + QString::fromUtf8(word);
    }
    QLocale russian(QLocale::Russian, QLocale::Russia);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

void ShowFilesInProgramLocale(QFileDialog& dialog)
{
    // Qt's own dialog: a desktop's dialog would show neither.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new LocalFiles(&dialog));
    new ReadableColumns(dialog, dialog.findChild<QFileSystemModel*>());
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
    ShowFilesInProgramLocale(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace zared::dialogs
