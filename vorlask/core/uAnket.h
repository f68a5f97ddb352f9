#pragma once

// "Заполнение таблицы для анкетирования": the year of the questionnaire sample.

#include <QDialog>

class QLineEdit;

namespace zared::vorlask {

class TfmAnket : public QDialog {
    Q_OBJECT
public:
    // Shows `year` in the edit; the answer comes back through AnketYear and AnketConfirmed.
    TfmAnket(int year, QWidget* parent = nullptr);
    void FormActivate();
    // "Заполнить": a whole number (blanks around allowed) is taken and the dialog closes; any
    // other text clears the edit and the dialog stays.
    void btn1Click();

    QLineEdit* edtYear = nullptr;
    int AnketYear = 2016;
    bool AnketConfirmed = false;
};

} // namespace zared::vorlask
