// The main window's commands against recording windows of the other subsystems.

#include "MainFormU.h"
#include "StartFixture.h"

#include "VorlaskServices.h"

#include "platform/os/HostFacts.h"
#include "platform/testing/TestDatabase.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QThread>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TestDatabase;
using zared::vorlask::testing::StartFixture;

namespace {

// What the doubles saw, in order.
QStringList calls;

// The destructor writes to calls too, which makes the moment of freeing part of the expected
// order.
struct RecordingReportWindow : IReportWindow {
    bool fail = false;
    ~RecordingReportWindow() override { calls << "report window freed"; }
    void Execute(int type) override
    {
        // Compares the global pointer with this very window: "set" proves that it was assigned
        // before Execute began.
        calls << QStringLiteral("Execute %1 global %2").arg(type).arg(fmAnGUZO == this ? "set" : "unset");
        if (fail)
            throw std::runtime_error("report failed");
    }
};
// fail is copied into each window when it is created, so a test has to set it before the command
// runs.
struct RecordingReports : IReportWindows {
    bool fail = false;
    bool OffersReport(int) const override { return true; }
    std::unique_ptr<IReportWindow> Create(QWidget* owner) override
    {
        calls << QStringLiteral("report window created, owner %1").arg(owner ? owner->objectName() : "none");
        // The caller receives sole ownership; the record "report window freed" therefore shows
        // when it lets go.
        auto w = std::make_unique<RecordingReportWindow>();
        w->fail = fail;
        return w;
    }
};

// One object stands for the analysis window for as long as it is installed. sampleTypeShown is
// never reset, so what one page shows is still there for the next, and ShowModal records that
// state. onShow stands for what a user does while the window is open.
struct RecordingAnalysis : IAnalysisWindow {
    std::function<void()> onShow;
    bool sampleTypeShown = false;
    bool OffersPage(int) const override { return true; }
    void SetCB7Visible(bool v) override { calls << QStringLiteral("CB7 %1").arg(v); }
    void SetGroupBox1Height(int h) override { calls << QStringLiteral("height %1").arg(h); }
    void HidePageTabs() override { calls << "hide tabs"; }
    void ShowPageTab(int p) override { calls << QStringLiteral("tab %1").arg(p); }
    void SetPaymentBoxes(const QString& a, const QString& b, bool nsz) override
    {
        calls << QStringLiteral("boxes %1 / %2 / НСЗ %3").arg(a, b).arg(nsz);
    }
    void ShowSampleType() override
    {
        sampleTypeShown = true;
        calls << "sample type";
    }
    void ShowModal() override
    {
        calls << QStringLiteral("show, sample type %1").arg(sampleTypeShown ? "shown" : "hidden");
        if (onShow)
            onShow();
    }
};

// Keeps a copy of the last conditions for the test to read. REPN is taken from ReportsAll at the
// moment of the call, which shows on which report the form had placed the data set before opening
// the register.
struct RecordingRegister : IRegisterWindows {
    RegisterConditions seen;
    void Enter2Reestr(const RegisterConditions& c, bool reset) override
    {
        seen = c;
        calls << QStringLiteral("Enter2Reestr %1 REPN %2").arg(reset).arg(WxDBase->ReportsAll->fieldByName("REPN").asInt());
    }
    int MakeReport(int index) override
    {
        calls << QStringLiteral("MakeReport %1").arg(index);
        return 1;
    }
};

// An invalid QDate formats as an empty string, so '' in the record means that the command passed
// no date.
struct RecordingBooks : IRefBooks {
    bool OffersKind(int) const override { return true; }
    void Enter2RefBook(int kind, const QString& key, const QDate& onDate, int code) override
    {
        calls << QStringLiteral("Enter2RefBook %1 '%2' '%3' %4").arg(kind).arg(key).arg(onDate.toString("dd.MM.yyyy")).arg(code);
    }
};

// Made for one use: the destructor's record has to follow "show" before the next window's first
// call.
struct RecordingNewRefWindow : INewRefWindow {
    ~RecordingNewRefWindow() override { calls << "new ref freed"; }
    void Enter2NewRef(int page, const QString& caption) override { calls << QStringLiteral("Enter2NewRef %1 %2").arg(page).arg(caption); }
    void ShowModal() override { calls << "show"; }
};
struct RecordingNewRef : INewRef {
    bool OffersPage(int) const override { return true; }
    std::unique_ptr<INewRefWindow> Create(QWidget*) override { return std::make_unique<RecordingNewRefWindow>(); }
};

// Records the order in which the form prepares, shows and frees the window. With fail set,
// ShowModal throws after its own record, so everything recorded later belongs to the clean-up.
struct RecordingAdminWindow : IAdminWindow {
    bool fail = false;
    ~RecordingAdminWindow() override { calls << "admin freed"; }
    void SetPage(int p) override { calls << QStringLiteral("page %1").arg(p); }
    void AppendCaption(const QString& t) override { calls << "caption" + t; }
    void SetSize(int w, int h) override { calls << QStringLiteral("size %1x%2").arg(w).arg(h); }
    void SetBitBtn1Left(int l) override { calls << QStringLiteral("BitBtn1 %1").arg(l); }
    void AddMaximizeBox() override { calls << "maximize"; }
    void RefreshConnections() override
    {
        // The state of ibDB is read during the call: the second connection has to be open before
        // the list of connections is refreshed.
        calls << QStringLiteral("connections, ibDB %1").arg(WxDBase->ibDB.isOpen() ? "open" : "closed");
    }
    void FillJournalUsers() override { calls << "journal users"; }
    void ShowModal() override
    {
        calls << "show";
        if (fail)
            throw std::runtime_error("admin failed");
    }
    void DisconnectOwnConnection() override { calls << "own connection closed"; }
};
struct RecordingUserMenu : IUserMenuWindow {
    ~RecordingUserMenu() override { calls << "user menu freed"; }
    void HidePageTabs() override { calls << "hide tabs"; }
    void SetActivePage(int p) override { calls << QStringLiteral("page %1").arg(p); }
    void ShowModal() override { calls << "show"; }
};
// Hands out a new window for each request; fail reaches an admin window only if it was set before
// CreateAdmin.
struct RecordingAdministration : IUserAdministration {
    bool fail = false;
    std::unique_ptr<IAdminWindow> CreateAdmin(QWidget*) override
    {
        auto w = std::make_unique<RecordingAdminWindow>();
        w->fail = fail;
        return w;
    }
    std::unique_ptr<IUserMenuWindow> CreateUserMenu(QWidget*) override { return std::make_unique<RecordingUserMenu>(); }
};

// Stands for any command that needs no data of its own; the name tells in calls which one ran.
struct RecordingCommand : IWindowCommand {
    QString name;
    explicit RecordingCommand(QString n) : name(std::move(n)) {}
    void Run(TMainForm&) override { calls << "run " + name; }
};

struct RecordingInvoices : IInvoiceRegister {
    void PrintInvoiceRegister(int from, int to, bool unattached, bool period) override
    {
        calls << QStringLiteral("invoices %1-%2 unattached %3 period %4").arg(from).arg(to).arg(unattached).arg(period);
    }
};

// Each test gets its own form, while the database is shared by the whole suite. Members are built
// in the order of declaration and destroyed in reverse, so the fixed host facts are in place
// before the form exists and outlast it.
class MainFormCommandsTest : public ::testing::Test {
protected:
    // release() hands the database to the static pointer, because the unique_ptr would delete it
    // at the end of this function; TearDownTestSuite deletes it after the last test.
    static void SetUpTestSuite() { db = TestDatabase::create(QStringLiteral("report"), true).release(); }
    static void TearDownTestSuite() { delete db; }

