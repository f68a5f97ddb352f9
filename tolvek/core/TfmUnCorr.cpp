#include "TfmUnCorr.h"

#include "FolderRoutines.h"
#include "JointAct.h"
#include "RunState.h"
#include "TDM.h"
#include "TfmTolvek.h"

#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/Workbook.h"
#include "platform/dialogs/Failure.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zared::tolvek {

TfmUnCorr::TfmUnCorr(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Обнаружены некорректные записи"));
    // Only the window's own button closes it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(739, 395);

    auto* layout = new QVBoxLayout(this);
    re = new QTextEdit(this);
    re->setReadOnly(true);
    re->setAcceptRichText(false);
    re->setLineWrapMode(QTextEdit::NoWrap);
    re->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Courier New"), 8);
    font.setStyleHint(QFont::Monospace);
    re->setFont(font);
    layout->addWidget(re, 1);

    auto* bar = new QHBoxLayout;
    bbPrint = new QPushButton(QStringLiteral("&Печать"), this);
    btSaveas = new QPushButton(QStringLiteral("&Сохранить"), this);
    join_act_bt = new QPushButton(QStringLiteral("&Объединенный акт"), this);
    join_act_bt->hide();
    bbClose = new QPushButton(QStringLiteral("&Закрыть"), this);
    // Enter closes the act, whichever button has the focus; printing takes its own click.
    for (QPushButton* b : {bbPrint, btSaveas, join_act_bt})
        b->setAutoDefault(false);
    bbClose->setDefault(true);
    bar->addWidget(bbPrint);
    bar->addWidget(btSaveas);
    bar->addWidget(join_act_bt);
    bar->addStretch(1);
    bar->addWidget(bbClose);
    layout->addLayout(bar);

    connect(bbPrint, &QPushButton::clicked, this, [this] { bbPrintClick(); });
    connect(btSaveas, &QPushButton::clicked, this, [this] { btSaveasClick(); });
    connect(join_act_bt, &QPushButton::clicked, this, [this] {
        try {
            join_act_btClick();
        } catch (const std::exception& e) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        }
    });
    connect(bbClose, &QPushButton::clicked, this, [this] { bbCloseClick(); });

    PrinterSetupDialog1 = [this](QPrinter& printer) {
        QPrintDialog dlg(&printer, this);
        return dlg.exec() == QDialog::Accepted;
    };
    SvD = [this](const QString& filter, const QString& defaultSuffix, const QString& suggested) {
        QFileDialog dlg(this);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilter(filter);
        dlg.setDefaultSuffix(defaultSuffix);
        dlg.setOption(QFileDialog::ReadOnly, false);
        dlg.setFileMode(QFileDialog::AnyFile);
        dialogs::ShowFilesInProgramLocale(dlg);
        const QString folder = SaveFolder();
        QDir().mkpath(folder);
        dlg.setDirectory(folder);
        dlg.selectFile(suggested);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                : QString();
    };
    ActPathFor = [](int tipStac) {
        TfmTolvek* w = fmTolvek();
        if (!w)
            return QString();
        return TDM::file_osh(w->ibdb, w->CurrentLpuId(), w->ReportMonthStart(), 1, tipStac);
    };
    FormCreate();
}

void TfmUnCorr::FormCreate() { SaveRar = false; }

void TfmUnCorr::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfmUnCorr::FormShow()
{
    btSaveas->setEnabled(ShownLines.isEmpty());
    if (!ShownLines.isEmpty()) {
        re->setPlainText(ShownLines.join(u'\n'));
        setWindowTitle(ShownTitle);
        return;
    }
    const QString path = RunState().ActFileName;
    bool ok = false;
    const QStringList lines = ReadActLines(path, &ok);
    re->clear();
    if (!ok) {
        dialogs::dialogs().error(QStringLiteral("Ошибка открытия файла."), path);
        return;
    }
    re->setPlainText(lines.join(u'\n'));
    setWindowTitle(ActViewerTitle(lines, ReportTakenIn));
}

