/*
 * Drives the report window without showing it: Execute lays the window out for a report type, the
 * tests read or click its controls, and BitBtn2Click checks the period and runs the type's job.
 * The hook showModal replaces the modal loop, and scripted dialogs collect the messages. Execute
 * and the run also leave their results in globals such as AnReportType and AnDateBeg, which the
 * tests read back. Jobs are found under the name "report-" plus the type, and they get their
 * choices as ReportInputs. Hooks and globals outlive a window, so the tests reset those they set.
 */
#include "uAnGUZO.h"

#include "CommonU.h"
#include "MainMenuU.h"

#include "platform/dialogs/Dialogs.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Types 27, 39, 40 and 41 move to a hospital of their own (25, 27, 1 and 26), so these ids must be
// in the list. The ids 2 and 10 differ in order as numbers and as text, which the marking test
// relies on.
const QList<ReportHospital> kHospitals = {{1, "ЦРБ 1"}, {2, "Больница 2"}, {10, "Больница 10"},
                                          {25, "Диализ"}, {26, "Онкология"}, {27, "Офтальмология"}};

// A window whose current hospital is 2. mainTipStac is the type of stay chosen in the main window;
// its default 2 selects the item with index 1 in rgTS.
struct Window {
    explicit Window(int mainTipStac = 2)
        : w(nullptr, kHospitals, 2, mainTipStac)
    {
    }
    TfmAnGUZO w;
};

class ReportWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WorkYear = 2018;
        // Makes Execute return right after the layout instead of waiting for a user, so a test can
        // go on working with the window it has prepared.
        TfmAnGUZO::showModal = [](TfmAnGUZO&) { return 0; };
    }
    void TearDown() override
    {
        // The hook is static and would otherwise stay in force for windows made by later tests.
        TfmAnGUZO::showModal = nullptr;
        WorkYear = 0;
    }
};

// The optional controls shown, by name.
QStringList shown(TfmAnGUZO& w)
{
    const std::pair<const char*, QWidget*> all[] = {
        {"rgTS", w.rgTS},         {"gbTS", w.gbTS},         {"cbOplat1", w.cbOplat1}, {"cbOplat2", w.cbOplat2},
        {"cbOplat3", w.cbOplat3}, {"cboplat4", w.cboplat4}, {"cboplat5", w.cboplat5}, {"cbMest", w.cbMest},
        {"cbInog", w.cbInog},     {"rgIng", w.rgIng},       {"rgTip", w.rgTip},       {"cbMEE", w.cbMEE},
        {"cbEKMP", w.cbEKMP},     {"cbAllLpu", w.cbAllLpu}, {"cbSMOsort", w.cbSMOsort}, {"cbEXPfiltr", w.cbEXPfiltr},
        {"pnl1", w.pnl1},         {"pb1", w.pb1},
    };
    // The window itself is never shown, so isVisible would be false for each control. isHidden
    // tells whether the control was hidden on its own account, which is what the layout decides.
    QStringList out;
    for (auto [name, widget] : all)
        if (!widget->isHidden())
            out << QString::fromLatin1(name);
    return out;
}

// Ticks are listed whether or not the box is shown. Type 59 depends on this: its window shows only
// pb1, yet cbOplat1 is preset.
QStringList checked(TfmAnGUZO& w)
{
    const std::pair<const char*, QCheckBox*> all[] = {
        {"cbTS1", w.cbTS1},       {"cbTS2", w.cbTS2},       {"cbTS3", w.cbTS3},       {"cbTS4", w.cbTS4},
        {"cbOplat1", w.cbOplat1}, {"cbOplat2", w.cbOplat2}, {"cbOplat3", w.cbOplat3}, {"cboplat4", w.cboplat4},
        {"cboplat5", w.cboplat5}, {"cbMest", w.cbMest},     {"cbInog", w.cbInog},
    };
    QStringList out;
    for (auto [name, box] : all)
        if (box->isChecked())
            out << QString::fromLatin1(name);
    return out;
}