    // Services are removed before the form is created, so each test starts from a menu with no
    // provider and installs just what it needs. The fixed clock is what makes the date in the
    // reference book calls predictable. FormCreate has to succeed before the window is shown and
    // activated.
    void SetUp() override
    {
        calls.clear();
        uninstallAllServices();
        host.clock = QDateTime(QDate(2018, 6, 15), QTime(10, 0));
        fixture.oneDatabase(db->path(), 2018,
                            QStringLiteral("TolvekPath=%1/tolvek/tolvek\nReportsPath=%1/reports/reports")
                                .arg(fixture.dir.path()));
        ASSERT_EQ(form.FormCreate(fixture.env()).outcome, StartResult::Outcome::Connected);
        form.show();
        form.FormActivate();
    }
    // Providers are installed globally, outside the fixture, and may hold a pointer to the test,
    // as onShow does. They are removed here while the form is still alive.
    void TearDown() override { uninstallAllServices(); }

    os::FixedHostFacts host;
    os::ScopedHostFacts scopedHost{host};
    static TestDatabase* db;
    StartFixture fixture;
    TMainForm form;
};

TestDatabase* MainFormCommandsTest::db = nullptr;

} // namespace

// First checks the whole menu with no provider, then installs three and checks that only what
// depends on them comes alive. The payment kind is changed last, because its rule shows only once
// a provider is there.
TEST_F(MainFormCommandsTest, NothingInstalledEveryOtherCommandDisabledWithItsTooltip)
{
    for (const MenuItemDef& d : MenuTable()) {
        QAction* a = form.Item(QString::fromLatin1(d.name));
        ASSERT_NE(a, nullptr) << d.name;
        // These four kinds of item work without any provider; all others must be disabled.
        const bool own = d.act == Act::Submenu || d.act == Act::Separator || d.act == Act::Settings
            || d.act == Act::StartProgram;
        // (A hidden action counts as disabled: only the ones shown are compared.)
        if (a->isVisible())
            EXPECT_EQ(a->isEnabled(), own) << d.name;
        // Checked for hidden items too. Those behind the maintenance gate are left out of the
        // tooltip check.
        if (!own && d.rule != Rule::MaintenanceGate)
            EXPECT_TRUE(a->toolTip().endsWith(": в этой версии программы ещё не реализовано")) << d.name;
    }
    for (QWidget* b : std::initializer_list<QWidget*>{form.SpeedButtonReestr, form.SpeedButton1, form.SpeedButton2,
                                                      form.SBHistory}) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_TRUE(b->toolTip().endsWith(": в этой версии программы ещё не реализовано")) << b->toolTip().toStdString();
    }
    EXPECT_TRUE(form.PMRefBook->toolTipsVisible());
    EXPECT_TRUE(form.Submenu("N20")->toolTipsVisible());

    // The analysis button stays usable for its menu; pressed alone it says what is missing.
    form.SpeedButtonAnalizClick(QString());
    EXPECT_EQ(fixture.dlg.texts(dialogs::DialogKind::Information).value(0),
              QStringLiteral("Анализ реестров ЛПУ(общ.): в этой версии программы ещё не реализовано"));

    // Installing a provider enables exactly its items and buttons.
    installRegisterWindows(std::make_unique<RecordingRegister>());
    installCommand(Command::CompanyRegister, std::make_unique<RecordingCommand>("company"));
    installCommand(Command::FindPeople, std::make_unique<RecordingCommand>("find people"));
    // The providers installed above are taken into account by this call, which sets the items and
    // buttons again.
    form.UpdateCommands();
    EXPECT_TRUE(form.SpeedButtonReestr->isEnabled());
    EXPECT_TRUE(form.SBHistory->isEnabled());
    EXPECT_TRUE(form.SpeedButton2->isEnabled());
    EXPECT_TRUE(form.SpeedButton2Live);
    // Needs Command::ProfileRegister, which is not installed here.
    EXPECT_FALSE(form.SpeedButton1->isEnabled());
    EXPECT_TRUE(form.Item("N120")->isEnabled());
    EXPECT_EQ(form.Item("N120")->toolTip(), QStringLiteral("Поиск пациентов по всем базам и печать справки"));
    EXPECT_FALSE(form.Item("N29")->isEnabled());
    // The register by insurers keeps its payment-kind rule.
    form.rbBud->click();
    EXPECT_FALSE(form.SpeedButton2->isEnabled());
    form.rbReabil->click();
    // The button comes back with the payment kind, so rbBud disabled it for a time and did not
    // drop the installed command.
    EXPECT_TRUE(form.SpeedButton2->isEnabled());
    // QAction::trigger does nothing on a disabled action, so the record proves that N120 is live.
    // Being the only entry, it also shows that the clicks on the payment buttons called no
    // provider.
    form.Item("N120")->trigger();
    EXPECT_EQ(calls, QStringList{"run find people"});
}

