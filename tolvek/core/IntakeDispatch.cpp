#include "IntakeDispatch.h"

#include "tolvek/runs/ActJournal.h"
#include "tolvek/runs/FolderLock.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "ReportFolders.h"
#include "RunState.h"
#include "TDM.h"
#include "TfmTolvek.h"

#include "common/ProgramLocale.h"
#include "platform/db/LockFolderGuard.h"
#include "platform/db/SchemaStepError.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <stdexcept>

namespace zared::tolvek {

namespace {

PackageDetector& detectorSlot()
{
    static PackageDetector detector;
    return detector;
}

const QString DecimalWarning =
    QStringLiteral("Для корректной работы программы необходимо, чтобы системный разделитель целой и дробной части")
    + QStringLiteral("\n\r")
    + QStringLiteral("был равен \"точке\". Установите через \"Панель управления - Язык и региональные стандарты\"");

const QString NoFolderWarning = QStringLiteral(
    "Папка отчета не выбрана. Выберите месяц, ЛПУ, вид оплаты и тип стационара и нажмите \"Найти папку\".");

const QString ActsWarning = QStringLiteral(
    "Необходимо подключение к базе актов!Проверьте настройки подключения и перезапустите программу");

// Payment-kind list entries and their engines.
enum class Engine { None, Oms, Budget };

Engine EngineOf(int paymentKindIndex)
{
    switch (paymentKindIndex) {
    case 0:
    case 5:
    case 6: return Engine::Oms;
    case 1: return Engine::Budget;
    default: return Engine::None;
    }
}

// The quoted names of the kinds `takes` holds for, as a sentence lists them: "a", "b" или "c".
QString KindList(const std::function<bool(Engine)>& takes, const QString& conjunction)
{
    QStringList taken;
    for (int i = 0; i < PaymentKindNames().size(); ++i)
        if (takes(EngineOf(i)))
            taken << QStringLiteral("\"%1\"").arg(PaymentKindNames().at(i));
    const QString last = taken.takeLast();
    return taken.join(QStringLiteral(", ")) + QLatin1Char(' ') + conjunction + QLatin1Char(' ') + last;
}

// A kind no engine takes ("платные услуги", "ДМС", "другое") is refused before anything of a
// run is done, naming the kinds that are taken.
QString UntakenKindText(int paymentKindIndex)
{
    return QStringLiteral("Отчеты вида оплаты \"%1\" программа не принимает и не формирует. Выберите один из видов "
                          "оплаты: %2, и нажмите \"Найти папку\".")
        .arg(PaymentKindNames().value(paymentKindIndex),
             KindList([](Engine e) { return e != Engine::None; }, QStringLiteral("или")));
}

// The folder handed to the engine through the run state while the button's run lasts; however
// the run ends, what the engine did not take goes with it.
class HandedFolderScope {
public:
    HandedFolderScope(TolvekRunState& state, std::shared_ptr<FolderClaim> claim) : state_(state)
    {
        state_.HandedFolder = std::move(claim);
    }
    ~HandedFolderScope() { state_.HandedFolder.reset(); }
    HandedFolderScope(const HandedFolderScope&) = delete;
    HandedFolderScope& operator=(const HandedFolderScope&) = delete;

private:
    TolvekRunState& state_;
};

} // namespace

const QStringList& PaymentKindNames()
{
    static const QStringList names{QStringLiteral("ОМС"),    QStringLiteral("бюджет"), QStringLiteral("платные услуги"),
                                   QStringLiteral("ДМС"),    QStringLiteral("другое"), QStringLiteral("ВМП"),
                                   QStringLiteral("Реабилитация")};
    return names;
}

QString RunReportText(const QDate& periodBeg, const QDate& periodEnd, int tipStac, int oplat)
{
    static const QStringList stays{QStringLiteral("круглосуточный стационар"), QStringLiteral("дневной стационар при поликлинике"),
                                   QStringLiteral("стационар на дому"), QStringLiteral("стационар при стационаре")};
    QStringList kind;
    if (tipStac >= 1 && tipStac <= stays.size())
        kind << stays.at(tipStac - 1);
    if (oplat >= 1 && oplat <= PaymentKindNames().size())
        kind << PaymentKindNames().at(oplat - 1);
    const QString fmt = QStringLiteral("dd.MM.yyyy");
    return QStringLiteral("отчет за период %1 - %2").arg(periodBeg.toString(fmt), periodEnd.toString(fmt))
        + (kind.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(kind.join(QStringLiteral(", "))));
}

void setPackageDetector(PackageDetector detector) { detectorSlot() = std::move(detector); }

QString CombinedKindQuestion(int paymentKindIndex)
{
    if (EngineOf(paymentKindIndex) == Engine::Oms)
        return QString();
    const QString kind = PaymentKindNames().value(paymentKindIndex);
    return QStringLiteral("Объединённый отчёт принимается как отчет ОМС и рассчитывается только по видам оплаты %1: "
                          "отчеты вида оплаты \"%2\" он не рассчитывает, стоимость лечения будет равна 0. "
                          "Объединить и принять отчет по виду оплаты \"%2\"?")
        .arg(KindList([](Engine e) { return e == Engine::Oms; }, QStringLiteral("и")), kind);
}

bool GoToReportFolder(DispatchHost& host)
{
    const int tipStac = host.stayTypeIndex() + 1;
    const ReportFolderPath p =
        MakeReportFolder(host.repPath(), host.year(), host.month(), host.lpuFolderValue(LpuFolderField(tipStac)));
    if (!p.ok()) {
        host.setFolder(QString());
        dialogs::dialogs().error(QStringLiteral("Ошибка"), p.error);
        return false;
    }
    if (!QFileInfo(p.path).isDir()) {
        host.setFolder(QString());
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Не найдена папка ") + p.path);
        return false;
    }
    host.setFolder(p.path);
    return true;
}

void OpenOperatLog(TolvekRunState& state, const QString& folder, FolderClaim* claim)
{
    CloseOperatLog(state);
    auto log = std::make_shared<os::ReplacingFile>(folder, OperatLogFileName);
    try {
        if (claim)
            claim->undoNote(QString())({{UndoStep::Kind::Remove, log->fileName(), {}, os::fileIdentity(log->fileName())}});
    } catch (const std::runtime_error&) {
        log->discard();
        throw;
    }
    state.OperatLog = std::move(log);
    state.OperatLogOn = true;
}

void CloseOperatLog(TolvekRunState& state)
{
    if (state.OperatLog) {
        state.OperatLog->close();
        state.OperatLog.reset();
    }
    state.OperatLogOn = false;
}

void RunIntakeButton(DispatchHost& host, TolvekRunState& state)
{
    // 1. numbers in the act and the registers are written with a point
    if (host.decimalSeparator() != QLatin1String(".")) {
        dialogs::dialogs().warning(QStringLiteral("Предупреждение"), DecimalWarning);
        return;
    }
    if (EngineOf(host.paymentKindIndex()) == Engine::None) {
        dialogs::dialogs().warning(QStringLiteral("Предупреждение"), UntakenKindText(host.paymentKindIndex()));
        return;
    }
    // A folder found for another month, hospital or type of stay is gone with that choice.
    if (host.reportFolder().isEmpty()) {
        dialogs::dialogs().warning(QStringLiteral("Предупреждение"), NoFolderWarning);
        return;
    }

    // 2-6. the run state of a new run (the engines start their own sums and lists afresh)
    state.CurLpuId = host.lpuId();
    host.setReportPeriod();
    state.WarnList.clear();

    const QString folder = host.reportFolder();
    CloseOperatLog(state);

    // 7. the acts database, at every run; a failure refuses this run only
    if (host.actsEnabled()) {
        try {
            host.connectActs();
        } catch (const std::exception& e) {
            host.disconnectActs();
            // A failed step of the acts database's upkeep, or a file another program holds under
            // another lock folder, is no fault of the settings: its own sentence names the object
            // and what restores the database, or the program to close.
            const bool own = dynamic_cast<const db::SchemaStepError*>(&e) != nullptr
                || dynamic_cast<const db::OtherLockFolderError*>(&e) != nullptr;
            dialogs::dialogs().warning(QStringLiteral("Ошибка подключения"), own ? dialogs::describeFailure(e) : ActsWarning);
            return;
        }
    }

    // The report folder is the run's before anything in it is touched (the trace, the packages'
    // "temp", the forming folders): a folder another run holds, or where a dead run's work waits,
    // stays as it is. The engine goes on with it; what the engine did not take goes at the end.
    const HandedFolderScope handed(
        state, TakeFolderForRun(FolderClaim::ForThisProcess(
                   folder, host.runJournalFolder(), host.forming() ? ActRun::Forming : ActRun::Intake,
                   [&host](const QString& f) { return host.finishDeadRunsIn(f); })));
    if (!state.HandedFolder) {
        if (host.actsConnected())
            host.disconnectActs();
        return;
    }
    if (host.operAnaliz() && host.stayTypeIndex() == 0)
        OpenOperatLog(state, folder, state.HandedFolder.get());

    // 8. XML packages in the report folder. What the detection unpacks into "temp" is the run's
    // own as it is made, and only that: whatever else lies there stays should the run die.
    bool found = false;
    bool proceed = false;
    {
        const auto noting = state.HandedFolder->listenMaking({QDir(folder).filePath(PackageTempFolderName)});
        host.detectXmlPackages(found, proceed);
    }
    state.UploadMode = found;
    state.UploadProceed = proceed;
    state.XmlRepKind = found ? 2 : 0;

    // 9. the working folders of the forming mode
    const int index = host.paymentKindIndex();
    const int oplat = index + 1;
    if (host.forming()) {
        const QString oplatFolder = OplatFolderFor(oplat);
        if (!oplatFolder.isEmpty()) {
            state.OplatFolder = oplatFolder;
            if (!state.UploadMode) {
                state.RepnCount = {0, 0};
                state.StacFolder = StayTypeFolder(host.stayTypeIndex() + 1);
                // What the preparation makes is the run's own from the start: killed before its
                // engine, the run is taken back over it as anywhere later. Not noted, not made.
                try {
                    const QString forming = QDir(folder).filePath(FormingFolderName);
                    const auto recording = state.HandedFolder->listenMaking({forming});
                    host.prepareFormingFolders(folder, oplatFolder, host.stayTypeIndex() + 1,
                                               state.HandedFolder->undoNote(forming));
                } catch (const std::runtime_error& e) {
                    dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
                    if (host.actsConnected())
                        host.disconnectActs();
                    return;
                }
            }
        }
    }

    // 10. the identification database for the packages
    // The run goes on without it, as without the setting; but a workstation that has the
    // database set is told that its out-of-territory cases go unidentified this time.
    if (state.UploadMode && host.identConfigured() && !host.identConnected()) {
        if (const QString why = host.connectIdent(); !why.isEmpty())
            dialogs::dialogs().warning(QStringLiteral("Предупреждение"),
                                       QStringLiteral("Не удалось подключиться к базе идентификации: %1\n"
                                                      "Страховая идентификация иногородних пациентов выполнена не будет.")
                                           .arg(why));
    }

    // 11. the engine of the payment kind
    if (state.UploadProceed || !state.UploadMode) {
        switch (EngineOf(index)) {
        case Engine::Oms: host.acceptOmsReport(); break;
        case Engine::Budget: host.acceptBudgetReport(); break;
        case Engine::None: break;
        }
    }

    // 12. The trace takes its name whatever became of the run.
    CloseOperatLog(state);
    if (host.actsConnected())
        host.disconnectActs();

    // 13. the hospital list shows the new reports
    if (host.whoDetail() != 1 && index != 2)
        host.reopenLpuList();
}

namespace {

class WindowHost : public DispatchHost {
public:
    WindowHost(TfmTolvek& w, TDM& dm) : w_(w), dm_(dm) {}