namespace {

// Whether a line tells of an incorrect record or figure: "Обнаружены ошибки ...", "В базе
// обнаружены ...", "Внимание: обнаружены ..." but not "... не обнаружены" / "не обнаружено";
// sums or bed days that did not agree; records a stop lists for a field left empty.
// "Обнаружена разница в сумме ...: 0" tells that there is none; licences that end soon are the
// fund's book, not the report's records.
bool tellsOfIncorrectData(const QString& line)
{
    static const QRegularExpression found(
        QStringLiteral("(?<!не )[Оо]бнаружен|не сошл|не у всех больных заполнен"));
    static const QRegularExpression none(QStringLiteral("разница.*:\\s*0([.,]0+)?$|заканчивающиеся лицензии"));
    return found.match(line).hasMatch() && !none.match(line).hasMatch();
}

// Whether a line tells that the run was broken off or left unfinished.
bool tellsOfBreak(const QString& line)
{
    static const QRegularExpression broken(QStringLiteral("прерван|Акт не завершен"));
    return broken.match(line).hasMatch();
}

// Whether a line tells that the report was not taken in: a stop, a report of no case, sanctions
// not sent. A table the act could not fill ("формирование таблицы невозможно") is no such line.
bool tellsOfRefusal(const QString& line)
{
    static const QRegularExpression refused(
        QStringLiteral("не принят|не записаны|не возможен, в связи|невозмож|Н Е В О З М О Ж Е Н"));
    return refused.match(line).hasMatch() && !line.contains(QStringLiteral("формирование таблицы невозможно"));
}

} // namespace

bool ActFoundSomething(const QStringList& lines)
{
    return std::any_of(lines.cbegin(), lines.cend(), [](const QString& l) {
        const QString line = l.simplified();
        return tellsOfIncorrectData(line) || tellsOfBreak(line) || tellsOfRefusal(line);
    });
}

QString ActViewerTitle(const QStringList& lines, bool reportTakenIn)
{
    bool broken = false, refused = false;
    for (const QString& l : lines) {
        const QString line = l.simplified();
        if (tellsOfIncorrectData(line))
            return QStringLiteral("Обнаружены некорректные записи");
        broken = broken || tellsOfBreak(line);
        refused = refused || tellsOfRefusal(line);
    }
    if (broken)
        return QStringLiteral("Работа с отчетом прервана");
    if (refused || !reportTakenIn)
        return QStringLiteral("Отчет не принят");
    return QStringLiteral("Некорректные записи не обнаружены");
}

namespace {

constexpr double kActMarginMm = 10;
// A plain text document printed goes inside margins of its own, 2 cm on each side of the page's
// printable area: a line is as wide as what they leave.
constexpr double kDocumentMarginMm = 20;

QFont ActPrintFont(double pointSize)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(pointSize);
    return font;
}

// The width of the longest line in millimetres at `pointSize`.
double LongestLineMm(const QStringList& lines, double pointSize)
{
    qsizetype longest = 0;
    for (const QString& l : lines)
        longest = std::max(longest, ExpandTabs(l).size());
    // Measured at a large size for precision; a fixed-pitch font scales linearly.
    const QFontMetricsF fm(ActPrintFont(100));
    const double advanceMm = fm.horizontalAdvance(QStringLiteral("0")) / 100.0 * pointSize / 72.0 * 25.4
        * 72.0 / fm.fontDpi();
    return double(longest) * advanceMm;
}

} // namespace

QString ExpandTabs(const QString& line)
{
    constexpr int stop = 8;
    if (!line.contains(u'\t'))
        return line;
    QString out;
    out.reserve(line.size() + stop * line.count(u'\t'));
    for (const QChar c : line) {
        if (c == u'\t')
            out += QString(stop - out.size() % stop, u' ');
        else
            out += c;
    }
    return out;
}

ActPrintLayout ActPrintLayoutFor(const QStringList& lines)
{
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Millimeter);
    const double portrait = a4.width() - 2 * kActMarginMm - 2 * kDocumentMarginMm;
    const double landscape = a4.height() - 2 * kActMarginMm - 2 * kDocumentMarginMm;
    ActPrintLayout layout;
    const double at8 = LongestLineMm(lines, 8);
    if (at8 <= portrait)
        return layout;
    layout.orientation = QPageLayout::Landscape;
    if (at8 > landscape)
        layout.pointSize = std::max(5.0, std::floor(8 * landscape / at8 * 10) / 10);
    return layout;
}

