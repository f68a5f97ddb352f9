#include "AnalysisJobs.h"
#include "AnalysisPages.h"
#include "LengthOfStayJob.h"
#include "MainAnalizFormU.h"
#include "DriverRun.h"
#include "PlanByLevelJob.h"
#include "PlanExecutionJob.h"
#include "RadioGroup.h"
#include "ReportFixture.h"
#include "uAnGUZO.h"

#include "../../core/tests/StartFixture.h"
#include "MainFormU.h"
#include "ReportFixture.h"

#include "common/WindowPlacement.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

TEST(AnalysisPagesTest, TemplateOfEveryPage)
{
    struct Case {
        int page, year;
        const char* version;
        int variant;
        const char* name;
    } cases[] = {
        {1, 2009, "", 0, "t1.xlt"},           {1, 2010, "", 0, "t42.xlt"},        {1, 2013, "", 0, "t42.xlt"},
        {1, 2014, "", 0, "t42_14.xlt"},       {1, 2015, "", 0, "t42_0315.xlt"},   {2, 2018, "", 0, "t2.xlt"},
        {3, 2018, "", 0, "t3.xlt"},           {3, 2018, "", 2, "t5.xlt"},         {4, 2018, "", 0, "t6.xlt"},
        {16, 2018, "", 0, "t19_15.xlt"},
        {17, 2018, "WxUpd!_2018.05.04_0000299", 0, "t42.xlt"},
        {17, 2018, "WxUpd!_2018.05.04_0000300", 0, "t42_14.xlt"},
        {17, 2018, "WxUpd!_2018.05.04_0000652", 0, "t42_0315.xlt"},
        {18, 2018, "", 0, "t37.xlt"},         {19, 2018, "", 0, "t40.xlt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageTemplate(c.page, c.year, c.version, c.variant), QString::fromLatin1(c.name)) << c.page << " " << c.year;
    EXPECT_THROW(PageTemplate(17, 2018, "WxUpd!_2018.05.04_00006x2", 0), ReportInputError);
    EXPECT_THROW(PageTemplate(3, 2018, "", -1), ReportInputError);
    EXPECT_THROW(PageTemplate(20, 2018, "", 0), std::out_of_range);
}

// A page job over a made template: the frame opens, pastes the title, trims and saves.
class Page2Job : public IReportJob {
public:
    QString name() const override { return "page-2"; }
    QString title() const override { return "ЭКОН2"; }
    QStringList inputKeys() const override { return {"from", "to"}; }
    void run(ReportRun& run) override
    {
        PageWorkbook wb = OpenPageWorkbook(run, 2);
        seenRow = wb.ExcelRow;
        wb.book->activeSheet().setText(wb.ExcelRow, 1, "строка");
        run.memo("страница 2 посчитана");
        auto grid = std::make_shared<TextGrid>(5, 2);
        grid->SetCell(0, 1, "42");
        run.output().grids["page"] = grid;
        FinishPageWorkbook(run, 2, wb);
    }
    static inline int seenRow = 0;
};

class AnalysisWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWorkingState();
        WorkYear = 2018;
        CurOplat = 1;
        TipStac = 1;
        w = std::make_unique<TMainAnalizForm>(nullptr, QList<ReportHospital>{{1, "ЦРБ 1"}, {2, "Больница 2"}, {10, "Б 10"}});
        w->FormActivate();
    }
    void TearDown() override
    {
        w.reset();
        ResetWorkingState();
    }
    std::unique_ptr<TMainAnalizForm> w;
};

