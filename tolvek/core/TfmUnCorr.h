#pragma once

// The act viewer "Обнаружены некорректные записи": the act of the last run as it stands, with
// printing, saving a copy (or, after the out-of-territory check, its packed copy) and the joint
// act of the hospital's month.

#include <QDialog>
#include <QPageLayout>
#include <QPushButton>
#include <QTextEdit>
#include <functional>

class QPrinter;

namespace zared::tolvek {

class TfmUnCorr : public QDialog {
    Q_OBJECT
public:
    explicit TfmUnCorr(QWidget* parent = nullptr);

    QTextEdit* re = nullptr;
    QPushButton* bbPrint = nullptr;
    QPushButton* btSaveas = nullptr;
    QPushButton* join_act_bt = nullptr;
    QPushButton* bbClose = nullptr;

    // The act shown is the out-of-territory protocol; its packed copy lies beside it.
    bool SaveRar = false;
    // The run of the act took its report in (false: it stopped or took nothing in).
    bool ReportTakenIn = true;
    // Lines shown in place of the act file, under their own title (a check's list that is no
    // act, such as the tables it did not find): there is no file to save. Empty: the act file.
    QStringList ShownLines;
    QString ShownTitle;

    void FormCreate();
    // Fills the view from the run state's act file (CP1251).
    void FormShow();
    void bbPrintClick();
    void bbCloseClick() { close(); }
    void btSaveasClick();
    void join_act_btClick();

    // The printer set-up dialog; false when the user cancels. Tests replace it.
    std::function<bool(QPrinter&)> PrinterSetupDialog1;
    // The save dialog: the chosen path, empty when cancelled. Tests replace it.
    std::function<QString(const QString& filter, const QString& defaultSuffix, const QString& suggested)> SvD;
    // FILE_OSH of the newest local act of a type of stay for the joint act; by default the
    // report database through the intake window. Tests replace it.
    std::function<QString(int tipStac)> ActPathFor;
    // Where the joint act is saved and shown, and where the save dialog opens (empty: the
    // output folder setting).
    QString OutputFolder;
    QString SaveFolder() const;

protected:
    void showEvent(QShowEvent* event) override;
};

// How the act goes onto A4: the act's lines are fixed-width columns and must not wrap, so it
// turns landscape when its longest line does not fit a portrait page at 8 points, and its font
// shrinks (down to 5 points) when the line does not fit even then.
struct ActPrintLayout {
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double pointSize = 8;
};
ActPrintLayout ActPrintLayoutFor(const QStringList& lines);
// A line with its tabs turned into the spaces up to the next stop of every 8 columns, as a
// fixed-width text shows them: the line is measured and printed as wide as it reads.
QString ExpandTabs(const QString& line);
// Prints the act's lines onto `printer` in its orientation, the font shrunk as above.
void PrintActLines(const QStringList& lines, QPrinter& printer);
// Prints an act's lines (or any text of fixed-width columns) as the act viewer does: the printer
// dialog `setup` opens on the layout the lines need, the user may still change it, and the lines
// go out in the layout chosen. False when the dialog was cancelled.
bool PrintAct(const QStringList& lines, const std::function<bool(QPrinter&)>& setup);

// Whether an act tells of anything found: an error, a doubled or overlapping record, a
// suspicious one, sums or bed days that did not agree, a report not taken in, a run stopped or
// broken off. Its lines that say nothing was found ("... не обнаружено", "сошлись") do not count.
bool ActFoundSomething(const QStringList& lines);
// The viewer's title: what the act found. "Обнаружены некорректные записи" when it tells of an
// incorrect record or figure; else "Работа с отчетом прервана" for a run broken off, "Отчет не
// принят" for a report not taken in (a stop before any record was judged, a missing package, or
// a run that says so, `reportTakenIn` false: some stops write no line of their own); else
// "Некорректные записи не обнаружены".
QString ActViewerTitle(const QStringList& lines, bool reportTakenIn = true);

// The process's act viewer (created on first use).
TfmUnCorr& fmUnCorr();

// Shows the act viewer modally for the act of a run: the act becomes the run state's act file;
// the joint-act button is shown when asked and stays visible from then on. `reportTakenIn`:
// whether the run took its report in (ActViewerTitle).
void ShowActViewer(const QString& actPath, bool jointActButton, bool reportTakenIn = true);
// Shows the act viewer modally with `lines` under `title` in place of an act; the run state's
// act file stays as it was.
void ShowLinesInActViewer(const QString& title, const QStringList& lines);

} // namespace zared::tolvek
