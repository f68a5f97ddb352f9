/*
 * Shows the stored reports of one month in a grid that can be edited, filtered, deleted from and
 * used to open the registers. Rows are numbers into the ReportsAll result set, so each reopening
 * of that query is followed by a new load of the model. The first edit of a row makes a held copy
 * of the report, further edits change that copy, and PostPending writes it when the user leaves
 * the row, refreshes, opens a register or closes the window. One report at a time can be held. The
 * grid is two views over one model and one selection, the upper one showing the fixed columns.
 */
#include "FormHistoryU.h"

#include "CommonU.h"
#include "MainFormU.h"
#include "RegisterModel.h"
#include "ReportRules.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"

#include "common/HostRoutines.h"
#include "platform/db/ColumnCheck.h"
#include "platform/db/DbError.h"
#include "platform/db/Field.h"
#include "platform/db/QueryTableModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/HostFacts.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace zared::vorlask {

namespace {

QString notBuiltHint(const QString& command)
{
    return NotBuiltText(command);
}

// The look-up of a column: the query that lists its choices and its key and text fields.
struct Lookup {
    // Borrowed from TWxDBase. Null marks a column without a look-up, which createEditor and
    // lookupText test before using the names.
    db::Query* query;
    QString key, text;
};

// Goes by the grid's field name, not the stored one: "OPLATNAIM" finds its list, "OPLAT" finds
// nothing.
Lookup lookupOf(TWxDBase& data, const QString& field)
{
    if (field == QLatin1String("LPUNAME"))
        return {data.LPUSQL.get(), QStringLiteral("ID"), QStringLiteral("NAME")};
    if (field == QLatin1String("OPLATNAIM"))
        return {data.VIDOPLAT.get(), QStringLiteral("OPLAT"), QStringLiteral("NAIM")};
    if (field == QLatin1String("OMS"))
        return {data.SEEOMS.get(), QStringLiteral("ID"), QStringLiteral("NAME")};
    if (field == QLatin1String("ECON"))
        return {data.SEEECON.get(), QStringLiteral("ID"), QStringLiteral("NAME")};
    if (field == QLatin1String("EXP"))
        return {data.SEEEXP.get(), QStringLiteral("ID"), QStringLiteral("NAME")};
    return {nullptr, QString(), QString()};
}

// Walks the query's rows and compares keys as trimmed text, so a number from a held report matches
// a key the query returns as text. A query that is not open, or a key missing from the list, gives
// an empty string and the cell looks blank.
QString lookupText(const Lookup& l, const QVariant& key)
{
    if (!l.query || !l.query->resultSet())
        return QString();
    const auto rs = l.query->resultSet();
    const int k = rs->indexOf(l.key), t = rs->indexOf(l.text);
    for (const auto& row : rs->rows) {
        if (k >= 0 && t >= 0 && row[k].toString().trimmed() == key.toString().trimmed())
            return row[t].toString().trimmed();
    }
    return QString();
}

// Drop-down lists of the look-up columns.
class LookupDelegate : public QStyledItemDelegate {
public:
    LookupDelegate(TWxDBase& data, QObject* parent)
        : QStyledItemDelegate(parent)
        , data_(data)
    {
    }
    // Each entry carries the name as its text and the raw key as its data; setModelData passes the
    // key on, so the model never has to find a name again. Columns without a look-up get Qt's
    // standard editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString field = HistoryTableModel::columns()[index.column()].field;
        const Lookup l = lookupOf(data_, field);
        if (!l.query)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new QComboBox(parent);
        if (const auto rs = l.query->resultSet()) {
            const int k = rs->indexOf(l.key), t = rs->indexOf(l.text);
            for (const auto& row : rs->rows)
                box->addItem(row[t].toString().trimmed(), row[k]);
        }
        // The cell's list opens with the editor, each name whole however narrow the column, and
        // the entry chosen in it (Enter or a click) is the cell's value at once.
        QAbstractItemView* list = box->view();
        // Widest name, plus the frame on both sides, plus room for a scroll bar, which would
        // otherwise cover the ends of the names in a long list.
        list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth()
                              + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        // createEditor is const, while emitting the delegate's signals needs a non-const object.
        auto* self = const_cast<LookupDelegate*>(this);
        // activated comes from the user's choice and not from setCurrentIndex, so filling the
        // editor in setEditorData does not commit the cell.
        connect(box, &QComboBox::activated, self, [self, box] {
            emit self->commitData(box);
            emit self->closeEditor(box);
        });
        // The view places and shows the editor after this method returns, so the list has to wait
        // for the next turn of the event loop. With box as the context, the call is dropped if the
        // editor is destroyed first.
        QTimer::singleShot(0, box, [box] {
            if (box->isVisible())
                box->showPopup();
        });
        return box;
    }
    // The entry is found by the text shown in the cell. A text that is not in the list selects
    // nothing (index -1), and setModelData then leaves the cell alone.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            box->setCurrentIndex(box->findText(index.data(Qt::DisplayRole).toString()));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // Without a chosen entry nothing is written, so opening and leaving a blank cell does
            // not create a held edit.
            if (box->currentIndex() >= 0)
                model->setData(index, box->currentData(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TWxDBase& data_;
};

// The stored field a grid column edits.
QString storedField(const QString& field)
{
    // The grid shows a name where the report stores a key: "LPUNAME" edits LPU, "EXP" edits SEE3.
    // Names without a pair, such as "N_ST", are stored under themselves.
    if (field == QLatin1String("LPUNAME"))
        return QStringLiteral("LPU");
    if (field == QLatin1String("OPLATNAIM"))
        return QStringLiteral("OPLAT");
    if (field == QLatin1String("OMS"))
        return QStringLiteral("SEE1");
    if (field == QLatin1String("ECON"))
        return QStringLiteral("SEE2");
    if (field == QLatin1String("EXP"))
        return QStringLiteral("SEE3");
    return field;
}

} // namespace

// ---- the grid's model -------------------------------------------------------------------------

HistoryTableModel::HistoryTableModel(TWxDBase& data, QObject* parent)
    : QAbstractTableModel(parent)
    , data_(data)
{
}

// The position in this table is the logical column number, which stays the same when the window
// moves columns on screen. The two flags are read-only and hidden. LPUNAME must stay first: the
// window sizes column 0 as the hospital name. D_ST is read-only for typing because its value comes
// from the calendar in cellClicked.
const std::vector<HistoryTableModel::Column>& HistoryTableModel::columns()
{
    static const std::vector<Column> cols = {
        {"LPUNAME", "Наименование ЛПУ", false, false},
        {"MONTH", "Месяц", true, false},
        {"OPLATNAIM", "Вид опл.", false, false},
        {"INOG", "Иног.", true, false},
        {"DATE_BEG", "С", true, true},
        {"DATE_END", "По", true, true},
        {"SUM_SF", "Сумма с-ф, р", true, false},
        {"SUM_DBF", "Сумма расч., р", true, false},
        {"ALLKDOMS", "К/д", true, false},
        {"TER_PR", "Терр.прог.", true, false},
        {"FFOMS", "ФФОМС", true, false},
        {"ZARED", "ТФОМС", true, false},
        {"ONECHANEL", "Одноканал.", true, false},
        {"TRAIN", "Перепод.", true, false},
        {"KD_MOD", "К/д модрн.", true, false},
        {"OMS", "ОМС", false, false},
        {"ECON", "Эконом", false, false},
        {"N_ST", "№ счета", false, false},
        {"D_ST", "Дата счета", true, false},
        {"N_ST_FF", "№ счета ФФ", false, false},
        {"N_ST_TF", "№ счета ТФ", false, false},
        {"EXP", "ЭКМП", false, true},
        {"DATE_PR", "Дата занес. в базу", true, false},
        {"DATE_PRIN", "Дата \"к оплате\"", true, false},
        {"FILE_OSH", "Путь к файлу с ошибками", false, false},
        {"WHO_PRIN", "Кто принимал", false, false},
    };
    return cols;
}

// Gives the logical column, or -1 for a field that is not in the table.
int HistoryTableModel::columnOf(const QString& field)
{
    const auto& cols = columns();
    for (int i = 0; i < int(cols.size()); ++i) {
        if (cols[i].field == field)
            return i;
    }
    return -1;
}

// Takes the rows to show as numbers into the current ReportsAll result set. A held edit is
// discarded here, so callers post or drop it first. The reset also clears the views' current cell;
// whoever loads must choose one again.
void HistoryTableModel::load(std::vector<int> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    pending_.reset();
    pendingRead_.reset();
    pendingRow_ = -1;
    endResetModel();
}

// The value as last read from ReportsAll, even while the row has a held edit; display is the one
// that shows held values. A row outside the list, a closed query or an unknown field gives a null
// value.
QVariant HistoryTableModel::raw(int row, const QString& field) const
{
    const int src = sourceRow(row);
    if (src < 0 || !data_.ReportsAll || !data_.ReportsAll->resultSet())
        return QVariant();
    const auto rs = data_.ReportsAll->resultSet();
    const int c = rs->indexOf(field);
    return c < 0 ? QVariant() : rs->rows[src][c];
}

void HistoryTableModel::setFrozen(bool frozen)
{
    if (frozen_ == frozen)
        return;
    frozen_ = frozen;
    // Repaints the cells, since their flags depend on the lock. An empty list has no corner cells
    // to name.
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, columnCount() - 1));
}

