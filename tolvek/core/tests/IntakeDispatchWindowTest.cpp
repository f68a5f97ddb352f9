// The dispatch through the intake window's own buttons: the folder button reads the hospital
// row's folder column and the window's period; the intake button hands the run to the engine.
#include "IntakeDispatch.h"
#include "IntakeServices.h"
#include "RunState.h"
#include "TDM.h"
#include "TfmTolvek.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::tolvek;

namespace {

class RowsSource : public LpuSource {
public:
    std::shared_ptr<const db::ResultSet> open(const QDate&, int) override
    {
        auto rs = std::make_shared<db::ResultSet>();
        rs->names = {"ID", "NAME", "DIR", "DIRDN", "DIRDOM", "DIRDNST", "R_CNT", "UPL_CNT"};
        rs->rows.push_back({5, QStringLiteral("ГБ 1"), QStringLiteral("GB1 "), QStringLiteral("GB1DN"),
                            QVariant(), QVariant(), 0, 0});
        return rs;
    }
};

class RecordingIntake : public IReportIntake {
public:
    explicit RecordingIntake(QStringList* calls) : calls_(calls) {}
    void AcceptOmsReport(TfmTolvek& w) override { *calls_ << "oms " + QString::number(RunState().CurLpuId) + " " + w.CurrentFolder(); }
    void btChIngClick(TfmTolvek&) override {}
    void btnUPLClick(TfmTolvek&) override {}

private:
    QStringList* calls_;
};

class IntakeDispatchWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The run needs a point as the decimal separator, whatever the machine's locale.
        QLocale::setDefault(QLocale::c());
        dialogsGuard = std::make_unique<dialogs::ScopedDialogs>(script);
        factsGuard = std::make_unique<os::ScopedHostFacts>(facts);
        RunState() = TolvekRunState{};
        QFile f(dir.file("tolvek.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Options]\r\nREPPATH=" + dir.file("reports").toUtf8() + "\r\nWho_Detail=1\r\n");
        f.close();
        SetDM(&dm);
        TolvekStartup s;
        s.startFolder = dir.path();
        s.programDir = dir.path();
        s.today = QDate(2024, 4, 10);   // the window proposes March 2024
        const QString regFile = dir.file("registry.ini");
        s.openRegistry = [regFile] { return std::make_unique<registry::Registry>(registry::Registry::atFile(regFile)); };
        s.lpuSource = [](db::Connection&, const db::ConnectionParams&) { return std::make_unique<RowsSource>(); };
        window = std::make_unique<TfmTolvek>(dm, s);
        InstallIntakeDispatch();
        setReportIntake(std::make_unique<RecordingIntake>(&calls));
    }

    void TearDown() override
    {
        window.reset();
        setReportIntake(nullptr);
        setIntakeDispatch(nullptr);
        SetDM(nullptr);
        RunState() = TolvekRunState{};
        QLocale::setDefault(QLocale::system());
    }

    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    std::unique_ptr<dialogs::ScopedDialogs> dialogsGuard;
    os::FixedHostFacts facts;
    std::unique_ptr<os::ScopedHostFacts> factsGuard;
    TDM dm;
    std::unique_ptr<TfmTolvek> window;
    QStringList calls;
};

} // namespace

TEST_F(IntakeDispatchWindowTest, FolderButtonThenIntakeButton)
{
    const QString folder = dir.file("reports/2024/03_2024/GB1");
    ASSERT_TRUE(QDir().mkpath(folder));
    window->bbGoDir->click();
    EXPECT_EQ(window->CurrentFolder(), folder);

    // Day hospital at a polyclinic: its folder is missing.
    window->rgStac->setItemIndex(1);
    window->bbGoDir->click();
    EXPECT_EQ(window->CurrentFolder(), folder);
    EXPECT_EQ(script.texts(dialogs::DialogKind::Error),
              QStringList{"Не найдена папка " + dir.file("reports/2024/03_2024/GB1DN")});

    window->rgStac->setItemIndex(0);
    window->bbTolvek->click();
    EXPECT_EQ(calls, QStringList{"oms 5 " + folder});
    EXPECT_EQ(RunState().PeriodBeg, QDate(2024, 3, 1));
}