    QString decimalSeparator() const override { return QString(DecimalSeparator()); }
    int paymentKindIndex() const override { return w_.cbVidOp->currentIndex(); }
    int lpuId() const override { return w_.CurrentLpuId(); }
    int stayTypeIndex() const override { return w_.rgStac->itemIndex(); }
    bool forming() const override { return w_.rgps->itemIndex() == 1; }
    bool operAnaliz() const override { return w_.ch_OperAnaliz->isChecked(); }
    QString reportFolder() const override { return w_.CurrentFolder(); }
    int whoDetail() const override { return w_.WhoDetail; }
    void setReportPeriod() override { w_.SetReportPeriod(); }

    QString repPath() const override { return w_.options().REPPATH; }
    int year() const override { return w_.Year(); }
    int month() const override { return w_.Month(); }
    QString lpuFolderValue(const QString& field) const override
    {
        const int row = w_.CurrentLpuRow();
        return row < 0 || field.isEmpty() ? QString() : w_.ibqLPU->value(row, field).toString();
    }
    void setFolder(const QString& folder) override { w_.SetFolder(folder); }

    bool actsEnabled() const override { return dm_.AdoEnabled; }
    void connectActs() override { dm_.ConnectActs(); }
    bool actsConnected() const override { return dm_.con1.isOpen(); }
    void disconnectActs() override { dm_.con1.close(); }

