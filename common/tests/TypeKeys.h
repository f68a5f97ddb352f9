#pragma once

// Typing as the keyboard sends it, a key event per character, Cyrillic letters and signs such
// as "№" included (QTest::keyClicks takes Latin-1 only).

#include <QTest>
#include <QWidget>

namespace zared {

inline void typeKeys(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f)
            QTest::keyClick(widget, char(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

} // namespace zared
