#include "DateEdits.h"

#include "platform/db/ColumnCheck.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>

namespace zared {

namespace {

std::function<int()>& yearSource()
{
    static std::function<int()> source;
    return source;
}

const QString kFormat = QStringLiteral("dd.MM.yyyy");

// The layout that holds `w` directly, searched from `layout` down.
QLayout* holderOf(QLayout* layout, const QWidget* w)
{
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w)
            return layout;
        if (QLayout* inner = holderOf(item->layout(), w))
            return inner;
    }
    return nullptr;
}

QString labelText(const QWidget* w)
{
    const auto* label = qobject_cast<const QLabel*>(w);
    if (!label)
        return QString();
    QString text = label->text().simplified();
    text.remove(u'&');
    while (text.endsWith(u':'))
        text.chop(1);
    return text.trimmed();
}

// The text of the label a layout puts before `w`: its buddy, the form's label, the cell to the
// left in a grid, the widget before it in a row.
QString labelBeside(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    if (!parent)
        return QString();
    for (const QLabel* l : parent->findChildren<QLabel*>())
        if (l->buddy() == w)
            return labelText(l);
    QLayout* layout = holderOf(parent->layout(), w);
    if (auto* form = qobject_cast<QFormLayout*>(layout))
        return labelText(form->labelForField(const_cast<QWidget*>(w)));
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, col = 0, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(w), &row, &col, &rs, &cs);
        if (col > 0)
            if (QLayoutItem* left = grid->itemAtPosition(row, col - 1))
                return labelText(left->widget());
        return QString();
    }
    if (layout) {
        const int at = layout->indexOf(w);
        if (at > 0)
            return labelText(layout->itemAt(at - 1)->widget());
    }
    return QString();
}

// A red text tells that the box does not hold a date.
void markUnreadable(QLineEdit* box, bool unreadable)
{
    QPalette p = box->palette();
    const QColor text = unreadable ? QColor(Qt::red) : QApplication::palette(box).color(QPalette::Text);
    if (p.color(QPalette::Text) == text)
        return;
    p.setColor(QPalette::Text, text);
    box->setPalette(p);
    box->setToolTip(unreadable ? QStringLiteral("Дата не читается: введите её в виде дд.мм.гггг или ддммгггг") : QString());
}

} // namespace

void SetWorkingYearSource(std::function<int()> source)
{
    yearSource() = std::move(source);
}

int WorkingYearForCalendars()
{
    const int year = yearSource() ? yearSource()() : 0;
    return year >= 1901 && year <= 9999 ? year : QDate::currentDate().year();
}

namespace {

// Day, month and year of a text of a date's form: "13.03.2018", "1.3.2018", "13,03,2018",
// "31/12/2018", "13032018".
QRegularExpressionMatch dateForm(const QString& t)
{
    static const QRegularExpression separated(QStringLiteral("^(\\d{1,2})[.,/](\\d{1,2})[.,/](\\d{4})$"));
    static const QRegularExpression joined(QStringLiteral("^(\\d{2})(\\d{2})(\\d{4})$"));
    QRegularExpressionMatch m = separated.match(t);
    return m.hasMatch() ? m : joined.match(t);
}

} // namespace

bool NamesNoDay(const QString& text)
{
    const QRegularExpressionMatch m = dateForm(text.trimmed());
    return m.hasMatch() && m.captured(3).toInt() >= 1900
        && !QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()).isValid();
}

QDate ReadTypedDate(const QString& text, bool* readable)
{
    const QString t = text.trimmed();
    if (readable)
        *readable = true;
    if (t.isEmpty())
        return QDate();
    const QRegularExpressionMatch m = dateForm(t);
    QDate date;
    if (m.hasMatch()) {
        const int year = m.captured(3).toInt();
        // A year before 1900 is a slip of the keyboard in every box of these programs.
        if (year >= 1900)
            date = QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
    }
    if (readable)
        *readable = date.isValid();
    return date;
}

DateBox::DateBox(QWidget* parent) : QLineEdit(parent)
{
    // Room for "dd.mm.yyyy" and the calendar's button.
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 32);
    QAction* open = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    open->setToolTip(QStringLiteral("Календарь (F4)"));
    connect(open, &QAction::triggered, this, &DateBox::showCalendar);
    connect(this, &QLineEdit::textChanged, this, &DateBox::textWasChanged);
    connect(this, &QLineEdit::editingFinished, this, &DateBox::tidy);
}