TEST_F(ReportWindowTest, ExecuteLaysOutEveryTypeWithItsPresets)
{
    // The five payment boxes, which several types show together.
    const QString pay5 = "cbOplat1 cbOplat2 cbOplat3 cboplat4 cboplat5";
    struct Case {
        int type;
        const char* caption;  // nullptr: the window's own caption
        QString shown;
        QString checked;
        bool multi = false;
        bool tsEnabled = true;
        int lpu = 2;          // current hospital
        // Items count from 0. Types 27 and 39 go to item 3 whatever the main window shows, and
        // type 41 to item 1.
        int tsItem = 1;       // rgTS item (main window: type of stay 2)
    } cases[] = {
        {1, "Анализ исполнения плана койко-дней", "rgTS", ""},
        {2, "Средняя длительность пребывания больного в стационаре", "rgTS", ""},
        {11, "Анализ исполнения плана койко-дней по отделениям", "rgTS", ""},
        {12, "Анализ количества операций", "rgTS", ""},
        {13, "Количественные показатели", "rgTS", ""},
        {14, "Количество пролеченных в разрезе уровней МЭС", "rgTS", ""},
        {15, "Кол-во в разрезе профилей и кодов МЭС", "rgTS", ""},
        {20, "Анализ застрахованных по ОМС граждан", "rgTS", "", false, false},
        {21, "Количество пролеченных больных", "rgTS cbOplat1 cbOplat2 cbOplat3", ""},
        {22, "Объемы медицинской помощи, оказанной в рамках ТП ОМС", "rgTS cbAllLpu", "", false, false},
        {23, "Стоимость нозологий за законченный случай лечения", "rgTS", "", false, false},
        {24, "Объёмы и затраты", "rgTS " + pay5, ""},
        {25, "Форма № 14-МЕД (ОМС)", "", "", true, false},
        {26, "Анализ муниципальных заказов", "rgTS pb1", ""},
        {27, "Свод по гемодиализу", "rgTS rgIng pb1", "", false, false, 25, 3},
        {28, "Повторные госпитализации", "cbSMOsort cbEXPfiltr pb1", "", false, false},
        {29, "Выборка по 230 приказу", "rgTS pb1", ""},
        {30, "свод по модернизации", "rgTS pb1", "", false, false},
        {31, "свод по модернизации", "rgTS", "", false, false},
        {32, "Объемы и денежные средства", "rgTS", "", false, false},
        {33, "В разрезе профилей коек", "rgTS", ""},
        {34, "Свод по переподготовке", "rgTS", "", false, false},
        {35, "свод по модернизации", "rgTS pb1", "", false, false},
        {36, "свод по одноканальному", "rgTS rgIng", "", false, false},
        {37, "по приказу №146", "rgTS cbAllLpu", "", false, false},
        {38, "Общий свод №146", "rgTS", "", false, false},
        {39, "Свод по факоэмульсификации", "rgTS rgIng pb1", "", false, false, 27, 3},
        {40, "Свод по расчетам КСГ", "rgTS cbAllLpu pb1", "", false, false, 1},
        {41, "Свод по химиотерапии", "rgTS rgIng pb1", "", false, false, 26, 1},
        {50, "Объёмы и затраты по стационарно-замещающей помощи", "rgTS " + pay5, "", false, false},
        {51, "Свод по дополнительному финансированию за соответствие МЭС", "rgTS rgIng pb1", "", true},
        {52, "Свод по дополнительному финансированию за соответствие МЭС", pay5 + " pb1", "cbOplat1 cboplat4 cboplat5", true},
        {53, "Исполнение плана по КСГ", "gbTS cbOplat1 cbOplat3 cboplat4 cbMest cbInog rgTip pb1",
         "cbTS1 cbOplat1 cbOplat3 cboplat4 cbMest cbInog", true},
        {54, "Поиск умерших на период лечения", "gbTS pb1", "cbTS1", true},
        {55, "Свод по доп.тарифу", pay5 + " cbMest cbInog pb1", "cbOplat1 cbMest", true},
        {56, "Форма Ф-62", "", "", true},
        {57, "Оплачиваемые услуги", "gbTS cbOplat1 cboplat4 cbMest cbInog cbEXPfiltr pb1",
         "cbTS1 cbOplat1 cboplat4 cbMest cbInog", true},
        {58, "Сведения о медицинской помощи, оказываемой по территориальной программе ОМС", pay5 + " pb1",
         "cbOplat1 cboplat4 cboplat5", true},
        {59, "Случаи ЭКО по этапам", "pb1", "cbOplat1"},
        {77, "Анализ выполнения государственного задания", "pb1", ""},
        {78, "Анализ выполнения государственного задания", pay5 + " rgTip cbMEE cbEKMP pb1", ""},
        {79, nullptr, "gbTS " + pay5 + " cbMest cbInog pb1", "cbTS1 cbMest cbInog"},
        {80, "Свод по ВМП", "rgTS cbOplat2 cboplat5 cbMest cbInog rgTip pb1", "cbOplat2 cboplat5 cbMest cbInog", true,
         false},
        {81, nullptr, "gbTS cbMest cbInog", "cbTS1 cbMest cbInog"},
        {128, "Кол-во и стоимость абортов", "cbMest cbInog pb1", "cbMest cbInog", true},
        {129, "Прошедшие диспансеризацию взрослого населения", "rgTS pnl1", ""},
    };
    // Ties the table to ReportTypes, so a new report type needs a row here before the test passes
    // again.
    ASSERT_EQ(std::size(cases), size_t(ReportTypes().size()));
    for (const Case& c : cases) {
        // A new window for each type, so no box ticked or hidden for the previous type can hide a
        // preset that is lacking.
        Window win;
        TfmAnGUZO& w = win.w;
        w.Execute(c.type);
        const std::string type = std::to_string(c.type);
        EXPECT_EQ(w.windowTitle(), c.caption ? QString::fromUtf8(c.caption) : QStringLiteral("Анализ")) << type;
        // Both name lists are sorted before they are compared, so the order within a table row
        // carries no meaning.
        QStringList expectShown = c.shown.split(' ', Qt::SkipEmptyParts);
        QStringList got = shown(w);
        expectShown.sort();
        got.sort();
        EXPECT_EQ(got, expectShown) << type;
        QStringList expectChecked = c.checked.split(' ', Qt::SkipEmptyParts);
        QStringList gotChecked = checked(w);
        expectChecked.sort();
        gotChecked.sort();
        EXPECT_EQ(gotChecked, expectChecked) << type;
        // AnMultiLpu is a global set by Execute. It says whether several hospitals can be marked
        // for the type.
        EXPECT_EQ(AnMultiLpu, c.multi) << type;
        EXPECT_EQ(w.rgTS->isEnabled(), c.tsEnabled) << type;
        EXPECT_EQ(w.CurrentLpu(), c.lpu) << type;
        EXPECT_EQ(AnReportType, c.type);
        // For type 51 rgTS lists kinds of payment instead of types of stay, but the index is still
        // carried over from the main window: type 2 gives index 1. Type 56 hides the group, so its
        // item is not checked.
        if (c.type == 51)
            EXPECT_EQ(w.rgTS->ItemIndex(), 1) << type; // "Бюджет": the second of three
        else if (c.type != 56)
            EXPECT_EQ(w.rgTS->ItemIndex(), c.tsItem) << type;
        // the months: February, except the fixed year of Ф-62
        EXPECT_EQ(w.DBCFrom->currentData().toInt(), c.type == 56 ? 1 : 2) << type;
        // The item data holds the month number, not the index, so December is 12 here while its
        // index is 11.
        EXPECT_EQ(w.DBCTo->currentData().toInt(), c.type == 56 ? 12 : 2) << type;
    }
}