// The two menus take the payment kind at different times: the analysis menu each time
// PMAnalizPopup runs, the invoice items once. That is why N75 is checked again after each change
// while N79 and N59 follow rbBud.
TEST_F(MainFormCommandsTest, InvoiceMenuFixedAtFirstShowingAnalysisMenuFollowsPaymentKind)
{
    EXPECT_TRUE(form.Item("N75")->isVisible());
    EXPECT_FALSE(form.Item("N60")->isVisible());
    EXPECT_FALSE(form.Item("N64")->isVisible());
    // Called directly, which updates the items without opening a menu that would wait for the
    // user.
    form.PMAnalizPopup();
    EXPECT_TRUE(form.Item("N79")->isVisible());
    EXPECT_TRUE(form.Item("N59")->isVisible());

    form.rbBud->click();
    form.PMAnalizPopup();
    EXPECT_FALSE(form.Item("N79")->isVisible());
    EXPECT_FALSE(form.Item("N59")->isVisible());
    EXPECT_FALSE(form.Item("N70")->isVisible());
    EXPECT_TRUE(form.Item("N75")->isVisible());
    // Showing the window again does not revise the main menu.
    form.FormActivate();
    EXPECT_TRUE(form.Item("N75")->isVisible());

    // The insurers' items take their names from the reference book of companies.
    form.PMRefBookPopup();
    EXPECT_EQ(form.Item("N42")->text(), QStringLiteral("СМО \"Заречье-Мед\""));
    EXPECT_EQ(form.Item("N73")->text(), QStringLiteral("СМО \"Надёжная\""));
    EXPECT_TRUE(form.Item("N73")->isVisible());
}

