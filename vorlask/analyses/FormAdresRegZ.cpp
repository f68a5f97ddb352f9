/*
 * Fills the template t26.xlt with one line per treatment stage and offers a modal window for
 * starting that job. The window turns its selection into ReportInputs, with 0 for anything not
 * chosen, and AddressListJob::validate refuses those zeros. The job then runs one query and copies
 * a prototype row for each record. Progress text returns through a sink that writes into the
 * window's label.
 */
#include "FormAdresRegZ.h"

#include "CommonU.h"
#include "MainFormU.h"
#include "PatientLists.h"
#include "VorlaskServices.h"
#include "WindowRun.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/Workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace zared::vorlask {

namespace {

// qAdrReg: one row per treatment stage of the local residents' cases of the hospital's
// accepted reports of the period.
const char* const kAdrRegSql =
    "select s.SERIA, s.NUMBER, s.FAMILY, s.NAME, s.FATHER, s.DR, s.KDMTL, s.RAION, m.ID, m.OPLAT, m.PR_OMS,"
    " m.PR_OMS TIP_PROF, p.NAME PNAME, r.DATE_END, s.PUNCT, s.STRIT, s.HOUSE, s.COURP, s.FLAT,"
    " coalesce(nullif(trim(l.FNAME), ''), l.NAME) FNAME, ts.NAME STNAME, s.STAC_DIAGS, s.VOZRAST"
    " from REPORTS r join STACION s on s.REPN = r.REPN join MTL m on m.ID_ILL = s.ID_ILL"
    " join LPU l on l.ID = r.LPU left join STACIONAR ts on ts.ID = r.TIP_STAC left join PROFIL p on p.TIP_PROF = m.PR_OMS"
    " where r.LPU = :lpu and r.INOGOR = '0' and r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :p_b and r.DATE_END <= :p_e"
    " order by s.FAMILY, s.NAME, s.FATHER, s.DR, s.ID_ILL, m.NOM_MTL";

} // namespace

QStringList AddressListJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpu")};
}

// Zero stands for a month or hospital that was not chosen. Missing months are tested before their
// order: with March and no end month, the order test alone would see 0 < 3 and give the wrong
// message.
void AddressListJob::validate(const ReportInputs& inputs) const
{
    if (inputs.monthFrom < 1 || inputs.monthTo < 1)
        throw ReportInputError(QStringLiteral("Выберите период формирования данных"));
    if (inputs.monthTo < inputs.monthFrom)
        throw ReportInputError(QStringLiteral("Проверьте порядок заданных месяцев"));
    if (inputs.lpu == 0)
        throw ReportInputError(QStringLiteral("Не выбрано ЛПУ"));
}

