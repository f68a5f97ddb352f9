#pragma once

// The dialog "Работа со справочниками" that the dated books share: the date of an erase or
// the period of a load, one page per use. A new dialog starts with every date empty and the
// "erase all" boxes unticked and disabled: callers change only what they word differently.

#include <QDialog>

class QCheckBox;
namespace zared {
class DateBox;
}
class QLabel;
class QTabWidget;

namespace zared::vorlask {

class TFormMESWork : public QDialog {
    Q_OBJECT
public:
    explicit TFormMESWork(QWidget* parent = nullptr);

    // Shows only page `page` and the dialog, modally; returns its result (Accepted = "Выполнить").
    int EnterToFormMES(int page);
    // The page chosen, without showing (tests, callers that drive the dialog themselves).
    void PreparePage(int page);

    // A date box's date, invalid while it is empty ("Выполнить" refuses one that does not read).
    static QDate DateOf(const DateBox* edit);
    static void ClearDate(DateBox* edit);

    QTabWidget* PageControlMES = nullptr;
    QLabel* LabelEraseMES = nullptr;
    DateBox* DEEraseMES = nullptr;
    QCheckBox* CBEraseMES = nullptr;
    DateBox* DEFrom = nullptr;
    // The heading and the note of the load page (page 1), which each book words its own way.
    QLabel* LabelLoadMES = nullptr;
    QLabel* LabelLoadNote = nullptr;
    DateBox* DETo = nullptr;
    DateBox* DEEraseKoiki = nullptr;
    QCheckBox* CBEraseKoiki = nullptr;
    DateBox* DEFromKoiki = nullptr;
    DateBox* DEToKoiki = nullptr;
    DateBox* dtVOV = nullptr;

    void CBEraseMESClick();
    void CBEraseKoikiClick();
};

inline TFormMESWork* FormMESWork = nullptr;

} // namespace zared::vorlask