    QString runJournalFolder() const override { return ActJournalFolder(w_.StartFolder()); }
    QString finishDeadRunsIn(const QString& folder) override
    {
        // A dead run's reports go with their sanctions, from the acts database the button
        // connected when this workstation uses one.
        db::Connection* acts = dm_.AdoEnabled && dm_.con1.isOpen() ? &dm_.con1 : nullptr;
        return FinishDeadRunsIn(w_.ibdb, acts, dm_.AdoEnabled, runJournalFolder(), folder);
    }

    bool identConfigured() const override { return !dm_.CS_baseName.trimmed().isEmpty(); }
    bool identConnected() const override { return dm_.CS_base.isOpen(); }
    QString connectIdent() override
    {
        QString why;
        return dm_.ConnectIdentBase(&why) ? QString() : why;
    }

    void detectXmlPackages(bool& found, bool& proceed) override
    {
        found = false;
        proceed = false;
        if (detectorSlot())
            detectorSlot()(w_, false, found, proceed);
    }

    void prepareFormingFolders(const QString& folder, const QString& oplatFolder, int tipStac,
                               const UndoNote& note) override
    {
        reportIntake().PrepareFormingFolders(folder, oplatFolder, tipStac, note);
    }
    void acceptOmsReport() override { reportIntake().AcceptOmsReport(w_); }
    void acceptBudgetReport() override { budgetIntake().AcceptBudgetReport(w_); }
    void reopenLpuList() override { w_.ReopenLpuList(true); }

private:
    TfmTolvek& w_;
    TDM& dm_;
};

TDM& DataModule()
{
    TDM* dm = DM();
    if (!dm)
        throw std::logic_error("the data module is not created");
    return *dm;
}

} // namespace

void IntakeDispatch::bbTolvekClick(TfmTolvek& window)
{
    WindowHost host(window, DataModule());
    RunIntakeButton(host, RunState());
}

void IntakeDispatch::bbGoDirClick(TfmTolvek& window)
{
    WindowHost host(window, DataModule());
    GoToReportFolder(host);
}

void InstallIntakeDispatch() { setIntakeDispatch(std::make_unique<IntakeDispatch>()); }

} // namespace zared::tolvek
