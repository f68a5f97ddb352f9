#include "PlanPages.h"

#include "CommonU.h"
#include "DbfLoad.h"
#include "PageWidgets.h"
#include "PlanPrint.h"
#include "RecordForm.h"

#include "common/LockOrder.h"

#include "platform/db/Connection.h"
#include "platform/db/ColumnCheck.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/RowEdit.h"
#include "platform/db/Transaction.h"
#include "platform/db/Turn.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/Workbook.h"
#include "platform/dialogs/Failure.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zared::vorlask {

namespace {

const QString kInfo = QStringLiteral("Информация");
const QString kError = QStringLiteral("Ошибка");

QTableView* gridView(QWidget* parent, db::QueryTableModel* model, const QList<std::pair<QString, QString>>& columns)
{
    auto* v = new QTableView(parent);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList names;
    for (const auto& [field, title] : columns) {
        names << field;
        model->setColumnTitle(field, title);
    }
    model->setColumns(names);
    v->setModel(model);
    return v;
}

QVariant currentValue(const QTableView* v, const db::QueryTableModel* m, const QString& field)
{
    if (!v->currentIndex().isValid())
        return QVariant();
    return m->rawValue(v->currentIndex().row(), field);
}

void load(QTableView* v, db::QueryTableModel* m, db::Query& q, const QString& keyField, const QVariant& keep)
{
    q.open();
    m->load(q);
    FitColumnsToValues(v);
    int row = 0;
    for (int r = 0; keep.isValid() && r < m->rowCount(); ++r)
        if (m->rawValue(r, keyField) == keep)
            row = r;
    if (m->rowCount() > 0)
        v->setCurrentIndex(m->index(row, 0));
}

// A modal dialog around a form; `accept` stores and tells whether the dialog may close.
bool runFormDialog(QWidget* parent, const QString& caption, RecordForm* form, const std::function<bool()>& accept)
{
    QDialog dlg(parent);
    dlg.setWindowTitle(caption);
    auto* l = new QVBoxLayout(&dlg);
    form->setParent(&dlg);
    l->addWidget(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    l->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    bool gone = false;
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        try {
            if (accept())
                dlg.accept();
        } catch (const db::ColumnValueError& e) {
            // A value its column cannot take, told of the field as the dialog calls it.
            dialogs::dialogs().error(kError, dialogs::describeFailure(form->named(e)));
        } catch (const db::RowChangedError& e) {
            // Another workplace came first: a row it deleted has nothing left to edit, one it
            // changed is shown as it now stands, for the user to edit again.
            dialogs::dialogs().warning(kError, e.message());
            if (e.gone()) {
                gone = true;
                dlg.reject();
            } else {
                form->reload();
            }
        } catch (const db::DbError& e) {
            dialogs::dialogs().error(kError, dialogs::describeFailure(e)); // the dialog stays, with the values typed
        }
    });
    // A row gone meanwhile is shown gone: the page reads its rows again.
    return dlg.exec() == QDialog::Accepted || gone;
}

QString sumText(const db::QueryTableModel* m, const QString& field, bool average, int decimals)
{
    double total = 0;
    int n = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QVariant v = m->rawValue(r, field);
        if (!v.isNull()) {
            total += v.toDouble();
            ++n;
        }
    }
    if (average)
        total = n ? total / n : 0;
    return QString::number(total, 'f', decimals);
}

} // namespace

QVariant MarkedRowsModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::BackgroundRole && index.isValid() && marked.contains(rawValue(index.row(), QStringLiteral("ID")).toInt()))
        return colour;
    return db::QueryTableModel::data(index, role);
}

// ---- kind 10 -----------------------------------------------------------------------------------------

