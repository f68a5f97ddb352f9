/*
 * Counts treatment stages into a grid on screen and, as a separate step, writes a workbook from
 * that same grid. A calculation gathers the controls into ReportInputs, runs StageCountJob and
 * copies its "sg1" grid into the window's own. The inputs are kept beside the grid, so the Excel
 * step works from the last calculation and not from the current controls. The menu command reaches
 * the window through a file-level pointer that installStageCountWindow sets.
 */
#include "FormColMTL.h"

#include "CommonU.h"
#include "HospitalListModel.h"
#include "MainFormU.h"
#include "StageCountJob.h"
#include "VorlaskServices.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zared::vorlask {

// Qt::Window gives a top-level window even with a parent, which still owns it. The grid starts
// with 9 columns and the heading row alone, so a row count above 1 means that there are results.
TFormColMTL::TFormColMTL(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , grid_(std::make_shared<TextGrid>(9, 1))
{
    setWindowTitle(QStringLiteral("Анализ количества МТЛ (ЭКСП5)"));
    auto* top = new QHBoxLayout;
    cbFrom = new QComboBox(this);
    cbTo = new QComboBox(this);
    for (int m = 1; m <= 12; ++m) {
        cbFrom->addItem(MonthName(m), m);
        cbTo->addItem(MonthName(m), m);
    }
    cbFrom->setCurrentIndex(-1);
    cbTo->setCurrentIndex(-1);
    top->addWidget(new QLabel(QStringLiteral("с"), this));
    top->addWidget(cbFrom);
    top->addWidget(new QLabel(QStringLiteral("по"), this));
    top->addWidget(cbTo);

    auto* types = new QGroupBox(QStringLiteral(" Тип стационара "), this);
    auto* tl = new QHBoxLayout(types);
    const char* const names[] = {"кругл.", "днев. при полик.", "на дому", "стац. при стац."};
    for (int i = 0; i < 4; ++i) {
        cg1[i] = new QCheckBox(QString::fromUtf8(names[i]), types);
        tl->addWidget(cg1[i]);
    }
    cg1[0]->setChecked(true);
    top->addWidget(types);

    auto* pay = new QButtonGroup(this);
    RadioButton1 = new QRadioButton(QStringLiteral("ОМС"), this);
    RadioButton2 = new QRadioButton(QStringLiteral("Бюджет"), this);
    RadioButton3 = new QRadioButton(QStringLiteral("ОМС+Бюджет"), this);
    for (QRadioButton* rb : {RadioButton1, RadioButton2, RadioButton3}) {
        pay->addButton(rb);
        top->addWidget(rb);
    }

    for (int c = 0; c < 9; ++c)
        grid_->SetCell(c, 0, StageCountHeads()[c]);
    grid_->FixedRows = 1;
    // The model is bound to this grid object, so later results are copied into it; pointing grid_
    // at another grid would leave the view on the old one.
    model_ = std::make_unique<TextGridModel>(*grid_);
    sg1 = new QTableView(this);
    sg1->setModel(model_.get());
    sg1->horizontalHeader()->hide();
    sg1->setColumnWidth(0, 150);

    RzBitBtn2 = new QPushButton(QStringLiteral("Расчёт"), this);
    RzBitBtn3 = new QPushButton(QStringLiteral("Excel"), this);
    RzBitBtn1 = new QPushButton(QStringLiteral("Выход"), this);
    RzBitBtn3->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(RzBitBtn2);
    buttons->addWidget(RzBitBtn3);
    buttons->addWidget(RzBitBtn1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(sg1);
    layout->addLayout(buttons);
    resize(900, 500);

    connect(RzBitBtn2, &QPushButton::clicked, this, [this] { RzBitBtn2Click(); });
    connect(RzBitBtn3, &QPushButton::clicked, this, [this] { RzBitBtn3Click(); });
    connect(RzBitBtn1, &QPushButton::clicked, this, &QWidget::close);
}

// The payment kind follows CurOplat at each showing, replacing an earlier choice when it is 1 or
// 2. Any other value leaves the buttons as they were.
void TFormColMTL::FormShow()
{
    if (CurOplat == 1)
        RadioButton1->setChecked(true);
    else if (CurOplat == 2)
        RadioButton2->setChecked(true);
}

// Gives the controls' state without judging it: an unchosen month becomes 0, and with no box or
// button checked the matching list stays empty.
ReportInputs TFormColMTL::Inputs() const
{
    ReportInputs in;
    in.monthFrom = cbFrom->currentIndex() < 0 ? 0 : cbFrom->currentData().toInt();
    in.monthTo = cbTo->currentIndex() < 0 ? 0 : cbTo->currentData().toInt();
    // The code of a type is its box position plus one: boxes 0 and 2 checked give {1, 3}.
    for (int i = 0; i < 4; ++i)
        if (cg1[i]->isChecked())
            in.tipStacs << i + 1;
    if (RadioButton1->isChecked())
        in.payKinds = {1};
    else if (RadioButton2->isChecked())
        in.payKinds = {2};
    else if (RadioButton3->isChecked())
        in.payKinds = {1, 2};
    in.exportExcel = false;
    return in;
}

// A refused input ends the handler after its message, leaving the previous grid, its inputs and
// the Excel button unchanged.
void TFormColMTL::RzBitBtn2Click()
{
    StageCountJob job;
    const ReportInputs in = Inputs();
    ReportContext ctx = contextFactory ? contextFactory() : ProgramReportContext();
    ctx.payKind = CurOplat;
    ReportOutput output;
    try {
        RunReportJob(job, in, ctx, output);
    } catch (const ReportInputError& e) {
        dialogs::dialogs().information(QStringLiteral("Внимание"), QString::fromUtf8(e.what()));
        return;
    }
    for (const QString& m : output.messages)
        dialogs::dialogs().information(QStringLiteral("Информация"), m);
    // The grid and its inputs change together, and only when the run delivered "sg1". If January
    // to March was calculated and the months are then altered, the export still uses January to
    // March.
    if (const auto it = output.grids.find(QStringLiteral("sg1")); it != output.grids.end()) {
        *grid_ = *it->second;
        model_->Refresh();
        sg1->setColumnWidth(0, 150);
        lastInputs_ = in;
    }
    // A result with just the heading row has a count of 1 and keeps the export disabled.
    RzBitBtn3->setEnabled(grid_->RowCount() > 1);
}

void TFormColMTL::RzBitBtn3Click()
{
    if (grid_->RowCount() <= 1)
        return;
    ReportContext ctx = contextFactory ? contextFactory() : ProgramReportContext();
    ReportOutput output;
    // The run is built directly on the saved inputs, so the workbook is written from the shown
    // grid without counting again.
    ReportRun run(lastInputs_, ctx, output);
    try {
        WriteStageCountBook(run, *grid_);
    } catch (const std::exception& e) {
        dialogs::dialogs().warning(QStringLiteral("Ошибка"),
                                   QStringLiteral("Книга не создана: ") + dialogs::describeFailure(e));
    }
}

namespace {

TFormColMTL* FormColMTL = nullptr;

class StageCountCommand : public IWindowCommand {
public:
    void Run(TMainForm&) override
    {
        if (!FormColMTL)
            return;
        // The window may already be open behind others. FormShow still renews the payment kind,
        // and raise with activateWindow brings it forward, which show alone does not do for a
        // visible window.
        FormColMTL->FormShow();
        FormColMTL->show();
        FormColMTL->raise();
        FormColMTL->activateWindow();
    }
};

} // namespace

void installStageCountWindow(QWidget* mainWindow)
{
    FormColMTL = new TFormColMTL(mainWindow);
    installCommand(Command::StageCountAnalysis, std::make_unique<StageCountCommand>());
}

} // namespace zared::vorlask