// Each block makes its own window, because positions, captions and item lists are changed by
// Execute for one type.
TEST_F(ReportWindowTest, PlacesAndDetailsOfSomeTypes)
{
    {
        Window win;
        win.w.Execute(28);
        // In the place of the hidden types of stay, one under the other, where both captions
        // show whole (at the payment boxes' place the expertise box ran off the window).
        EXPECT_EQ(win.w.cbSMOsort->pos(), win.w.rgTS->pos());
        EXPECT_EQ(win.w.cbEXPfiltr->pos(), win.w.cbSMOsort->pos() + QPoint(0, 17));
    }
    {
        Window win;
        // Type 37 asks for a start month only. The end combo is hidden with its label, and the
        // group title changes to match.
        win.w.Execute(37);
        EXPECT_TRUE(win.w.DBCTo->isHidden());
        EXPECT_TRUE(win.w.LabelTo->isHidden());
        EXPECT_EQ(win.w.GroupBox1->title(), QStringLiteral("Отчетный месяц"));
    }
    {
        // Type of stay 4 would be index 3, which the three payment items do not have.
        Window win(4);
        win.w.Execute(51);
        EXPECT_EQ(win.w.rgTS->Items(), (QStringList{"ОМС", "Бюджет", "ОМС+Бюджет"}));
        EXPECT_EQ(win.w.rgTS->ItemIndex(), 2); // fewer items: the last one
        EXPECT_EQ(win.w.rgTS->title(), QStringLiteral("Вид оплаты"));
    }
    {
        Window win;
        // Type 55 shows these boxes with fixed answers: cbMest is ticked and cboplat4 is not, and
        // the user can change neither.
        win.w.Execute(55);
        EXPECT_FALSE(win.w.cbMest->isEnabled());
        EXPECT_FALSE(win.w.cboplat4->isEnabled());
        EXPECT_EQ(win.w.cbInog->x(), win.w.cbMest->x());
    }
    {
        Window win;
        // Type 57 uses the expertise box for another question, and cboplat4 takes the place of
        // cbOplat2, which is hidden for this type.
        win.w.Execute(57);
        EXPECT_EQ(win.w.cbEXPfiltr->text(), QStringLiteral("Показать пациентов"));
        EXPECT_EQ(win.w.cbEXPfiltr->x(), 40);
        EXPECT_EQ(win.w.cboplat4->pos(), win.w.cbOplat2->pos());
    }
}