TPlanProfilePage::TPlanProfilePage(db::Connection& connection, QWidget* parent) : QWidget(parent), connection_(connection)
{
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    rbOMS = new QRadioButton(QStringLiteral("ОМС"), this);
    rbVMP = new QRadioButton(QStringLiteral("ВМП"), this);
    rbReabil = new QRadioButton(QStringLiteral("Реабилитация"), this);
    rbBud = new QRadioButton(QStringLiteral("Бюджет"), this);
    cbNSZ = new QCheckBox(QStringLiteral("НСЗ"), this);
    for (QWidget* w : {static_cast<QWidget*>(rbOMS), static_cast<QWidget*>(rbVMP), static_cast<QWidget*>(rbReabil),
                       static_cast<QWidget*>(rbBud), static_cast<QWidget*>(cbNSZ)})
        top->addWidget(w);
    top->addStretch(1);
    Label157 = new QLabel(QStringLiteral("Планируемые затраты, т.руб."), this);
    DBEdit32 = new QLineEdit(this);
    DBEdit32->setReadOnly(true);
    DBEdit32->setMaximumWidth(120);
    top->addWidget(Label157);
    top->addWidget(DBEdit32);
    l->addLayout(top);
    connect(rbOMS, &QRadioButton::clicked, this, [this] { OplatClick(1); });
    connect(rbVMP, &QRadioButton::clicked, this, [this] { OplatClick(6); });
    connect(rbReabil, &QRadioButton::clicked, this, [this] { OplatClick(7); });
    connect(rbBud, &QRadioButton::clicked, this, [this] { OplatClick(2); });
    connect(cbNSZ, &QCheckBox::clicked, this, [this] { cbNSZClick(); });

    planModel_ = new db::QueryTableModel(this);
    grPlan = gridView(this, planModel_,
        {{"PRFNAME", "Профиль койки"}, {"YEARMIDBED", "Число средне годовых коек"}, {"PG_RY", "План госп. РУ"},
         {"PG_SY", "План госп. РСУ"}, {"PG_GY", "План госп. ГУ"}, {"PG_KY", "План госп. КУ"}, {"PGALL", "План госп. всего"},
         {"RY", "к/д год РУ"}, {"SY", "к/д год РСУ"}, {"GY", "к/д год ГУ"}, {"KY", "к/д год КУ"}, {"KD_ALL", "к/д год всего"},
         {"SUM_RY", "Финанс. год, руб. РУ"}, {"SUM_SY", "Финанс. год, руб. РСУ"}, {"SUM_GY", "Финанс. год, руб. ГУ"},
         {"SUM_KY", "Финанс. год, руб. КУ"}, {"SUM_ALL", "Финанс. год, руб. всего"},
         {"GR_COST", "Средняя стоимость госпитализации, руб. РУ"}, {"GS_COST", "Средняя стоимость госпитализации, руб. РСУ"},
         {"GG_COST", "Средняя стоимость госпитализации, руб. ГУ"}, {"GK_COST", "Средняя стоимость госпитализации, руб. КУ"},
         {"YEARWORKBED", "Работа койки в году"}, {"LONGTIMEILL", "Средняя длительность госпитализации"}});
    l->addWidget(grPlan, 2);
    grPlanFooter = new QLabel(this);
    grPlanFooter->setWordWrap(true);
    l->addWidget(grPlanFooter);
    connect(grPlan, &QTableView::doubleClicked, this, [this] { EditPlanRow(false); });
    connect(grPlan->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { reopenMonths(); });

    monthPanel = new QWidget(this);
    auto* ml = new QVBoxLayout(monthPanel);
    ml->setContentsMargins(0, 0, 0, 0);
    monthModel_ = new MarkedRowsModel(this);
    monthModel_->colour = kSplitColour;
    grPlanDetail = gridView(monthPanel, monthModel_,
        {{"MONTHNAME", "Месяц"}, {"PGR_M", "План госп. РУ"}, {"PGS_M", "План госп. РСУ"}, {"PGG_M", "План госп. ГУ"},
         {"PGK_M", "План госп. КУ"}, {"RY_M", "к/д месяц РУ"}, {"SY_M", "к/д месяц РСУ"}, {"GY_M", "к/д месяц ГУ"},
         {"KY_M", "к/д месяц КУ"}, {"SUM_R", "финанс.месяц, р. РУ"}, {"SUM_S", "финанс.месяц, р. РСУ"},
         {"SUM_G", "финанс.месяц, р. ГУ"}, {"SUM_K", "финанс.месяц, р. КУ"}, {"COMMENTS", "Комментарий"}});
    ml->addWidget(grPlanDetail, 1);
    grPlanDetailFooter = new QLabel(monthPanel);
    grPlanDetailFooter->setWordWrap(true);
    ml->addWidget(grPlanDetailFooter);
    auto* mb = new QHBoxLayout;
    btSplit = new QPushButton(QStringLiteral("Взрослые/дети..."), monthPanel);
    btSplit->setToolTip(QStringLiteral("Разбивка плана к/д месяца между взрослыми и детьми"));
    btComment = new QPushButton(QStringLiteral("Комментарий..."), monthPanel);
    mb->addWidget(btSplit);
    mb->addWidget(btComment);
    mb->addStretch(1);
    ml->addLayout(mb);
    l->addWidget(monthPanel, 3);
    connect(grPlanDetail, &QTableView::doubleClicked, this, [this] { EditMonth(); });
    connect(btSplit, &QPushButton::clicked, this, [this] { grPlanDetailColumns0EditButtonClick(); });
    connect(btComment, &QPushButton::clicked, this, [this] { grPlanDetailColumns7EditButtons0Click(); });

    auto* bottom = new QHBoxLayout;
    btAdd = new QPushButton(QStringLiteral("Добавить"), this);
    btEdit = new QPushButton(QStringLiteral("Изменить"), this);
    btDelete = new QPushButton(QStringLiteral("Удалить"), this);
    BitBtn4 = new QPushButton(QStringLiteral("Печать"), this);
    BitBtn7 = new QPushButton(QStringLiteral("Выгрузить"), this);
    BitBtn8 = new QPushButton(QStringLiteral("Загрузить"), this);
    pbPlan = new QProgressBar(this);
    pbPlan->setValue(0);
    for (QWidget* w : {static_cast<QWidget*>(btAdd), static_cast<QWidget*>(btEdit), static_cast<QWidget*>(btDelete)})
        bottom->addWidget(w);
    bottom->addWidget(pbPlan, 1);
    for (QWidget* w : {static_cast<QWidget*>(BitBtn4), static_cast<QWidget*>(BitBtn7), static_cast<QWidget*>(BitBtn8)})
        bottom->addWidget(w);
    l->addLayout(bottom);
    // Shown only while such rows are there.
    cbLeft = new QCheckBox(this);
    cbLeft->hide();
    l->addWidget(cbLeft);
    connect(cbLeft, &QCheckBox::toggled, this, [this] { reopenPlans(); });
    connect(btAdd, &QPushButton::clicked, this, [this] { EditPlanRow(true); });
    connect(btEdit, &QPushButton::clicked, this, [this] { EditPlanRow(false); });
    connect(btDelete, &QPushButton::clicked, this, [this] { DeletePlanRow(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });
    connect(BitBtn8, &QPushButton::clicked, this, [this] { BitBtn8Click(); });

    // With :left 1 the page lists apart the plan rows of hospitals the book no longer holds (an
    // earlier version's deletion left them), of every type of stay and payment kind, each under its
    // hospital's code: they can only be deleted.
    planQuery_ = std::make_unique<db::Query>(connection_, QStringLiteral(
        "select p.*, iif(cast(:left as integer) = 1, 'ЛПУ ' || coalesce(p.LPU || '', '?') || ' (нет в справочнике), "
        "стационар ' || coalesce(p.TS || '', '?') || ', вид оплаты ' || coalesce(p.OPLAT || '', '?') || ': ' || "
        "coalesce(pr.NAME, ''), pr.NAME) as PRFNAME, "
        "iif(cast(:calc as integer) = 1, coalesce(p.RY, 0) + coalesce(p.GY, 0) + coalesce(p.KY, 0) + coalesce(p.SY, 0), null) as KD_ALL, "
        "iif(cast(:calc as integer) = 1, coalesce(p.PG_RY, 0) + coalesce(p.PG_SY, 0) + coalesce(p.PG_GY, 0) + coalesce(p.PG_KY, 0), null) as PGALL, "
        "iif(cast(:calc as integer) = 1, coalesce(p.SUM_RY, 0) + coalesce(p.SUM_GY, 0) + coalesce(p.SUM_KY, 0) + coalesce(p.SUM_SY, 0), null) as SUM_ALL "
        "from PLANINDEX p left join PROFIL pr on pr.TIP_PROF = p.PROFILE "
        "where (cast(:left as integer) = 0 and p.LPU = :lpu and p.TS = :ts and p.OPLAT = :oplat "
        "and (cast(:any_nsz as integer) = 1 or coalesce(p.NSZ, 0) = :nsz)) "
        "or (cast(:left as integer) = 1 and not exists (select 1 from LPU h where h.ID = p.LPU)) order by p.LPU, p.ID"));
    monthQuery_ = std::make_unique<db::Query>(connection_, QStringLiteral(
        "select m.*, mo.NAME as MONTHNAME from PLAN2MONTH m left join MONTHS mo on mo.ID = m.N_MONTH "
        "where m.PLAN_IDX = :plan_id order by m.N_MONTH"));
}

QString TPlanProfilePage::Open(int lpu, const QString& lpuName)
{
    lpu_ = lpu;
    lpuName_ = lpuName;
    QString caption = QStringLiteral("Плановые показатели (по профилям) ОМС");
    if (CurOplat == 1)
        rbOMS->setChecked(true);
    else if (CurOplat == 2) {
        rbBud->setChecked(true);
        caption = QStringLiteral("Плановые показатели (по профилям) Бюджет");
    } else if (CurOplat == 6)
        rbVMP->setChecked(true);
    else if (CurOplat == 7)
        rbReabil->setChecked(true);
    PlanNsz = cbNSZ->isChecked();
    monthsOffered_ = CurOplat != 2 && WorkYear > 2009;
    monthPanel->setVisible(monthsOffered_);
    Label157->setVisible(monthsOffered_);
    DBEdit32->setVisible(monthsOffered_);
    btSplit->setEnabled(WorkYear >= 2011);
    if (monthsOffered_) {
        const QVariant v = connection_.scalar(QStringLiteral("select first 1 PIMONEYOUT from PISTAC where LPU = :lpu and TS = :ts"),
                                              {{QStringLiteral("lpu"), lpu_}, {QStringLiteral("ts"), int(TipStac)}});
        DBEdit32->setText(v.isNull() ? QString() : QString::number(v.toDouble(), 'f', 2));
    }
    reopenPlans();
    return caption;
}

bool TPlanProfilePage::showsLeftRows() const
{
    return cbLeft->isChecked();
}

bool TPlanProfilePage::refuseLeftRow()
{
    if (!showsLeftRows())
        return false;
    if (!currentPlanId().isNull())
        dialogs::dialogs().error(kError, LeftRowText(currentValue(grPlan, planModel_, QStringLiteral("LPU"))));
    return true;
}

void TPlanProfilePage::reopenPlans()
{
    // The rows hospitals no longer in the book left are offered apart while there are any.
    const int left = connection_
                         .scalar(QStringLiteral("select count(*) from PLANINDEX p where not exists (select 1 from LPU h "
                                                "where h.ID = p.LPU)"))
                         .toInt();
    {
        const QSignalBlocker quiet(cbLeft);
        if (left == 0)
            cbLeft->setChecked(false);
        cbLeft->setText(QStringLiteral("Плановые показатели ЛПУ, которых нет в справочнике (%1): только удаление").arg(left));
        cbLeft->setVisible(left > 0);
    }
    const bool leftRows = cbLeft->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(btAdd), static_cast<QWidget*>(btEdit), static_cast<QWidget*>(btSplit),
                       static_cast<QWidget*>(btComment), static_cast<QWidget*>(BitBtn7), static_cast<QWidget*>(BitBtn8)})
        w->setEnabled(!leftRows && (w != btSplit || WorkYear >= 2011));
    planQuery_->setParam(QStringLiteral("left"), leftRows ? 1 : 0);
    const QVariant keep = currentPlanId();
    const bool calc = ServerOK && (CurOplat == 1 || CurOplat == 6 || CurOplat == 7) && WorkYear >= 2010;
    planQuery_->setParam(QStringLiteral("calc"), calc ? 1 : 0);
    planQuery_->setParam(QStringLiteral("lpu"), lpu_);
    planQuery_->setParam(QStringLiteral("ts"), int(TipStac));
    planQuery_->setParam(QStringLiteral("oplat"), CurOplat);
    // The budget plan shows the rows of both NSZ values.
    planQuery_->setParam(QStringLiteral("any_nsz"), CurOplat == 2 ? 1 : 0);
    planQuery_->setParam(QStringLiteral("nsz"), PlanNsz ? 1 : 0);
    load(grPlan, planModel_, *planQuery_, QStringLiteral("ID"), keep);
    updateFooters();
    MonthsChanged = false; // the rows and footers show the stored months
    reopenMonths();
}

