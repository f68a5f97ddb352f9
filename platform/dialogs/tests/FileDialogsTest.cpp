// The file dialogs list their files' dates in the program's language, not the desktop's.

#include "platform/dialogs/FileDialogs.h"
#include "platform/testing/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace zared;

namespace {

// The date the file list of an open dialog shows for `name`, once the folder is read.
QString shownDate(QFileDialog& dialog, const QString& name)
{
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list)
        return QStringLiteral("<no list>");
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QAbstractItemModel* m = list->model();
        const QModelIndex root = list->rootIndex();
        for (int r = 0; r < m->rowCount(root); ++r)
            if (m->index(r, 0, root).data().toString() == name) {
                const QString date = m->index(r, 3, root).data().toString();
                if (!date.isEmpty())
                    return date;
            }
    }
    return QStringLiteral("<not listed>");
}

} // namespace

TEST(FileDialogs, DatesAreShownInTheProgramsLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    zared::testing::TempDir dir;
    const QString path = dir.file(QStringLiteral("ProfPlan.dbf"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush();
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30)), QFileDevice::FileModificationTime));
    }
    QFileDialog dialog(nullptr, QStringLiteral("Выберите файл"), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialogs::ShowDatesInProgramLocale(dialog);
    dialog.show();
    const QString date = shownDate(dialog, QStringLiteral("ProfPlan.dbf"));
    EXPECT_EQ(date, QStringLiteral("05 мар. 2024 14:30"));
    dialog.hide();

    // The dialogs of the service are of the same kind: the open dialog, answered by the user.
    QString seen;
    QTimer::singleShot(0, [&] {
        auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!open)
            return;
        seen = shownDate(*open, QStringLiteral("ProfPlan.dbf"));
        open->reject();
    });
    EXPECT_EQ(dialogs::runFileDialog(nullptr, dialogs::FileChoice::Open, QStringLiteral("Файл"), dir.path()), QString());
    EXPECT_EQ(seen, QStringLiteral("05 мар. 2024 14:30"));
    QLocale::setDefault(saved);
}

// An open dialog shows its filter once, by the text the program gives, and lists the file it
// asks for in whatever letter case the sender wrote it; other files stay out of the list.
TEST(FileDialogs, TheFilterIsShownOnceAndFindsTheFileInAnyLetterCase)
{
    EXPECT_EQ(dialogs::ShownFilters(QStringLiteral("Городские койки (koikig.dbf) (koikig.dbf)")),
              QStringList{QStringLiteral("Городские койки (koikig.dbf)")});
    EXPECT_EQ(dialogs::ShownFilters(QStringLiteral("Городские койки (koikig.dbf)")),
              QStringList{QStringLiteral("Городские койки (koikig.dbf)")});
    EXPECT_EQ(dialogs::ShownFilters(QStringLiteral("Файлы фед.МЭСов (group.dbf; fmes.dbf) (group.dbf fmes.dbf)")),
              QStringList{QStringLiteral("Файлы фед.МЭСов (group.dbf; fmes.dbf)")});
    EXPECT_EQ(dialogs::ShownFilters(QStringLiteral("Файл обновлений (*.sql)")), QStringList{QStringLiteral("Файл обновлений (*.sql)")});

    zared::testing::TempDir dir;
    for (const char* name : {"KOIKIG.DBF", "koikis.dbf"}) {
        QFile f(dir.file(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList filters, listed;
    QString title;
    QTimer::singleShot(0, [&] {
        auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!open)
            return;
        title = open->windowTitle();
        if (auto* types = open->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < types->count(); ++i)
                filters << types->itemText(i);
        auto* list = open->findChild<QTreeView*>(QStringLiteral("treeView"));
        const QDeadlineTimer deadline(10000);
        while (list && listed.isEmpty() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r)
                listed << list->model()->index(r, 0, list->rootIndex()).data().toString();
        }
        open->reject();
    });
    dialogs::runFileDialog(nullptr, dialogs::FileChoice::Open, QStringLiteral("Городские койки (koikig.dbf)"), dir.path(),
                           QStringLiteral("Городские койки (koikig.dbf)"));
    EXPECT_EQ(title, QStringLiteral("Городские койки (koikig.dbf)"));
    EXPECT_EQ(filters, QStringList{QStringLiteral("Городские койки (koikig.dbf)")});
    EXPECT_EQ(listed, QStringList{QStringLiteral("KOIKIG.DBF")});
}