TEST_F(ReportWindowTest, MarkingHospitalsAndTheExclusiveTypeOfStay)
{
    Window win;
    TfmAnGUZO& w = win.w;
    w.Execute(12); // no marking
    // A double click on the grid marks the current hospital only for types that allow several; for
    // type 12 it does nothing.
    w.DBGridLPUADbClick();
    EXPECT_TRUE(w.SelLpu.isEmpty());
    w.Execute(54);
    // Each double click toggles the mark: hospital 2 is marked, unmarked and marked again, so it
    // ends up in the list once.
    for (int id : {2, 10, 1, 2, 2}) {
        w.LocateLpu(id);
        w.DBGridLPUADbClick();
    }
    EXPECT_EQ(w.SelLpu, (QStringList{"1", "10", "2"})); // 2 three times: marked; as text
    // The inputs keep the text order of SelLpu, so 10 comes before 2 here too. A job that needs
    // numeric order has to sort for itself.
    EXPECT_EQ(w.Inputs().selLpu, (QList<int>{1, 10, 2}));

    // exclusive after a type 53 window, also in a later type 54 window; independent after 79
    {
        // Window a is gone before b is made, so the exclusive behaviour is remembered outside the
        // window. What a type 54 window does therefore depends on which type was opened before it.
        Window a;
        a.w.Execute(53);
    }
    Window b;
    b.w.Execute(54);
    // Type 54 starts with cbTS1 ticked. The exclusion is between cbTS1 and the other two: clicking
    // cbTS2 clears cbTS1, cbTS3 joins cbTS2, and clicking cbTS1 clears both.
    b.w.cbTS2->click();
    EXPECT_FALSE(b.w.cbTS1->isChecked());
    b.w.cbTS3->click();
    EXPECT_TRUE(b.w.cbTS2->isChecked());
    b.w.cbTS1->click();
    EXPECT_FALSE(b.w.cbTS2->isChecked() || b.w.cbTS3->isChecked());
    b.w.cbTS1->click(); // unchecking changes nothing else
    EXPECT_FALSE(b.w.cbTS2->isChecked());
    {
        // Opening type 79 switches the exclusion off again, so in window d the click on cbTS2
        // leaves the preset cbTS1 alone and both types of stay are handed on.
        Window c;
        c.w.Execute(79);
    }
    Window d;
    d.w.Execute(54);
    d.w.cbTS2->click();
    EXPECT_TRUE(d.w.cbTS1->isChecked());
    EXPECT_EQ(d.w.Inputs().tipStacs, (QList<int>{1, 2}));
}