void HistoryTableModel::dropPending()
{
    // Kept before the reset, because the row must be repainted from its stored values after the
    // held ones are gone.
    const int row = pendingRow_;
    pending_.reset();
    pendingRead_.reset();
    pendingRow_ = -1;
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// Changes one field of the held copy; nothing reaches the database until the copy is posted. The
// field is the grid's name and a look-up value is its key. False means the edit was not taken: a
// closed month, another row still held, the user's No or a report that could not be loaded. A text
// that does not fit its column throws ColumnValueError, which setData turns into a message.
bool HistoryTableModel::edit(int row, const QString& field, const QVariant& value)
{
    if (frozen_ || sourceRow(row) < 0)
        return false;
    if (pending_ && pendingRow_ != row)
        return false; // the other row's edit must be posted first
    const QString f = storedField(field);
    // A typed text longer than its column is refused by the grid's title of the column; cut,
    // an invoice number would be stored as another one.
    if (value.typeId() == QMetaType::QString) {
        // The type is looked up under the stored name and the title under the grid's name, which
        // is why both field and f are needed here.
        try {
            db::checkColumnValue(db::columnType(data_.MainSDB, QStringLiteral("REPORTS"), f), value,
                                 QStringLiteral("REPORTS"), f);
        } catch (const db::ColumnValueError& e) {
            throw e.forField(columns()[size_t(columnOf(field))].title);
        }
    }
    // Asked before the copy is made, so a No on an untouched row leaves nothing held.
    if ((f == QLatin1String("LPU") || f == QLatin1String("OPLAT")) && !moveAsked(row, field, value))
        return false;
    // The first edit of the row loads the report twice over: pending_ takes the changes,
    // pendingRead_ stays as loaded. PostPending hands both to post. Later edits of the same row go
    // into the same copy.
    if (!pending_) {
        ReportRow r;
        ReportEvents ev = data_.reportEvents();
        if (!ev.load(raw(row, QStringLiteral("REPN")).toInt(), r))
            return false;
        pending_ = r;
        pendingRead_ = r;
        pendingRow_ = row;
    }
    ReportRow& r = *pending_;
    if (f == QLatin1String("LPU"))
        r.lpu = value.toInt();
    else if (f == QLatin1String("OPLAT"))
        r.oplat = value.toInt();
    else if (f == QLatin1String("SEE1"))
        r.see1 = value.toInt();
    else if (f == QLatin1String("SEE2")) {
        // The mark is set first, so that the event gets the row with its new mark and the current
        // time.
        r.see2 = value.toInt();
        ReportEvents::onEconChanged(r, os::hostFacts().now());
    } else if (f == QLatin1String("SEE3"))
        r.see3 = value.toInt();
    else if (f == QLatin1String("N_ST"))
        r.nSt = value.toString();
    else if (f == QLatin1String("D_ST"))
        r.dSt = value.toDate();
    else if (f == QLatin1String("N_ST_FF"))
        r.nStFf = value.toString();
    else if (f == QLatin1String("N_ST_TF"))
        r.nStTf = value.toString();
    else if (f == QLatin1String("FILE_OSH"))
        r.fileOsh = value.toString();
    else if (f == QLatin1String("WHO_PRIN"))
        r.whoPrin = value.toString();
    else
        return false;
    // The whole row is repainted, because from the first edit on display takes several of its
    // columns from the held copy.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
}

// Decides whether a change of hospital or payment kind may go on; true also when there is nothing
// to ask. It expects the grid's names "LPUNAME" and "OPLATNAIM", since the choice of question
// depends on them.
bool HistoryTableModel::moveAsked(int row, const QString& field, const QVariant& value) const
{
    const bool hospital = field == QLatin1String("LPUNAME");
    // Compared with what the user sees: the held value if this row has one, else the stored one.
    // With 5 stored and 7 held, choosing 7 again passes silently, while going back to 5 is asked
    // about.
    const QVariant now = pending_ && pendingRow_ == row ? QVariant(hospital ? pending_->lpu : pending_->oplat)
                                                        : raw(row, storedField(field));
    if (!now.isNull() && now.toString().trimmed() == value.toString().trimmed())
        return true; // the same hospital or kind chosen again: nothing moves
    // A report with its cases counts where its hospital puts it: moved, it leaves the history of
    // the one it was taken in for. A payment kind is the report's alone: its cases' stages keep
    // theirs, and the registers and analyses count a stage only under its report's kind. The
    // user is told what follows before it is written.
    const QDate month = raw(row, QStringLiteral("DATE_BEG")).toDate();
    const QString when = MonthNameOfDate(month).toLower() + QLatin1Char(' ') + QString::number(month.year());
    const QString inog = inogText(raw(row, QStringLiteral("INOGOR")));
    const QString lpu = display(row, QStringLiteral("LPUNAME")), oplat = display(row, QStringLiteral("OPLATNAIM"));
    // The value is still a key here; the question needs the name the user picked from the list.
    const QString chosen = lookupText(lookupOf(data_, field), value);
    const QString question = hospital
        ? QStringLiteral("Перенести отчет ЛПУ «%1» за %2 (%3, %4) в ЛПУ «%5»?\nОтчет со всеми его случаями уйдет из истории "
                         "отчетов ЛПУ «%1» и будет числиться за ЛПУ «%5».")
              .arg(lpu, when, oplat, inog, chosen)
        : QStringLiteral("Изменить вид оплаты отчета ЛПУ «%1» за %2 (%3) с «%4» на «%5»?\nИзменится только вид оплаты "
                         "отчета: этапы лечения его случаев сохранят свой вид оплаты. Реестры и анализы учитывают этап, "
                         "только когда его вид оплаты совпадает с видом оплаты отчета, поэтому этапы этого отчета с видом "
                         "оплаты «%4» не будут учтены ни по «%4», ни по «%5».")
              .arg(lpu, when, inog, oplat, chosen);
    return dialogs::dialogs().question(QStringLiteral("Подтверждение"), question, dialogs::Buttons::YesNo, dialogs::Answer::No)
        == dialogs::Answer::Yes;
}

// The text of a cell. Fields kept in the held copy come from it, with look-up keys turned into
// names; the others fall through to the stored row, so a half-edited row shows both kinds side by
// side.
QString HistoryTableModel::display(int row, const QString& field) const
{
    // A held edit shows its own values.
    if (pending_ && pendingRow_ == row) {
        const ReportRow& r = *pending_;
        if (field == QLatin1String("LPUNAME"))
            return lookupText(lookupOf(data_, field), r.lpu);
        if (field == QLatin1String("OPLATNAIM"))
            return lookupText(lookupOf(data_, field), r.oplat);
        if (field == QLatin1String("OMS"))
            return lookupText(lookupOf(data_, field), r.see1);
        if (field == QLatin1String("ECON"))
            return lookupText(lookupOf(data_, field), r.see2);
        if (field == QLatin1String("EXP"))
            return lookupText(lookupOf(data_, field), r.see3);
        if (field == QLatin1String("N_ST"))
            return r.nSt;
        if (field == QLatin1String("D_ST"))
            return r.dSt.isValid() ? r.dSt.toString(QStringLiteral("dd.MM.yyyy")) : QString();
        if (field == QLatin1String("N_ST_FF"))
            return r.nStFf;
        if (field == QLatin1String("N_ST_TF"))
            return r.nStTf;
        if (field == QLatin1String("FILE_OSH"))
            return r.fileOsh;
        if (field == QLatin1String("WHO_PRIN"))
            return r.whoPrin;
        if (field == QLatin1String("DATE_PRIN"))
            return r.datePrin.isValid() ? r.datePrin.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QString();
    }
    // Three columns are worked out rather than read under their own name: the month from DATE_BEG,
    // the population from INOGOR and TER_PR by terPr over the whole stored row.
    if (field == QLatin1String("MONTH"))
        return MonthNameOfDate(raw(row, QStringLiteral("DATE_BEG")).toDate());
    if (field == QLatin1String("INOG"))
        return inogText(raw(row, QStringLiteral("INOGOR")));
    if (field == QLatin1String("TER_PR"))
        return moneyText(terPr(*data_.ReportsAll->resultSet(), sourceRow(row)));
    const QVariant v = raw(row, field);
    if (v.isNull())
        return QString();
    // The sums go through whole kopecks, which keeps rounding of fractions out of the text.
    const db::Field f(field, v);
    if (field == QLatin1String("SUM_SF") || field == QLatin1String("SUM_DBF") || field == QLatin1String("FFOMS")
        || field == QLatin1String("ZARED") || field == QLatin1String("ONECHANEL") || field == QLatin1String("TRAIN"))
        return moneyText(f.asKopecks());
    return f.asString().trimmed();
}

// The edit role gives the same text as the display role, so a typed cell opens with what it
// showed. The background is coloured in the three mark columns alone.
QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const QString field = columns()[index.column()].field;
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return display(index.row(), field);
    if (role == Qt::BackgroundRole && !raw(index.row(), QStringLiteral("LPU")).isNull()) {
        const char* stored = field == QLatin1String("OMS") ? "SEE1" : field == QLatin1String("ECON") ? "SEE2"
            : field == QLatin1String("EXP")                                                         ? "SEE3"
                                                                                                    : nullptr;
        if (!stored)
            return QVariant();
        // The stored mark first, then the held one over it, so the colour follows a choice at once
        // and not only after the post.
        int v = db::Field(QString(), raw(index.row(), QLatin1String(stored))).asInt();
        if (pending_ && pendingRow_ == index.row())
            v = field == QLatin1String("OMS") ? pending_->see1 : field == QLatin1String("ECON") ? pending_->see2 : pending_->see3;
        // A mark without a colour of its own falls through to the null value, which leaves the
        // default background.
        if (const auto c = markColour(v, field == QLatin1String("EXP")))
            return *c;
    }
    return QVariant();
}

