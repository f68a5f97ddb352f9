// Qt's dialogs in Russian, and SIGINT or SIGTERM turned into the program's own way out.

#include "ProgramStart.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

using namespace zared;

TEST(ProgramStart, StandardButtonsSpeakRussian)
{
    ASSERT_TRUE(InstallRussianTranslations(*QCoreApplication::instance()))
        << "Qt's Russian translations (qt6-translations-l10n) are not installed";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    QMessageBox message(QMessageBox::Question, "?", "?", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(message.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
}

// The file dialog's column "Тип" names a folder (and the root of the file system) in Russian: the
// Debian catalogue of Qt 6.4 has no Russian for these words, and the dialog showed "Folder".
TEST(ProgramStart, TheFileDialogsTypesOfFoldersSpeakRussian)
{
    ASSERT_TRUE(InstallRussianTranslations(*QCoreApplication::instance()));
    const QFileIconProvider types;
    EXPECT_EQ(types.type(QFileInfo(QDir::tempPath())), QStringLiteral("Папка"));
    EXPECT_EQ(types.type(QFileInfo(QStringLiteral("/"))), QStringLiteral("Диск"));
    // Qt's own Russian still answers for the words it has.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
}

namespace {

volatile std::sig_atomic_t g_libraryHandlerRan = false;

// Waits in the event loop until `done` or two seconds have passed.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

TEST(ProgramStart, TerminationSignalDismissesDialogsThenClosesTheMainWindow)
{
    for (int signal : {SIGTERM, SIGINT}) {
        QStringList calls;
        QWidget main;
        main.show();
        QDialog* dialog = new QDialog(&main);
        QObject::connect(dialog, &QDialog::rejected, [&] { calls << "dialog rejected"; });
        TerminationSignals signals_([&] {
            CloseForTermination([&] {
                calls << "main closed";
                main.close();
            });
        });
        // A library that sets its own handler meanwhile never sees the signal.
        g_libraryHandlerRan = false;
        std::signal(signal, [](int) { g_libraryHandlerRan = true; });
        QTimer::singleShot(0, [signal] { std::raise(signal); });
        dialog->exec();
        ASSERT_TRUE(waitFor([&] { return calls.size() == 2; })) << calls.join(", ").toStdString();
        EXPECT_EQ(calls, (QStringList{"dialog rejected", "main closed"})) << signal;
        EXPECT_FALSE(main.isVisible());
        EXPECT_FALSE(g_libraryHandlerRan);
        delete dialog;
    }
}
