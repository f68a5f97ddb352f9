#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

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

} // namespace

void ShowDatesInProgramLocale(QFileDialog& dialog)
{
    dialog.setProxyModel(new LocalDates(&dialog));
}

QString runFileDialog(QWidget* parent, FileChoice kind, const QString& caption, const QString& start,
                      const QString& filter)
{
    QFileDialog dialog(parent, caption, start, filter);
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
