// The report history, the register, the sanctions and the add-sanction windows answer the keyboard
// as a Windows program's do: each button, check box, radio button and labelled field is reached by
// an Alt key of its own, no two controls of a window sharing one (two on one key only move the
// focus between them and press neither).

#include "FormHistoryU.h"
#include "FormReestrU.h"
#include "RegisterFixture.h"
#include "Sankt_unit.h"
#include "uAddSankt.h"

#include "platform/testing/Accelerators.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <memory>

using namespace zared;
using namespace zared::vorlask;

namespace {

class WindowKeysTest : public test::RegisterFixture {
protected:
    void SetUp() override
    {
        RegisterFixture::SetUp();
        book = std::make_unique<SanctionBook>(data->MainSDB, &acts, 2, QString());
    }
    // Alt with the letter the way a Russian keyboard sends it.
    static void pressAlt(QWidget& window, QChar letter)
    {
        const QChar upper = letter.toUpper();
        QTest::sendKeyEvent(QTest::Click, &window, Qt::Key(upper.unicode()), QString(letter.toLower()), Qt::AltModifier);
        QApplication::processEvents();
    }

    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
    db::Connection acts;
    std::unique_ptr<SanctionBook> book;
};

TEST_F(WindowKeysTest, EveryControlAnswersAnAltKeyOfItsOwn)
{
    struct Window {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    } windows[] = {
        {"report history", [&] { return std::make_unique<TFormHistory>(*data, nullptr); }},
        {"register", [&] { return std::make_unique<TFormReestr>(*data); }},
        {"sanctions", [&] { return std::make_unique<TSanktForm>(*data, *book); }},
        {"add МЭК", [&] {
             auto w = std::make_unique<TfmAddSankt>(*data, *book);
             w->SankType = 1;
             w->FormActivate();
             return w;
         }},
        // The fund's role also chooses whom the sanction is against.
        {"add МЭЭ at the fund", [&] {
             data->WhoDetail = 2;
             auto w = std::make_unique<TfmAddSankt>(*data, *book);
             w->SankType = 2;
             w->FormActivate();
             return w;
         }},
    };
    for (const Window& c : windows) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> w = c.make();
        w->show();
        QApplication::processEvents();
        EXPECT_TRUE(zared::testing::SharedAccelerators(w.get()).isEmpty())
            << zared::testing::SharedAccelerators(w.get()).join(u'\n').toStdString();
        EXPECT_TRUE(zared::testing::ControlsWithoutAccelerator(w.get()).isEmpty())
            << zared::testing::ControlsWithoutAccelerator(w.get()).join(u'\n').toStdString();
        EXPECT_GE(zared::testing::AcceleratorsOf(w.get()).size(), 4);
        w->hide();
    }
}

// The keys do what a click does: a labelled field takes the keyboard, a radio button is chosen,
// a button is pressed.
TEST_F(WindowKeysTest, TheAltKeysReachTheControlsTheyName)
{
    data->WhoDetail = 2;
    TfmAddSankt add(*data, *book);
    add.SankType = 2;
    add.FormActivate();
    add.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&add));
    pressAlt(add, u'к');
    EXPECT_EQ(QApplication::focusWidget(), add.Edit4) << "Alt+К: the comment";
    pressAlt(add, u'п');
    EXPECT_EQ(QApplication::focusWidget(), add.cbGroup) << "Alt+П: the reason";
    pressAlt(add, u'с');
    EXPECT_TRUE(QTest::qWaitFor([&] { return add.rbSMO->isChecked(); }, 2000)) << "Alt+С: against the insurer";
    add.hide();

    TSanktForm sanctions(*data, *book);
    sanctions.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sanctions));
    pressAlt(sanctions, u'з');
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sanctions.isVisible(); }, 2000)) << "Alt+З closes the window";
}

} // namespace
