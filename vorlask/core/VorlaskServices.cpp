/*
 * Keeps the one provider of each service through which the main window reaches windows owned
 * elsewhere. An install function moves its argument into a static slot, destroying the provider
 * that was there, and the matching getter lends a plain pointer to the same object, null while the
 * slot is empty. Commands started without arguments share one array indexed by Command. A lent
 * pointer dies with the next install or uninstall of its slot, so it must not be kept across one.
 */
#include "VorlaskServices.h"

#include "platform/dialogs/Dialogs.h"

#include <array>

namespace zared::vorlask {

namespace {

// Each T has its own static, created empty at the first call. Returning it by reference lets the
// install function replace the very pointer the getter reads.
template <class T>
std::unique_ptr<T>& slot()
{
    static std::unique_ptr<T> provider;
    return provider;
}

// The enum value is the index: CommandCount is InsurerStatistics (21) plus one, so there are 22
// slots. A command added after InsurerStatistics needs that constant moved, or at() throws
// std::out_of_range.
std::array<std::unique_ptr<IWindowCommand>, CommandCount>& commandSlots()
{
    static std::array<std::unique_ptr<IWindowCommand>, CommandCount> providers;
    return providers;
}

} // namespace

QString NotBuiltText(const QString& command)
{
    return command + QStringLiteral(": в этой версии программы ещё не реализовано");
}

void NotBuilt(const QString& command)
{
    dialogs::dialogs().information(QStringLiteral("Информация"), NotBuiltText(command));
}

IRegisterWindows* registerWindows() { return slot<IRegisterWindows>().get(); }
void installRegisterWindows(std::unique_ptr<IRegisterWindows> provider) { slot<IRegisterWindows>() = std::move(provider); }

IRefBooks* refBooks() { return slot<IRefBooks>().get(); }
void installRefBooks(std::unique_ptr<IRefBooks> provider) { slot<IRefBooks>() = std::move(provider); }

IDiagGroupAnalysis* diagGroupAnalysis() { return slot<IDiagGroupAnalysis>().get(); }
void installDiagGroupAnalysis(std::unique_ptr<IDiagGroupAnalysis> provider)
{
    slot<IDiagGroupAnalysis>() = std::move(provider);
}

INewRef* newRef() { return slot<INewRef>().get(); }
void installNewRef(std::unique_ptr<INewRef> provider) { slot<INewRef>() = std::move(provider); }

IAnalysisWindow* analysisWindow() { return slot<IAnalysisWindow>().get(); }
void installAnalysisWindow(std::unique_ptr<IAnalysisWindow> provider) { slot<IAnalysisWindow>() = std::move(provider); }

IReportWindows* reportWindows() { return slot<IReportWindows>().get(); }
void installReportWindows(std::unique_ptr<IReportWindows> provider) { slot<IReportWindows>() = std::move(provider); }

IUserAdministration* userAdministration() { return slot<IUserAdministration>().get(); }
void installUserAdministration(std::unique_ptr<IUserAdministration> provider)
{
    slot<IUserAdministration>() = std::move(provider);
}

IInvoiceRegister* invoiceRegister() { return slot<IInvoiceRegister>().get(); }
void installInvoiceRegister(std::unique_ptr<IInvoiceRegister> provider) { slot<IInvoiceRegister>() = std::move(provider); }

IWindowCommand* windowCommand(Command command) { return commandSlots().at(std::size_t(command)).get(); }
void installCommand(Command command, std::unique_ptr<IWindowCommand> provider)
{
    commandSlots().at(std::size_t(command)) = std::move(provider);
}

// Wraps the function in a local class so that it fills a slot like a full provider. An empty
// function would still count as installed, and Run would then throw std::bad_function_call.
void installWindowCommand(Command command, std::function<void(TMainForm&)> run)
{
    class FunctionCommand : public IWindowCommand {
    public:
        explicit FunctionCommand(std::function<void(TMainForm&)> f) : f_(std::move(f)) {}
        void Run(TMainForm& main) override { f_(main); }

    private:
        std::function<void(TMainForm&)> f_;
    };
    installCommand(command, std::make_unique<FunctionCommand>(std::move(run)));
}

// A new interface needs its own line here, while new commands are covered by the loop.
void uninstallAllServices()
{
    installRegisterWindows(nullptr);
    installRefBooks(nullptr);
    installNewRef(nullptr);
    installAnalysisWindow(nullptr);
    installDiagGroupAnalysis(nullptr);
    installReportWindows(nullptr);
    installUserAdministration(nullptr);
    installInvoiceRegister(nullptr);
    for (auto& p : commandSlots())
        p.reset();
}

} // namespace zared::vorlask