// Called by the delegates, that is from inside Qt's event handling, which an exception must not
// leave. A refused text is therefore reported here and the cell keeps its former value.
bool HistoryTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    try {
        return edit(index.row(), columns()[index.column()].field, value);
    } catch (const db::ColumnValueError& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return false;
    }
}

// A cell opens for editing when neither the closed month nor its column forbids it. The calendar
// does not pass through these flags; it calls edit, which tests the month lock itself.
Qt::ItemFlags HistoryTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && !frozen_ && !columns()[index.column()].readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return columns()[section].title;
    return QAbstractTableModel::headerData(section, o, role);
}

// ---- the window -------------------------------------------------------------------------------

// The overlay opens the edits of the fixed cells the grid hands it; its focus goes to the grid.
class FrozenColumnsView::Overlay : public QTableView {
public:
    using QTableView::QTableView;
    // The three-argument edit is protected in QTableView; this opens it to the grid that owns the
    // overlay.
    bool editFrom(const QModelIndex& index, EditTrigger trigger, QEvent* event)
    {
        return QTableView::edit(index, trigger, event);
    }
};

// The overlay is a second view of the same model, laid over the grid's left edge, with the first
// frozenCount places on screen visible in it. The connections below keep widths, row heights,
// order, scrolling and the sort mark of the two views equal.
FrozenColumnsView::FrozenColumnsView(int frozenCount, QWidget* parent)
    : QTableView(parent)
    , frozenCount_(frozenCount)
    , frozen_(new Overlay(this))
{
    frozen_->setFocusProxy(this);
    frozen_->setFrameShape(QFrame::NoFrame);
    frozen_->verticalHeader()->hide();
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selection is shared, so the overlay would otherwise scroll by itself whenever the
    // current cell changes.
    frozen_->setAutoScroll(false);
    // Both are children of the grid, and the later painted one covers the other: the overlay has
    // to stay above the scrolling cells.
    viewport()->stackUnder(frozen_);
    // Pixel by pixel, so that every scrolled column can be brought out from under the fixed ones.
    setHorizontalScrollMode(ScrollPerPixel);

    QHeaderView* h = horizontalHeader();
    QHeaderView* fh = frozen_->horizontalHeader();
    // Widths travel both ways, from whichever header the user drags. The comparison with the
    // present width stops the two handlers from calling each other without end.
    connect(h, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (isFrozenColumn(logical) && frozen_->columnWidth(logical) != size)
            frozen_->setColumnWidth(logical, size);
        placeOverlay();
    });
    // Qt resizes a section to 0 when it is hidden; without the test on size, hiding a column in
    // the overlay could shrink the grid's own column.
    connect(fh, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (isFrozenColumn(logical) && columnWidth(logical) != size && size > 0)
            setColumnWidth(logical, size);
    });
    // A move or a new number of columns can change which of them stand in the fixed places, so
    // everything is copied again.
    connect(h, &QHeaderView::sectionMoved, this, [this] { syncFrozenColumns(); });
    connect(h, &QHeaderView::sectionCountChanged, this, [this] { syncFrozenColumns(); });
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int size) {
        frozen_->setRowHeight(row, size);
    });
    // Linked both ways, because the wheel over the fixed columns scrolls the overlay. setValue
    // with an unchanged value emits nothing, which ends the exchange.
    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(), &QAbstractSlider::setValue);
    // Sorting by a fixed column's header sorts the grid.
    connect(fh, &QHeaderView::sectionClicked, this, [this](int logical) {
        if (!isSortingEnabled())
            return;
        const QHeaderView* main = horizontalHeader();
        // A click on the column already sorted upwards turns it downwards; another column, or one
        // sorted downwards, starts upwards.
        const Qt::SortOrder order = main->sortIndicatorSection() == logical && main->sortIndicatorOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
        sortByColumn(logical, order);
    });
    connect(h, &QHeaderView::sortIndicatorChanged, fh, [this, fh](int logical, Qt::SortOrder order) {
        fh->setSortIndicatorShown(horizontalHeader()->isSortIndicatorShown());
        fh->setSortIndicator(logical, order);
    });
}