TEST_F(ReportWindowTest, PeriodChecksAndTheRun)
{
    // script collects the messages that would otherwise open as dialogs. It is declared before
    // scoped, so it outlives the scope that uses it.
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    {
        Window win;
        win.w.Execute(12);
        // Index 4 is May and index 2 is March, so the period runs backwards. Index -1 below means
        // no month chosen. Each attempt gives one message, hence two in all.
        win.w.DBCFrom->setCurrentIndex(4);
        win.w.DBCTo->setCurrentIndex(2);
        win.w.BitBtn2Click();
        win.w.DBCFrom->setCurrentIndex(-1);
        win.w.BitBtn2Click();
    }
    EXPECT_EQ(script.messages().size(), 2);
    for (const dialogs::DialogCall& call : script.messages()) {
        EXPECT_EQ(call.caption, QStringLiteral("Внимание"));
        EXPECT_EQ(call.text, QStringLiteral("Не указан или неверно указан период расчета!"));
    }
    // The default period is February alone; the order-146 forms run to December. The report
    // has no builder yet: the window says so and builds nothing.
    {
        Window win;
        win.w.Execute(12);
        // The period and the type of stay are put in the globals before the window reports that
        // nothing is built, so they can be checked even for a type without a job.
        win.w.BitBtn2Click();
        EXPECT_EQ(AnDateBeg, QDate(2018, 2, 1));
        EXPECT_EQ(AnDateEnd, QDate(2018, 2, 28));
        EXPECT_EQ(AnMonthCount, 1);
        EXPECT_EQ(AnTipStac, 2);
    }
    EXPECT_EQ(script.messages().last().text, NotBuiltText(QStringLiteral("Анализ количества операций")));
    {
        Window win;
        win.w.Execute(37);
        // May is chosen as start, and January in the hidden end combo is ignored: the period goes
        // to December, 12 - 5 + 1 = 8 months.
        win.w.DBCFrom->setCurrentIndex(4);
        win.w.DBCTo->setCurrentIndex(0);
        win.w.BitBtn2Click();
        EXPECT_EQ(AnDateEnd, QDate(2018, 12, 31));
        EXPECT_EQ(AnMonthCount, 8);
    }
    {
        // The main window stands on type of stay 1 to show that type 41 does not take it over.
        Window win(1);
        win.w.Execute(41);
        win.w.BitBtn2Click();
        EXPECT_EQ(AnTipStac, 2); // type 41 runs on "При поликлинике" whatever the main window shows
    }
}

} // namespace