TEST_F(AnalysisWindowTest, ActivationDefaultsAndHeaders)
{
    EXPECT_TRUE(w->cbOpl1->isChecked());
    EXPECT_EQ(w->rg2->ItemIndex(), 0);
    EXPECT_TRUE(w->cbNSZ_OMS->isEnabled());
    EXPECT_EQ(w->Grid[1].Cells(12, 0), QStringLiteral("Фактически оплачиваемые койко-дни"));
    EXPECT_EQ(w->Grid[1].Cells(17, 1), QStringLiteral("%инт."));
    EXPECT_EQ(w->Grid[3].Cells(17, 0), QStringLiteral("год"));
    EXPECT_EQ(w->Grid[4].Cells(96, 1), QStringLiteral("год"));
    EXPECT_EQ(w->Grid[4].Cells(98, 2), QStringLiteral("КУ"));
    EXPECT_EQ(w->Grid[7].Cells(26, 1), QStringLiteral("декабрь"));
    EXPECT_EQ(w->Grid[7].Cells(27, 2), QStringLiteral("%"));
    EXPECT_EQ(w->Grid[11].Cells(33, 2), QStringLiteral("%"));
    EXPECT_EQ(w->Grid[11].Cells(32, 2), QStringLiteral("год"));
    EXPECT_EQ(w->Grid[16].Cells(11, 0), QStringLiteral("Иног."));
    EXPECT_EQ(w->PCAnaliz->count(), 19);
    EXPECT_EQ(w->tmpSG.ColCount(), 360);

    CurOplat = 2;
    w->FormActivate();
    EXPECT_TRUE(w->cbOpl2->isChecked());
    EXPECT_EQ(w->rg2->ItemIndex(), 2);
    EXPECT_FALSE(w->rg2->Button(0)->isEnabled());
    EXPECT_FALSE(w->cbNSZ_OMS->isEnabled() && !w->cbOpl1->isChecked());
    WorkYear = 2008;
    w->FormActivate();
    EXPECT_FALSE(w->CB6->isEnabled());
}

// Every caption of the pages' header rows shows whole in its grid, as a user reads it: ЭКОН1's
// read "Профиль отделений …" and "Фактически предъявлен…" in columns of one width. A group's
// caption stands over the columns of its group.
TEST_F(AnalysisWindowTest, EveryHeaderCaptionShowsWhole)
{
    w->show();
    for (int p = 1; p <= AnalysisPageCount; ++p) {
        SCOPED_TRACE(p);
        const TextGrid& g = w->Grid[p];
        QTableView& view = *w->GridView[p];
        const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
        for (int r = 0; r < g.FixedRows; ++r)
            for (int c = 0; c < g.ColCount(); ++c) {
                const QString text = g.Cells(c, r);
                if (text.isEmpty())
                    continue;
                const QRect cell = view.visualRect(view.model()->index(r, c));
                EXPECT_EQ(view.fontMetrics().elidedText(text, Qt::ElideRight, cell.width() - 2 * margin), text)
                    << "column " << c << ", row " << r << " is " << cell.width() << " pixels wide";
            }
    }
    // "План койко-дней" of ЭКОН1 over its four columns РУ, ГУ, КУ and "Всего п.".
    EXPECT_EQ(w->GridView[1]->columnSpan(0, 2), 4);
    EXPECT_EQ(w->GridView[1]->columnSpan(0, 6), 6);
}

TEST_F(AnalysisWindowTest, ClickRules)
{
    w->CB7->show();
    w->CB1->setChecked(true);
    w->CB7->setChecked(true);
    EXPECT_FALSE(w->CB1->isChecked());
    w->CB1->setChecked(true);
    EXPECT_FALSE(w->CB7->isChecked());

    w->cbOpl3->setChecked(true);
    w->cbOpl2->setChecked(true);
    EXPECT_FALSE(w->cbOpl3->isChecked());
    w->cbOpl3->setChecked(true);
    EXPECT_FALSE(w->cbOpl2->isChecked());

    w->rgTip->show();
    w->rgTip->Button(1)->click();
    EXPECT_TRUE(w->chk_MEE->isEnabled());
    w->chk_MEE->setChecked(true);
    w->rgTip->Button(0)->click();
    EXPECT_FALSE(w->chk_MEE->isEnabled());
    EXPECT_FALSE(w->chk_MEE->isChecked());

    CurOplat = 2;
    w->CBTypeCalc->setCurrentIndex(1);
    EXPECT_EQ(w->CBTypeCalc->currentIndex(), 0);

    // marks: twice is unmarked; "убрать все отметки" clears
    for (int id : {10, 2, 10, 1}) {
        w->LocateLpu(id);
        w->DBGridLPUADblClick();
    }
    EXPECT_EQ(w->MarkedLPU, (QStringList{"1", "2"}));
    EXPECT_EQ(w->Inputs().selLpu, (QList<int>{1, 2}));
    w->N3Click();
    EXPECT_TRUE(w->MarkedLPU.isEmpty());
}