void TPlanProfilePage::reopenMonths(const QVariant& keepMonth)
{
    if (!monthsOffered_) {
        monthModel_->clear();
        return;
    }
    const QVariant id = currentPlanId();
    monthQuery_->setParam(QStringLiteral("plan_id"), id.isNull() ? QVariant(-1) : id);
    monthModel_->marked.clear();
    if (!id.isNull())
        monthModel_->marked = PlanBook(connection_).splitMonthIds(id.toInt());
    SplitMonthIds = monthModel_->marked;
    load(grPlanDetail, monthModel_, *monthQuery_, QStringLiteral("ID"), keepMonth);
    QStringList parts;
    for (int c = 1; c < monthModel_->columnCount(); ++c) {
        const QString f = monthModel_->fieldName(c);
        if (f != QLatin1String("COMMENTS"))
            parts << monthModel_->headerData(c, Qt::Horizontal).toString() + QStringLiteral(": ")
                         + sumText(monthModel_, f, false, f.startsWith(QLatin1String("SUM_")) ? 2 : 0);
    }
    grPlanDetailFooter->setText(QStringLiteral("ИТОГО: ") + parts.join(QStringLiteral("; ")));
}

void TPlanProfilePage::updateFooters()
{
    QStringList parts;
    for (int c = 1; c < planModel_->columnCount(); ++c) {
        const QString f = planModel_->fieldName(c);
        const bool average = f == QLatin1String("GR_COST") || f == QLatin1String("YEARWORKBED") || f == QLatin1String("LONGTIMEILL");
        const bool money = f.startsWith(QLatin1String("SUM_")) || f.endsWith(QLatin1String("_COST")) || f == QLatin1String("LONGTIMEILL");
        parts << planModel_->headerData(c, Qt::Horizontal).toString() + QStringLiteral(": ")
                     + sumText(planModel_, f, average, money ? 2 : 0);
    }
    grPlanFooter->setText(QStringLiteral("ИТОГО: ") + parts.join(QStringLiteral("; ")));
}

QVariant TPlanProfilePage::currentPlanId() const { return currentValue(grPlan, planModel_, QStringLiteral("ID")); }
QVariant TPlanProfilePage::currentMonthId() const { return currentValue(grPlanDetail, monthModel_, QStringLiteral("ID")); }

void TPlanProfilePage::OplatClick(int oplat)
{
    if (CurOplat == oplat)
        return;
    CurOplat = oplat;
    reopenPlans();
}

void TPlanProfilePage::cbNSZClick()
{
    PlanNsz = cbNSZ->isChecked();
    reopenPlans();
}

