/*
 * Asks the operator which payment kind and types of stay to take, and returns a yes or no. The
 * shared window's controls carry the state: SetAllDisabled clears them, the public members are
 * then set for the packages at hand, and PromptXmlLoad asks. It calls the replacement prompt if
 * one is set, otherwise Confirm, which runs the window or puts the text of Summary to the dialog
 * service. That question can only be agreed to or refused, so the ticks then stay as they were
 * set.
 */
#include "TF_XML_load.h"

#include "platform/dialogs/Dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace zared::tolvek {

namespace {

XmlLoadPrompt& promptSlot()
{
    // Built on the first call, so a prompt can be set at any time; it starts empty, which means no
    // replacement.
    static XmlLoadPrompt prompt;
    return prompt;
}

QString mark(const QAbstractButton* b)
{
    // Disabled wins over ticked: a choice that cannot be taken never reads as "[x]".
    if (!b->isEnabled())
        return QStringLiteral("[недоступно] ");
    return b->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
}

// A control's text as it reads, without the mark of its Alt key.
QString plain(QString text)
{
    // Drops each "&" that no other "&" follows: "&ВМП" gives "ВМП", and a doubled "&&" keeps one,
    // as a label shows it.
    return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

} // namespace

TF_XML_load::TF_XML_load(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("F_XML_load"));
    setWindowTitle(QStringLiteral("Выбор файла с данными"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Источник:"), this);
    Label6 = new QLabel(this);
    Label2 = new QLabel(QStringLiteral("Получатели:"), this);
    Label5 = new QLabel(this);
    Label3 = new QLabel(QStringLiteral("Вид оплаты:"), this);
    RadioButton1 = new QRadioButton(QStringLiteral("&ОМС основная"), this);
    RadioButton3 = new QRadioButton(QStringLiteral("&ВМП"), this);
    RadioButton2 = new QRadioButton(QStringLiteral("&Реабилитация"), this);
    Label4 = new QLabel(QStringLiteral("Типы стационаров:"), this);
    // Each choice answers an Alt key of its own.
    CheckBox3 = new QCheckBox(QStringLiteral("&Круглосуточный"), this);
    CheckBox4 = new QCheckBox(QStringLiteral("&Дневной при поликлинике"), this);
    // Three captions begin with "Д", so types 3 and 4 take their Alt letter from further inside
    // the text.
    CheckBox5 = new QCheckBox(QStringLiteral("Дневной на до&му"), this);
    CheckBox6 = new QCheckBox(QStringLiteral("Дневной при &стационаре"), this);
    Button1 = new QPushButton(QStringLiteral("&Продолжить"), this);
    Button2 = new QPushButton(QStringLiteral("Отм&ена"), this);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0, Qt::AlignTop);
    grid->addWidget(Label6, 0, 1);
    grid->addWidget(Label2, 1, 0, Qt::AlignTop);
    grid->addWidget(Label5, 1, 1);
    auto* kinds = new QVBoxLayout;
    kinds->addWidget(Label3);
    for (QWidget* w : {static_cast<QWidget*>(RadioButton1), static_cast<QWidget*>(RadioButton3),
                       static_cast<QWidget*>(RadioButton2)})
        kinds->addWidget(w);
    kinds->addStretch();
    auto* types = new QVBoxLayout;
    types->addWidget(Label4);
    for (QWidget* w : {CheckBox3, CheckBox4, CheckBox5, CheckBox6})
        types->addWidget(w);
    types->addStretch();
    auto* choice = new QHBoxLayout;
    choice->addLayout(kinds);
    choice->addLayout(types);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(choice);
    all->addLayout(buttons);
}

// Repeats the check box captions of the constructor without the "&"; a change of wording belongs
// in both places.
QString TF_XML_load::TypeCaption(int tipStac)
{
    switch (tipStac) {
    case 1: return QStringLiteral("Круглосуточный");
    case 2: return QStringLiteral("Дневной при поликлинике");
    case 3: return QStringLiteral("Дневной на дому");
    case 4: return QStringLiteral("Дневной при стационаре");
    default: return QString();
    }
}

QCheckBox* TF_XML_load::TypeBox(int tipStac) const
{
    // The box number is the type plus two: type 1 is CheckBox3, type 4 is CheckBox6. The loops
    // over 1..4 use the result without a null test.
    switch (tipStac) {
    case 1: return CheckBox3;
    case 2: return CheckBox4;
    case 3: return CheckBox5;
    case 4: return CheckBox6;
    default: return nullptr;
    }
}

void TF_XML_load::SetAllDisabled()
{
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(RadioButton1), static_cast<QAbstractButton*>(RadioButton2),
                               static_cast<QAbstractButton*>(RadioButton3)}) {
        // The ticked button of an auto-exclusive group ignores setChecked(false), so the grouping
        // is off while the tick is removed.
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setEnabled(false);
        b->setAutoExclusive(true);
    }
    for (int t = 1; t <= 4; ++t) {
        TypeBox(t)->setChecked(false);
        TypeBox(t)->setEnabled(false);
    }
}

QString TF_XML_load::Summary() const
{
    QString s = Label1->text() + u' ' + Label6->text() + u'\n' + Label2->text() + u'\n' + Label5->text() + u'\n'
        + Label3->text() + u'\n';
    // The buttons go in the window's order, 1, 3, 2; a ticked, enabled first one gives "  [x] ОМС
    // основная".
    for (const QRadioButton* b : {RadioButton1, RadioButton3, RadioButton2})
        s += QStringLiteral("  ") + mark(b) + plain(b->text()) + u'\n';
    s += Label4->text() + u'\n';
    for (int t = 1; t <= 4; ++t)
        s += QStringLiteral("  ") + mark(TypeBox(t)) + plain(TypeBox(t)->text()) + u'\n';
    return s;
}

bool TF_XML_load::Confirm()
{
    // The service is tested at each call, so exchanging it also changes how this window asks.
    if (dynamic_cast<dialogs::WidgetDialogs*>(&dialogs::dialogs()))
        return exec() == QDialog::Accepted;
    return dialogs::dialogs().question(windowTitle(), Summary(), dialogs::Buttons::OkCancel, dialogs::Answer::Ok)
        == dialogs::Answer::Ok;
}

TF_XML_load& F_XML_load()
{
    // Never deleted here, so no widget is destroyed after the application object at exit. Labels
    // and ticks last from one use to the next.
    static TF_XML_load* window = new TF_XML_load;
    return *window;
}

void setXmlLoadPrompt(XmlLoadPrompt prompt) { promptSlot() = std::move(prompt); }

bool PromptXmlLoad(TF_XML_load& window)
{
    // Calling an empty std::function would throw, hence the test.
    return promptSlot() ? promptSlot()(window) : window.Confirm();
}

} // namespace zared::tolvek