TEST_F(AnalysisWindowTest, CalculationChecksThePeriodAndSaysWhatIsNotBuilt)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    CurOplat = 2;
    w->PCAnaliz->setCurrentIndex(4); // ЭКСП1
    w->SpeedButtonCalcClick();
    EXPECT_EQ(script.messages().last().text, QStringLiteral("Выберите месяц, за который требуется произвести расчет"));
    w->DBLCBFrom->setCurrentIndex(4);
    w->DBLCBTo->setCurrentIndex(2);
    w->SpeedButtonCalcClick();
    EXPECT_TRUE(script.messages().last().text.startsWith("Для расчета требуется задать корректный период"));
    // A refused run does not say it finished.
    EXPECT_EQ(w->MemoRezCalc->toPlainText(), QStringLiteral("Запуск расчета показателей работы стационаров"));
    w->DBLCBTo->setCurrentIndex(4); // one month is a period
    w->SpeedButtonCalcClick();
    EXPECT_EQ(w->MemoRezCalc->toPlainText(),
              QStringLiteral("Запуск расчета показателей работы стационаров\nРасчет ЭКСП1 в этой версии программы ещё не "
                             "реализован"));
    EXPECT_EQ(CurOplat, 2); // the main window keeps its payment kind
    EXPECT_TRUE(w->SpeedButtonCalc->isEnabled());
    EXPECT_TRUE(w->PCAnaliz->isEnabled());
    EXPECT_EQ(script.messages().size(), 2);
}

// A page whose tab is hidden (the window opened on no page, or on another) is never run.
TEST_F(AnalysisWindowTest, AHiddenPageIsNotRun)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    static bool ran = false;
    struct Page19 : IReportJob {
        QString name() const override { return "page-19"; }
        QString title() const override { return "ЭКОН 15"; }
        QStringList inputKeys() const override { return {"from", "to"}; }
        void run(ReportRun&) override { ran = true; }
    };
    reportJobs().add("page-19", [] { return std::make_unique<Page19>(); });
    w->DBLCBFrom->setCurrentIndex(0);
    w->DBLCBTo->setCurrentIndex(0);
    w->PCAnaliz->setCurrentIndex(18);
    for (int i = 0; i < w->PCAnaliz->count(); ++i)
        w->PCAnaliz->setTabVisible(i, false);
    w->SpeedButtonCalcClick();
    EXPECT_FALSE(ran);
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_TRUE(script.messages().last().text.startsWith(QStringLiteral("Выберите анализ"))) << script.messages().last().text.toStdString();
    EXPECT_FALSE(w->MemoRezCalc->toPlainText().contains(QStringLiteral("завершены")));
    // Shown, the same page runs.
    w->PCAnaliz->setTabVisible(18, true);
    w->PCAnaliz->setCurrentIndex(18);
    w->SpeedButtonCalcClick();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(w->MemoRezCalc->toPlainText().endsWith(QStringLiteral("Все расчеты завершены")));
}

TEST_F(AnalysisWindowTest, APageJobRunsThroughTheFrame)
{
    zared::testing::TempDir dir;
    {
        xlsx::Workbook t;
        t.activeSheet().setText(1, 1, "Заголовок");
        t.activeSheet().setText(2, 1, "прототип");
        t.saveAs(dir.file("t2.xlsx"));
    }
    reportJobs().add("page-2", [] { return std::make_unique<Page2Job>(); });
    TMainAnalizForm::contextFactory = [&] {
        ReportContext ctx;
        ctx.workYear = 2018;
        ctx.templateDir = dir.path();
        ctx.outputFolder = dir.file("out");
        return ctx;
    };
    w->PCAnaliz->setCurrentIndex(1);
    w->DBLCBFrom->setCurrentIndex(0);
    w->DBLCBTo->setCurrentIndex(2);
    w->SpeedButtonCalcClick();
    TMainAnalizForm::contextFactory = nullptr;
    EXPECT_EQ(Page2Job::seenRow, 7); // start row 6, the title pasted
    EXPECT_EQ(w->MemoRezCalc->toPlainText(), QStringLiteral("Запуск расчета средней длительности пребывания в "
                                                            "стационаре\nстраница 2 посчитана\nВсе расчеты завершены"));
    EXPECT_EQ(w->Grid[2].Cells(0, 1), QStringLiteral("42"));
    auto book = xlsx::Workbook::open(dir.file("out/t2.xlsx"));
    EXPECT_EQ(book->activeSheet().valueText(1, 1), QStringLiteral("Заголовок")); // rows 1..5 trimmed
    EXPECT_EQ(book->activeSheet().valueText(2, 1), QStringLiteral("строка"));
}

