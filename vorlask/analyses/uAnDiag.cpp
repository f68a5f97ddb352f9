#include "uAnDiag.h"

#include "CommonU.h"
#include "DiagGroupJob.h"
#include "VorlaskServices.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zared::vorlask {

namespace {

// Keeps the window answering while a calculation runs.
class EventsProgress : public ProgressSink {
public:
    void setMaximum(int) override {}
    void setPosition(int) override { QCoreApplication::processEvents(); }
    void memo(const QString&) override {}
};

} // namespace

TfmAnDiag::TfmAnDiag(QWidget* parent, const QList<ReportHospital>& hospitals)
    : QDialog(parent)
    , hospitals_(hospitals)
{
    setWindowTitle(QStringLiteral("Анализ заболеваемости жителей "));
    resize(640, 520);
    auto* outer = new QVBoxLayout(this);

    RxDBGrid1 = new QTableView(this);
    model_ = new MarkedHospitalModel(hospitals_, Marked, this);
    RxDBGrid1->setModel(model_);
    RxDBGrid1->setColumnHidden(0, true); // the grid shows the name only
    RxDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    RxDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    RxDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RxDBGrid1->verticalHeader()->hide();
    RxDBGrid1->horizontalHeader()->setStretchLastSection(true);
    connect(RxDBGrid1, &QAbstractItemView::doubleClicked, this, [this] { RxDBGrid1DblClick(); });
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(QStringLiteral("Снять все отметки"), this, [this] { N1Click(); });
    RxDBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RxDBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(RxDBGrid1->viewport()->mapToGlobal(p)); });
    outer->addWidget(RxDBGrid1, 1);

    auto* bottom = new QHBoxLayout;
    auto* groups = new QGroupBox(QStringLiteral("Принадлежность ЛПУ"), this);
    auto* gl = new QGridLayout(groups);
    CheckBox1 = new QCheckBox(QStringLiteral("ЦРБ"), groups);
    CheckBox2 = new QCheckBox(QStringLiteral("г.Велигор"), groups);
    CheckBox3 = new QCheckBox(QStringLiteral("г.Тальмерск"), groups);
    CheckBox4 = new QCheckBox(QStringLiteral("Областные"), groups);
    CheckBox5 = new QCheckBox(QStringLiteral("Вся область"), groups);
    CheckBox5->setChecked(true);
    gl->addWidget(CheckBox1, 0, 0);
    gl->addWidget(CheckBox2, 0, 1);
    gl->addWidget(CheckBox3, 1, 0);
    gl->addWidget(CheckBox4, 1, 1);
    gl->addWidget(CheckBox5, 2, 0);
    bottom->addWidget(groups);

    auto* period = new QGroupBox(QStringLiteral("Период"), this);
    auto* pl = new QGridLayout(period);
    ComboBox1 = new QComboBox(period);
    ComboBox2 = new QComboBox(period);
    for (QComboBox* c : {ComboBox1, ComboBox2})
        for (int m = 1; m <= 12; ++m)
            c->addItem(MonthName(m), m);
    ComboBox1->setCurrentIndex(0);
    ComboBox2->setCurrentIndex(11);
    pl->addWidget(new QLabel(QStringLiteral("С"), period), 0, 0);
    pl->addWidget(ComboBox1, 0, 1);
    pl->addWidget(new QLabel(QStringLiteral("по"), period), 1, 0);
    pl->addWidget(ComboBox2, 1, 1);
    bottom->addWidget(period);

    auto* buttons = new QVBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Расчет"), this);
    BitBtn2 = new QPushButton(QStringLiteral("Выход"), this);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);
    bottom->addLayout(buttons);
    outer->addLayout(bottom);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmAnDiag::SetHospitals(const QList<ReportHospital>& hospitals)
{
    model_->resetRows([&] { hospitals_ = hospitals; });
}

bool TfmAnDiag::LocateLpu(int id)
{
    const int r = model_->rowOf(id);
    if (r < 0)
        return false;
    RxDBGrid1->setCurrentIndex(model_->index(r, 1));
    return true;
}

void TfmAnDiag::RxDBGrid1DblClick()
{
    const QModelIndex i = RxDBGrid1->currentIndex();
    if (!i.isValid())
        return;
    ToggleMark(Marked, model_->hospital(i.row()).id);
    model_->repaint();
}

void TfmAnDiag::N1Click()
{
    Marked.clear();
    model_->repaint();
}

ReportInputs TfmAnDiag::Inputs() const
{
    ReportInputs in;
    in.monthFrom = ComboBox1->currentIndex() < 0 ? 0 : ComboBox1->currentData().toInt();
    in.monthTo = ComboBox2->currentIndex() < 0 ? 0 : ComboBox2->currentData().toInt();
    const std::pair<QCheckBox*, int> boxes[] = {{CheckBox1, 1}, {CheckBox2, 2}, {CheckBox3, 3}, {CheckBox4, 4}, {CheckBox5, 6}};
    for (auto [b, g] : boxes)
        if (b->isChecked())
            in.groups.insert(g);
    for (const QString& id : Marked)
        in.selLpu << id.toInt();
    return in;
}

void TfmAnDiag::BitBtn1Click()
{
    DiagGroupJob job;
    const ReportInputs in = Inputs();
    ReportContext ctx = contextFactory ? contextFactory() : ProgramReportContext();
    EventsProgress progress;
    ctx.progress = &progress;
    ReportOutput output;
    BitBtn1->setEnabled(false);
    struct Enable {
        QPushButton* b;
        ~Enable() { b->setEnabled(true); }
    } enable{BitBtn1};
    try {
        RunReportJob(job, in, ctx, output);
    } catch (const ReportInputError& e) {
        const QString text = QString::fromUtf8(e.what());
        if (text == DiagBookEmptyText)
            dialogs::dialogs().error(QStringLiteral("Ошибка"), text);
        else
            dialogs::dialogs().warning(QStringLiteral("Внимание"), text);
        return;
    } catch (const std::exception& e) {
        // A failed run (the database, the template, the book) is told, not let out of the click.
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return;
    }
    for (const QString& m : output.messages)
        dialogs::dialogs().information(QStringLiteral("Информация"), m);
}

namespace {

class DiagGroupAnalysis : public IDiagGroupAnalysis {
public:
    void ShowModal() override
    {
        if (!fmAnDiag)
            return;
        fmAnDiag->SetHospitals(ProgramHospitals());
        fmAnDiag->exec();
    }
};

} // namespace

void installDiagGroupWindow(QWidget* mainWindow)
{
    fmAnDiag = new TfmAnDiag(mainWindow, ProgramHospitals());
    installDiagGroupAnalysis(std::make_unique<DiagGroupAnalysis>());
}

} // namespace zared::vorlask