// N19 and N107 appear only with Ctrl held and Caps Lock on, and PMRefBookPopup decides it anew at
// each opening. Being visible is not enough to run: N67 also needs an installed command and
// ServerAdmin.
TEST_F(MainFormCommandsTest, MaintenanceGateFollowsTheKeysWhenTheMenuOpens)
{
    form.PMRefBookPopup();
    EXPECT_FALSE(form.Item("N19")->isVisible());
    // Stays held to the end of the test, so each later change of visibility comes from Caps Lock
    // alone.
    host.held = {os::ModifierKey::Ctrl};
    host.toggles[os::ToggleKey::CapsLock] = true;
    form.PMRefBookPopup();
    EXPECT_TRUE(form.Item("N19")->isVisible());
    EXPECT_TRUE(form.Item("N107")->isVisible());
    // The embedded test database is opened by the administrator: the installed tool is enabled.
    EXPECT_TRUE(form.ServerAdmin);
    installCommand(Command::DeleteHospitals, std::make_unique<RecordingCommand>("delete hospitals"));
    form.PMRefBookPopup();
    EXPECT_TRUE(form.Item("N67")->isEnabled());
    form.ServerAdmin = false;
    form.PMRefBookPopup();
    EXPECT_FALSE(form.Item("N67")->isEnabled());
    // RunItem has to respect the disabled state by itself, since no menu stands between the call
    // and the command.
    form.RunItem("N67");
    EXPECT_TRUE(calls.isEmpty());

    host.toggles[os::ToggleKey::CapsLock] = false;
    form.PMRefBookPopup();
    EXPECT_FALSE(form.Item("N19")->isVisible());

    // A desktop that cannot tell the toggle: the window follows the presses it sees.
    // One press seen by two widgets on its way counts once.
    host.toggles.clear();
    // With toggles empty, the host facts give no state for Caps Lock. Both deliveries carry
    // timestamp 1000 and count as one press: off becomes on. Counted twice, they would end at off
    // again and N19 would stay hidden.
    QKeyEvent on(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier);
    on.setTimestamp(1000);
    QCoreApplication::sendEvent(form.DBGridLPU, &on);
    QCoreApplication::sendEvent(&form, &on);
    form.PMRefBookPopup();
    EXPECT_TRUE(form.Item("N19")->isVisible());
    QKeyEvent off(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier);
    // The different timestamp makes this a second press, which turns the followed state off again.
    off.setTimestamp(2000);
    QCoreApplication::sendEvent(&form, &off);
    form.PMRefBookPopup();
    EXPECT_FALSE(form.Item("N19")->isVisible());
}

