#include "PageWidgets.h"

#include "common/DateEdits.h"
#include "platform/db/ColumnCheck.h"
#include "platform/db/Query.h"
#include "platform/db/QueryTableModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QTableView>

namespace zared::vorlask {

namespace {

class EnterKey : public QObject {
public:
    EnterKey(QObject* parent, std::function<void()> handler, bool onLeave)
        : QObject(parent), handler_(std::move(handler)), onLeave_(onLeave)
    {
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                handler_();
                return true;
            }
        }
        // Left for another control of the program. Not when the focus goes nowhere: the window
        // closing or losing its turn, or the field being destroyed with its page, whose handler
        // would then run on a page half gone.
        if (onLeave_ && e->type() == QEvent::FocusOut && QApplication::focusWidget()
            && QApplication::focusWidget() != o)
            handler_();
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> handler_;
    bool onLeave_;
};

} // namespace

DateBox* MakeDateEdit(QWidget* parent)
{
    return new DateBox(parent);
}

bool ReadDateBox(const DateBox* box, QDate& date)
{
    if (!box->isReadable()) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(box->refusal()));
        return false;
    }
    date = box->date();
    return true;
}

void TellWhenUnreadable(DateBox* box)
{
    QObject::connect(box, &DateBox::leftUnreadable, box, [box] {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(box->refusal()));
    });
}

QTableView* MakeGrid(QWidget* parent, db::QueryTableModel*& model)
{
    auto* view = new QTableView(parent);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model = new db::QueryTableModel(view);
    view->setModel(model);
    return view;
}

void LoadGrid(db::Query& query, db::QueryTableModel* model, QTableView* view)
{
    query.open();
    model->load(query);
    query.close();
    FitColumnsToValues(view);
}

void FitColumnsToValues(QTableView* view)
{
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal).toString();
    const QString columns = titles.join(QChar(0x1F));
    static const char* const kFitted = "zaredFittedColumns";
    // The most room each column's values and title asked for at a load of these columns.
    static const char* const kNeeded = "zaredNeededWidths";
    const bool fitted = view->property(kFitted).toString() == columns;
    if (!fitted) {
        view->resizeColumnsToContents();
        view->setProperty(kFitted, columns);
    }
    const QHeaderView* header = view->horizontalHeader();
    const QAbstractItemView* cells = view; // the table view keeps its size hints protected
    const QVariantList before = fitted ? view->property(kNeeded).toList() : QVariantList();
    QVariantList needs;
    for (int c = 0; c < model->columnCount(); ++c) {
        const int was = before.value(c).toInt();
        if (view->isColumnHidden(c)) {
            needs << was;
            continue;
        }
        if (!fitted) {
            needs << view->columnWidth(c); // just measured
            continue;
        }
        // As resizeColumnsToContents measures it.
        const int need = std::max(cells->sizeHintForColumn(c), header->isHidden() ? 0 : header->sectionSizeHint(c));
        needs << std::max(was, need);
        // The same columns again: a width the window or the user set since stays, unless the
        // values ask for more room than they ever did (rows added to a grid that opened empty).
        if (need > was && view->columnWidth(c) < need)
            view->setColumnWidth(c, need);
    }
    view->setProperty(kNeeded, needs);
}

void OnEnterKey(QWidget* edit, std::function<void()> handler, bool onLeave)
{
    edit->installEventFilter(new EnterKey(edit, std::move(handler), onLeave));
}

QValidator* WholeNumberValidator(int digits, bool withSign, QObject* parent)
{
    const QString pattern = QStringLiteral("%1\\d{0,%2}([.,]\\d*)?").arg(withSign ? QStringLiteral("[-+]?") : QString()).arg(digits);
    return new QRegularExpressionValidator(QRegularExpression(pattern), parent);
}

bool IsWholeNumberText(const QString& text)
{
    bool ok = false;
    text.trimmed().toLongLong(&ok);
    return ok;
}

db::ColumnValueError NotAWholeNumber(const QString& text, const QString& caption, const QString& table,
                                     const QString& column, const QString& typeName)
{
    // The text as typed ("12,5", not "12.5"): the user finds in the box what the message quotes.
    return db::ColumnValueError(table, column, text.trimmed(),
                                typeName.isEmpty() ? QStringLiteral("не целое число")
                                                   : QStringLiteral("в поле %1 хранится целое число").arg(typeName),
                                QStringLiteral("нужно целое число"), typeName, db::ColumnValueError::Fault::NotAWholeNumber)
        .forField(caption);
}

} // namespace zared::vorlask
