/*
 * Builds the connection dialog in code and leaves the outcome in its public widgets, in
 * chosenOplat() and in the dialog's result code. The list of databases starts empty and is left to
 * the caller to fill, as is reading back the selected entry, the name and the password. Pressing
 * the button stores the payment kind and closes the dialog; nothing here checks the login or opens
 * a database.
 */
#include "SelectYearFormU.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace zared::vorlask {

TSelectYearForm::TSelectYearForm(bool authMode, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowTitleHint)
    , authMode_(authMode)
{
    setObjectName(QStringLiteral("SelectYearForm"));
    setWindowTitle(QStringLiteral("Выбор базы стационара"));
    // The sizes follow the texts and the desktop's font: the layout fixes the window's size.
    auto* column = new QVBoxLayout(this);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* page = new QGroupBox(QStringLiteral("Выберите базу данных"), this);
    auto* pageRow = new QVBoxLayout(page);
    ComboBoxYears = new QComboBox(page);
    ComboBoxYears->setEditable(false);
    ComboBoxYears->setToolTip(QStringLiteral("Окно с выбором доступных баз данных"));
    // Entries arrive after construction, so the width follows their texts and 276 pixels is only
    // the lower bound.
    ComboBoxYears->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ComboBoxYears->setMinimumWidth(276);
    pageRow->addWidget(ComboBoxYears);
    column->addWidget(page);

    gbAuth = new QGroupBox(this);
    auto* grid = new QGridLayout(gbAuth);
    grid->addWidget(new QLabel(QStringLiteral("Имя пользователя:"), gbAuth), 0, 0);
    edUserName = new QLineEdit(gbAuth);
    grid->addWidget(edUserName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Пароль:"), gbAuth), 1, 0);
    edPassword = new QLineEdit(gbAuth);
    edPassword->setEchoMode(QLineEdit::Password);
    QFont bold = edPassword->font();
    bold.setBold(true);
    edPassword->setFont(bold);
    grid->addWidget(edPassword, 1, 1);
    column->addWidget(gbAuth);
    gbAuth->setVisible(authMode_);

    auto* bottom = new QHBoxLayout;
    GroupBox1 = new QGroupBox(QStringLiteral("Вид оплаты"), this);
    auto* kinds = new QHBoxLayout(GroupBox1);
    rb1 = new QRadioButton(QStringLiteral("ОМС"), GroupBox1);
    // Radio buttons with one parent exclude each other, so checking one here means a kind is
    // selected from the start.
    rb1->setChecked(true);
    rb2 = new QRadioButton(QStringLiteral("Бюджет"), GroupBox1);
    kinds->addWidget(rb1);
    kinds->addWidget(rb2);
    bottom->addWidget(GroupBox1);
    bottom->addStretch();

    ButtonOpen = new QPushButton(QStringLiteral("&Подключиться"), this);
    ButtonOpen->setDefault(true);
    ButtonOpen->setToolTip(QStringLiteral("Открыть выбранную базу данных"));
    bottom->addWidget(ButtonOpen, 0, Qt::AlignBottom);
    column->addLayout(bottom);
    connect(ButtonOpen, &QPushButton::clicked, this, &TSelectYearForm::ButtonOpenClick);
}

// The kind is stored before done() ends the dialog, so it is ready when exec() returns. ResultYes
// is 6, not QDialog::Accepted (1): callers must compare with ResultYes. Closing the window
// otherwise leaves the stored kind untouched.
void TSelectYearForm::ButtonOpenClick()
{
    if (rb1->isChecked())
        chosenOplat_ = 1;
    else if (rb2->isChecked())
        chosenOplat_ = 2;
    done(ResultYes);
}

void TSelectYearForm::showEvent(QShowEvent* event)
{
    gbAuth->setVisible(authMode_);
    layout()->activate();
    // The zero timer moves the focus once control is back in the event loop, after the show has
    // been handled.
    QDialog::showEvent(event);
    // Focus as on activation: the login fields when they are shown, else the list.
    QTimer::singleShot(0, this, [this] {
        // A name that is already filled in sends the user straight to the password.
        if (authMode_)
            (edUserName->text().isEmpty() ? edUserName : edPassword)->setFocus();
        else
            ComboBoxYears->setFocus();
    });
}

} // namespace zared::vorlask