// Delegates and edit triggers are not shared between the views, so the owner sets them on this one
// as well.
QTableView* FrozenColumnsView::frozenView() const
{
    return frozen_;
}

// The order matters. The grid takes the model first and gets its selection model with it; the
// overlay then takes the same model, and its own selection is replaced by the grid's. From there
// on a cell chosen in either view is current in both.
void FrozenColumnsView::setModel(QAbstractItemModel* m)
{
    QTableView::setModel(m);
    frozen_->setModel(m);
    frozen_->setSelectionModel(selectionModel());
    if (m)
        connect(m, &QAbstractItemModel::modelReset, this, [this] { syncFrozenColumns(); });
    syncFrozenColumns();
}

// Qt's setModel calls this too, at a moment when the overlay still has its former model. Qt
// refuses a selection that belongs to a different model, so sharing waits until the models agree.
void FrozenColumnsView::setSelectionModel(QItemSelectionModel* selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    // The grid's model is set before the overlay's: setModel shares its selection afterwards.
    if (selectionModel && frozen_->model() == selectionModel->model())
        frozen_->setSelectionModel(selectionModel);
}

// Judged by the place on screen, not the logical number: a column moved into the first places
// becomes fixed. An unknown column has the place -1 and is not fixed.
bool FrozenColumnsView::isFrozenColumn(int logicalColumn) const
{
    const int visual = horizontalHeader()->visualIndex(logicalColumn);
    return visual >= 0 && visual < frozenCount_;
}

// The width covered by the fixed columns: 250, 80, 70 and 50 give 450. A hidden column adds
// nothing but still uses up one of the fixed places.
int FrozenColumnsView::frozenWidth() const
{
    int width = 0;
    const QHeaderView* h = horizontalHeader();
    for (int v = 0; v < frozenCount_ && v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical))
            width += h->sectionSize(logical);
    }
    return width;
}

// Copies order, visibility and widths from the grid to the overlay. All columns stay in the
// overlay's model and those past the fixed places are hidden there.
void FrozenColumnsView::syncFrozenColumns()
{
    if (!model())
        return;
    const QHeaderView* h = horizontalHeader();
    QHeaderView* fh = frozen_->horizontalHeader();
    frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        const int at = fh->visualIndex(logical);
        // Going from left to right, the places before v are already right, so the column sought
        // lies further right and moving it does not disturb them. When OMS (logical 15) stands
        // fifth in the grid, v = 4 moves it from 15 to 4.
        if (at >= 0 && at != v)
            fh->moveSection(at, v);
        const bool shown = v < frozenCount_ && !h->isSectionHidden(logical);
        frozen_->setColumnHidden(logical, !shown);
        if (shown)
            frozen_->setColumnWidth(logical, h->sectionSize(logical));
    }
    placeOverlay();
}

