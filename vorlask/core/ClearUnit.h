#pragma once

// "Сброс отметок о выборках": clears the sample marks of cases of accepted reports.

#include "SamplingMarks.h"
#include "VorlaskServices.h"

#include <QDialog>

class QCheckBox;

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// Clears VASEXP of the cases of accepted non-budget reports whose mark is one of the four
// codes (0 for a box not ticked): the cases reset, and those left because another workplace
// held them (SamplingMarks.h).
SamplingMarks ClearSampleMarks(db::Connection& db, bool deaths, bool overShort, bool repeated, bool overLong);

class TClearForm : public QDialog {
    Q_OBJECT
public:
    explicit TClearForm(db::Connection& db, QWidget* parent = nullptr);
    void btnOKClick(); // "Сбросить"
    QCheckBox* cbDeath = nullptr;    // "Летальные", 40
    QCheckBox* cbShort = nullptr;    // "Сверхкороткие", 30
    QCheckBox* cbRepeated = nullptr; // "Повторные", 20
    QCheckBox* cbLong = nullptr;     // "Сверхдлинные", 10

private:
    db::Connection& db_;
};

class TClearMarksCommand : public IWindowCommand {
public:
    void Run(TMainForm& main) override;
};

} // namespace zared::vorlask
