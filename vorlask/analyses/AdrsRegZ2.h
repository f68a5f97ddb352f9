#pragma once

// "Анализ выполнения МЗ по ОМС" (ОМС 9.2): for the residents of a district, the round-the-clock
// care of their district's own hospital against the care of the other hospitals of the region,
// by bed profile, into the workbook "t27". One district of the list, or the 23 districts of
// the region at once.

#include "ReportJob.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;

namespace zared::ini {
class IniFile;
}

namespace zared::vorlask {

// A district of the region: its number (also the id of its own hospital), its display name and
// the spellings of its name in the registration addresses (STACION.RAION, in capitals).
struct District {
    int number = 0;
    QString name;
    QStringList spellings;
};

// The 25 districts: 1..23 the districts of the region, 24 the district around the second city,
// 25 the second city. Each may be set in the settings, section [Districts], key its number:
// "display name|SPELLING|SPELLING...".
QList<District> DistrictTable(const ini::IniFile* settings);

// The sheet column of a bed profile: 1..10 -> 3..12, 12..19 -> 13..20, 21 -> 21, 24..34 ->
// 22..32; 0 for a profile without a column.
int DistrictProfileColumn(int profile);

// The analysis: "from", "to", "lpu" the district's number (1..25) or "all-lpu" for the
// districts 1..23. Counts the stages of CurOplat (the context's payment kind).
class DistrictAnalysisJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("oms92"); }
    QString title() const override { return QStringLiteral("Анализ выполнения МЗ по ОМС"); }
    QStringList inputKeys() const override
    {
        return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpu"), QStringLiteral("all-lpu")};
    }
    void validate(const ReportInputs& inputs) const override;
    // Its "lpu" is a district's number, whether or not a hospital has that code.
    bool lpuNamesHospital() const override { return false; }
    void run(ReportRun& run) override;
};

class TfAdrRegZ2 : public QDialog {
public:
    explicit TfAdrRegZ2(QWidget* parent = nullptr);

    QTableWidget* DBGridLPU1 = nullptr;
    QCheckBox* AllLPU = nullptr;
    QComboBox* DBLCBFrom = nullptr;
    QComboBox* DBLCBTo = nullptr;
    QPushButton* BitBtn2 = nullptr; // "Сформировать"
    QPushButton* BitBtn1 = nullptr; // "&Выход"

    void FormCreate();
    void BitBtn2Click();

    static inline std::function<ReportContext()> contextFactory;

private:
    QList<District> districts_;
};

// Installs the dialog behind the command DistrictAnalysis (item N921).
void installDistrictAnalysisWindow(QWidget* mainWindow);

} // namespace zared::vorlask