namespace {

// A report job that records what the window hands it.
struct RecordingJob : IReportJob {
    // Static because the window gets the job from the registered factory and the test never holds
    // the object itself. The value stays until another run overwrites it.
    static inline ReportInputs seen;
    QString name() const override { return "report-54"; }
    QString title() const override { return "Поиск умерших"; }
    QStringList inputKeys() const override { return {"from", "to", "ts-set", "lpus"}; }
    void run(ReportRun& run) override
    {
        seen = run.inputs();
        run.message("Умерших не найдено");
    }
};

// A job's warnings keep their caption and icon in the window; other messages are information.
struct WarningJob : IReportJob {
    QString name() const override { return "report-54"; }
    QString title() const override { return "Поиск умерших"; }
    QStringList inputKeys() const override { return {"from", "to", "ts-set", "lpus"}; }
    void run(ReportRun& run) override
    {
        // The false only changes the icon: the message keeps the caption "Внимание" but comes as
        // information. Without it a warning has the warning icon, as an error does under the
        // caption "Ошибка".
        run.warning("Не найден не один принятый отчет за указанный период. Измените параметры запроса!", false);
        run.warning("За выбранный период данные отсутствуют");
        run.error("Справочник отделений по выбранноиу ЛПУ пуст! Продолжение невозможно.");
        run.message("Формирование завершено!");
    }
};

TEST_F(ReportWindowTest, MessagesKeepTheCaptionsTheirJobGives)
{
    reportJobs().add("report-54", [] { return std::make_unique<WarningJob>(); });
    // An empty context is enough, because WarningJob only sends messages and uses no database.
    TfmAnGUZO::contextFactory = [] { return ReportContext{}; };
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    Window win;
    TfmAnGUZO& w = win.w;
    w.Execute(54);
    w.DBCFrom->setCurrentIndex(0);
    w.DBCTo->setCurrentIndex(0);
    w.BitBtn2Click();
    QStringList seen;
    // Shortens each call to icon, caption and the first 12 characters of the text, which still
    // tells the four messages apart and keeps them in the order the job sent them.
    for (const dialogs::DialogCall& c : script.messages())
        seen << QStringLiteral("%1 %2 %3")
                    .arg(c.kind == dialogs::DialogKind::Warning ? "!" : "i", c.caption, c.text.left(12));
    EXPECT_EQ(seen, (QStringList{"i Внимание Не найден не", "! Внимание За выбранный", "! Ошибка Справочник о",
                                 "i Информация Формирование"}));
    // Takes back the static hook, so a later test does not run jobs with this context by accident.
    TfmAnGUZO::contextFactory = nullptr;
}

TEST_F(ReportWindowTest, RunHandsTheChoicesToTheTypesJob)
{
    // WarningJob may already be registered under the same name. The job added last has to be the
    // one that runs, whichever of the two tests comes first.
    reportJobs().add("report-54", [] { return std::make_unique<RecordingJob>(); });
    TfmAnGUZO::contextFactory = [] { return ReportContext{}; };
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    Window win;
    TfmAnGUZO& w = win.w;
    w.Execute(54);
    w.DBCFrom->setCurrentIndex(0);
    w.DBCTo->setCurrentIndex(2);
    // setChecked sends toggled but not clicked, unlike the clicks in the marking test. The preset
    // cbTS1 stays ticked, so the job gets types 1 and 3.
    w.cbTS3->setChecked(true);
    for (int id : {10, 2}) {
        w.LocateLpu(id);
        w.DBGridLPUADbClick();
    }
    w.BitBtn2Click();
    // The inputs hold month numbers: index 0 becomes 1 and index 2 becomes 3.
    EXPECT_EQ(RecordingJob::seen.monthFrom, 1);
    EXPECT_EQ(RecordingJob::seen.monthTo, 3);
    EXPECT_EQ(RecordingJob::seen.tipStacs, (QList<int>{1, 3}));
    EXPECT_EQ(RecordingJob::seen.selLpu, (QList<int>{10, 2}));
    // The current hospital is the one located last and is handed on separately from the marked
    // ones.
    EXPECT_EQ(RecordingJob::seen.lpu, 2);
    EXPECT_EQ(script.messages().last().text, QStringLiteral("Умерших не найдено"));
    // The run button must be usable again after the job has finished, so another report can be
    // started from the same window.
    EXPECT_TRUE(w.BitBtn2->isEnabled());

    w.BitBtn1->click(); // not running: closes the window, as "Отмена" does
    EXPECT_EQ(w.result(), QDialog::Rejected);
    TfmAnGUZO::contextFactory = nullptr;
}

} // namespace

