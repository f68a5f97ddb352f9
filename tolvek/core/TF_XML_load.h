#pragma once

// The package choice window "Выбор файла с данными": the source and the recipients of the
// packages found, the payment kind and the types of stay to take. The package detection sets
// its controls; the operator confirms ("Продолжить") or cancels ("Отмена").

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

namespace zared::tolvek {

class TF_XML_load : public QDialog {
    Q_OBJECT
public:
    explicit TF_XML_load(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr; // "Источник:"
    QLabel* Label2 = nullptr; // "Получатели:"
    QLabel* Label3 = nullptr; // "Вид оплаты:"
    QLabel* Label4 = nullptr; // "Типы стационаров:"
    QLabel* Label5 = nullptr; // the recipients, one per line
    QLabel* Label6 = nullptr; // the source
    QRadioButton* RadioButton1 = nullptr; // "ОМС основная" (payment kind 1)
    QRadioButton* RadioButton2 = nullptr; // "Реабилитация" (7)
    QRadioButton* RadioButton3 = nullptr; // "ВМП" (6)
    QCheckBox* CheckBox3 = nullptr;       // type of stay 1 .. CheckBox6: type 4
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QPushButton* Button1 = nullptr;       // "Продолжить"
    QPushButton* Button2 = nullptr;       // "Отмена"

    // The box of a type of stay 1..4 ("CheckBox" + (type + 2)); null for another type.
    QCheckBox* TypeBox(int tipStac) const;
    // The caption of the box of a type of stay (1..4); empty for any other value.
    static QString TypeCaption(int tipStac);
    // Radio buttons are not grouped exclusively by the window: a button is "ticked" as set.
    void SetAllDisabled();

    // What the window offers, as one text (source, recipients, the enabled payment kinds and
    // types with their marks): the question of the window where no window can be shown.
    QString Summary() const;

    // Shows the window modally; true for "Продолжить". On a desktop the window itself; where
    // the message service is not the desktop's (headless runs, scripted sessions), the
    // service's question "Выбор файла с данными" with OK and Cancel over Summary().
    bool Confirm();
};

// The process's window (created on first use).
TF_XML_load& F_XML_load();

// Replaces how the window is confirmed (tests choose the payment kind and types there); an
// empty function returns to Confirm's own way.
using XmlLoadPrompt = std::function<bool(TF_XML_load& window)>;
void setXmlLoadPrompt(XmlLoadPrompt prompt);
// The prompt in force: the replacement, else the window's own Confirm.
bool PromptXmlLoad(TF_XML_load& window);

} // namespace zared::tolvek