// ОМС1 after a calculation on a laptop's screen: the hospital's title (its name, the period and
// the time of the calculation) reads across its empty row, and the plan, the bed-days and the
// percentage of January stand in view beside the profile. Regression: the first column took
// the title's width, some 600 pixels, and pushed them off the screen.
TEST_F(AnalysisWindowTest, TheOms1TitleReadsAcrossItsRowAndLeavesTheFiguresInView)
{
    const QString name = QStringLiteral("Государственное бюджетное учреждение здравоохранения "
                                        "Центральная районная больница");
    auto fx = ReportFixture::create();
    fx->clear({"LPU", "PROFIL", "PLANINDEX"});
    fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "UROV", "IS_STAC"}, {{1, name, 1, "Р", 1}});
    fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{3, "Кардиология"}});
    fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "RY", "GY", "KY"}, {{1, 1, 1, 1, 3, 1200, 0, 0}});
    fx->report(1, 1, 2018, 1);
    fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PR_OMS", "UR_COST", "KD", "KDOMS"},
             {{1, 1, 1, 1, 1, 3, 1, 30, 30}});
    zared::testing::TempDir dir;
    reportJobs().add("page-7", [] { return std::make_unique<PlanByLevelJob>(); });
    TMainAnalizForm::contextFactory = [&] { return FixtureContext(*fx, dir, 2018); };
    w = std::make_unique<TMainAnalizForm>(nullptr, QList<ReportHospital>{{1, name}});
    w->FormActivate();
    w->resize(1366, 700);
    w->show();
    w->PCAnaliz->setCurrentIndex(6); // ОМС1, page 7
    w->DBLCBFrom->setCurrentIndex(0);
    w->DBLCBTo->setCurrentIndex(0);
    w->CB1->setChecked(true);
    w->SpeedButtonCalcClick();
    TMainAnalizForm::contextFactory = nullptr;
    QApplication::processEvents();

    const TextGrid& g = w->Grid[7];
    QTableView& view = *w->GridView[7];
    int title = -1, profile = -1;
    for (int r = g.FixedRows; r < g.RowCount() && profile < 0; ++r) {
        if (title < 0 && g.Cells(0, r).startsWith(name))
            title = r;
        else if (title >= 0 && g.Cells(1, r) == QStringLiteral("Кардиология"))
            profile = r;
    }
    ASSERT_GE(title, 0) << w->MemoRezCalc->toPlainText().toStdString();
    ASSERT_GT(profile, title);
    EXPECT_EQ(view.columnSpan(title, 0), g.ColCount());
    EXPECT_LT(view.columnWidth(0), view.fontMetrics().horizontalAdvance(g.Cells(0, title)) / 4);
    // РУ: the plan, January's bed-days and their share of the plan, all inside the grid's view.
    EXPECT_EQ(g.Cells(3, profile), QStringLiteral("1200"));
    EXPECT_EQ(g.Cells(4, profile), QStringLiteral("30"));
    EXPECT_EQ(g.Cells(5, profile), QStringLiteral("2.50"));
    for (int c : {1, 2, 3, 4, 5}) {
        const QRect cell = view.visualRect(view.model()->index(profile, c));
        EXPECT_TRUE(view.viewport()->rect().contains(cell)) << "column " << c << " at " << cell.x() << ".." << cell.right()
                                                            << " of " << view.viewport()->width();
    }
}

// ---- Both windows from the main window's menus -------------------------------------------------

class AnalysisMenusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = zared::testing::TestDatabase::create(QStringLiteral("report"), true).release(); }
    static void TearDownTestSuite() { delete db; }
    void SetUp() override
    {
        uninstallAllServices();
        host.clock = QDateTime(QDate(2018, 6, 15), QTime(10, 0));
        fixture.oneDatabase(db->path(), 2018);
        ASSERT_EQ(form.FormCreate(fixture.env()).outcome, StartResult::Outcome::Connected);
        reportJobs().add("page-2", [] { return std::make_unique<Page2Job>(); });
        installAnalysisWindowAtStart(&form);
        installReportWindow();
        form.show();
        form.FormActivate();
    }
    void TearDown() override
    {
        uninstallAllServices();
        TMainAnalizForm::showModal = nullptr;
        TfmAnGUZO::showModal = nullptr;
        delete MainAnalizForm;
    }
    os::FixedHostFacts host;
    os::ScopedHostFacts scopedHost{host};
    static inline zared::testing::TestDatabase* db = nullptr;
    zared::vorlask::testing::StartFixture fixture;
    TMainForm form;
};

