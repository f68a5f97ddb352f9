// The act viewer, the progress window and the insurer dialog.
#include "RunState.h"
#include "TfmCompany.h"
#include "TfmPrgs.h"
#include "TfmTolvek.h"
#include "TfmUnCorr.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/Workbook.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QGuiApplication>
#include <QScreen>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;
using namespace zared::tolvek;

namespace {

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class ActViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scope = std::make_unique<dialogs::ScopedDialogs>(dlg);
        saved = RunState().ActFileName;
        viewer.SvD = [this](const QString& filter, const QString& suffix, const QString& suggested) {
            asked << filter + " | " + suffix + " | " + suggested;
            return answer;
        };
    }
    void TearDown() override { RunState().ActFileName = saved; }

    dialogs::ScriptedDialogs dlg;
    std::unique_ptr<dialogs::ScopedDialogs> scope;
    zared::testing::TempDir tmp;
    TfmUnCorr viewer;
    QString saved;
    QStringList asked;
    QString answer;
};

} // namespace

TEST_F(ActViewerTest, ShowsTheActInCp1251AndAnUnreadableOneEmpty)
{
    const QString act = tmp.file("Акт.txt");
    QStringEncoder enc("windows-1251");
    WriteBytes(act, enc.encode(QStringLiteral("ЛПУ: ГБ N1\r\n|  101 | Иванов |\r\n")));
    RunState().ActFileName = act;
    viewer.FormShow();
    EXPECT_EQ(viewer.re->toPlainText(), "ЛПУ: ГБ N1\n|  101 | Иванов |");
    EXPECT_EQ(viewer.re->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_TRUE(dlg.messages().isEmpty());

    RunState().ActFileName = tmp.file("missing.txt");
    viewer.FormShow();
    EXPECT_TRUE(viewer.re->toPlainText().isEmpty());
    ASSERT_EQ(dlg.messages().size(), 1);
    EXPECT_EQ(dlg.messages()[0],
              (dialogs::DialogCall{dialogs::DialogKind::Error, "Ошибка открытия файла.", tmp.file("missing.txt")}));
}

// Lines given in place of an act (the tables a check did not find) show alone under their
// title in the program's viewer, with nothing to save; the next act shows from its file again,
// its saving back.
TEST_F(ActViewerTest, LinesGivenInPlaceOfAnActShowAloneAndTheNextActFromItsFile)
{
    const QString act = tmp.file("Акт.txt");
    WriteBytes(act, QStringEncoder("windows-1251").encode(QStringLiteral("Акт проверки\r\n")));
    RunState().ActFileName = act;
    struct Seen {
        QString text, title;
        bool saves = false;
    };
    // What the viewer shows while it is open; its close button ends it.
    const auto whileOpen = [](const std::function<void()>& show) {
        Seen seen;
        QTimer::singleShot(0, [&] {
            TfmUnCorr& v = fmUnCorr();
            seen = {v.re->toPlainText(), v.windowTitle(), v.btSaveas->isEnabled()};
            v.bbClose->click();
        });
        show();
        return seen;
    };
    const Seen lines = whileOpen([] {
        ShowLinesInActViewer(QStringLiteral("Проверка иногородних"), {QStringLiteral(" - не найден файл parents.dbf")});
    });
    EXPECT_EQ(lines.text, " - не найден файл parents.dbf");
    EXPECT_EQ(lines.title, "Проверка иногородних");
    EXPECT_FALSE(lines.saves);
    EXPECT_EQ(RunState().ActFileName, act);

    const Seen next = whileOpen([&] { ShowActViewer(act, false); });
    EXPECT_EQ(next.text, "Акт проверки");
    EXPECT_EQ(next.title, "Некорректные записи не обнаружены");
    EXPECT_TRUE(next.saves);
}

// The title follows what the act found. Regressions: a clean budget act was "found" for its
// line that the plan table cannot be formed, and an act that stopped because no package was
// addressed, no record read, was titled as one that found incorrect records.
TEST_F(ActViewerTest, TheTitleSaysWhatTheActFound)
{
    const QString found = QStringLiteral("Обнаружены некорректные записи");
    const QString clean = QStringLiteral("Некорректные записи не обнаружены");
    const QString refused = QStringLiteral("Отчет не принят");
    const QString broken = QStringLiteral("Работа с отчетом прервана");
    struct Case {
        const char* act;
        QString title;
        bool takenIn = true; // what the run told the viewer of its report
    };
    const Case cases[] = {
        {"Двойных записей в базе не обнаружено.\r\nВ базе не обнаружено случаев госпитализации с перекрытием сроков по "
         "выбранному типу стационара.\r\nОшибки, по которым прием реестра пролеченных больных по местному населению не "
         "возможен не обнаружены.\r\nОбнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: 0\r\n"
         "Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.\r\n",
         clean},
        {"Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: 100.50\r\n", found},
        {"Обнаружены ошибки, по которым прием реестра пролеченных больных по местному населению не возможен:\r\n", found},
        {"В базе обнаружены случаи госпитализации с перекрытием сроков лечения:\r\n", found},
        {"Внимание: обнаружены подозрительные записи по местному населению:\r\n", found},
        {"Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись.\r\n", found},
        {"Обнаружены записи, не относящиеся ни к одному этапу лечения; они не приняты:\r\n", found},
        {"Формирование и прием отчета не возможен, в связи с тем, что\r\nне у всех больных заполнен вид оплаты в "
         "mtl.dbf.\r\n",
         found},
        {"Отчет не принят: в базу не принят ни один случай.\r\n", refused},
        {"Пакет XML, адресованный СМО, не найден: в папке отчета нет файлов H???*S34001_1803*.zip.\r\n\r\n"
         "Дальнейший прием отчета не возможен, в связи с тем, что не найден пакет XML, адресованный СМО.\r\n",
         refused},
        {"Неверный формат файла счет-фактуры! Дальнейший прием невозможен.\r\n", refused},
        {"Акт не завершен: работа программы была прервана.\r\n", broken},
        {"Работа с отчетом прервана из-за ошибки: нет связи с базой\r\nОтчет не принят.\r\n", broken},
        // A budget act without plan figures, and one told of licences that end soon.
        {"Затраты (т.руб.) по реестру равны 0.\r\nВ связи с этим формирование таблицы невозможно.\r\n"
         "Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись.\r\n",
         clean},
        {"Обнаружены заканчивающиеся лицензии:\r\nСуммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.\r\n", clean},
        // A run that took nothing in, its act saying nothing of it (a stop of the header alone)
        // or finding something or broken off.
        {"Акт первичного технологического контроля\r\n\r\nВид оплаты: бюджет\r\n", refused, false},
        {"Отсутствует файл otpusk.dbf.\r\n", refused, false},
        {"В базе обнаружены случаи госпитализации с перекрытием сроков лечения:\r\n", found, false},
        {"Работа с отчетом прервана из-за ошибки: нет связи с базой\r\n", broken, false},
    };
    const QString act = tmp.file("Акт.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.act);
        WriteBytes(act, QStringEncoder("windows-1251").encode(QString::fromUtf8(c.act)));
        RunState().ActFileName = act;
        viewer.ReportTakenIn = c.takenIn;
        viewer.show(); // shown as the run shows it
        EXPECT_EQ(viewer.windowTitle(), c.title);
        viewer.hide();
    }
}

TEST_F(ActViewerTest, EnterClosesTheActAndPrintsNothing)
{
    const QString act = tmp.file("Акт.txt");
    WriteBytes(act, QStringEncoder("windows-1251").encode(QStringLiteral("ЛПУ: ГБ N1\r\n")));
    RunState().ActFileName = act;
    int printDialogs = 0;
    viewer.PrinterSetupDialog1 = [&](QPrinter&) {
        ++printDialogs;
        return false;
    };
    const struct {
        const char* what;
        QWidget* focus;
    } cases[] = {{"the act's text", viewer.re}, {"the print button", viewer.bbPrint}, {"the save button", viewer.btSaveas},
                 {"the close button", viewer.bbClose}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        c.focus->setFocus();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &viewer, Qt::Key_Return);
        EXPECT_FALSE(viewer.isVisible());
        viewer.hide();
    }
    EXPECT_EQ(printDialogs, 0);
    EXPECT_TRUE(asked.isEmpty());
    // The print button still prints when clicked.
    viewer.show();
    QTest::mouseClick(viewer.bbPrint, Qt::LeftButton);
    EXPECT_EQ(printDialogs, 1);
    viewer.hide();
}

