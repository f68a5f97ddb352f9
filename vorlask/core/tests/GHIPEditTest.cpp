// The IP-address edit: typing, arrows and "." against the octets, Text and IPLong, the setters
// and the focus.

#include "GHIPEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zared::vorlask;

namespace {

// Sends the key to whichever widget holds the focus at that moment, so a key that moves the focus
// sends the next one to another octet. sendEvent is synchronous: the edit has reacted before press
// returns. ASSERT_NE leaves only this function, so type carries on with its remaining characters
// after a failure.
void press(int key, const QString& text = QString())
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

// Types characters; "<" and ">" stand for the Left and Right arrows, "~" for Backspace.
void type(const QString& keys)
{
    // Each character becomes one press, looked up by kind. Letters are upper-cased to find the key
    // code, so "1a2" arrives as Key_1, Key_A, Key_2, while the event text keeps the letter as
    // written.
    for (QChar c : keys) {
        if (c == u'<')
            press(Qt::Key_Left);
        else if (c == u'>')
            press(Qt::Key_Right);
        else if (c == u'~')
            press(Qt::Key_Backspace, QStringLiteral("\b"));
        else if (c.isDigit())
            press(Qt::Key_0 + c.digitValue(), QString(c));
        else if (c == u'.')
            press(Qt::Key_Period, QStringLiteral("."));
        else
            press(Qt::Key_A + (c.toUpper().unicode() - 'A'), QString(c));
    }
}

// An edit inside a shown window, built anew for each case. The window member comes first because
// ip takes its address as parent; the window then deletes the edit, so ip needs no delete.
struct Shown {
    QWidget window;
    TGHIPEdit* ip;
    Shown()
        : ip(new TGHIPEdit(&window))
    {
        window.show();
        // Without an active window QApplication::focusWidget() is null and press would fail.
        // processEvents lets the pending show and focus events take effect before the first key.
        QApplication::setActiveWindow(&window);
        ip->setFocus();
        QApplication::processEvents();
    }
    int focused() const
    {
        for (int i = 1; i <= 4; ++i)
            if (ip->Edit(i)->hasFocus())
                return i;
        // 0 means that none of the four octet edits has the focus.
        return 0;
    }
};

} // namespace