// Each item creates a window, sets fmAnGUZO, runs Execute with its report type and frees the
// window before the next item starts. N01 gives type 24, N1461 gives 37, btnDisp gives 129 and N50
// gives 11.
TEST_F(MainFormCommandsTest, ReportTypesReachTheReportWindowWhichIsFreedAlsoOnFailure)
{
    auto reports = std::make_unique<RecordingReports>();
    // The raw pointer is taken before the move, because the installed service owns the object from
    // then on. It is valid until the services are uninstalled in TearDown.
    RecordingReports* r = reports.get();
    installReportWindows(std::move(reports));
    form.UpdateCommands();
    for (const char* item : {"N01", "N1461", "btnDisp", "N50"})
        form.RunItem(item);
    EXPECT_EQ(calls, (QStringList{"report window created, owner MainForm", "Execute 24 global set", "report window freed",
                                  "report window created, owner MainForm", "Execute 37 global set", "report window freed",
                                  "report window created, owner MainForm", "Execute 129 global set", "report window freed",
                                  "report window created, owner MainForm", "Execute 11 global set",
                                  "report window freed"}));
    // The window is gone by now; a pointer left in the global would dangle.
    EXPECT_EQ(fmAnGUZO, nullptr);

    calls.clear();
    r->fail = true;
    // The exception has to pass through RunItem to the caller, with the window freed and the
    // global cleared on its way.
    EXPECT_THROW(form.RunItem("N74"), std::runtime_error);
    EXPECT_EQ(calls, (QStringList{"report window created, owner MainForm", "Execute 28 global set", "report window freed"}));
    EXPECT_EQ(fmAnGUZO, nullptr);
}

