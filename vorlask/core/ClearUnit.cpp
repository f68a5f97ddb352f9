#include "ClearUnit.h"

#include "WxDBaseU.h"

#include "platform/db/Connection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zared::vorlask {

int ClearSampleMarks(db::Connection& db, bool deaths, bool overShort, bool repeated, bool overLong)
{
    return db.execute(QStringLiteral(
                          "update stacion s set s.vasexp=null where s.repn in (select r.repn from reports r where "
                          "r.see1=1 and r.see2=1 and r.oplat<>2 and s.vasexp in (:v1,:v2,:v3,:v4))"),
                      {{QStringLiteral("v1"), deaths ? 40 : 0},
                       {QStringLiteral("v2"), overShort ? 30 : 0},
                       {QStringLiteral("v3"), repeated ? 20 : 0},
                       {QStringLiteral("v4"), overLong ? 10 : 0}});
}

TClearForm::TClearForm(db::Connection& db, QWidget* parent)
    : QDialog(parent)
    , db_(db)
{
    setWindowTitle(QStringLiteral("Сброс отметок о выборках"));
    auto* layout = new QVBoxLayout(this);
    cbDeath = new QCheckBox(QStringLiteral("Летальные"), this);
    cbShort = new QCheckBox(QStringLiteral("Сверхкороткие"), this);
    cbRepeated = new QCheckBox(QStringLiteral("Повторные"), this);
    cbLong = new QCheckBox(QStringLiteral("Сверхдлинные"), this);
    for (QCheckBox* b : {cbDeath, cbShort, cbRepeated, cbLong})
        layout->addWidget(b);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Сбросить"), this);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TClearForm::btnOKClick()
{
    ClearSampleMarks(db_, cbDeath->isChecked(), cbShort->isChecked(), cbRepeated->isChecked(), cbLong->isChecked());
    accept();
}

void TClearMarksCommand::Run(TMainForm&)
{
    TClearForm form(WxDBase->MainSDB);
    form.exec();
}

} // namespace zared::vorlask
