/*
 * Fills and runs the dialog that records a sanction, either for the one case in Case or for each
 * entry of MarkedCases when MarkedCount is above zero. The caller sets the public fields, then
 * calls FormActivate, which loads the choice lists through data_ and adapts the form to SankType.
 * The add button runs btn1Click, which gathers the form through input() and hands each case to
 * book_. Every case tried yields one SaveOutcome, and refusals are collected into a single message
 * at the end.
 */
#include "uAddSankt.h"

#include "RegisterModel.h"

#include "WxDBaseU.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zared::vorlask {

TfmAddSankt::TfmAddSankt(TWxDBase& data, SanctionBook& book, QWidget* parent)
    : QDialog(parent)
    , data_(data)
    , book_(book)
{
    setObjectName(QStringLiteral("fmAddSankt"));
    setWindowTitle(QStringLiteral("Добавление санкции"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    Edit1 = new QLineEdit;
    Edit2 = new QLineEdit;
    Edit4 = new QLineEdit;
    Edit4->setMaxLength(200);
    rxdblkpcmb2 = new QComboBox;
    cbGroup = new QComboBox;
    lbReason = new QLabel(QStringLiteral("&Основание:"));
    form->addRow(QStringLiteral("С&умма:"), Edit1);
    form->addRow(QStringLiteral("&Штраф:"), Edit2);
    auto* reasons = new QHBoxLayout;
    // Both combo boxes share one form row; FormActivate shows one and hides the other.
    reasons->addWidget(rxdblkpcmb2, 1);
    reasons->addWidget(cbGroup, 1);
    lbReason->setBuddy(rxdblkpcmb2);
    form->addRow(lbReason, reasons);
    form->addRow(QStringLiteral("&Комментарий:"), Edit4);
    lay->addLayout(form);
    auto* rg1 = new QGroupBox(QStringLiteral("Адресат"));
    auto* rgl = new QHBoxLayout(rg1);
    rbMO = new QRadioButton(QStringLiteral("санкция к &МО"));
    rbSMO = new QRadioButton(QStringLiteral("санкция к &СМО"));
    rbMO->setChecked(true);
    rgl->addWidget(rbMO);
    rgl->addWidget(rbSMO);
    // When the group is hidden, rbMO stays checked, so btn1Click falls back to book_.SankSource().
    rg1->setVisible(data.WhoDetail == 2);
    lay->addWidget(rg1);
    auto* box = new QDialogButtonBox;
    auto* add = box->addButton(QStringLiteral("&Добавить"), QDialogButtonBox::AcceptRole);
    box->addButton(QStringLiteral("Отм&ена"), QDialogButtonBox::RejectRole);
    lay->addWidget(box);
    // The order matters: btn1Click reads the widgets and shows its messages while the dialog is
    // still open, and only then accept() closes it.
    connect(add, &QPushButton::clicked, this, [this] {
        btn1Click();
        accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Needs SankType and Case set beforehand, since both decide what is shown. Clearing the boxes
// first lets it run again on the same dialog without doubling the lists.
void TfmAddSankt::FormActivate()
{
    Edit1->setEnabled(false);
    Edit2->setEnabled(false);
    Edit2->setText(QStringLiteral("0"));
    Edit4->clear();
    rxdblkpcmb2->clear();
    cbGroup->clear();
    // A failure here is reported but does not stop the setup: the isOpen() checks below leave a
    // list unfilled if its query is not open.
    try {
        data_.OpenSanctionLists();
    } catch (const std::exception& e) {
        dialogs::dialogs().warning(windowTitle(), dialogs::describeFailure(e));
    }
    if (SankType == 1) {
        // Offers what is left of the cost, never below zero: cost 50000 with 20000 already
        // sanctioned gives 30000, while 60000 sanctioned would give -10000 and shows 0.
        Edit1->setText(moneyText(std::max<qint64>(0, Case.CaseCost - Case.CaseSanctioned)));
        lbReason->setText(QStringLiteral("&Основание:"));
        lbReason->setBuddy(rxdblkpcmb2);
        // The blank entry comes first and so is preselected; left untouched, it makes input()
        // return reasonKod 0.
        rxdblkpcmb2->addItem(QString(), 0);
        if (data_.RxQuery1 && data_.RxQuery1->isOpen())
            for (data_.RxQuery1->first(); !data_.RxQuery1->eof(); data_.RxQuery1->next())
                rxdblkpcmb2->addItem(data_.RxQuery1->fieldByName(QStringLiteral("LST_KOMMENT")).asString(),
                                     data_.RxQuery1->fieldByName(QStringLiteral("KOD")).asInt());
        rxdblkpcmb2->show();
        cbGroup->hide();
        SankParamGroup = 0; // a МЭК is recorded with parameter group 0
    } else {
        Edit1->setText(QStringLiteral("0"));
        lbReason->setText(QStringLiteral("&Причина:"));
        // The label's shortcut key focuses its buddy, so the buddy must follow whichever combo box
        // is visible.
        lbReason->setBuddy(cbGroup);
        if (data_.qryPrich && data_.qryPrich->isOpen())
            for (data_.qryPrich->first(); !data_.qryPrich->eof(); data_.qryPrich->next())
                cbGroup->addItem(data_.qryPrich->fieldByName(QStringLiteral("ID_NAME")).asString(),
                                 data_.qryPrich->fieldByName(QStringLiteral("ID")).asInt());
        rxdblkpcmb2->hide();
        cbGroup->show();
    }
}

// Only the combo box that belongs to SankType is read; the field of the other one is set to 0. An
// empty cbGroup has no current data, which also converts to 0.
SanktInput TfmAddSankt::input() const
{
    SanktInput in;
    in.SankType = SankType;
    in.SankParamGroup = SankType == 1 ? 0 : cbGroup->currentData().toInt();
    in.sum = Edit1->text();
    in.penalty = Edit2->text();
    in.comment = Edit4->text();
    in.reasonKod = SankType == 1 ? rxdblkpcmb2->currentData().toInt() : 0;
    return in;
}

QList<SaveOutcome> TfmAddSankt::btn1Click()
{
    QList<SaveOutcome> outcomes;
    // Read once, so all marked cases are saved with the same values.
    const SanktInput in = input();
    SankParamGroup = in.SankParamGroup;
    QStringList problems;
    // A case another workplace holds longer than the case's turn may wait is named and left; the
    // other marked cases are written.
    const auto save = [&](SanktCase& c, int source) {
        try {
            outcomes << book_.Save(c, in, false, source);
        } catch (const db::BusyError& e) {
            SaveOutcome refused;
            refused.message = dialogs::failureText(e);
            outcomes << refused;
        }
    };
    if (MarkedCount <= 0) {
        // Exactly one outcome is appended whenever save returns, which is what makes
        // outcomes.last() valid below.
        save(Case, rbSMO->isChecked() ? 3 : book_.SankSource());
        // A refusal without a message stays silent. If the stored sum differs from the one in the
        // box, the box takes the stored sum; text that does not parse counts as 0 in that
        // comparison.
        if (!outcomes.last().written() && !outcomes.last().message.isEmpty())
            problems << outcomes.last().message;
        else if (outcomes.last().written() && outcomes.last().sum != ParseMoney(in.sum).value_or(0))
            Edit1->setText(moneyText(outcomes.last().sum));
    } else {
        int written = 0;
        // The second bound keeps at() inside the list should MarkedCount exceed its size.
        for (int i = 0; i < MarkedCount && i < MarkedCases.size(); ++i) {
            const rZapList& z = MarkedCases.at(i);
            SanktCase c;
            c.CaseIdIll = z.ID_ILL;
            c.CaseRepn = z.REPN;
            c.CaseMcod = z.MCOD;
            c.CaseDateEnd = z.DATE_END;
            c.CaseSmo = z.Smo;
            c.CaseCost = z.Cost;
            c.CaseUslOk = z.USL_OK;
            c.CaseExpert = z.Expert;
            c.CaseSanctioned = 0;
            save(c, book_.SankSource());
            if (outcomes.last().written())
                ++written;
            else if (!outcomes.last().message.isEmpty())
                problems << outcomes.last().message;
        }
        // Shown even when some cases were refused: five marked with one held elsewhere reads as 4
        // of 5, and the reason follows in the error box.
        dialogs::dialogs().information(windowTitle(),
                                       QStringLiteral("Санкции %1 записаны для %2 из %3 случаев.")
                                           .arg(KindName(SankType))
                                           .arg(written)
                                           .arg(MarkedCount));
    }
    if (!problems.isEmpty())
        dialogs::dialogs().error(windowTitle(), problems.join(QLatin1Char('\n')));
    return outcomes;
}

} // namespace zared::vorlask