// Row 7 of the template is the pattern, copied to row 8 and below before each line's values are
// written over it. A case with three treatment stages takes three lines with the same identity and
// address.
void AddressListJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("t26.xlt"));
    xlsx::Worksheet& ws = book->sheet(1);
    // Taken once, so the date and the time below belong to the same instant even around midnight.
    const QDateTime now = run.now();
    ws.setText(1, 1, QStringLiteral("Выборка для анализа МЗ по адресу регистрации застрахованного ")
                         + MonthName(in.monthFrom) + QStringLiteral("-") + MonthName(in.monthTo) + QLatin1Char(' ')
                         + QString::number(run.context().workYear) + QStringLiteral(" года"));
    ws.setText(3, 3, now.date().toString(QStringLiteral("dd.MM.yyyy")));
    ws.setText(4, 3, now.time().toString(QStringLiteral("hh:mm:ss")));

    db::Query q(run.report(), QString::fromUtf8(kAdrRegSql));
    q.setParam(QStringLiteral("lpu"), in.lpu);
    // The default QTime makes both bounds midnight of their day. A report must begin and end
    // within them; one that begins before p_b is left out even if it ends inside.
    q.setParam(QStringLiteral("p_b"), QDateTime(run.dateBeg(), QTime()));
    q.setParam(QStringLiteral("p_e"), QDateTime(run.dateEnd(), QTime()));
    q.open();
    // The name comes from the first record without moving the cursor, so the loop still starts
    // there. With no records this cell keeps the template's content.
    if (!q.eof())
        ws.setText(2, 1, QStringLiteral("по ") + q.fieldByName(QStringLiteral("FNAME")).asString().trimmed());
    const int rows = q.recordCount();
    const xlsx::RangeRect proto(7, 1, 7, 17);
    int row = 8;
    int number = 0;
    run.progress(0, rows);
    for (; !q.eof(); q.next()) {
        run.checkCancel();
        const auto f = [&](const char* name) { return q.fieldByName(QString::fromUtf8(name)); };
        ws.copyRange(proto, ws, row, 1);
        ws.setNumber(row, 1, ++number);
        ws.setText(row, 2, f("SERIA").asString().trimmed());
        ws.setText(row, 3, f("NUMBER").asString().trimmed());
        ws.setText(row, 4, f("FAMILY").asString().trimmed());
        ws.setText(row, 5, f("NAME").asString().trimmed());
        ws.setText(row, 6, f("FATHER").asString().trimmed());
        ws.setText(row, 7, f("DR").asDate().toString(QStringLiteral("dd.MM.yyyy")));
        // A null age writes nothing, so a missing value is not shown as a number; column 16 is
        // treated the same way.
        if (!f("VOZRAST").isNull())
            ws.setNumber(row, 8, f("VOZRAST").asInt());
        // This is the month of the report's end date, not of the stage itself: a report ending on
        // 31.03 gives 3.
        ws.setNumber(row, 9, f("DATE_END").asDate().month());
        ws.setText(row, 10, PayKindText(f("OPLAT").asInt()));
        ws.setText(row, 11, f("RAION").asString().trimmed());
        ws.setText(row, 12, AddressText({f("PUNCT").asString(), f("STRIT").asString(), f("HOUSE").asString(),
                                         f("COURP").asString(), f("FLAT").asString()}));
        ws.setText(row, 13, f("FNAME").asString().trimmed());
        ws.setText(row, 14, f("STNAME").asString().trimmed());
        ws.setText(row, 15, f("STAC_DIAGS").asString().trimmed());
        if (!f("KDMTL").isNull())
            ws.setNumber(row, 16, f("KDMTL").asInt());
        ws.setText(row, 17, f("PNAME").asString().trimmed());
        ++row;
        run.progress(number);
        run.memo(QStringLiteral("Обработано %1 из %2 записей").arg(number).arg(rows));
    }
    ws.autoFitColumns(11, 11);
    ws.autoFitColumns(17, 17);
    // Here row is one past the last line. Three records make it 11 and the range 8 to 10; with
    // none it is 8, and the maximum keeps the range from ending above its start.
    ws.range(8, 15, std::max(row - 1, 8), 16).setHorizontalAlignment(xlsx::HAlign::Center);
    // The pattern goes last: the data moves up by one, the first record lands in row 7, and the
    // row numbers used above no longer hold.
    ws.deleteShiftUp(proto);
    run.message(QStringLiteral("Формирование завершено"));
    book->recalculate();
    run.save(*book, QStringLiteral("t26.xlt"));
}

// ---- The window ----------------------------------------------------------------------------------