// Every case starts from an empty edit. In "256" the 6 would make 256, above 255, so the octet
// stays 25 and keeps the focus; "192" is complete with three digits and passes the focus on. In
// "12>3<" the first Left only moves the cursor in front of the 3; a second one goes back to octet
// 1.
TEST(GHIPEdit, KeySequencesAgainstOctetsTextAndFocus)
{
    struct Case {
        const char* keys;
        std::array<int, 4> octets;
        QString text;
        // Counted from 1, as in Edit(i); 0 would mean that the focus was lost.
        int focus;           // octet edit holding the focus afterwards
        QString edit1;       // text of the first octet edit
    };
    const std::vector<Case> cases = {
        {"256", {25, 0, 0, 0}, "25.0.0.0", 1, "25"},
        {"192", {192, 0, 0, 0}, "192.0.0.0", 2, "192"},
        {".", {0, 0, 0, 0}, "", 1, ""},
        {"0", {0, 0, 0, 0}, "", 1, "0"},
        {"1", {1, 0, 0, 0}, "1.0.0.0", 1, "1"},
        {"10.0.0.5", {10, 0, 0, 5}, "10.0.0.5", 4, "10"},
        {"1a2", {12, 0, 0, 0}, "12.0.0.0", 1, "12"},
        {"12>", {12, 0, 0, 0}, "12.0.0.0", 2, "12"},
        {"12>3<", {12, 3, 0, 0}, "12.3.0.0", 2, "12"},
        {"12>3<<", {12, 3, 0, 0}, "12.3.0.0", 1, "12"},
        {"12<", {12, 0, 0, 0}, "12.0.0.0", 1, "12"},
        {"12~", {1, 0, 0, 0}, "1.0.0.0", 1, "1"},
        {"12~~", {1, 0, 0, 0}, "1.0.0.0", 1, ""}, // an emptied octet keeps its value
        {"1.2.3.4.>", {1, 2, 3, 4}, "1.2.3.4", 4, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Shown w;
        int changes = 0;
        QObject::connect(w.ip, &TGHIPEdit::Change, [&] { ++changes; });
        type(QString::fromLatin1(c.keys));
        EXPECT_EQ((std::array<int, 4>{w.ip->IP1(), w.ip->IP2(), w.ip->IP3(), w.ip->IP4()}), c.octets);
        EXPECT_EQ(w.ip->Text(), c.text);
        EXPECT_EQ(w.focused(), c.focus);
        EXPECT_EQ(w.ip->Edit(1)->text(), c.edit1);
        const quint32 expectedLong = quint32(c.octets[0]) | quint32(c.octets[1]) << 8 | quint32(c.octets[2]) << 16
            | quint32(c.octets[3]) << 24;
        EXPECT_EQ(quint32(w.ip->IPLong()), expectedLong);
        // The lone "." is the one case without a digit or Backspace; it leaves the octets at 0, so
        // the number of Change signals is not checked for it.
        if (QString::fromLatin1(c.keys).contains(QRegularExpression("[0-9~]")))
            EXPECT_GT(changes, 0);
    }
}

TEST(GHIPEdit, SettersOfIPLongTextAndOctets)
{
    TGHIPEdit ip;
    EXPECT_EQ(ip.Text(), "");
    // 192 + 168 * 256 + 1 * 16777216 = 16820416, which must reach both the octets and the texts of
    // their edits.
    ip.SetIPLong(qint32(192u | 168u << 8 | 0u << 16 | 1u << 24));
    EXPECT_EQ((std::array<int, 4>{ip.IP1(), ip.IP2(), ip.IP3(), ip.IP4()}), (std::array<int, 4>{192, 168, 0, 1}));
    EXPECT_EQ(ip.Text(), "192.168.0.1");
    EXPECT_EQ(ip.Edit(1)->text(), "192");
    EXPECT_EQ(ip.Edit(4)->text(), "1");

    // inet_addr's forms: "10.1" is 10.0.0.1, a single number is the whole address.
    const std::vector<std::pair<QString, QString>> texts = {
        {"10.1", "10.0.0.1"}, {"1.2.3.256", "255.255.255.255"}, {"172.16.5.9", "172.16.5.9"},
        {"167772161", "10.0.0.1"}, {"0x0A.0.0.2", "10.0.0.2"}, {"no address", "255.255.255.255"},
    };
    // The same edit is reused, so a rejected text must replace the address before it, here with
    // all bits set, which is what inet_addr returns on failure. 167772161 is 10 * 16777216 + 1,
    // hence 10.0.0.1.
    for (const auto& [text, dotted] : texts) {
        SCOPED_TRACE(text.toStdString());
        ip.SetText(text);
        EXPECT_EQ(ip.Text(), dotted);
        std::array<int, 4> o{};
        const QStringList parts = dotted.split('.');
        for (int i = 0; i < 4; ++i)
            o[size_t(i)] = parts[i].toInt();
        EXPECT_EQ((std::array<int, 4>{ip.IP1(), ip.IP2(), ip.IP3(), ip.IP4()}), o);
        EXPECT_EQ(quint32(ip.IPLong()), quint32(o[0]) | quint32(o[1]) << 8 | quint32(o[2]) << 16 | quint32(o[3]) << 24);
    }
    // Relies on the table ending with a rejected text: four octets of 255 are 32 set bits, -1 as a
    // signed number.
    EXPECT_EQ(ip.IPLong(), -1);

    // Changes one octet of the address left by the loop; the other three must stay 255.
    ip.SetIP3(7);
    EXPECT_EQ(ip.Text(), "255.255.7.255");
    EXPECT_EQ(ip.Edit(3)->text(), "7");
}

TEST(GHIPEdit, FocusGoesToTheFirstOctetAndOnlyItIsATabStop)
{
    Shown w;
    EXPECT_EQ(w.focused(), 1);
    EXPECT_EQ(w.ip->Edit(1)->focusPolicy(), Qt::StrongFocus);
    // These octets are reached by typing, "." or the arrows, so Tab passes over the address as one
    // control.
    for (int i = 2; i <= 4; ++i)
        EXPECT_FALSE(w.ip->Edit(i)->focusPolicy() & Qt::TabFocus);
    w.ip->SetEnabled(false);
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(w.ip->Edit(i)->isEnabled());
    // Sized from the font: four cells and three dots.
    const QFontMetrics fm(w.ip->font());
    EXPECT_EQ(w.ip->width(), 4 * (fm.horizontalAdvance("666") + 1) + 3 * fm.horizontalAdvance('.') + 16);
    EXPECT_EQ(w.ip->height(), fm.height() + 2 + 6);
}
