#include "ProgramStart.h"

#include <QApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zared {

bool InstallRussianTranslations(QCoreApplication& app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    auto* translator = new QTranslator(&app);
    if (!translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

namespace {

// The write end of the pipe the signal handler writes to; the only thing the handler touches.
int g_signalWrite = -1;

extern "C" void onTerminationSignal(int signal)
{
    const char byte = char(signal);
    if (g_signalWrite >= 0)
        [[maybe_unused]] const ssize_t n = ::write(g_signalWrite, &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    g_signalWrite = fds[1];
    notifier_ = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { received(); });
    install();
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    struct sigaction dflt = {};
    dflt.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &dflt, nullptr);
    ::sigaction(SIGTERM, &dflt, nullptr);
    const int readFd = int(notifier_->socket());
    delete notifier_;
    ::close(readFd);
    ::close(g_signalWrite);
    g_signalWrite = -1;
}

void TerminationSignals::install()
{
    if (!notifier_)
        return;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void TerminationSignals::received()
{
    char buffer[16];
    while (::read(int(notifier_->socket()), buffer, sizeof buffer) == ssize_t(sizeof buffer)) {
    }
    if (onSignal_)
        onSignal_();
}

void CloseForTermination(const std::function<void()>& closeMainWindow)
{
    // Dialogs first: a modal dialog's own loop would keep the program alive.
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    if (closeMainWindow)
        closeMainWindow();
}

} // namespace zared
