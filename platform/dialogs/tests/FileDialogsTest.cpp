// The file dialogs list their files' dates and sizes in the program's language, not the
// desktop's.

#include "platform/dialogs/FileDialogs.h"
#include "platform/testing/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QStyle>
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
    // The dialog is searched by the object name Qt gives the detail view of its own dialog. A
    // native dialog has no such child, so the marker text is returned and the caller's comparison
    // fails with a readable reason.
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list)
        return QStringLiteral("<no list>");
    // The file model reads the folder in the background and its rows arrive through events, so the
    // loop must pump them. It gives up after 10 seconds instead of hanging.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The model and the root are fetched anew on each pass, because a plain QModelIndex must
        // not be kept while events may change the model.
        const QAbstractItemModel* m = list->model();
        const QModelIndex root = list->rootIndex();
        for (int r = 0; r < m->rowCount(root); ++r)
            if (m->index(r, 0, root).data().toString() == name) {
                // Column 3 of the file model is the modification date; column 0, matched above, is
                // the name. An empty date counts as not read yet, and the wait goes on.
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
    // A default-constructed QLocale copies the current default, so it must be made before
    // setDefault() to have something to put back at the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    zared::testing::TempDir dir;
    const QString path = dir.file(QStringLiteral("ProfPlan.dbf"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        // The byte has to reach the file before its time is set; written later from the buffer, it
        // would move the modification time to now.
        f.flush();
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30)), QFileDevice::FileModificationTime));
    }
    QFileDialog dialog(nullptr, QStringLiteral("Выберите файл"), dir.path());
    // Only Qt's own dialog has child widgets that shownDate() can find. Detail mode below is the
    // one that shows the date column.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialogs::ShowFilesInProgramLocale(dialog);
    dialog.show();
    const QString date = shownDate(dialog, QStringLiteral("ProfPlan.dbf"));
    EXPECT_EQ(date, QStringLiteral("05 мар. 2024 14:30"));
    dialog.hide();

    // The dialogs of the service are of the same kind: the open dialog, answered by the user.
    QString seen;
    // runFileDialog() blocks until the dialog is closed, so the answer is queued beforehand and
    // runs inside the dialog's own event loop. Capturing locals by reference works because they
    // outlive that call.
    QTimer::singleShot(0, [&] {
        auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!open)
            return;
        seen = shownDate(*open, QStringLiteral("ProfPlan.dbf"));
        open->reject();
    });
    // Rejecting the dialog counts as cancelling, for which an empty path is expected.
    EXPECT_EQ(dialogs::runFileDialog(nullptr, dialogs::FileChoice::Open, QStringLiteral("Файл"), dir.path()), QString());
    EXPECT_EQ(seen, QStringLiteral("05 мар. 2024 14:30"));
    QLocale::setDefault(saved);
}

// Sizes read in Russian, bytes with the word's right form, and the columns of type, size and date
// open wide enough to read what they show, in the dialogs the service opens.
TEST(FileDialogs, SizesAreShownInRussianInColumnsWideEnoughToReadThem)
{
    // The word follows the last digits: 21 takes the form of 1 and 102 that of 2, but 11 and 112
    // fall under the exception for 11 to 14. From 1024 on, units grow by 1024 with two decimals:
    // 2003000 / 1048576 = 1.910, shown as 1,91.
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0 байт"},        {1, "1 байт"},         {3, "3 байта"},      {11, "11 байт"},
        {21, "21 байт"},      {22, "22 байта"},      {112, "112 байт"},    {102, "102 байта"},  {205, "205 байт"},
        {1023, "1023 байта"}, {1024, "1,00 кБ"},     {2003000, "1,91 МБ"}, {5000000000, "4,66 ГБ"},
    };
    // This runs before the default locale is set below, so the Russian wording cannot come from
    // this test's own setDefault().
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(dialogs::FileSizeText(bytes), QString::fromUtf8(text)) << bytes;

    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    zared::testing::TempDir dir;
    const std::pair<const char*, qint64> files[] = {{"license.dbf", 205}, {"Sreestr1.xlsx", 2003000}};
    for (const auto& [name, bytes] : files) {
        QFile f(dir.file(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize() gives the file its length without writing content. The time is set afterwards,
        // since changing the length would update it.
        ASSERT_TRUE(f.resize(bytes));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 11, 25), QTime(14, 30)), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Архив")));
    QStringList shown, cut;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!list)
            return;
        const QDeadlineTimer deadline(10000);
        // Three rows are awaited: two files and one folder. The list is rebuilt on each pass so
        // that no row is counted twice, and a row enters it once its date is filled in.
        while (shown.size() < 3 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            shown.clear();
            const QModelIndex root = list->rootIndex();
            for (int r = 0; r < list->model()->rowCount(root); ++r)
                if (!list->model()->index(r, 3, root).data().toString().isEmpty())
                    shown << list->model()->index(r, 0, root).data().toString() + u'|'
                                 + list->model()->index(r, 1, root).data().toString();
        }
        // Work still queued when the last row arrived, such as a column resize, gets a turn before
        // the widths are measured.
        QCoreApplication::processEvents();
        const QHeaderView* header = list->header();
        // The room an item view leaves round a cell's text.
        const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        // Size, type and date are measured, each with its heading; the name column is left out.
        // With a frame margin of 2, a text 80 wide needs 80 + 2 * (2 + 1) = 86.
        for (int c = 1; c <= 3; ++c) {
            QStringList texts{list->model()->headerData(c, Qt::Horizontal).toString()};
            for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r)
                texts << list->model()->index(r, c, list->rootIndex()).data().toString();
            for (const QString& text : texts)
                if (header->sectionSize(c) < list->fontMetrics().horizontalAdvance(text) + margins)
                    cut << QStringLiteral("\"%1\" (%2) in a column %3 wide")
                               .arg(text)
                               .arg(list->fontMetrics().horizontalAdvance(text))
                               .arg(header->sectionSize(c));
        }
        dialog->reject();
    });
    dialogs::runFileDialog(nullptr, dialogs::FileChoice::Open, QStringLiteral("Файл"), dir.path());
    // Sorting makes the check independent of the dialog's row order. Comparison goes by character
    // code, so "S" precedes "l" and Cyrillic comes last. A folder has no size, hence nothing after
    // its bar.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Sreestr1.xlsx|1,91 МБ", "license.dbf|205 байт", "Архив|"}));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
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
    // The two lists differ in their separators, "; " against a blank, and still count as one
    // repeated list.
    EXPECT_EQ(dialogs::ShownFilters(QStringLiteral("Файлы фед.МЭСов (group.dbf; fmes.dbf) (group.dbf fmes.dbf)")),
              QStringList{QStringLiteral("Файлы фед.МЭСов (group.dbf; fmes.dbf)")});
    EXPECT_EQ(dialogs::ShownFilters(QStringLiteral("Файл обновлений (*.sql)")), QStringList{QStringLiteral("Файл обновлений (*.sql)")});

    zared::testing::TempDir dir;
    // The first name differs from the filter only in letter case, the second by one letter, so a
    // match that is too strict or too loose shows up in the listing.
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
        // One pass that finds rows is enough, so the names need no clearing between passes.
        // Without a list the loop is skipped and the final comparison fails.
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
    // The file appears under its name on disk, not in the letter case of the filter.
    EXPECT_EQ(listed, QStringList{QStringLiteral("KOIKIG.DBF")});
}