// Starts to the right of the row header, inside the frame, and is as tall as the cells plus the
// column header, so that the overlay's own header lies exactly over the grid's. With a row header
// of 30 and a frame of 1 it begins at 31, 1.
void FrozenColumnsView::placeOverlay()
{
    frozen_->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), frozenWidth(),
                         viewport()->height() + horizontalHeader()->height());
}

// Qt comes here when headers or scroll bars change the room for the cells; the overlay is placed
// after the base class has settled the new sizes.
void FrozenColumnsView::updateGeometries()
{
    QTableView::updateGeometries();
    placeOverlay();
}

void FrozenColumnsView::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    placeOverlay();
}

void FrozenColumnsView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    if (isFrozenColumn(index.column())) {
        // A fixed cell is always in sight across: only the rows scroll.
        const int across = horizontalScrollBar()->value();
        // The base class may also scroll sideways to reach the cell, hence the saved position is
        // put back after it.
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(across);
        return;
    }
    QTableView::scrollTo(index, hint);
    // A column brought in on the left would lie under the fixed ones: move it out to their right.
    const int left = visualRect(index).left();
    const int covered = frozenWidth();
    // With 450 covered and the cell at 400, a scroll position of 300 becomes 300 + 400 - 450 =
    // 250, which shifts the cells 50 to the right and puts this one at 450.
    if (left < covered)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + left - covered);
}

// The grid has the keyboard focus for both views, so a key pressed on a fixed cell arrives here
// too and is passed on to the overlay with its trigger and event.
bool FrozenColumnsView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // The grid's own editor of a fixed cell would open under the overlay.
    if (index.isValid() && isFrozenColumn(index.column()))
        return frozen_->editFrom(index, trigger, event);
    return QTableView::edit(index, trigger, event);
}

// Builds the window without reading any report; MakeReport fills it. Without a main window there
// is no current hospital, and the registers by profile and by insurer stay disabled.
TFormHistory::TFormHistory(TWxDBase& data, TMainForm* main, QWidget* parent)
    : QDialog(parent)
    , data_(data)
    , main_(main)
{
    setObjectName(QStringLiteral("FormHistory"));
    setWindowTitle(QStringLiteral("История отчетов"));
    resize(1100, 600);

    auto* top = new QHBoxLayout;
    auto* tsBox = new QGroupBox(QStringLiteral("Тип стационара"));
    auto* tsLay = new QVBoxLayout(tsBox);
    RadioButtonS1 = new QRadioButton(QStringLiteral("стационар &круглосуточный"));
    RadioButtonS2 = new QRadioButton(QStringLiteral("&дневной при поликлинике"));
    RadioButtonS3 = new QRadioButton(QStringLiteral("стационар на до&му"));
    RadioButtonS4 = new QRadioButton(QStringLiteral("стационар при с&тационаре"));
    QRadioButton* ts[] = {RadioButtonS1, RadioButtonS2, RadioButtonS3, RadioButtonS4};
    for (int i = 0; i < 4; ++i) {
        tsLay->addWidget(ts[i]);
        // Button i stands for stationary type i + 1. clicked comes from the user alone, so setting
        // the buttons in MakeReport does not reload the list.
        connect(ts[i], &QRadioButton::clicked, this, [this, i] { RadioButtonS1Click(i + 1); });
    }
    top->addWidget(tsBox);

    auto* mid = new QVBoxLayout;
    ComboBoxM = new QComboBox;
    for (int m = 1; m <= 12; ++m)
        ComboBoxM->addItem(MonthName(m));
    CheckBoxLPU = new QCheckBox(QStringLiteral("по выбранному &ЛПУ"));
    CBShowAll = new QCheckBox(QStringLiteral("Показать &все отчеты"));
    CBShowAll->setEnabled(false);
    ButtonSel = new QPushButton(QStringLiteral("&Обновить"));
    mid->addWidget(ComboBoxM);
    mid->addWidget(CheckBoxLPU);
    mid->addWidget(CBShowAll);
    mid->addWidget(ButtonSel);
    top->addLayout(mid);

    rgOplat = new QGroupBox(QStringLiteral("Вид оплаты"));
    auto* opLay = new QVBoxLayout(rgOplat);
    auto* opGroup = new QButtonGroup(this);
    const char* const items[] = {"ОМ&С", "&Бюджет", "ВМ&П", "Ре&абил.", "Вс&е"};
    for (int i = 0; i < 5; ++i) {
        rgOplatItems[i] = new QRadioButton(QString::fromUtf8(items[i]));
        // The id is the index in rgOplatItems, the same number rgOplatIndex returns.
        opGroup->addButton(rgOplatItems[i], i);
        opLay->addWidget(rgOplatItems[i]);
    }
    rgOplatItems[0]->setChecked(true);
    connect(opGroup, &QButtonGroup::idClicked, this, [this] { rgOplatClick(); });
    top->addWidget(rgOplat);

    auto* stat = new QGroupBox(QStringLiteral("Статистика"));
    auto* statLay = new QVBoxLayout(stat);
    LabelRALL = new QLabel(QStringLiteral("0"));
    auto* rall = new QHBoxLayout;
    rall->addWidget(new QLabel(QStringLiteral("Всего отчетов:")));
    rall->addWidget(LabelRALL);
    statLay->addLayout(rall);
    statLay->addWidget(new QLabel(QStringLiteral("[Ctrl+Del]\nудалить выбранный отчет")));
    top->addWidget(stat);

    auto* buttons = new QVBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("&Реестр пролеченных больных"));
    BitBtn2 = new QPushButton(QStringLiteral("Реестр по про&филям коек"));
    BitBtn3 = new QPushButton(QStringLiteral("Реестр по компан&иям"));
    ButtonClose = new QPushButton(QStringLiteral("&Закрыть"));
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3, ButtonClose})
        buttons->addWidget(b);
    top->addLayout(buttons);

    // The hospital, month, payment kind and population stay in sight while the rest scrolls.
    RxDBGrid1 = new FrozenColumnsView(4);
    RxDBGrid1->setToolTip(QStringLiteral("Список всех найденных отчетов по заданным параметрам"));
    model = new HistoryTableModel(data_, this);
    // The model must be in place before columns are hidden, moved or sized, since without it the
    // header has no sections.
    RxDBGrid1->setModel(model);
    RxDBGrid1->setItemDelegate(new LookupDelegate(data_, this));
    // An editor of a fixed cell is created by the overlay with its own delegate; without this one
    // the hospital and payment kind would open as plain text.
    RxDBGrid1->frozenView()->setItemDelegate(new LookupDelegate(data_, this));
    RxDBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    RxDBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                               | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // The window sees the grid's keys before the grid does, for Ctrl+Del and Alt+Down.
    RxDBGrid1->installEventFilter(this);
    const auto& cols = HistoryTableModel::columns();
    for (int i = 0; i < int(cols.size()); ++i)
        RxDBGrid1->setColumnHidden(i, cols[i].hidden);
    // The review marks are the working columns: they follow the hospital, month, payment and
    // population columns on screen, so a laptop screen shows them without scrolling past the sums.
    {
        QHeaderView* h = RxDBGrid1->horizontalHeader();
        // INOG stands at 3, the last fixed place, and nothing has been moved yet, so its logical
        // number is also its place. OMS goes to 4 and ECON to 5, just past the fixed columns.
        int at = HistoryTableModel::columnOf(QStringLiteral("INOG"));
        for (const char* mark : {"OMS", "ECON"})
            h->moveSection(h->visualIndex(HistoryTableModel::columnOf(QLatin1String(mark))), ++at);
    }
    // Every caption reads whole ("Дата занес. в базу", "Путь к файлу с ошибками"): a column is
    // at least as wide as its header's text. The hospital name follows the window instead.
    {
        QHeaderView* h = RxDBGrid1->horizontalHeader();
        for (int i = 1; i < int(cols.size()); ++i)
            RxDBGrid1->setColumnWidth(i, std::max(h->sectionSize(i), h->sectionSizeHint(i)));
    }
    RxDBGrid1->frozenView()->setEditTriggers(RxDBGrid1->editTriggers());
    RxDBGrid1->frozenView()->setSelectionBehavior(RxDBGrid1->selectionBehavior());
    // Hiding a column has no handler of its own in the grid, so visibility is brought across by a
    // full copy once the layout is done.
    RxDBGrid1->syncFrozenColumns();
    // Connected after setModel, which creates the selection model; setting another model later
    // would leave this connection on the former one.
    connect(RxDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur, const QModelIndex& prev) { currentRowChanged(cur.row(), prev.row()); });
    connect(RxDBGrid1, &QTableView::clicked, this, &TFormHistory::cellClicked);

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addWidget(RxDBGrid1, 1);

    connect(ButtonSel, &QPushButton::clicked, this, &TFormHistory::ButtonSelClick);
    // This signal also comes from changes made in code, so the list is not read before the window
    // is on screen.
    connect(ComboBoxM, &QComboBox::currentIndexChanged, this, [this] {
        if (isVisible())
            ButtonSelClick();
    });
    connect(CheckBoxLPU, &QCheckBox::clicked, this, &TFormHistory::ButtonSelClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TFormHistory::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        // PostPending stands last, so an edit is written only if the register can really open, and
        // the register opens only once the edit is stored.
        if (IWindowCommand* c = windowCommand(Command::ProfileRegister); c && main_ && PostPending())
            c->Run(*main_);
    });
    connect(BitBtn3, &QPushButton::clicked, this, [this] {
        if (IWindowCommand* c = windowCommand(Command::CompanyRegister); c && main_ && PostPending())
            c->Run(*main_);
    });
    connect(ButtonClose, &QPushButton::clicked, this, [this] {
        // A refused post keeps the window open with the edit still held.
        if (PostPending())
            done(1);
    });
    updateCommandButtons();
}