// The expected lists fix the whole sequence: the totals group, the tabs, the payment boxes, then
// the sample type where the page needs it, and showing the window last. N23 leaves the sample type
// hidden and N110 shows it, so every later case finds it shown.
TEST_F(MainFormCommandsTest, PagesOfTheAnalysisWindow)
{
    auto analysis = std::make_unique<RecordingAnalysis>();
    RecordingAnalysis* a = analysis.get();
    installAnalysisWindow(std::move(analysis));
    form.UpdateCommands();
    // Shared by the pages that keep НСЗ apart from the other two payment boxes; N111 and N24
    // expect the plain names and a 0 instead.
    const QString others = QStringLiteral("boxes ОМС(кроме НСЗ) / ВМП(кроме НСЗ) / НСЗ 1");
    struct Case {
        const char* sender;
        QStringList expected;
    };
    // The first ЭКОН1 leaves "Тип выборки" and the МЭЭ/ЭКМП boxes shown for every later page.
    const Case cases[] = {
        {"N23", {"CB7 1", "height 88", "hide tabs", "tab 1", others, "show, sample type hidden"}},
        {"N110", {"CB7 1", "height 88", "hide tabs", "tab 0", others, "sample type", "show, sample type shown"}},
        {"N113", {"CB7 1", "height 88", "hide tabs", "tab 16", others, "sample type", "show, sample type shown"}},
        {"N111", {"CB7 0", "height 72", "hide tabs", "tab 4", "boxes ОМС / ВМП / НСЗ 0", "show, sample type shown"}},
        {"N24", {"CB7 0", "height 72", "hide tabs", "tab 5", "boxes ОМС / ВМП / НСЗ 0", "show, sample type shown"}},
        {"N51", {"CB7 0", "height 72", "hide tabs", "tab 10", others, "show, sample type shown"}},
        {"N151", {"CB7 0", "height 72", "hide tabs", "tab 18", others, "show, sample type shown"}},
        // The button itself names no page: it drops its menu down and leaves the window alone.
        {"", {}},
    };
    // The order of the cases matters: the window is one object and keeps its state from page to
    // page. Only calls is emptied in between.
    for (const Case& c : cases) {
        calls.clear();
        form.SpeedButtonAnalizClick(QString::fromLatin1(c.sender));
        EXPECT_EQ(calls, c.expected) << c.sender << ": " << calls.join(" | ").toStdString();
    }
    // Left open by the last case, whose sender is empty; it is hidden before the next calls.
    EXPECT_TRUE(form.PMAnaliz->isVisible());
    form.PMAnaliz->hide();

    // Before 2009 (and in 2009 without logins) the totals group is left as it is.
    WorkYear = 2009;
    calls.clear();
    // Same page as before, but "CB7" and "height" are missing from the front of the list.
    form.SpeedButtonAnalizClick("N110");
    EXPECT_EQ(calls, (QStringList{"hide tabs", "tab 0", others, "sample type", "show, sample type shown"}));
    // The working year is still 2009, so the login mode alone brings the totals group back. Only
    // the first three calls are compared, as the rest does not depend on it.
    AuthMode = true;
    calls.clear();
    form.SpeedButtonAnalizClick("N61");
    EXPECT_EQ(calls.mid(0, 3), (QStringList{"CB7 1", "height 88", "hide tabs"}));

    // The hospital chosen before the window opened is chosen again afterwards.
    ASSERT_TRUE(form.SelectLpu(3));
    a->onShow = [this] { form.SelectLpu(1); };
    form.SpeedButtonAnalizClick("N31");
    EXPECT_EQ(form.CurrentLpu(), 3);
}

// Compares the two buttons on a hospital without a listed report and on one with reports, then
// runs the history button through the four payment kinds.
TEST_F(MainFormCommandsTest, RegisterButtonsNeedAnAcceptedReportHistoryFollowsThePaymentKind)
{
    auto reg = std::make_unique<RecordingRegister>();
    RecordingRegister* r = reg.get();
    installRegisterWindows(std::move(reg));
    installCommand(Command::ProfileRegister, std::make_unique<RecordingCommand>("profiles"));
    form.UpdateCommands();

    // No accepted report of the hospital: nothing happens.
    ASSERT_TRUE(form.SelectLpu(2));
    // A precondition of the checks below: with a report in the list, silence from the buttons
    // would mean something else.
    ASSERT_EQ(form.ReportCount(), 0);
    form.SpeedButtonReestrClick();
    form.SpeedButton1Click();
    EXPECT_TRUE(calls.isEmpty());

    ASSERT_TRUE(form.SelectLpu(1));
    // Both are set to the opposite of what is expected, so the checks pass only after Enter2Reestr
    // has stored the conditions it was given.
    r->seen.CondRepn = false;
    r->seen.OnlyNSZ = true;
    form.SpeedButtonReestrClick();
    form.SpeedButton1Click();
    // The first of the hospital's reports is current, hence REPN 1; the 1 before it is the reset
    // argument.
    EXPECT_EQ(calls, (QStringList{"Enter2Reestr 1 REPN 1", "run profiles"}));
    EXPECT_TRUE(r->seen.CondRepn && r->seen.CondPeriod && r->seen.CondLpu && r->seen.CondOplat && r->seen.CondTipStac
                && r->seen.CondInogor);
    EXPECT_FALSE(r->seen.OnlyNSZ || r->seen.OnlyRepeated);

    calls.clear();
    // The index is the position of the payment kind, not its code in the data: rbBud gives 1
    // although its reports have OPLAT 2. rbOMS comes last, so every click really changes the
    // checked button.
    const std::pair<QRadioButton*, int> kinds[] = {{form.rbReabil, 3}, {form.rbVMP, 2}, {form.rbBud, 1}, {form.rbOMS, 0}};
    for (auto [rb, index] : kinds) {
        rb->click();
        form.SBHistoryClick();
    }
    EXPECT_EQ(calls, (QStringList{"MakeReport 3", "MakeReport 2", "MakeReport 1", "MakeReport 0"}));
}