void TPlanProfilePage::EditPlanRow(bool newRow)
{
    if (refuseLeftRow())
        return;
    const QVariant id = newRow ? QVariant() : currentPlanId();
    if (!newRow && id.isNull())
        return;
    auto* form = new RecordForm(connection_,
        {{"PROFILE", "Профиль койки", RecordField::Lookup, {}, "select TIP_PROF, NAME from PROFIL order by NAME"},
         {"YEARMIDBED", "Число средне годовых коек", RecordField::Number}, {"PG_RY", "План госпитализаций РУ", RecordField::Number},
         {"PG_SY", "План госпитализаций РСУ", RecordField::Number}, {"PG_GY", "План госпитализаций ГУ", RecordField::Number},
         {"PG_KY", "План госпитализаций КУ", RecordField::Number}, {"RY", "к/д год РУ", RecordField::Number},
         {"SY", "к/д год РСУ", RecordField::Number}, {"GY", "к/д год ГУ", RecordField::Number}, {"KY", "к/д год КУ", RecordField::Number},
         {"SUM_RY", "Финанс. год, руб. РУ", RecordField::Number}, {"SUM_SY", "Финанс. год, руб. РСУ", RecordField::Number},
         {"SUM_GY", "Финанс. год, руб. ГУ", RecordField::Number}, {"SUM_KY", "Финанс. год, руб. КУ", RecordField::Number},
         {"YEARWORKBED", "Работа койки в году", RecordField::Number},
         {"LONGTIMEILL", "Средняя длительность госпитализации", RecordField::Number}},
        2);
    form->bindTable(QStringLiteral("PLANINDEX"));
    if (!newRow)
        form->loadRow(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id);
    QVariant stored;
    const PlanScope scope{lpu_, int(TipStac), CurOplat, int(WorkYear), PlanNsz};
    if (!runFormDialog(this, QStringLiteral("Плановый показатель"), form, [&] {
            const auto key = PlanBook(connection_).storePlanRow(id, form->edit(), scope);
            if (key)
                stored = *key;
            return key.has_value();
        }))
        return;
    reopenPlans();
    for (int r = 0; r < planModel_->rowCount(); ++r)
        if (planModel_->rawValue(r, QStringLiteral("ID")) == stored)
            grPlan->setCurrentIndex(planModel_->index(r, 0));
}

void TPlanProfilePage::DeletePlanRow()
{
    const QVariant id = currentPlanId();
    if (id.isNull())
        return;
    if (dialogs::dialogs().question(QStringLiteral("Подтверждение"), QStringLiteral("Удалить плановый показатель по профилю \"%1\"?")
                                        .arg(currentValue(grPlan, planModel_, QStringLiteral("PRFNAME")).toString().trimmed()))
        != dialogs::Answer::Yes)
        return;
    try {
        PlanBook(connection_).deletePlanRow(id.toInt());
    } catch (const db::DbError& e) {
        dialogs::dialogs().error(kError, dialogs::describeFailure(e));
    }
    reopenPlans();
}

namespace {

// After a month was stored with its year: the reminder of its split.
void afterMonthStored(int monthId)
{
    MonthsChanged = true;
    if (SplitMonthIds.contains(monthId)) {
        if (SplitReminder)
            dialogs::dialogs().information(kInfo, QStringLiteral("Для обновления данных по финансированию, необходимо уточнить "
                                                                 "разбивку плана к/д между взрослыми и детьми"));
        else
            SplitReminder = true;
    }
}

} // namespace

void TPlanProfilePage::EditMonth()
{
    if (refuseLeftRow())
        return;
    const QVariant month = currentMonthId();
    const QVariant plan = currentPlanId();
    if (month.isNull() || plan.isNull())
        return;
    auto* form = new RecordForm(connection_,
        {{"PGR_M", "План госпитализаций РУ", RecordField::Number}, {"PGS_M", "План госпитализаций РСУ", RecordField::Number},
         {"PGG_M", "План госпитализаций ГУ", RecordField::Number}, {"PGK_M", "План госпитализаций КУ", RecordField::Number},
         {"RY_M", "к/д месяц РУ", RecordField::Number}, {"SY_M", "к/д месяц РСУ", RecordField::Number},
         {"GY_M", "к/д месяц ГУ", RecordField::Number}, {"KY_M", "к/д месяц КУ", RecordField::Number},
         {"SUM_R", "финанс.месяц, р. РУ", RecordField::Number}, {"SUM_S", "финанс.месяц, р. РСУ", RecordField::Number},
         {"SUM_G", "финанс.месяц, р. ГУ", RecordField::Number}, {"SUM_K", "финанс.месяц, р. КУ", RecordField::Number}},
        2);
    form->loadRow(QStringLiteral("PLAN2MONTH"), QStringLiteral("ID"), month);
    const QString caption = currentValue(grPlanDetail, monthModel_, QStringLiteral("MONTHNAME")).toString().trimmed();
    if (!runFormDialog(this, caption, form, [&] {
            PlanBook(connection_).storeMonth(month.toInt(), form->edit());
            return true;
        }))
        return;
    afterMonthStored(month.toInt());
    reopenPlans();
    reopenMonths(month);
}

void TPlanProfilePage::grPlanDetailColumns7EditButtons0Click()
{
    if (refuseLeftRow())
        return;
    const QVariant month = currentMonthId();
    if (month.isNull())
        return;
    // TfmEditVal "Редактирование".
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Редактирование"));
    auto* l = new QVBoxLayout(&dlg);
    auto* DBMemo1 = new QPlainTextEdit(&dlg);
    const QVariant read = currentValue(grPlanDetail, monthModel_, QStringLiteral("COMMENTS"));
    DBMemo1->setPlainText(read.toString());
    l->addWidget(DBMemo1);
    auto* BitBtn2 = new QPushButton(QStringLiteral("OK"), &dlg);
    l->addWidget(BitBtn2, 0, Qt::AlignRight);
    connect(BitBtn2, &QPushButton::clicked, &dlg, &QDialog::accept);
    if (dlg.exec() != QDialog::Accepted)
        return;
    SplitReminder = false; // storing the comment does not repeat the split reminder
    try {
        // Over the comment the grid showed: another workplace's comment meanwhile is told.
        db::RowEdit comment;
        comment.columns.append({QStringLiteral("COMMENTS"), QStringLiteral("Комментарий"), read, DBMemo1->toPlainText()});
        PlanBook(connection_).storeMonth(month.toInt(), comment);
        afterMonthStored(month.toInt());
    } catch (const db::DbError& e) {
        dialogs::dialogs().error(kError, dialogs::describeFailure(e));
    }
    reopenMonths(month);
}