int TFormHistory::rgOplatIndex() const
{
    for (int i = 0; i < 5; ++i) {
        if (rgOplatItems[i]->isChecked())
            return i;
    }
    return 0;
}

// Called after whatever can change the answer: a new list, another row, another payment item.
void TFormHistory::updateCommandButtons()
{
    // The registers by bed profile and by insurer open only when their windows are built.
    const bool profile = windowCommand(Command::ProfileRegister) != nullptr;
    BitBtn2->setEnabled(profile && main_);
    BitBtn2->setToolTip(profile ? QString() : notBuiltHint(QStringLiteral("Реестр по профилям коек")));
    const bool company = windowCommand(Command::CompanyRegister) != nullptr;
    // The register by insurer is for payment kind 1. The current report decides; with no current
    // row the chosen item does, where the first one counts as 1 and the others leave 0, which
    // disables the button.
    int oplat = 0;
    const QModelIndex cur = RxDBGrid1->currentIndex();
    if (cur.isValid())
        oplat = model->raw(cur.row(), QStringLiteral("OPLAT")).toInt();
    else if (rgOplatIndex() == 0)
        oplat = 1;
    BitBtn3->setEnabled(company && main_ && oplat == 1);
    BitBtn3->setToolTip(company ? QString() : notBuiltHint(QStringLiteral("Реестр по компаниям")));
    BitBtn1->setEnabled(model->rowCount() > 0);
}

// Entry point of the window. The filter controls are set first, without starting a reload, then
// the list is read once and the window runs modally. Returns the code given to done: 1 from the
// close button, 0 when the acts database could not be opened.
int TFormHistory::MakeReport()
{
    QRadioButton* ts[] = {RadioButtonS1, RadioButtonS2, RadioButtonS3, RadioButtonS4};
    for (int i = 0; i < 4; ++i)
        ts[i]->setChecked(TipStac == i + 1);
    HistTipStac = TipStac;
    QDate month;
    // The month of the report that is current in the main window, if there is one, otherwise
    // today's month.
    if (main_ && main_->DBGridRep) {
        const QModelIndex cur = main_->DBGridRep->currentIndex();
        if (auto* m = qobject_cast<db::QueryTableModel*>(main_->DBGridRep->model()); m && cur.isValid())
            month = m->rawValue(cur.row(), QStringLiteral("DATE_BEG")).toDate();
    }
    {
        // Items count from 0 and months from 1: March is item 2.
        const QSignalBlocker block(ComboBoxM);
        ComboBoxM->setCurrentIndex((month.isValid() ? month.month() : MonthOfDate(os::hostFacts().now().date())) - 1);
    }
    ButtonSelClick();
    return exec();
}