TEST_F(ActViewerTest, SaveOffersThePackedCopyOnceThenTheText)
{
    EXPECT_FALSE(viewer.SaveRar);
    EXPECT_TRUE(viewer.join_act_bt->isHidden());
    const QString protocol = tmp.file("Инг_0324.txt");
    WriteBytes(protocol, "protocol");
    WriteBytes(tmp.file("Инг_0324.rar"), "packed");
    WriteBytes(tmp.file("old.txt"), "old");
    RunState().ActFileName = protocol;
    viewer.SaveRar = true;

    answer = tmp.file("copy.rar");
    viewer.btSaveasClick();
    EXPECT_FALSE(viewer.SaveRar);
    EXPECT_EQ(ReadBytes(tmp.file("copy.rar")), "packed");

    answer = tmp.file("old.txt");   // replaced
    viewer.btSaveasClick();
    EXPECT_EQ(ReadBytes(tmp.file("old.txt")), "protocol");

    answer.clear();                 // cancelled: nothing happens
    viewer.btSaveasClick();

    EXPECT_EQ(asked, (QStringList{"Архивы RAR (*.rar) | rar | Инг_0324.rar",
                                  "Текстовые файлы (*.txt) |  | Инг_0324.txt",
                                  "Текстовые файлы (*.txt) |  | Инг_0324.txt"}));
}