void PrintActLines(const QStringList& lines, QPrinter& printer)
{
    // The orientation is the printer's (the user's choice in the dialog); the font shrinks until
    // the longest line fits its width.
    const double width = printer.pageLayout().paintRect(QPageLayout::Millimeter).width() - 2 * kDocumentMarginMm;
    const double at8 = LongestLineMm(lines, 8);
    const double pointSize = at8 <= width ? 8.0 : std::max(5.0, std::floor(8 * width / at8 * 10) / 10);
    QTextDocument doc;
    doc.setDefaultFont(ActPrintFont(pointSize));
    QTextOption option = doc.defaultTextOption();
    // A line too long even for the smallest font (a hospital's protocol may hold one) goes on
    // over the next lines rather than losing its end at the page's edge.
    option.setWrapMode(LongestLineMm(lines, pointSize) <= width ? QTextOption::NoWrap
                                                                : QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setDocumentMargin(0);
    QStringList expanded;
    for (const QString& l : lines)
        expanded << ExpandTabs(l);
    doc.setPlainText(expanded.join(u'\n'));
    doc.print(&printer);
}

bool PrintAct(const QStringList& lines, const std::function<bool(QPrinter&)>& setup)
{
    QPrinter printer;
    const ActPrintLayout layout = ActPrintLayoutFor(lines);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), layout.orientation,
                                      QMarginsF(kActMarginMm, kActMarginMm, kActMarginMm, kActMarginMm),
                                      QPageLayout::Millimeter));
    if (!setup || !setup(printer))
        return false;
    printer.setDocName(QString());
    PrintActLines(lines, printer);
    return true;
}

void TfmUnCorr::bbPrintClick()
{
    PrintAct(re->toPlainText().split(u'\n'), PrinterSetupDialog1);
}

QString TfmUnCorr::SaveFolder() const
{
    return OutputFolder.isEmpty() ? xlsx::outputFolderSetting() : OutputFolder;
}

void TfmUnCorr::btSaveasClick()
{
    const QString act = RunState().ActFileName;
    const QFileInfo actInfo(act);
    QString name = actInfo.fileName();
    QString filter = QStringLiteral("Текстовые файлы (*.txt)");
    QString suffix;
    if (SaveRar) {
        SaveRar = false;
        const int dot = name.indexOf(u'.');
        const QString stem = dot < 0 ? name + u'.' : name.left(dot + 1);
        // The packed copy is made by the configured archiver (.rar) or, without one, as a zip.
        if (!QFileInfo::exists(actInfo.dir().filePath(stem + QStringLiteral("rar")))
            && QFileInfo::exists(actInfo.dir().filePath(stem + QStringLiteral("zip")))) {
            name = stem + QStringLiteral("zip");
            filter = QStringLiteral("Архивы ZIP (*.zip)");
            suffix = QStringLiteral("zip");
        } else {
            name = stem + QStringLiteral("rar");
            filter = QStringLiteral("Архивы RAR (*.rar)");
            suffix = QStringLiteral("rar");
        }
    }
    const QString target = SvD ? SvD(filter, suffix, name) : QString();
    if (target.isEmpty())
        return;
    ShellCopyFiles(actInfo.dir().filePath(name), target);
}

void TfmUnCorr::join_act_btClick()
{
    const auto book = BuildJointAct(ActPathFor, RunState().TemplateDir);
    if (!book)
        return;
    xlsx::ShowOptions options;
    options.outputFolder = OutputFolder;
    xlsx::showWorkbook(*book, QStringLiteral("act1"), options);
}

TfmUnCorr& fmUnCorr()
{
    // The viewer belongs to the intake window and goes with it; an intake window opened after
    // that one gets a viewer of its own.
    static QPointer<TfmUnCorr> viewer;
    if (!viewer)
        viewer = new TfmUnCorr(fmTolvek());
    return *viewer;
}

void ShowActViewer(const QString& actPath, bool jointActButton, bool reportTakenIn)
{
    TfmUnCorr& viewer = fmUnCorr();
    RunState().ActFileName = actPath;
    viewer.ReportTakenIn = reportTakenIn;
    if (jointActButton)
        viewer.join_act_bt->show();
    viewer.exec();
}

void ShowLinesInActViewer(const QString& title, const QStringList& lines)
{
    TfmUnCorr& viewer = fmUnCorr();
    viewer.ShownLines = lines;
    viewer.ShownTitle = title;
    viewer.exec();
    viewer.ShownLines.clear();
    viewer.ShownTitle.clear();
}

} // namespace zared::tolvek
