#include "ClearUnit.h"

#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zared::vorlask {

SamplingMarks ClearSampleMarks(db::Connection& db, bool deaths, bool overShort, bool repeated, bool overLong)
{
    // A box not ticked passes 0, as the tool has always cleared.
    return ResetSamplingMarksOfAcceptedReports(db, {deaths ? 40 : 0, overShort ? 30 : 0, repeated ? 20 : 0, overLong ? 10 : 0});
}

namespace {

// The cases left, as the register names them.
QStringList heldCaseNames(db::Connection& db, const std::vector<int>& held)
{
    QStringList named;
    db::Query q(db, QStringLiteral("select s.FAMILY, s.NAME, s.FATHER, s.NOMIB, l.NAME as LPU_NAME from STACION s left join "
                                   "REPORTS r on r.REPN = s.REPN left join LPU l on l.ID = r.LPU where s.ID_ILL = :id_ill"));
    for (int idIll : held) {
        q.close();
        q.setParam(QStringLiteral("id_ill"), idIll);
        q.open();
        const auto text = [&](const char* field) { return q.eof() ? QString() : q.fieldByName(QString::fromLatin1(field)).asString().trimmed(); };
        named << HeldCaseName(idIll, text("FAMILY"), text("NAME"), text("FATHER"), text("NOMIB"), text("LPU_NAME"));
    }
    return named;
}

} // namespace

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
    const SamplingMarks done = ClearSampleMarks(db_, cbDeath->isChecked(), cbShort->isChecked(), cbRepeated->isChecked(),
                                                cbLong->isChecked());
    if (!done.held.empty())
        dialogs::dialogs().warning(QStringLiteral("Внимание"), HeldMarksWarning(heldCaseNames(db_, done.held), true));
    accept();
}

void TClearMarksCommand::Run(TMainForm&)
{
    TClearForm form(WxDBase->MainSDB);
    form.exec();
}

} // namespace zared::vorlask