// Reads the reports again and applies the filter controls. A held edit is settled first, because
// load would discard it.
void TFormHistory::ButtonSelClick()
{
    // A refused edit keeps the list as it is; one that came too late is void.
    if (!PostPending() && model->pending())
        return;
    const int lpu = main_ ? main_->CurrentLpu() : 0;
    fltHistory = historyFilter(HistTipStac, CheckBoxLPU->isChecked(), lpu, rgOplatIndex(), HistOplat,
                               ComboBoxM->currentIndex() + 1);
    // From here until load the model's row numbers belong to the former result set, so nothing may
    // be looked up between the two calls.
    data_.OpenReportsAll();
    model->load(historyRows(*data_.ReportsAll->resultSet(), fltHistory));
    LabelRALL->setText(QString::number(model->rowCount()));
    applyMonthLock();
    if (model->rowCount() > 0)
        SetCurrentRow(0);
    // Needed for an empty list, where no row is chosen and the buttons would keep their former
    // state.
    updateCommandButtons();
}

void TFormHistory::applyMonthLock()
{
    // Every row of the list lies in the chosen month: one closed month freezes the list.
    bool closed = false;
    // The first row answers for the list. An empty list has no month to ask about and stays
    // unlocked.
    if (model->rowCount() > 0) {
        ReportEvents ev = data_.reportEvents();
        closed = ev.monthClosed(model->raw(0, QStringLiteral("DATE_BEG")).toDateTime());
    }
    model->setFrozen(closed);
}

// Qt signals a row change only when the row differs, so the handler is called directly as well to
// be sure the query stands on this report. The -2, which Qt does not use (it gives -1 for no row),
// tells the handler not to post.
void TFormHistory::SetCurrentRow(int row)
{
    RxDBGrid1->setCurrentIndex(model->index(row, 0));
    currentRowChanged(row, -2);
}

// Leaving a row posts its held edit, then the ReportsAll cursor is moved to the new row's report.
// Going from held row 2 to row 5 posts row 2; if refused, the current cell returns to row 2 and
// the cursor is not moved.
void TFormHistory::currentRowChanged(int row, int previous)
{
    if (moving_)
        return;
    if (model->pending() && model->pendingRow() != row && previous != -2) {
        const int held = model->pendingRow();
        if (!PostPending()) {
            // A refused edit stays open on its row; one that came too late is void, and the list
            // stands on its report as stored.
            if (model->pending()) {
                // setCurrentIndex comes back into this handler; the flag keeps it from trying the
                // refused post a second time.
                moving_ = true;
                RxDBGrid1->setCurrentIndex(model->index(held, std::max(0, RxDBGrid1->currentIndex().column())));
                moving_ = false;
            }
            updateCommandButtons();
            return;
        }
        // The list was rebuilt and stands on the report moved to.
        row = RxDBGrid1->currentIndex().row();
    }
    const int src = model->sourceRow(row);
    if (src >= 0 && data_.ReportsAll) {
        // The grid's choice becomes the query's current record. The after-scroll work waits until
        // the window is visible, so the first load before it is shown does not start it.
        data_.ReportsAll->moveTo(src);
        if (isVisible())
            data_.ReportsAllAfterScroll();
    }
    updateCommandButtons();
}

// True when nothing is held any more because there was nothing or the post succeeded. False has
// two meanings that callers tell apart by model->pending(): still held after a refusal or a
// database error, or dropped and the list read again because the stored report had changed
// meanwhile.
bool TFormHistory::PostPending()
{
    if (!model->pending())
        return true;
    // Copies, because dropPending below empties the model's own.
    const ReportRow row = *model->pending();
    const ReportRow read = model->pendingRead().value_or(row);
    ReportEvents ev = data_.reportEvents();
    PostResult result = PostResult::Refused;
    try {
        result = ev.post(read, row);
    } catch (const db::DbError& e) {
        // The edit stays held, so the user can try again or correct it.
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return false;
    }
    if (result == PostResult::Refused)
        return false;
    // Show the stored rows again: after a post on the report the user is on; after an edit that
    // came too late on the report it was made for, as another workplace left it.
    const int keep = result == PostResult::Outdated || !RxDBGrid1->currentIndex().isValid()
        ? row.repn
        : model->raw(RxDBGrid1->currentIndex().row(), QStringLiteral("REPN")).toInt();
    // Row and column are taken before the reload, which clears the current cell.
    const int at = std::max(0, RxDBGrid1->currentIndex().row());
    // The cell the user went to keeps the keyboard: a key pressed next (F2) edits that cell.
    const int column = std::max(0, RxDBGrid1->currentIndex().column());
    model->dropPending();
    data_.OpenReportsAll();
    model->load(historyRows(*data_.ReportsAll->resultSet(), fltHistory));
    LabelRALL->setText(QString::number(model->rowCount()));
    // The cell is set below without the row-change handler, so the query's cursor is moved by hand
    // there.
    moving_ = true;
    // A report deleted meanwhile leaves the list standing where it stood.
    int standOn = std::min(at, model->rowCount() - 1);
    // The report is looked for by its REPN, as the new list may have another order or length. If
    // it is gone, the old position is used within the new end: position 4 in a list now 4 long
    // gives row 3, and an empty list gives -1 and no current cell.
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->raw(r, QStringLiteral("REPN")).toInt() == keep) {
            standOn = r;
            break;
        }
    }
    if (standOn >= 0) {
        RxDBGrid1->setCurrentIndex(model->index(standOn, column));
        data_.ReportsAll->moveTo(model->sourceRow(standOn));
        // A click that posted the row goes on to select from where it pressed once the list is
        // read again, which may now be another report's cells: the selection follows the cell
        // that has the keyboard.
        QTimer::singleShot(0, RxDBGrid1, [grid = RxDBGrid1] {
            if (grid->currentIndex().isValid())
                grid->selectionModel()->select(grid->currentIndex(), QItemSelectionModel::ClearAndSelect);
        });
    }
    moving_ = false;
    return result == PostResult::Posted;
}