void TPlanProfilePage::grPlanDetailColumns0EditButtonClick()
{
    if (refuseLeftRow())
        return;
    if (WorkYear < 2011)
        return;
    const QVariant month = currentMonthId();
    if (month.isNull())
        return;
    auto value = [&](const char* f) { return int(std::llround(currentValue(grPlanDetail, monthModel_, QString::fromLatin1(f)).toDouble())); };
    db::Query existing(connection_, QStringLiteral("select first 1 * from plan_div where PLAN2MONTH_ID = :id order by ID"));
    existing.setParam(QStringLiteral("id"), month);
    existing.open();
    QVariantMap current;
    if (!existing.isEmpty())
        for (const QString& f : existing.fieldNames())
            current.insert(f, existing.fieldByName(f).value());
    Tdiv_form dlg({value("RY_M"), value("GY_M"), value("KY_M")}, current, this);
    // A split that cannot be stored is told and stays in the dialog.
    for (;;) {
        const int result = dlg.exec();
        if (result != Tdiv_form::Ok && result != Tdiv_form::Abort)
            return;
        try {
            if (result == Tdiv_form::Ok)
                PlanBook(connection_).storeSplit(month.toInt(), dlg.split().values(), dlg.cbFill->isChecked());
            else
                PlanBook(connection_).deleteSplit(month.toInt());
            break;
        } catch (const db::DbError& e) {
            dialogs::dialogs().error(kError, QStringLiteral("Разбивка месяца не записана\n") + dialogs::describeFailure(e));
        }
    }
    MonthsChanged = true;
    reopenPlans();
    reopenMonths(month);
}

void TPlanProfilePage::BitBtn4Click(const QString& outputFolder)
{
    try {
        PrintPlan(connection_, lpu_, lpuName_, CurOplat, TemplateDir, outputFolder);
    } catch (const std::exception& e) {
        dialogs::dialogs().error(kError, dialogs::describeFailure(e));
    }
}


void TPlanProfilePage::BitBtn7Click(const QString& given)
{
    const QString folder = given.isEmpty() ? dialogs::dialogs().chooseFolder(QStringLiteral("Выберите директорию")) : given;
    if (folder.isEmpty())
        return;
    RunPageLoad(pbPlan, [&] { PlanBook(connection_).exportPlans(folder); });
}

void TPlanProfilePage::BitBtn8Click(const QString& given)
{
    const QString path = given.isEmpty()
        ? dialogs::dialogs().openFile(QStringLiteral("Файл плановых показателей"), QString(),
                                      QStringLiteral("Файл плановых показателей (ProfPlan.dbf PlanIdx.dbf PlanDiv.dbf)"))
        : given;
    if (path.isEmpty())
        return;
    bool done = false;
    RunPageLoad(pbPlan, [&] { done = PlanBook(connection_).importPlans(QFileInfo(path).absolutePath(), WorkYear); });
    if (done)
        reopenPlans();
}

// ---- Tdiv_form ------------------------------------------------------------------------------------------

Tdiv_form::Tdiv_form(const std::array<int, 3>& month, const QVariantMap& existing, QWidget* parent)
    : QDialog(parent),
      split_(month,
             {existing.value("V_RY").isNull() ? std::nullopt : std::optional<int>(existing.value("V_RY").toInt()),
              existing.value("V_GY").isNull() ? std::nullopt : std::optional<int>(existing.value("V_GY").toInt()),
              existing.value("V_KY").isNull() ? std::nullopt : std::optional<int>(existing.value("V_KY").toInt())},
             {existing.value("D_RY").isNull() ? std::nullopt : std::optional<int>(existing.value("D_RY").toInt()),
              existing.value("D_GY").isNull() ? std::nullopt : std::optional<int>(existing.value("D_GY").toInt()),
              existing.value("D_KY").isNull() ? std::nullopt : std::optional<int>(existing.value("D_KY").toInt())})
{
    setWindowTitle(QStringLiteral("План койко-дней"));
    auto* l = new QVBoxLayout(this);
    auto* current = new QGroupBox(QStringLiteral("Текущие значения"), this);
    auto* cl = new QGridLayout(current);
    const QStringList levels = {QStringLiteral("РУ"), QStringLiteral("ГУ"), QStringLiteral("КУ")};
    for (int i = 0; i < 3; ++i) {
        cl->addWidget(new QLabel(levels[i], current), 0, i);
        auto* v = new QLineEdit(QString::number(month[size_t(i)]), current);
        v->setReadOnly(true);
        cl->addWidget(v, 1, i);
    }
    l->addWidget(current);
    auto* div = new QGroupBox(QStringLiteral("В разбивке взрослые/дети"), this);
    auto* dl = new QGridLayout(div);
    dl->addWidget(new QLabel(QStringLiteral("Взрослые"), div), 1, 0);
    dl->addWidget(new QLabel(QStringLiteral("Дети"), div), 2, 0);
    for (int i = 0; i < 3; ++i) {
        dl->addWidget(new QLabel(levels[i], div), 0, i + 1);
        auto* a = new QLineEdit(div);
        auto* c = new QLineEdit(div);
        for (QLineEdit* e : {a, c}) {
            e->setValidator(WholeNumberValidator(7, false, e));
            e->setEnabled(split_.enabled(i));
            connect(e, &QLineEdit::editingFinished, this, [this, e] { DBEdit4Exit(e); });
            edits_ << e;
        }
        captions_ << QStringLiteral("Взрослые, %1").arg(levels[i]) << QStringLiteral("Дети, %1").arg(levels[i]);
        if (split_.adults(i))
            a->setText(QString::number(*split_.adults(i)));
        if (split_.children(i))
            c->setText(QString::number(*split_.children(i)));
        dl->addWidget(a, 1, i + 1);
        dl->addWidget(c, 2, i + 1);
    }
    DBEdit4 = edits_[0], DBEdit5 = edits_[1], DBEdit6 = edits_[2], DBEdit7 = edits_[3], DBEdit8 = edits_[4], DBEdit9 = edits_[5];
    l->addWidget(div);
    cbFill = new QCheckBox(QStringLiteral("Применить ко всем месяцам"), this);
    l->addWidget(cbFill);
    auto* buttons = new QHBoxLayout;
    BitBtn2 = new QPushButton(QStringLiteral("Сохранить"), this);
    BitBtn1 = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtn3 = new QPushButton(QStringLiteral("Удалить"), this);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn3);
    l->addLayout(buttons);
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < edits_.size(); ++i)
            if (edits_[i]->isEnabled() && !edits_[i]->text().isEmpty() && !IsWholeNumberText(edits_[i]->text())) {
                // The split stays in the dialog, as typed.
                dialogs::dialogs().error(kError, dialogs::describeFailure(NotAWholeNumber(edits_[i]->text(), captions_[i])));
                return;
            }
        for (QLineEdit* e : edits_)
            if (e->isEnabled() && !e->text().isEmpty())
                DBEdit4Exit(e);
        done(Ok);
    });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(No); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { done(Abort); });
}

void Tdiv_form::DBEdit4Exit(QLineEdit* edit)
{
    const int i = int(edits_.indexOf(edit));
    // A fraction stays as typed until "Сохранить" refuses it.
    if (i < 0 || edit->text().isEmpty() || !IsWholeNumberText(edit->text()))
        return;
    const int level = i / 2;
    const bool adults = i % 2 == 0;
    split_.edit(level, adults, edit->text().toInt());
    edits_[level * 2]->setText(QString::number(split_.adults(level).value_or(0)));
    edits_[level * 2 + 1]->setText(QString::number(split_.children(level).value_or(0)));
}