TfAdresRegZ::TfAdresRegZ(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Выборка для анализа МЗ по адресу регистрации застрахованного"));
    auto* l = new QGridLayout(this);
    model_ = new MarkedHospitalModel(rows_, marks_, this);
    DBGridLPU1 = new QTableView(this);
    DBGridLPU1->setModel(model_);
    DBGridLPU1->setToolTip(QStringLiteral("Список доступных для выбора ЛПУ"));
    DBGridLPU1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridLPU1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridLPU1->hideColumn(0);
    DBGridLPU1->horizontalHeader()->setStretchLastSection(true);
    l->addWidget(DBGridLPU1, 0, 0, 6, 1);
    AllLPU = new QCheckBox(QStringLiteral("все ЛПУ"), this);
    AllLPU->setEnabled(false);
    l->addWidget(AllLPU, 0, 1, 1, 2);
    DBLCBFrom = new QComboBox(this);
    DBLCBTo = new QComboBox(this);
    // The item's data is the month number and its index is one less: March has index 2 and data 3.
    for (int m = 1; m <= 12; ++m) {
        DBLCBFrom->addItem(MonthName(m), m);
        DBLCBTo->addItem(MonthName(m), m);
    }
    DBLCBFrom->setCurrentIndex(-1);
    DBLCBTo->setCurrentIndex(-1);
    l->addWidget(new QLabel(QStringLiteral("За период  с"), this), 1, 1);
    l->addWidget(DBLCBFrom, 1, 2);
    l->addWidget(new QLabel(QStringLiteral("по"), this), 2, 1);
    l->addWidget(DBLCBTo, 2, 2);
    Label1 = new QLabel(this);
    l->addWidget(Label1, 3, 1, 1, 2);
    BitBtn2 = new QPushButton(QStringLiteral("Сформировать"), this);
    BitBtn1 = new QPushButton(QStringLiteral("&Выход"), this);
    l->addWidget(BitBtn2, 4, 1);
    l->addWidget(BitBtn1, 4, 2);
    connect(AllLPU, &QCheckBox::clicked, this, [this] { AllLPUClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::close);
    resize(700, 380);
}

// Reads the hospitals anew at each showing. The model works on rows_ itself, so the list is
// replaced inside resetRows to keep the view in step. An empty list leaves no current row, which
// BitBtn2Click turns into hospital 0.
void TfAdresRegZ::FormShow()
{
    const QList<ReportHospital> rows = hospitals ? hospitals() : ProgramHospitals();
    model_->resetRows([&] { rows_ = rows; });
    if (!rows.isEmpty())
        DBGridLPU1->selectRow(0);
}

void TfAdresRegZ::AllLPUClick()
{
    DBGridLPU1->setEnabled(!AllLPU->isChecked());
    DBGridLPU1->viewport()->update();
}

namespace {

class LabelProgress : public ProgressSink {
public:
    explicit LabelProgress(QLabel* label) : label_(label) {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void memo(const QString& line) override
    {
        label_->setText(line);
        // setText only schedules a repaint; handling events here lets the line appear while the
        // job still holds the window's thread.
        QCoreApplication::processEvents();
    }

private:
    QLabel* label_;
};

} // namespace

// The context points to a progress sink on this function's stack, so nothing may use the context
// after the function returns.
void TfAdresRegZ::BitBtn2Click()
{
    ReportInputs in;
    in.monthFrom = DBLCBFrom->currentIndex() < 0 ? 0 : DBLCBFrom->currentData().toInt();
    in.monthTo = DBLCBTo->currentIndex() < 0 ? 0 : DBLCBTo->currentData().toInt();
    const QModelIndex current = DBGridLPU1->currentIndex();
    in.lpu = current.isValid() ? model_->hospital(current.row()).id : 0;
    ReportContext ctx = contextFactory ? contextFactory() : ProgramReportContext();
    LabelProgress progress(Label1);
    ctx.progress = &progress;
    AddressListJob job;
    ReportOutput output;
    RunJobFromWindow(job, in, ctx, output);
}

// One dialog serves every call of the command, so the chosen months remain between openings while
// FormShow renews the hospitals. exec blocks until the dialog is closed.
void installAddressWindow(QWidget* mainWindow)
{
    auto* window = new TfAdresRegZ(mainWindow);
    installWindowCommand(Command::AddressAnalysis, [window](TMainForm&) {
        window->FormShow();
        window->exec();
    });
}

} // namespace zared::vorlask