TEST_F(AnalysisMenusTest, PagesAndReportsOpenFromTheirItems)
{
    form.UpdateCommands();
    // Offered exactly when built: page 2 has a job here, page 5 and the reports have none.
    EXPECT_TRUE(form.Item("N23")->isEnabled());
    EXPECT_FALSE(form.Item("N111")->isEnabled());
    EXPECT_FALSE(form.Item("N53")->isEnabled());

    QStringList seen;
    TMainAnalizForm::showModal = [&](TMainAnalizForm& w) {
        QStringList tabs;
        for (int i = 0; i < w.PCAnaliz->count(); ++i)
            if (w.PCAnaliz->isTabVisible(i))
                tabs << QString::number(i + 1);
        seen << QStringLiteral("page %1 tabs %2 CB7 %3 height %4 %5 НСЗ %6")
                    .arg(w.ActivePage())
                    .arg(tabs.join(','))
                    .arg(!w.CB7->isHidden())
                    .arg(w.GroupBox1Height())
                    .arg(w.cbOpl1->text())
                    .arg(!w.cbNSZ_OMS->isHidden());
    };
    form.SpeedButtonAnalizClick("N23");
    form.SpeedButtonAnalizClick("N111"); // reached anyway: the window opens on its page
    EXPECT_EQ(seen, (QStringList{"page 2 tabs 2 CB7 1 height 88 ОМС(кроме НСЗ) НСЗ 1",
                                 "page 5 tabs 5 CB7 0 height 72 ОМС НСЗ 0"}));

    QString caption;
    TfmAnGUZO::showModal = [&](TfmAnGUZO& w) {
        caption = w.windowTitle();
        return 0;
    };
    form.SpeedButtonAnalizClick("N53");
    EXPECT_EQ(caption, QStringLiteral("Анализ количества операций"));
    EXPECT_EQ(fmAnGUZO, nullptr);
}

// Every opening: on the page of its item, with a clean log, and the sample type and its boxes
// agreeing. The button itself drops its menu down instead of opening the window on no page.
TEST_F(AnalysisMenusTest, EachOpeningStartsOnItsPageCleanWithTheSampleBoxesAgreeing)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    int opened = 0;
    TMainAnalizForm::showModal = [&](TMainAnalizForm& w) {
        ++opened;
        // The user chooses "Предъявленная с учётом МЭК", ticks "с учётом МЭЭ" and runs once.
        w.rgTip->Button(1)->click();
        w.chk_MEE->setChecked(true);
        w.SpeedButtonCalcClick();
    };
    form.SpeedButtonAnalizClick("N110");
    ASSERT_EQ(opened, 1);
    EXPECT_FALSE(MainAnalizForm->MemoRezCalc->toPlainText().isEmpty());
    EXPECT_TRUE(MainAnalizForm->chk_MEE->isChecked());

    QStringList seen;
    TMainAnalizForm::showModal = [&](TMainAnalizForm& w) {
        ++opened;
        seen << QStringLiteral("page %1 sample %2 МЭЭ %3/%4 ЭКМП %5/%6 log \"%7\"")
                    .arg(w.ActivePage())
                    .arg(w.rgTip->ItemIndex())
                    .arg(w.chk_MEE->isChecked())
                    .arg(w.chk_MEE->isEnabled())
                    .arg(w.chk_EKMP->isChecked())
                    .arg(w.chk_EKMP->isEnabled())
                    .arg(w.MemoRezCalc->toPlainText());
        EXPECT_EQ(w.Inputs().withMee, false);
    };
    form.SpeedButtonAnalizClick("N110");
    form.SpeedButtonAnalizClick("N23");
    EXPECT_EQ(seen, (QStringList{"page 1 sample 0 МЭЭ 0/0 ЭКМП 0/0 log \"\"", "page 2 sample 0 МЭЭ 0/0 ЭКМП 0/0 log \"\""}));

    // The button alone: its menu, not the window.
    form.SpeedButtonAnalizClick(QString());
    EXPECT_EQ(opened, 3);
    EXPECT_TRUE(form.PMAnaliz->isVisible());
    form.PMAnaliz->hide();
}