namespace {

// The reports that show the residence boxes hand "neither" on as it is; each report decides.
TEST_F(ReportWindowTest, ResidenceBoxesGiveTheirChoiceNeitherIncluded)
{
    // None is a value of its own. It must not be turned into LocalAndOther on the way, or a report
    // could not tell that both boxes were cleared.
    struct Case {
        bool mest, inog;
        Residence expected;
    } cases[] = {
        {true, true, Residence::LocalAndOther},
        {true, false, Residence::Local},
        {false, true, Residence::Other},
        {false, false, Residence::None},
    };
    // Type 55 also shows both boxes, but its cbMest is disabled, and it is not in this list.
    for (int type : {53, 57, 79, 80, 81, 128}) {
        for (const Case& c : cases) {
            Window win;
            win.w.Execute(type);
            win.w.cbMest->setChecked(c.mest);
            win.w.cbInog->setChecked(c.inog);
            EXPECT_EQ(win.w.Inputs().residence, c.expected) << type << " " << c.mest << c.inog;
        }
    }
}

// Every report type of the window has its menu item; reports 1 and 2 in the menu "ГУЗО".
TEST_F(ReportWindowTest, EveryReportTypeHasItsMenuItem)
{
    QList<int> tags;
    for (const MenuItemDef& item : MenuTable())
        if (item.act == Act::Report)
            tags << item.tag;
    // Both lists are sorted but keep duplicates, so a type with two menu items fails just as a
    // type with none does.
    std::sort(tags.begin(), tags.end());
    QList<int> types = ReportTypes();
    std::sort(types.begin(), types.end());
    EXPECT_EQ(tags, types);
    EXPECT_EQ(ReportMenuCaption(1), QStringLiteral("Анализ исполнения плана койко-дней"));
    EXPECT_EQ(ReportMenuCaption(2), QStringLiteral("Средняя длительность пребывания больного в стационаре"));
    for (const char* name : {"N47", "N48"}) {
        const MenuItemDef* item = FindMenuItem(QString::fromLatin1(name));
        // Stops the test before the pointer is used, since the next line reads the item's parent.
        ASSERT_NE(item, nullptr) << name;
        const MenuItemDef* parent = FindMenuItem(QString::fromUtf8(item->parent));
        ASSERT_NE(parent, nullptr) << name;
        EXPECT_EQ(QString::fromUtf8(parent->caption), QStringLiteral("ГУЗО"));
        EXPECT_EQ(QString::fromUtf8(parent->parent), QStringLiteral("PMAnaliz"));
    }
}

// A report job that records the month names its run sees.
struct MonthNamesJob : IReportJob {
    static inline QString seen;
    QString name() const override { return "report-1"; }
    QString title() const override { return "Анализ исполнения плана койко-дней"; }
    QStringList inputKeys() const override { return {"from", "to", "ts", "lpu"}; }
    // Asks for the names during the run itself, because the window's names apply only while its
    // job is running.
    void run(ReportRun& run) override { seen = MonthName(run.inputs().monthFrom) + " - " + MonthName(run.inputs().monthTo); }
};

// The combos show the database's month names and the report's titles name the months the same way.
TEST_F(ReportWindowTest, TheRunNamesTheMonthsAsTheCombosShowThem)
{
    reportJobs().add("report-1", [] { return std::make_unique<MonthNamesJob>(); });
    TfmAnGUZO::contextFactory = [] { return ReportContext{}; };
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    // Capitalised copies of the built-in names stand in for those of the database. The capital
    // letter shows which source a name came from: "Январь" is from the window, "январь" is built
    // in.
    QStringList names;
    for (int m = 1; m <= 12; ++m)
        names << MonthName(m).left(1).toUpper() + MonthName(m).mid(1);
    TfmAnGUZO w(nullptr, kHospitals, 2, 1, names);
    w.Execute(1);
    EXPECT_EQ(w.DBCFrom->itemText(0), QStringLiteral("Январь"));
    EXPECT_EQ(w.DBCTo->currentText(), QStringLiteral("Февраль"));
    w.DBCFrom->setCurrentIndex(0);
    w.DBCTo->setCurrentIndex(2);
    // The job runs within this call, so MonthNamesJob::seen is filled when it returns and the
    // built-in names are already back in force.
    w.BitBtn2Click();
    EXPECT_EQ(MonthNamesJob::seen, QStringLiteral("Январь - Март"));
    // outside a run the built-in names again
    EXPECT_EQ(MonthName(1), QStringLiteral("январь"));
    TfmAnGUZO::contextFactory = nullptr;
}

} // namespace
