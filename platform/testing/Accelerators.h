#pragma once

// The Alt keys of a window as its user meets them: every shown control that answers one by the
// underlined letter of its text (a button, check box or radio button; a label, for its buddy; a
// tab; a group box that can be ticked).

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace zared::testing {

struct Accelerator {
    int key = 0;          // Alt + the letter, as QKeySequence combines them
    QString text;         // the control's text without its marks
    QWidget* control = nullptr;
};

// The Alt keys of the controls of `window` shown in it (as far as the window itself is shown).
QList<Accelerator> AcceleratorsOf(QWidget* window);
// Each key two or more of them share, with the controls: "Alt+П: \"Принять\", \"Найти папку\"".
QStringList SharedAccelerators(QWidget* window);
// The shown buttons, check boxes, radio buttons and labels of input fields of `window` that answer
// no Alt key, by their texts.
QStringList ControlsWithoutAccelerator(QWidget* window);

} // namespace zared::testing