// The first group passes a kind to the reference books, the second opens a window for one page at
// a time.
TEST_F(MainFormCommandsTest, ReferenceBooksAndTheirOneUseWindow)
{
    installRefBooks(std::make_unique<RecordingBooks>());
    installNewRef(std::make_unique<RecordingNewRef>());
    // Brings the items up to date with the providers just installed; RunItem would skip a disabled
    // one.
    form.PMRefBookPopup();
    // Only N3 and N5 pass a date, which is the day of the fixed clock, 15.06.2018. The other four
    // leave it empty.
    for (const char* item : {"N27", "N3", "N5", "N45", "btn_drugs", "N43"})
        form.RunItem(item);
    for (const char* item : {"N78", "N84", "N87", "N88", "N89", "N93"})
        form.RunItem(item);
    // "new ref freed" before the next "Enter2NewRef" shows that no window is kept or used again
    // for another page.
    EXPECT_EQ(calls, (QStringList{"Enter2RefBook 16 '' '' 0", "Enter2RefBook 3 '' '15.06.2018' 0",
                                  "Enter2RefBook 5 '' '15.06.2018' 0", "Enter2RefBook 23 '' '' 0",
                                  "Enter2RefBook 28 '' '' 0", "Enter2RefBook 21 '' '' 0",
                                  "Enter2NewRef 0 Федеральные МЭСы", "show", "new ref freed",
                                  "Enter2NewRef 1 Переподготовка кадров", "show", "new ref freed",
                                  "Enter2NewRef 2 Доп.тариф дневных стационаров", "show", "new ref freed",
                                  "Enter2NewRef 3 Модернизация", "show", "new ref freed",
                                  "Enter2NewRef 4 Справочник КСГ", "show", "new ref freed",
                                  "Enter2NewRef 5 Одноканальное финансирование", "show", "new ref freed"}));
}

// The month comes from the selected report, so without one there is no range to print. For
// hospital 1 the current report is January's, and both ends of the range become 1.
TEST_F(MainFormCommandsTest, InvoiceRegisterOfTheSelectedReportsMonth)
{
    installInvoiceRegister(std::make_unique<RecordingInvoices>());
    ASSERT_TRUE(form.SelectLpu(2));
    form.UpdateCommands();
    EXPECT_FALSE(form.Item("N76")->isEnabled());
    EXPECT_FALSE(form.Item("N90")->isEnabled());
    // Calls the handler past the disabled item: it has to check for a missing report itself.
    form.N76Click("N76");
    EXPECT_TRUE(calls.isEmpty());

    ASSERT_TRUE(form.SelectLpu(1));
    form.UpdateCommands();
    EXPECT_TRUE(form.Item("N76")->isEnabled());
    form.RunItem("N76");
    form.RunItem("N90");
    // The two items differ only in the unattached flag, 0 for N76 and 1 for N90.
    EXPECT_EQ(calls, (QStringList{"invoices 1-1 unattached 0 period 0", "invoices 1-1 unattached 1 period 0"}));
}

