#include "SelectYearFormU.h"

#include <QComboBox>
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
    setFixedWidth(300);

    auto* page = new QGroupBox(QStringLiteral("Выберите базу данных"), this);
    page->setGeometry(4, 4, 292, 56);
    ComboBoxYears = new QComboBox(page);
    ComboBoxYears->setEditable(false);
    ComboBoxYears->setToolTip(QStringLiteral("Окно с выбором доступных баз данных"));
    ComboBoxYears->setGeometry(8, 22, 276, 24);

    gbAuth = new QGroupBox(this);
    gbAuth->setGeometry(4, 62, 292, 70);
    auto* l1 = new QLabel(QStringLiteral("Имя пользователя:"), gbAuth);
    l1->setGeometry(8, 8, 120, 22);
    edUserName = new QLineEdit(gbAuth);
    edUserName->setGeometry(130, 8, 154, 22);
    auto* l2 = new QLabel(QStringLiteral("Пароль:"), gbAuth);
    l2->setGeometry(8, 38, 120, 22);
    edPassword = new QLineEdit(gbAuth);
    edPassword->setEchoMode(QLineEdit::Password);
    QFont bold = edPassword->font();
    bold.setBold(true);
    edPassword->setFont(bold);
    edPassword->setGeometry(130, 38, 154, 22);

    GroupBox1 = new QGroupBox(QStringLiteral("Вид оплаты"), this);
    rb1 = new QRadioButton(QStringLiteral("ОМС"), GroupBox1);
    rb1->setChecked(true);
    rb1->setGeometry(8, 20, 80, 20);
    rb2 = new QRadioButton(QStringLiteral("Бюджет"), GroupBox1);
    rb2->setGeometry(100, 20, 80, 20);

    ButtonOpen = new QPushButton(QStringLiteral("Подключиться"), this);
    ButtonOpen->setDefault(true);
    ButtonOpen->setToolTip(QStringLiteral("Открыть выбранную базу данных"));
    connect(ButtonOpen, &QPushButton::clicked, this, &TSelectYearForm::ButtonOpenClick);
}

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
    const int groupTop = authMode_ ? 136 : 65;
    GroupBox1->setGeometry(4, groupTop, 170, 48);
    ButtonOpen->setGeometry(182, authMode_ ? 146 : 75, 110, 28);
    setFixedHeight(authMode_ ? 208 : 137);
    QDialog::showEvent(event);
    // Focus as on activation: the login fields when they are shown, else the list.
    QTimer::singleShot(0, this, [this] {
        if (authMode_)
            (edUserName->text().isEmpty() ? edUserName : edPassword)->setFocus();
        else
            ComboBoxYears->setFocus();
    });
}

} // namespace zared::vorlask
