#include "ProgramStart.h"

#include "platform/dialogs/Termination.h"

#include <QApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>

#include <csignal>
#include <utility>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace zared {

namespace {

// The file dialogs' column "Тип" names folders through words Qt 6 keeps in a context of their
// own, which Debian's Russian catalogue of Qt 6.4 lacks: a folder read "Folder". Asked after
// that catalogue, so Qt's own Russian answers wherever it has one.
class FileTypeNames : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static const std::pair<const char*, const char*> names[] = {
            {"Drive", "Диск"}, {"Folder", "Папка"}, {"Shortcut", "Ярлык"}, {"Unknown", "Неизвестный"}};
        for (const auto& [english, russian] : names)
            if (qstrcmp(source, english) == 0)
                return QString::fromUtf8(russian);
        return QString();
    }
};

} // namespace

bool InstallRussianTranslations(QCoreApplication& app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // Installed first, so asked last.
    app.installTranslator(new FileTypeNames(&app));
    auto* translator = new QTranslator(&app);
    if (!translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

namespace {

sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void BlockTerminationSignals()
{
    const sigset_t set = terminationSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    // The signals are blocked and read from a descriptor instead of being handled: the
    // database engine installs handlers of its own that shut it down under a live window,
    // and a blocked signal reaches no handler at all. Threads started later inherit the block.
    BlockTerminationSignals();
    const sigset_t set = terminationSet();
    const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) {
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { received(); });
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    const int fd = int(notifier_->socket());
    delete notifier_;
    ::close(fd);
    const sigset_t set = terminationSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void TerminationSignals::received()
{
    signalfd_siginfo info;
    bool any = false;
    while (::read(int(notifier_->socket()), &info, sizeof info) == ssize_t(sizeof info))
        any = true;
    if (any && onSignal_)
        onSignal_();
}

void CloseForTermination(const std::function<void()>& closeMainWindow)
{
    // Dialogs first: a modal dialog's own loop would keep the program alive. What they told was
    // not seen.
    dialogs::noteTerminationDismissal();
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