// Asks, deletes the current report and reads the list again. Returns true only after a deletion; a
// closed month, a No or a refused deletion leaves the list as it was.
bool TFormHistory::DeleteCurrent()
{
    const QModelIndex cur = RxDBGrid1->currentIndex();
    if (!cur.isValid())
        return false;
    if (model->frozen()) {
        dialogs::dialogs().warning(QStringLiteral("Внимание"), ReportEvents::monthClosedMessage());
        return false;
    }
    if (dialogs::dialogs().question(QStringLiteral("Подтверждение"), QStringLiteral("Удалить запись?"))
        != dialogs::Answer::Yes)
        return false;
    // A held edit is thrown away after the Yes, not posted: it would be written only to be
    // deleted.
    model->dropPending();
    ReportEvents ev = data_.reportEvents();
    if (!ev.deleteReport(model->raw(cur.row(), QStringLiteral("REPN")).toInt()))
        return false;
    data_.OpenReportsAll();
    model->load(historyRows(*data_.ReportsAll->resultSet(), fltHistory));
    LabelRALL->setText(QString::number(model->rowCount()));
    // After load the index no longer points into the list, but its row number still serves: the
    // next report has moved up into that place, and after deleting the last of 5 rows, row 4
    // becomes 3.
    if (model->rowCount() > 0)
        SetCurrentRow(std::min(cur.row(), model->rowCount() - 1));
    updateCommandButtons();
    return true;
}

void TFormHistory::RadioButtonS1Click(int tipStac)
{
    HistTipStac = static_cast<quint8>(tipStac);
    ButtonSelClick();
}

// Changes the filter and the buttons, not the list, which follows at the next refresh. The fifth
// item, all kinds, stands for no single kind, so HistOplat keeps its last value and the filter
// goes by the index.
void TFormHistory::rgOplatClick()
{
    const int index = rgOplatIndex();
    if (index < 4)
        HistOplat = oplatOfItem(index);
    updateCommandButtons();
}

void TFormHistory::BitBtn1Click()
{
    // Posted first so that the register reads the stored values; the count is tested after it,
    // because posting may rebuild the list.
    if (!PostPending() || model->rowCount() == 0)
        return;
    // A handler set here takes the place of the register window.
    if (openRegister) {
        openRegister();
        return;
    }
    if (IRegisterWindows* w = registerWindows())
        w->Enter2Reestr(RegisterConditions(), true);
}

// Goes to edit directly, since the column is read-only for the grid's editors. The date is only
// held, like other edits, and is written when the row is posted.
void TFormHistory::AcceptInvoiceDate(const QDate& date)
{
    const QModelIndex cur = RxDBGrid1->currentIndex();
    if (cur.isValid())
        model->edit(cur.row(), QStringLiteral("D_ST"), date);
}

// A click on the invoice date opens a calendar in place of an editor; other columns and a closed
// month do nothing. The click has already made the cell current, and AcceptInvoiceDate relies on
// that.
void TFormHistory::cellClicked(const QModelIndex& index)
{
    if (!index.isValid() || HistoryTableModel::columns()[index.column()].field != QLatin1String("D_ST")
        || model->frozen())
        return;
    QDialog de1(this);
    de1.setWindowTitle(QStringLiteral("Дата счета"));
    auto* cal = new QCalendarWidget(&de1);
    const QDate current = model->raw(index.row(), QStringLiteral("D_ST")).toDate();
    if (current.isValid())
        cal->setSelectedDate(current);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &de1);
    auto* l = new QVBoxLayout(&de1);
    l->addWidget(cal);
    l->addWidget(bb);
    connect(bb, &QDialogButtonBox::accepted, &de1, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, &de1, &QDialog::reject);
    // A double click or Enter on a day accepts it without the OK button.
    connect(cal, &QCalendarWidget::activated, &de1, &QDialog::accept);
    if (de1.exec() == QDialog::Accepted)
        AcceptInvoiceDate(cal->selectedDate());
}

// Runs at every activation of the window, including the return from a dialog, so the connection is
// made only if it is not open yet.
void TFormHistory::FormActivate()
{
    {
        const QSignalBlocker block(rgOplat);
        rgOplatItems[itemOfOplat(CurOplat)]->setChecked(true);
    }
    // Checking a button in code does not raise idClicked, so the handler is called by hand.
    rgOplatClick();
    if (data_.AdoEnabled && !data_.con1.isOpen()) {
        if (!data_.ConnectActs()) {
            dialogs::dialogs().error(QStringLiteral("Ошибка подключения!"),
                                     QStringLiteral("Невозможно подключиться к базе актов."));
            // Closed on the next turn of the event loop, so that the activation being handled can
            // finish first.
            QTimer::singleShot(0, this, [this] { done(0); });
            return;
        }
    }
    if (data_.con1.isOpen()) {
        // Speaks up only on an error or an actual repair; a run that found nothing to do stays
        // silent.
        const KeySetOutcome k = runKeySet(ExeDir(), data_.MainSDB, data_.con1);
        if (!k.error.isEmpty())
            dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Исправление базы актов не выполнено: ") + k.error);
        else if (k.repaired)
            dialogs::dialogs().information(QStringLiteral("Информация"), KeySetMessage(k));
    }
    RxDBGrid1->setFocus();
}

void TFormHistory::showEvent(QShowEvent* e)
{
    // The invoice number and date are for payment kind 1 from 2011 on: 2010 hides both columns,
    // 2011 with kind 1 shows them. Both lie outside the fixed places, so the overlay needs no
    // update.
    const bool invoice = WorkYear >= 2011 && CurOplat == 1;
    RxDBGrid1->setColumnHidden(HistoryTableModel::columnOf(QStringLiteral("N_ST")), !invoice);
    RxDBGrid1->setColumnHidden(HistoryTableModel::columnOf(QStringLiteral("D_ST")), !invoice);
    QDialog::showEvent(e);
}

bool TFormHistory::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(e);
}

void TFormHistory::hideEvent(QHideEvent* e)
{
    // However the window closes ("Закрыть", Esc, the frame), a held edit is posted and the
    // acts database is let go.
    PostPending();
    // Let go after the post; the next activation connects again.
    data_.con1.close();
    QDialog::hideEvent(e);
}

// At a width of 1100 the name gets 1100 - 850 = 250, if the cap allows it; at 900 the remainder of
// 50 is raised to 120. The overlay follows through the header's resize signal.
void TFormHistory::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // The hospital name takes what the other columns leave, but never so much that the marks
    // leave the screen.
    RxDBGrid1->setColumnWidth(0, std::clamp(width() - 850, 120, HistoryNameWidthCap));
}

// Returning true keeps the key from the grid, which would otherwise act on it as well; all other
// keys go on as usual.
bool TFormHistory::eventFilter(QObject* o, QEvent* e)
{
    if (o == RxDBGrid1 && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
            DeleteCurrent();
            return true;
        }
        // Alt+Down opens the cell's list as F2 does; it never moves to the next row (which
        // would write the row the user is on).
        if (k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier)) {
            if (RxDBGrid1->currentIndex().isValid())
                RxDBGrid1->edit(RxDBGrid1->currentIndex());
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

} // namespace zared::vorlask