TEST_F(ActViewerTest, PackedCopyMadeWithoutAnArchiverIsAZip)
{
    const QString protocol = tmp.file("Инг_0324.txt");
    WriteBytes(protocol, "protocol");
    WriteBytes(tmp.file("Инг_0324.zip"), "zipped");
    RunState().ActFileName = protocol;
    viewer.SaveRar = true;
    answer = tmp.file("copy.zip");
    viewer.btSaveasClick();
    EXPECT_EQ(asked, QStringList{"Архивы ZIP (*.zip) | zip | Инг_0324.zip"});
    EXPECT_EQ(ReadBytes(tmp.file("copy.zip")), "zipped");
}

TEST_F(ActViewerTest, JointActIsSavedIntoTheOutputFolder)
{
    QStringEncoder enc("windows-1251");
    WriteBytes(tmp.file("a1.txt"), enc.encode(QStringLiteral("ЛПУ: ГБ N1\r\nТип стационара: 1\r\n")));
    const QString templates = RunState().TemplateDir;
    RunState().TemplateDir = (zared::sourceDir() + QStringLiteral("/templates"));
    viewer.ActPathFor = [&](int ts) { return ts == 1 ? tmp.file("a1.txt") : QString(); };
    viewer.OutputFolder = tmp.file("out");
    viewer.join_act_btClick();
    RunState().TemplateDir = templates;
    const auto book = xlsx::Workbook::open(tmp.file("out/act1.xlsx"));
    EXPECT_EQ(book->activeSheet().valueText(3, 1), "ЛПУ: ГБ N1");
    EXPECT_EQ(book->activeSheet().valueText(5, 1), "Тип стационара: 1");
    EXPECT_EQ(book->activeSheet().valueText(7, 1), "Подпись экономиста:");
}

TEST(ProgressWindow, TopRightCornerWideEnoughAndCaptionByMode)
{
    TfmPrgs w;
    EXPECT_GE(w.width(), 260);
    EXPECT_GE(w.width(), w.Label1->fontMetrics().horizontalAdvance(QStringLiteral("Проверка допустимых ошибок (иног.)...")));
    // 15 pixels in from the screen's right and top edges, whether or not it has been shown.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto expectCorner = [&] {
        EXPECT_EQ(w.frameGeometry().right(), screen.right() - 15);
        EXPECT_EQ(w.frameGeometry().top(), screen.top() + 15);
    };
    expectCorner();
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w.Label1->text(), "Загрузка данных...");
    int mode = 0;
    w.Mode = [&] { return mode; };
    w.FormShow();
    EXPECT_EQ(w.windowTitle(), "Прием отчета");
    mode = 1;
    w.FormShow();
    EXPECT_EQ(w.windowTitle(), "Формирование отчета");
    // Moved away, the window comes back to its corner when a run shows it.
    w.move(screen.center());
    w.Phase(QStringLiteral("Загрузка данных (мест.)..."));
    expectCorner();
    w.Close();
}

TEST(ActViewer, SaveDialogOpensInTheOutputFolder)
{
    zared::testing::TempDir tmp;
    const QString before = xlsx::outputFolderSetting();
    xlsx::setOutputFolderSetting(tmp.file("acts"));
    TfmUnCorr viewer;
    EXPECT_EQ(viewer.SaveFolder(), tmp.file("acts"));
    viewer.OutputFolder = tmp.file("other");
    EXPECT_EQ(viewer.SaveFolder(), tmp.file("other"));
    xlsx::setOutputFolderSetting(before);
}

TEST(InsurerDialog, ConditionOfTheChosenItem)
{
    TfmCompany d(QStringLiteral("34"));
    EXPECT_EQ(d.windowTitle(), "Выбор страховой компании");
    d.CloseMeClick();
    EXPECT_TRUE(d.Condition.isEmpty());
    d.CompanyGroup->setItemIndex(1);
    d.CloseMeClick();
    EXPECT_EQ(d.Condition, " and (s.polis is null or s.pol_obl<>34)");
    EXPECT_EQ(TfmCompany::ConditionFor(1, QStringLiteral("3'4")), " and (s.polis is null or s.pol_obl<>34)");
    d.CompanyGroup->setItemIndex(3);
    d.CloseMeClick();
    EXPECT_EQ(d.Condition, " and (s.polis = '2778')");
}