// ---- kind 11 ------------------------------------------------------------------------------------------

TPlanStacPage::TPlanStacPage(db::Connection& connection, QWidget* parent) : QWidget(parent), connection_(connection)
{
    auto* page = new QVBoxLayout(this);
    ownPanel_ = new QWidget(this);
    auto* l = new QVBoxLayout(ownPanel_);
    l->setContentsMargins(0, 0, 0, 0);
    form = new RecordForm(connection_,
        {{"MEDFIO", "Зам. гл. врача по медицинской части"}, {"STACSQ", "Занимаемая площадь, кв. м.", RecordField::Number},
         {"FONDCOST", "Стоимость осн фондов, руб.", RecordField::Number}, {"MEDCOST", "Стоимость мед. оборуд., руб.", RecordField::Number},
         {"MIDYEARBED", "Число ср. годовых коек, шт.", RecordField::Number},
         {"PP_1", "Количество прочего перс. (штат)", RecordField::Number},
         {"PP_2", "Количество прочего перс. (совм.)", RecordField::Number}, {"PGGCOST", "Стоимость к/д по ПГГ, руб.", RecordField::Number},
         {"STFIN1", "Статья 1. Фонд заработной платы, т. руб.", RecordField::Number},
         {"STFIN2", "Статья 2. Начисления на оплату труда, т. руб.", RecordField::Number},
         {"STFIN3", "Статья 3. Продукты питания, т. руб.", RecordField::Number},
         {"STFIN4", "Статья 4. Медикаменты, т. руб.", RecordField::Number},
         {"STFIN5", "Статья 5. Приобретение мягкого инвентаря, т. руб.", RecordField::Number},
         {"PIMEDHELP", "Плановые объемы медицинской помощи, к\\д", RecordField::Number},
         {"PIMONEYOUT", "Планируемые затраты, т.руб.", RecordField::Number}},
        2, ownPanel_);
    l->addWidget(form, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Итого по статьям, т. руб.:"), ownPanel_));
    CETotal = new QLabel(ownPanel_);
    row->addWidget(CETotal);
    row->addStretch(1);
    BitBtn9 = new QPushButton(QStringLiteral("Выгрузить"), ownPanel_);
    BitBtn10 = new QPushButton(QStringLiteral("Загрузить"), ownPanel_);
    row->addWidget(BitBtn9);
    row->addWidget(BitBtn10);
    l->addLayout(row);
    page->addWidget(ownPanel_, 1);
    connect(form, &RecordForm::edited, this, [this] { DBEdit27Exit(); });
    connect(BitBtn9, &QPushButton::clicked, this, [this] { BitBtn9Click(); });
    connect(BitBtn10, &QPushButton::clicked, this, [this] { BitBtn10Click(); });

    // The rows of hospitals the book no longer holds (an earlier version's deletion left them), of
    // every type of stay, each under its hospital's code: they can only be deleted.
    left_ = new LeftRowsPanel(connection_,
        {QStringLiteral("Плановые показатели по стационару ЛПУ, которых нет в справочнике (%1): только удаление"),
         QStringLiteral("select p.ID, p.LPU, 'ЛПУ ' || coalesce(p.LPU || '', '?') || ' (нет в справочнике)' as LPUNAME, "
                        "coalesce(s.NAME, p.TS || '') as TSNAME, p.MEDFIO, p.MIDYEARBED, p.PIMEDHELP, p.PIMONEYOUT from PISTAC p "
                        "left join STACIONAR s on s.ID = p.TS where not exists (select 1 from LPU h where h.ID = p.LPU) "
                        "order by p.LPU, p.TS, p.ID"),
         QStringLiteral("ID"),
         {{"LPUNAME", "Лечебное учреждение"}, {"TSNAME", "Тип стационара"}, {"MEDFIO", "Зам. гл. врача по медицинской части"},
          {"MIDYEARBED", "Число ср. годовых коек, шт."}, {"PIMEDHELP", "Плановые объемы медицинской помощи, к\\д"},
          {"PIMONEYOUT", "Планируемые затраты, т.руб."}},
         [](const LeftRowsPanel& l) {
             return QStringLiteral("Удалить плановые показатели по стационару %1, %2?")
                 .arg(l.current(QStringLiteral("LPUNAME")).toString().trimmed(), l.current(QStringLiteral("TSNAME")).toString().trimmed());
         },
         [this](const LeftRowsPanel& l) { PlanBook(connection_).deleteLeftGeneralFigures(l.current(QStringLiteral("ID")).toInt()); }},
        this);
    left_->setOwn({ownPanel_});
    page->addWidget(left_->panel(), 1);
    page->addWidget(left_->box(), 0, Qt::AlignLeft);
    cbLeft = left_->box();
    grLeft = left_->grid();
    btDeleteLeft = left_->deleteButton();
}

db::QueryTableModel* TPlanStacPage::leftModel() const { return left_->model(); }

bool TPlanStacPage::showsLeftRows() const { return left_->listed(); }

void TPlanStacPage::reopenLeft() { left_->reopen(); }

void TPlanStacPage::DeleteLeftRow() { left_->deleteCurrent(); }

void TPlanStacPage::Open(int lpu, int ts)
{
    lpu_ = lpu;
    ts_ = ts;
    id_ = connection_.scalar(QStringLiteral("select first 1 ID from PISTAC where LPU = :lpu and TS = :ts order by ID"),
                             {{QStringLiteral("lpu"), lpu}, {QStringLiteral("ts"), ts}});
    form->bindTable(QStringLiteral("PISTAC"));
    if (id_.isNull())
        form->load({}); // a new row is started
    else
        form->loadRow(QStringLiteral("PISTAC"), QStringLiteral("ID"), id_);
    form->setModified(false);
    DBEdit27Exit();
    reopenLeft();
}

void TPlanStacPage::DBEdit27Exit()
{
    // ",0.00;-,0.00": thousands grouped by blanks, two decimals.
    qint64 kopecks = 0;
    for (const char* f : {"STFIN1", "STFIN2", "STFIN3", "STFIN4", "STFIN5"}) {
        const QVariant v = form->value(QString::fromLatin1(f));
        if (!v.isNull())
            kopecks += std::llround(v.toString().replace(QLatin1Char(','), QLatin1Char('.')).toDouble() * 100);
    }
    const qint64 a = kopecks < 0 ? -kopecks : kopecks;
    QString whole = QString::number(a / 100);
    for (int i = int(whole.size()) - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(' '));
    CETotal->setText((kopecks < 0 ? QStringLiteral("-") : QString()) + whole + QStringLiteral(".")
                     + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0')));
}

bool TPlanStacPage::StoreOnClose()
{
    if (!form->isModified())
        return true;
    const QVariant read = id_;
    try {
        db::inTurn(connection_, [&](db::Turn&) {
            // A round started over inserts its row again.
            id_ = read;
            // The hospital first, also for its first row of general figures.
            TakeHospitalsToWrite(connection_, {lpu_});
            if (id_.isNull()) {
                id_ = connection_.scalar(QStringLiteral("select next value for GEN_PISTAC_ID from rdb$database"));
                connection_.execute(QStringLiteral("insert into PISTAC (ID, LPU, TS) values (:id, :lpu, :ts)"),
                                    {{QStringLiteral("lpu"), lpu_}, {QStringLiteral("ts"), ts_}, {QStringLiteral("id"), id_}});
            }
            form->save(QStringLiteral("PISTAC"), QStringLiteral("ID"), id_, false);
        });
        form->setModified(false);
        return true;
    } catch (const db::DbError& e) {
        id_ = connection_.scalar(QStringLiteral("select first 1 ID from PISTAC where LPU = :lpu and TS = :ts order by ID"),
                                 {{QStringLiteral("lpu"), lpu_}, {QStringLiteral("ts"), ts_}});
        dialogs::dialogs().error(kError, QStringLiteral("Плановые показатели по стационару не записаны\n") + dialogs::describeFailure(e));
        return false;
    }
}

void TPlanStacPage::BitBtn9Click(const QString& given)
{
    const QString folder = given.isEmpty() ? dialogs::dialogs().chooseFolder(QStringLiteral("Выберите директорию")) : given;
    if (!folder.isEmpty())
        RunPageLoad(nullptr, [&] { PlanBook(connection_).exportPistac(folder); });
}

void TPlanStacPage::BitBtn10Click(const QString& given)
{
    const QString path = given.isEmpty()
        ? dialogs::dialogs().openFile(QStringLiteral("Файл плановых показателей (PlanCommon.dbf)"), QString(),
                                      QStringLiteral("Файл плановых показателей (PlanCommon.dbf)"))
        : given;
    bool done = false;
    if (!path.isEmpty())
        RunPageLoad(nullptr, [&] { done = PlanBook(connection_).importPistac(path); });
    if (done)
        Open(lpu_, ts_);
}

// ---- kind 30 ------------------------------------------------------------------------------------------

TBedPlanPage::TBedPlanPage(db::Connection& connection, QWidget* parent) : QWidget(parent), connection_(connection)
{
    auto* page = new QVBoxLayout(this);
    auto* l = new QHBoxLayout;
    bedPanel_ = new QWidget(this);
    auto* left = new QVBoxLayout(bedPanel_);
    left->setContentsMargins(0, 0, 0, 0);
    bedModel_ = new db::QueryTableModel(this);
    grPlanBed = gridView(bedPanel_, bedModel_, {{"PRFNAME", "Профиль койки"}, {"YEARMIDBED", "Всего коек"}, {"KID_BED", "Дестких коек"}});
    left->addWidget(grPlanBed, 1);
    grPlanBedFooter = new QLabel(bedPanel_);
    left->addWidget(grPlanBedFooter);
    l->addWidget(bedPanel_, 1);
    auto* right = new QVBoxLayout;
    periodModel_ = new db::QueryTableModel(this);
    // LEFTNAME names the hospital, type of stay and profile of a period listed apart; hidden
    // otherwise.
    grPlanBedDetail = gridView(this, periodModel_,
        {{"LEFTNAME", "Лечебное учреждение, тип стационара, профиль"}, {"KOLVO", "Всего коек"}, {"DET_KOLVO", "Детских коек"},
         {"DATEBEG", "Дата начала"}, {"DATEEND", "Дата окончания"}});
    grPlanBedDetail->setColumnHidden(0, true);
    right->addWidget(grPlanBedDetail, 1);
    auto* buttons = new QHBoxLayout;
    btNewPeriod = new QPushButton(QStringLiteral("Новый период"), this);
    btEditPeriod = new QPushButton(QStringLiteral("Изменить"), this);
    btDeletePeriod = new QPushButton(QStringLiteral("Удалить"), this);
    btDeletePeriod->hide();
    buttons->addWidget(btNewPeriod);
    buttons->addWidget(btEditPeriod);
    buttons->addWidget(btDeletePeriod);
    buttons->addStretch(1);
    right->addLayout(buttons);
    l->addLayout(right, 1);
    page->addLayout(l, 1);
    // Shown only while such rows are there.
    cbLeft = new QCheckBox(this);
    cbLeft->hide();
    page->addWidget(cbLeft);
    connect(cbLeft, &QCheckBox::toggled, this, [this] { reopenPeriods(); });
    connect(grPlanBed, &QTableView::clicked, this, [this] { grPlanBedCellClick(); });
    connect(grPlanBed, &QTableView::doubleClicked, this, [this] { EditBeds(); });
    connect(btNewPeriod, &QPushButton::clicked, this, [this] { EditPeriod(true); });
    connect(btEditPeriod, &QPushButton::clicked, this, [this] { EditPeriod(false); });
    connect(btDeletePeriod, &QPushButton::clicked, this, [this] { DeletePeriod(); });
    connect(grPlanBedDetail, &QTableView::doubleClicked, this, [this] { EditPeriod(false); });
    bedQuery_ = std::make_unique<db::Query>(connection_, QStringLiteral(
        "select p.ID, p.PROFILE, pr.NAME as PRFNAME, p.YEARMIDBED, p.KID_BED from PLANINDEX p "
        "left join PROFIL pr on pr.TIP_PROF = p.PROFILE where p.LPU = :lpu and p.TS = :ts and p.OPLAT = :oplat order by p.ID"));
    // With :left 1 the periods of hospitals the book no longer holds (an earlier version's
    // deletion left them), of every type of stay and profile, each under its hospital's code.
    periodQuery_ = std::make_unique<db::Query>(connection_, QStringLiteral(
        "select k.ID, k.LPU, 'ЛПУ ' || coalesce(k.LPU || '', '?') || ' (нет в справочнике), стационар ' || "
        "coalesce(k.TS || '', '?') || ', ' || coalesce(pr.NAME, 'профиль ' || coalesce(k.PROFIL || '', '?')) as LEFTNAME, "
        "k.KOLVO, k.DET_KOLVO, cast(k.DATEBEG as date) as DATEBEG, cast(k.DATEEND as date) as DATEEND from PLAN_KOEK k "
        "left join PROFIL pr on pr.TIP_PROF = k.PROFIL "
        "where (cast(:left as integer) = 0 and k.LPU = :lpu and k.TS = :ts and k.PROFIL = :prf) "
        "or (cast(:left as integer) = 1 and not exists (select 1 from LPU h where h.ID = k.LPU)) "
        "order by k.LPU, k.TS, k.PROFIL, k.DATEBEG"));
}

int TBedPlanPage::currentProfile() const { return currentValue(grPlanBed, bedModel_, QStringLiteral("PROFILE")).toInt(); }

bool TBedPlanPage::showsLeftRows() const { return cbLeft->isChecked(); }

void TBedPlanPage::Open(int lpu)
{
    lpu_ = lpu;
    bedQuery_->setParam(QStringLiteral("lpu"), lpu);
    bedQuery_->setParam(QStringLiteral("ts"), int(TipStac));
    bedQuery_->setParam(QStringLiteral("oplat"), CurOplat);
    load(grPlanBed, bedModel_, *bedQuery_, QStringLiteral("ID"), QVariant());
    grPlanBedFooter->setText(QStringLiteral("ИТОГО: всего коек %1, детских коек %2")
                                 .arg(sumText(bedModel_, QStringLiteral("YEARMIDBED"), false, 0),
                                      sumText(bedModel_, QStringLiteral("KID_BED"), false, 0)));
    grPlanBedCellClick();
}

void TBedPlanPage::grPlanBedCellClick()
{
    LastBedPlanStart = PlanBook(connection_).lastBedPlanStart(lpu_, int(TipStac), currentProfile());
    reopenPeriods();
}

void TBedPlanPage::reopenPeriods()
{
    // The periods hospitals no longer in the book left are offered apart while there are any.
    const int left = connection_
                         .scalar(QStringLiteral("select count(*) from PLAN_KOEK k where not exists (select 1 from LPU h "
                                                "where h.ID = k.LPU)"))
                         .toInt();
    {
        const QSignalBlocker quiet(cbLeft);
        if (left == 0)
            cbLeft->setChecked(false);
        cbLeft->setText(QStringLiteral("Периоды плана коек ЛПУ, которых нет в справочнике (%1): только удаление").arg(left));
        cbLeft->setVisible(left > 0);
    }
    const bool leftRows = cbLeft->isChecked();
    bedPanel_->setVisible(!leftRows);
    grPlanBedDetail->setColumnHidden(0, !leftRows);
    const QVariant keep = leftRows ? currentValue(grPlanBedDetail, periodModel_, QStringLiteral("ID")) : QVariant();
    periodQuery_->setParam(QStringLiteral("left"), leftRows ? 1 : 0);
    periodQuery_->setParam(QStringLiteral("lpu"), lpu_);
    periodQuery_->setParam(QStringLiteral("ts"), int(TipStac));
    periodQuery_->setParam(QStringLiteral("prf"), currentProfile());
    load(grPlanBedDetail, periodModel_, *periodQuery_, QStringLiteral("ID"), keep);
    btNewPeriod->setVisible(!leftRows);
    btEditPeriod->setVisible(!leftRows);
    btDeletePeriod->setVisible(leftRows);
    btNewPeriod->setEnabled(!leftRows && bedModel_->rowCount() > 0);
    btEditPeriod->setEnabled(!leftRows && periodModel_->rowCount() > 0);
    btDeletePeriod->setEnabled(leftRows && periodModel_->rowCount() > 0);
}

void TBedPlanPage::DeletePeriod()
{
    const QVariant id = currentValue(grPlanBedDetail, periodModel_, QStringLiteral("ID"));
    if (!showsLeftRows() || id.isNull())
        return;
    const QVariant start = currentValue(grPlanBedDetail, periodModel_, QStringLiteral("DATEBEG"));
    if (dialogs::dialogs().question(QStringLiteral("Подтверждение"),
                                    QStringLiteral("Удалить период плана коек %1 с %2?")
                                        .arg(currentValue(grPlanBedDetail, periodModel_, QStringLiteral("LEFTNAME")).toString().trimmed(),
                                             start.isNull() ? QStringLiteral("—") : start.toDate().toString(QStringLiteral("dd.MM.yyyy"))))
        != dialogs::Answer::Yes)
        return;
    try {
        PlanBook(connection_).deleteLeftBedPeriod(id.toInt());
    } catch (const db::DbError& e) {
        dialogs::dialogs().error(kError, dialogs::describeFailure(e));
    }
    reopenPeriods();
}

void TBedPlanPage::EditBeds()
{
    const QVariant id = currentValue(grPlanBed, bedModel_, QStringLiteral("ID"));
    if (id.isNull())
        return;
    auto* form = new RecordForm(connection_, {{"YEARMIDBED", "Всего коек", RecordField::Number},
                                              {"KID_BED", "Детских коек", RecordField::Number}}, 1);
    form->loadRow(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id);
    const QString name = currentValue(grPlanBed, bedModel_, QStringLiteral("PRFNAME")).toString().trimmed();
    if (!runFormDialog(this, name, form, [&] {
            form->save(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id, false);
            return true;
        }))
        return;
    Open(lpu_);
}

void TBedPlanPage::EditPeriod(bool newRow)
{
    // A period listed apart can only be deleted.
    if (showsLeftRows()) {
        if (!currentValue(grPlanBedDetail, periodModel_, QStringLiteral("ID")).isNull())
            dialogs::dialogs().error(kError, LeftRowText(currentValue(grPlanBedDetail, periodModel_, QStringLiteral("LPU"))));
        return;
    }
    if (bedModel_->rowCount() == 0)
        return;
    const QVariant id = newRow ? QVariant() : currentValue(grPlanBedDetail, periodModel_, QStringLiteral("ID"));
    if (!newRow && id.isNull())
        return;
    auto* form = new RecordForm(connection_,
        {{"KOLVO", "Всего коек", RecordField::Number}, {"DET_KOLVO", "Детских коек", RecordField::Number},
         {"DATEBEG", "Дата начала", RecordField::Date}, {"DATEEND", "Дата окончания", RecordField::Date}},
        1);
    form->bindTable(QStringLiteral("PLAN_KOEK"));
    if (!newRow)
        form->loadRow(QStringLiteral("PLAN_KOEK"), QStringLiteral("ID"), id);
    const int prf = currentProfile();
    if (!runFormDialog(this, newRow ? QStringLiteral("Новый период плана коек") : QStringLiteral("Период плана коек"), form, [&] {
            if (!newRow) {
                PlanBook(connection_).storeBedPeriod(id.toInt(), form->edit());
                return true;
            }
            const QString refusal = PlanBook(connection_).storeNewBedPeriod(lpu_, int(TipStac), prf, form->values(),
                                                                            QDateTime::currentDateTime());
            if (!refusal.isEmpty())
                dialogs::dialogs().information(kInfo, refusal); // the period stays in edit
            return refusal.isEmpty();
        }))
        return;
    grPlanBedCellClick();
}

} // namespace zared::vorlask