// ЭКОН1's sample types and the residence choice read whole on a laptop's screen, at the window's
// least size and maximised: each item as wide as its text, inside its box, and inside the window;
// clicked where the user sees it, the item is chosen.
TEST_F(AnalysisMenusTest, EKON1SampleTypesReadWholeOnALaptopScreen)
{
    QStringList faults;
    int opened = 0;
    TMainAnalizForm::showModal = [&](TMainAnalizForm& w) {
        ++opened;
        for (bool maximised : {false, true}) {
            // Opened at its least size, and as big as the laptop's screen.
            w.resize(maximised ? QSize(SmallScreenWidth, SmallScreenHeight) : w.minimumSizeHint());
            w.show();
            QApplication::processEvents();
            for (TRadioGroup* group : {w.rgTip, w.rg2}) {
                ASSERT_TRUE(group->isVisible());
                const QRect box(group->mapTo(&w, QPoint()), group->size());
                if (!w.rect().contains(box))
                    faults << QStringLiteral("box \"%1\" outside the window").arg(group->title());
                for (int i = 0; i < group->Items().size(); ++i) {
                    QRadioButton* b = group->Button(i);
                    if (b->width() < b->sizeHint().width() || !group->rect().contains(b->geometry()))
                        faults << QStringLiteral("%1: \"%2\" cut (%3 of %4, box %5)")
                                      .arg(maximised ? "maximised" : "opened", b->text())
                                      .arg(b->width())
                                      .arg(b->sizeHint().width())
                                      .arg(group->width());
                }
            }
        }
        QRadioButton* presented = w.rgTip->Button(1);
        QTest::mouseClick(presented, Qt::LeftButton, Qt::NoModifier,
                          QPoint(presented->width() - 4, presented->height() / 2));
        EXPECT_EQ(w.rgTip->ItemIndex(), 1) << "a click on the item's last letters chose nothing";
    };
    form.SpeedButtonAnalizClick("N110");
    ASSERT_EQ(opened, 1);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// ЭКОН1 counts the hospitals marked in the list. The row the list's cursor stands on (clicked
// once, or where the window opened) looks chosen: the refusal says so and how to mark one, and
// nothing is written; marked by a double click, as the refusal says, the hospital is counted.
TEST_F(AnalysisMenusTest, EKON1RefusesTheRowUnderTheCursorAndCountsTheMarkedHospital)
{
    reportJobs().add("page-1", [] { return std::make_unique<PlanExecutionJob>(1); });
    form.UpdateCommands();
    zared::testing::TempDir out;
    TMainAnalizForm::contextFactory = [&] {
        ReportContext ctx = ProgramReportContext();
        ctx.templateDir = xlsx::sourceTemplateDir();
        ctx.outputFolder = out.path();
        ctx.openSaved = false;
        return ctx;
    };
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    QString hospital;
    QStringList refusals;
    QStringList written;
    QString memo;
    TMainAnalizForm::showModal = [&](TMainAnalizForm& w) {
        w.DBLCBFrom->setCurrentIndex(0);
        w.DBLCBTo->setCurrentIndex(2);
        QTableView* list = w.DBGridLPUA;
        ASSERT_GE(list->model()->rowCount(), 2);
        const QRect row = list->visualRect(list->model()->index(1, 1));
        hospital = list->model()->index(1, 1).data().toString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        EXPECT_TRUE(list->selectionModel()->isRowSelected(1, QModelIndex())) << "the clicked row is highlighted";
        QTest::mouseClick(w.SpeedButtonCalc, Qt::LeftButton);
        refusals = script.texts(dialogs::DialogKind::Information);
        written = QDir(out.path()).entryList(QDir::Files);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QTest::mouseClick(w.SpeedButtonCalc, Qt::LeftButton);
        memo = w.MemoRezCalc->toPlainText();
    };
    form.SpeedButtonAnalizClick("N110");
    TMainAnalizForm::contextFactory = nullptr;

    ASSERT_EQ(refusals.size(), 1) << refusals.join('\n').toStdString();
    EXPECT_TRUE(refusals[0].startsWith(QStringLiteral("Не выбрано ни одного ЛПУ\n"))) << refusals[0].toStdString();
    EXPECT_TRUE(refusals[0].contains(QStringLiteral("двойным щелчком"))) << refusals[0].toStdString();
    EXPECT_TRUE(written.isEmpty()) << written.join(' ').toStdString();
    // The second run: no refusal more, the hospital counted, the workbook written.
    EXPECT_EQ(script.texts(dialogs::DialogKind::Information), refusals);
    EXPECT_TRUE(memo.contains(QStringLiteral("ЛПУ (") + hospital + u')')) << memo.toStdString();
    EXPECT_TRUE(memo.endsWith(QStringLiteral("Все расчеты завершены"))) << memo.toStdString();
    const QStringList books = QDir(out.path()).entryList({QStringLiteral("*.xlsx")}, QDir::Files);
    ASSERT_EQ(books.size(), 1) << QDir(out.path()).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_TRUE(xlsx::Workbook::open(QDir(out.path()).filePath(books[0]))->activeSheet().valueText(1, 1).startsWith(
        QStringLiteral("Исполнение плана госпитализаций")));
}

// The analyses take the hospitals the main window's list shows. As the program starts, the list
// shows the hospitals with in-patient beds ("Только ЛПУ со стационарами"): a report of the
// polyclinic (IS_STAC 0) stays out of "Вся область"; once the list shows every hospital ("Пока зать
// все ЛПУ"), it counts.
TEST(AnalysisHospitalList, TheWholeRegionCountsTheHospitalsTheListShows)
{
    uninstallAllServices();
    const auto fx = ReportFixture::create();
    ASSERT_EQ(fx->connection().scalar("select list(ID || ':' || IS_STAC) from (select * from LPU order by ID)").toString(),
              "1:1,2:1,3:1,4:0");
    // January: two therapy stays of hospital 1, one of the polyclinic, 10 bed-days each.
    fx->report(1, 1, 2018, 1);
    fx->stay(10, 1, {{1, 10, 0}});
    fx->stay(11, 1, {{1, 10, 0}});
    fx->report(2, 4, 2018, 1);
    fx->stay(20, 2, {{1, 10, 0}});
    fx->connection().execute("update MTL set PR_OMS = 1, KD = KDOMS");

    os::FixedHostFacts host;
    host.clock = QDateTime(QDate(2018, 6, 15), QTime(10, 0));
    os::ScopedHostFacts scopedHost(host);
    zared::vorlask::testing::StartFixture start;
    start.oneDatabase(fx->database().path(), 2018);
    TMainForm form;
    ASSERT_EQ(form.FormCreate(start.env()).outcome, StartResult::Outcome::Connected);
    reportJobs().add("page-2", [] { return std::make_unique<LengthOfStayJob>(); });
    installAnalysisWindowAtStart(&form);
    form.UpdateCommands();
    form.show();
    form.FormActivate();
    TMainAnalizForm::contextFactory = [] {
        ReportContext ctx = ProgramReportContext();
        ctx.openSaved = false;
        return ctx;
    };

    struct Run {
        int listed = 0;
        QString memo;
        QString region; // the "ВСЕГО" row of the "Вся область" block: bed-days and stays
    };
    const auto calculate = [&] {
        Run r;
        TMainAnalizForm::showModal = [&](TMainAnalizForm& w) {
            r.listed = w.DBGridLPUA->model()->rowCount();
            w.DBLCBFrom->setCurrentIndex(0);
            w.DBLCBTo->setCurrentIndex(0);
            if (w.CBExcel->isChecked())
                w.CBExcel->setChecked(false);
            if (!w.CB5->isChecked())
                QTest::mouseClick(w.CB5, Qt::LeftButton);
            QTest::mouseClick(w.SpeedButtonCalc, Qt::LeftButton);
            r.memo = w.MemoRezCalc->toPlainText();
            const TextGrid& g = w.Grid[2];
            bool region = false;
            for (int row = 1; row < g.RowCount(); ++row) {
                if (g.Cells(1, row).startsWith(QStringLiteral("Вся область")))
                    region = true;
                else if (region && g.Cells(1, row) == QStringLiteral("ВСЕГО")) {
                    r.region = g.Cells(2, row) + u'/' + g.Cells(3, row);
                    break;
                }
            }
        };
        form.SpeedButtonAnalizClick("N23");
        return r;
    };

    const Run withBeds = calculate();
    EXPECT_EQ(withBeds.listed, 3);
    EXPECT_EQ(withBeds.region, "20/2") << withBeds.memo.toStdString();
    EXPECT_FALSE(withBeds.memo.contains(QStringLiteral("(4)"))) << withBeds.memo.toStdString();

    // "Пока зать все ЛПУ" of the list's menu.
    QAction* all = nullptr;
    for (QAction* a : form.pmShowLPU->actions())
        if (a->text() == QStringLiteral("Пока зать все ЛПУ"))
            all = a;
    ASSERT_NE(all, nullptr);
    all->trigger();
    const Run every = calculate();
    EXPECT_EQ(every.listed, 4);
    EXPECT_EQ(every.region, "30/3") << every.memo.toStdString();

    TMainAnalizForm::showModal = nullptr;
    TMainAnalizForm::contextFactory = nullptr;
    uninstallAllServices();
    delete MainAnalizForm;
}

// The analyses count the hospitals the main window's list shows, as it read them: a hospital
// another workplace adds (with a report of the period) after the list was read is not counted in
// "Вся область" until the list is read again, as it is not listed either.
TEST(AnalysisHospitalList, AHospitalAddedElsewhereAfterTheListWasReadCountsOnceTheListIsReadAgain)
{
    uninstallAllServices();
    const auto fx = ReportFixture::create();
    // January: two therapy stays of hospital 1, 10 bed-days each.
    fx->report(1, 1, 2018, 1);
    fx->stay(10, 1, {{1, 10, 0}});
    fx->stay(11, 1, {{1, 10, 0}});
    fx->connection().execute("update MTL set PR_OMS = 1, KD = KDOMS");

    os::FixedHostFacts host;
    host.clock = QDateTime(QDate(2018, 6, 15), QTime(10, 0));
    os::ScopedHostFacts scopedHost(host);
    zared::vorlask::testing::StartFixture start;
    start.oneDatabase(fx->database().path(), 2018);
    TMainForm form;
    ASSERT_EQ(form.FormCreate(start.env()).outcome, StartResult::Outcome::Connected);
    reportJobs().add("page-2", [] { return std::make_unique<LengthOfStayJob>(); });
    installAnalysisWindowAtStart(&form);
    form.UpdateCommands();
    form.show();
    form.FormActivate();
    TMainAnalizForm::contextFactory = [] {
        ReportContext ctx = ProgramReportContext();
        ctx.openSaved = false;
        return ctx;
    };

    // Another workplace adds hospital 5 with in-patient beds of the capital's group, and its
    // January report of one stay of 15 bed-days, once the main window has read its list.
    fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "OLD_GRPS", "LPU_SELO", "IS_STAC"}, {{5, "Новая больница", 2, 0, 0, 1}});
    fx->report(5, 5, 2018, 1);
    fx->stay(50, 5, {{1, 15, 0}});
    fx->connection().execute("update MTL set PR_OMS = 1, KD = KDOMS where ID_ILL = 50");

    struct Run {
        int listed = 0;
        QString region; // the "ВСЕГО" row of the "Вся область" block: bed-days and stays
        QString memo;
    };
    const auto calculate = [&] {
        Run r;
        TMainAnalizForm::showModal = [&](TMainAnalizForm& w) {
            r.listed = w.DBGridLPUA->model()->rowCount();
            w.DBLCBFrom->setCurrentIndex(0);
            w.DBLCBTo->setCurrentIndex(0);
            if (w.CBExcel->isChecked())
                w.CBExcel->setChecked(false);
            if (!w.CB5->isChecked())
                QTest::mouseClick(w.CB5, Qt::LeftButton);
            QTest::mouseClick(w.SpeedButtonCalc, Qt::LeftButton);
            r.memo = w.MemoRezCalc->toPlainText();
            const TextGrid& g = w.Grid[2];
            bool region = false;
            for (int row = 1; row < g.RowCount(); ++row) {
                if (g.Cells(1, row).startsWith(QStringLiteral("Вся область")))
                    region = true;
                else if (region && g.Cells(1, row) == QStringLiteral("ВСЕГО")) {
                    r.region = g.Cells(2, row) + u'/' + g.Cells(3, row);
                    break;
                }
            }
        };
        form.SpeedButtonAnalizClick("N23");
        return r;
    };
    const int listedAtStart = form.DBGridLPU->model()->rowCount();

    const Run before = calculate();
    EXPECT_EQ(before.listed, listedAtStart);
    EXPECT_EQ(before.region, "20/2") << before.memo.toStdString();

    // The list read again ("Только ЛПУ со стационарами" of its menu): the new hospital is listed and
    // counted.
    QAction* withBeds = nullptr;
    for (QAction* a : form.pmShowLPU->actions())
        if (a->text() == QStringLiteral("Только ЛПУ со стационарами"))
            withBeds = a;
    ASSERT_NE(withBeds, nullptr);
    withBeds->trigger();
    const Run after = calculate();
    EXPECT_EQ(after.listed, listedAtStart + 1);
    EXPECT_EQ(after.region, "35/3") << after.memo.toStdString();

    TMainAnalizForm::showModal = nullptr;
    TMainAnalizForm::contextFactory = nullptr;
    uninstallAllServices();
    delete MainAnalizForm;
}

} // namespace