TEST(ProgressWindow, PhaseTextShowsAndEmptyTextCloses)
{
    ShowProgress(QStringLiteral("Расчет стоимости лечения (мест.)..."));
    EXPECT_TRUE(fmPrgs().isVisible());
    EXPECT_EQ(fmPrgs().Label1->text(), "Расчет стоимости лечения (мест.)...");
    ShowProgress(QString());
    EXPECT_FALSE(fmPrgs().isVisible());
}

TEST(ProgressWindow, PhaseRestartsTheBarAndStepsMoveIt)
{
    TfmPrgs& w = fmPrgs();
    w.Phase(QStringLiteral("Загрузка данных (мест.)..."));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.pb->maximum(), 0) << "no range before the loop gives one";
    w.Step(3, 12);
    EXPECT_EQ(w.pb->maximum(), 12);
    EXPECT_EQ(w.pb->value(), 3);
    w.Step(12, 12);
    EXPECT_EQ(w.pb->value(), 12);
    // The same phase again keeps the bar; the next phase starts it again.
    w.Phase(QStringLiteral("Загрузка данных (мест.)..."));
    EXPECT_EQ(w.pb->value(), 12);
    w.Phase(QStringLiteral("Расчет стоимости лечения (мест.)..."));
    EXPECT_EQ(w.pb->maximum(), 0);
    w.Step(40, 20);
    EXPECT_EQ(w.pb->value(), 20) << "a position beyond the range stays at its end";
    w.Close();
    EXPECT_FALSE(w.isVisible());
}

namespace {

TEST(ActPrint, WideActsTurnLandscapeAndShrinkRatherThanWrap)
{
    struct Case {
        int width; // characters of the longest line
        QPageLayout::Orientation orientation;
        bool shrunk;
    } cases[] = {
        {80, QPageLayout::Portrait, false},
        {117, QPageLayout::Landscape, false}, // the act's error tables
        {260, QPageLayout::Landscape, true},
    };
    for (const Case& c : cases) {
        const QStringList lines{QStringLiteral("Акт"), QString(c.width, u'-')};
        const ActPrintLayout layout = ActPrintLayoutFor(lines);
        EXPECT_EQ(layout.orientation, c.orientation) << c.width;
        EXPECT_EQ(layout.pointSize < 8, c.shrunk) << c.width;
        EXPECT_GE(layout.pointSize, 5) << c.width;
    }
}

// A tab goes to the next stop of every 8 columns, as a fixed-width text shows it.
TEST(ActPrint, TabsAreExpandedToStopsOfEightColumns)
{
    const std::pair<const char*, const char*> cases[] = {
        {"no tabs", "no tabs"},
        {"\t", "        "},
        {"a\tb", "a       b"},
        {"1234567\tx", "1234567 x"},
        {"12345678\tx", "12345678        x"},
        {"Код\t\tИмя", "Код             Имя"},
        {"x\t", "x       "},
    };
    for (const auto& [line, expanded] : cases)
        EXPECT_EQ(ExpandTabs(QString::fromUtf8(line)), QString::fromUtf8(expanded)) << line;
}

TEST(ActPrint, PrintsTheActToPdf)
{
    zared::testing::TempDir tmp;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(tmp.file(QStringLiteral("act.pdf")));
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("|%1|").arg(i, 115, 10, QLatin1Char(' '));
    const ActPrintLayout layout = ActPrintLayoutFor(lines);
    printer.setPageOrientation(layout.orientation);
    PrintActLines(lines, printer);
    const QByteArray pdf = ReadBytes(tmp.file(QStringLiteral("act.pdf")));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // 200 lines of 8 points take more than one landscape page.
    EXPECT_GT(pdf.count("/Type /Page\n") + pdf.count("/Type /Page>>") + pdf.count("/Type /Page "), 1);
}

// A line too long even for the smallest font (a hospital's protocol printed from the file list)
// goes on over the next lines: its end reaches the paper instead of being cut at the page's edge.
TEST(ActPrint, ALineTooLongForTheSmallestFontLosesNothing)
{
    zared::testing::TempDir tmp;
    const QString pdf = tmp.file(QStringLiteral("protocol.pdf"));
    QStringList lines{QStringLiteral("Протокол"), QString(117, u'-')};
    lines << QStringLiteral("Ошибка:") + QString(390, u' ').replace(QStringLiteral("   "), QStringLiteral("ab ")) + QStringLiteral("КОНЕЦ");
    ASSERT_GT(lines.last().size(), 400);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageOrientation(ActPrintLayoutFor(lines).orientation);
    PrintActLines(lines, printer);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000)) << "pdftotext (poppler-utils) did not run";
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("КОНЕЦ"))) << printed.toStdString();
    // The lines that fit stay whole, one line each.
    EXPECT_TRUE(printed.contains(QString(117, u'-'))) << printed.toStdString();
}

} // namespace
