/*
 * Joins the register and history windows behind one interface: a single object owns both, copies
 * the caller's conditions into the register before entering it, and presets the history window's
 * controls before having it make a report. The history window reaches the register through a
 * callback into the same object.
 */
#include "RegisterWindows.h"

#include "FormHistoryU.h"
#include "FormReestrU.h"
#include "MainFormU.h"
#include "VorlaskServices.h"

#include <QCheckBox>
#include <QRadioButton>

namespace zared::vorlask {

namespace {

class RegisterWindows : public IRegisterWindows {
public:
    RegisterWindows(TWxDBase& data, TMainForm* main)
        : reestr_(data, nullptr)
        , history_(data, main, nullptr)
    {
        FormReestr = &reestr_;
        // Opening from the history starts from default conditions with reset true, so conditions
        // of an earlier entry do not carry over.
        history_.openRegister = [this] { Enter2Reestr(RegisterConditions(), true); };
    }
    ~RegisterWindows() override
    {
        // The global is cleared only while it still points at this object's register; a pointer
        // set since by another owner stays.
        if (FormReestr == &reestr_)
            FormReestr = nullptr;
    }

    void Enter2Reestr(const RegisterConditions& c, bool reset) override
    {
        reestr_.CondRepn = c.CondRepn;
        reestr_.CondPeriod = c.CondPeriod;
        reestr_.CondLpu = c.CondLpu;
        reestr_.CondOplat = c.CondOplat;
        reestr_.CondTipStac = c.CondTipStac;
        reestr_.CondInogor = c.CondInogor;
        reestr_.OnlyNSZ = c.OnlyNSZ;
        reestr_.OnlyRepeated = c.OnlyRepeated;
        reestr_.Enter2Reestr(reset);
    }

    int MakeReport(int rgOplatIndex) override
    {
        history_.CheckBoxLPU->setChecked(true);
        // An index outside 0..3, such as -1, keeps the payment button already chosen.
        if (rgOplatIndex >= 0 && rgOplatIndex < 4)
            history_.rgOplatItems[rgOplatIndex]->setChecked(true);
        // Called directly, so it runs even when no button changed state.
        history_.rgOplatClick();
        return history_.MakeReport();
    }

private:
    TFormReestr reestr_;
    TFormHistory history_;
};

} // namespace

std::unique_ptr<IRegisterWindows> makeRegisterWindows(TWxDBase& data, TMainForm* main)
{
    return std::make_unique<RegisterWindows>(data, main);
}

} // namespace zared::vorlask