DateBox::DateBox(const QDate& date, QWidget* parent) : DateBox(parent)
{
    setDate(date);
}

QDate DateBox::read(bool* readable) const
{
    if (set_.isValid() && text().trimmed() == set_.toString(kFormat)) {
        if (readable)
            *readable = true;
        return set_;
    }
    return ReadTypedDate(text(), readable);
}

QDate DateBox::date() const
{
    return read();
}

void DateBox::setDate(const QDate& date)
{
    set_ = date.isValid() ? date : QDate();
    setText(date.isValid() ? date.toString(kFormat) : QString());
    // In step also when the window set the date with the box's signals blocked.
    markUnreadable(this, false);
    last_ = date.isValid() ? date : QDate();
}

bool DateBox::isEmpty() const
{
    return text().trimmed().isEmpty();
}

bool DateBox::isReadable() const
{
    bool readable = false;
    read(&readable);
    return readable;
}

db::ColumnValueError DateBox::refusal() const
{
    using Fault = db::ColumnValueError::Fault;
    const QString typed = text().trimmed();
    // A text of a date's form whose day the calendar does not have ("31.02.2018") is told so;
    // any other text is told what form a date takes.
    if (NamesNoDay(typed))
        return db::ColumnValueError(QString(), objectName(), typed, QStringLiteral("нет такого дня"),
                                    QStringLiteral("такого дня нет в календаре"), QStringLiteral("DATE"), Fault::NoSuchDate)
            .forField(caption());
    return db::ColumnValueError(QString(), objectName(), typed, QStringLiteral("не дата"),
                                QStringLiteral("нужна дата в виде дд.мм.гггг или ддммгггг"), QStringLiteral("DATE"),
                                Fault::NotADate)
        .forField(caption());
}

QDate DateBox::checkedDate() const
{
    bool readable = false;
    const QDate d = read(&readable);
    if (!readable)
        throw refusal();
    return d;
}

QString DateBox::caption() const
{
    if (!caption_.isEmpty())
        return caption_;
    const QString beside = labelBeside(this);
    if (!beside.isEmpty())
        return beside;
    return accessibleName().isEmpty() ? objectName() : accessibleName();
}

QCalendarWidget* DateBox::calendarWidget()
{
    if (calendar_)
        return calendar_;
    calendar_ = new QCalendarWidget(this);
    calendar_->setWindowFlags(Qt::Popup);
    calendar_->setGridVisible(true);
    auto pick = [this](const QDate& d) {
        calendar_->hide();
        setDate(d);
        setFocus(Qt::PopupFocusReason);
        emit editingFinished();
    };
    connect(calendar_, &QCalendarWidget::clicked, this, pick);
    connect(calendar_, &QCalendarWidget::activated, this, pick);
    return calendar_;
}

void DateBox::showCalendar()
{
    if (isReadOnly() || !isEnabled())
        return;
    QCalendarWidget* c = calendarWidget();
    const QDate d = date();
    if (d.isValid()) {
        c->setSelectedDate(d);
        c->setCurrentPage(d.year(), d.month());
    } else {
        // An empty box opens at the working year, at this month when that is the current year.
        const QDate today = QDate::currentDate();
        const int year = WorkingYearForCalendars();
        c->setCurrentPage(year, year == today.year() ? today.month() : 1);
    }
    c->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect g = s->availableGeometry();
        if (at.y() + c->height() > g.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - c->height());
        at.setX(std::clamp(at.x(), g.left(), std::max(g.left(), g.right() - c->width())));
    }
    c->move(at);
    c->show();
    c->setFocus(Qt::PopupFocusReason);
}

void DateBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F4 || (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
        showCalendar();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DateBox::textWasChanged()
{
    bool readable = false;
    const QDate d = read(&readable);
    markUnreadable(this, !readable);
    // A text on its way to a date is no change yet: the date in force stays until one reads.
    if (readable && d != last_) {
        last_ = d;
        emit dateChanged(d);
    }
}

// Once the user is through: a date that reads is shown in the one form however it was typed;
// one that does not stays as typed.
void DateBox::tidy()
{
    bool readable = false;
    const QDate d = read(&readable);
    if (d.isValid() && text() != d.toString(kFormat))
        setText(d.toString(kFormat));
    if (!readable)
        emit leftUnreadable();
}

void CheckDateBoxes(std::initializer_list<const DateBox*> boxes)
{
    for (const DateBox* b : boxes)
        if (b && !b->isReadable())
            throw b->refusal();
}

} // namespace zared