// Each item opens the window on its page, with that page's caption, preparation and size, and
// frees it after showing. The first two pages get a fixed size, the journal a maximize box
// instead.
TEST_F(MainFormCommandsTest, UserAndAdministratorWindows)
{
    auto admin = std::make_unique<RecordingAdministration>();
    RecordingAdministration* a = admin.get();
    installUserAdministration(std::move(admin));
    form.UpdateCommands();
    form.RunItem("N63");
    EXPECT_EQ(calls, (QStringList{"hide tabs", "page 0", "show", "user menu freed"}));

    calls.clear();
    form.RunItem("N65");
    EXPECT_EQ(calls, (QStringList{"page 0", "caption - Учётные записи", "size 587x317", "BitBtn1 488", "show",
                                  "admin freed"}));
    calls.clear();
    form.RunItem("N66");
    EXPECT_EQ(calls, (QStringList{"page 1", "caption - Текущие подключения", "connections, ibDB open", "size 587x317",
                                  "BitBtn1 488", "show", "admin freed"}));
    // The connection opened for the list must not outlive the window; the record above shows it
    // open during the refresh.
    EXPECT_FALSE(form.data()->ibDB.isOpen());
    calls.clear();
    form.RunItem("N72");
    EXPECT_EQ(calls, (QStringList{"page 2", "caption - Журнал событий", "journal users", "maximize", "show",
                                  "admin freed"}));

    calls.clear();
    a->fail = true;
    EXPECT_THROW(form.RunItem("N66"), std::runtime_error);
    // Only the end of the list is compared. When ShowModal throws, the window's own connection is
    // closed while the window still exists, then the window is freed; a normal close records no
    // such step.
    EXPECT_EQ(calls.mid(calls.size() - 3), (QStringList{"show", "own connection closed", "admin freed"}));
    EXPECT_FALSE(form.data()->ibDB.isOpen());
}

// N13 is run without a program at its path and N12 with a script put there, so both outcomes come
// from the paths given in SetUp.
TEST_F(MainFormCommandsTest, OtherProgramsStartFromTheirFolder)
{
    // Missing: the message, and the window comes back.
    form.RunItem("N13");
    EXPECT_EQ(fixture.dlg.messages(dialogs::DialogKind::Error),
              (QList<dialogs::DialogCall>{{dialogs::DialogKind::Error, QStringLiteral("Ошибка"),
                                           QStringLiteral("Не найден файл ") + fixture.dir.path() + "/reports/reports"}}));
    EXPECT_FALSE(form.isMinimized());

    // A program that writes down its arguments and working folder.
    QDir().mkpath(fixture.dir.file("tolvek"));
    const QString program = fixture.dir.file("tolvek/tolvek");
    const QString out = fixture.dir.file("started.txt");
    // The script writes to a ".tmp" file and renames it, so the waiting loop below cannot find a
    // half-written result. QString::arg fills every %1 with the path and leaves %s to the shell's
    // printf, which repeats its format for each argument.
    vorlask::testing::writeFile(program, QStringLiteral("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"%1.tmp\"\npwd >> \"%1.tmp\"\n"
                                                        "mv \"%1.tmp\" \"%1\"\n")
                                             .arg(out));
    // Without the execute permission the script could not be started.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    form.RunItem("N12");
    // The program runs on its own, so the test looks for the file every 50 ms and gives up after
    // 20 seconds; the open below then fails the test.
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(50);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One argument, its text, then the working folder: the program has to start in its own folder,
    // not in that of the main program.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).trimmed(), QStringLiteral("1|TOLVEK|") + fixture.dir.file("tolvek"));
    // Still the one message from N13: the successful start added none.
    EXPECT_EQ(fixture.dlg.messages(dialogs::DialogKind::Error).size(), 1);
}
