/*
 * Lets the user pick a month and, once confirmed, sets that month's closem flag in the database.
 * The constructor fills the list and wires the buttons; Button1Click turns the list position into
 * the row id.
 */
#include "FormCloseMonthU.h"

#include "CommonU.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zared::vorlask {

TFormCloseMonth::TFormCloseMonth(db::Connection& db, QWidget* parent)
    : QDialog(parent)
    , db_(db)
{
    setWindowTitle(QStringLiteral("Закрытие месяца"));
    auto* layout = new QVBoxLayout(this);
    auto* pages = new QTabWidget(this);
    auto* page = new QWidget(pages);
    auto* pageLayout = new QVBoxLayout(page);
    CBMonth = new QComboBox(page);
    // Items go in from month 1 to 12 with nothing before them, because Button1Click takes index +
    // 1 as the month's id.
    for (int m = 1; m <= 12; ++m)
        CBMonth->addItem(MonthName(m));
    CBMonth->setCurrentIndex(0);
    pageLayout->addWidget(CBMonth);
    pages->addTab(page, QStringLiteral("Закрыть месяц"));
    layout->addWidget(pages);
    auto* buttons = new QHBoxLayout;
    auto* run = new QPushButton(QStringLiteral("Выполнить"), this);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(run);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(run, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

void TFormCloseMonth::Button1Click()
{
    // The index is -1 when nothing is selected, which would otherwise update id 0.
    if (CBMonth->currentIndex() < 0)
        return;
    const auto answer = dialogs::dialogs().question(
        QStringLiteral("Подтверждение"),
        QStringLiteral("Вы уверены, что хотите закрыть месяц: ") + CBMonth->currentText() + QStringLiteral("?"),
        dialogs::Buttons::YesNo, dialogs::Answer::No);
    if (answer != dialogs::Answer::Yes)
        return;
    // The list counts from 0 and the ids from 1: the third item, index 2, updates id 3.
    db_.execute(QStringLiteral("update months set closem=1 where id=:id"), {{QStringLiteral("id"), CBMonth->currentIndex() + 1}});
}

} // namespace zared::vorlask
