#pragma once

// "Статистика пролеченного местного населения по СМО в разрезе ЛПУ" (ОМС 8): for every hospital
// and every insurer of the home territory, the ОМС treatment stages of local residents insured
// by that insurer in a period of months, as counts ("Стат. в абс") and as each insurer's share
// of the hospital's total ("Стат. в %"), in the workbook "t23".

#include "ReportJob.h"

#include <QDialog>

class QComboBox;
class QPushButton;

namespace zared::vorlask {

class InsurerStatisticsJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("oms8"); }
    QString title() const override
    {
        return QStringLiteral("Статистика пролеченного местного населения по СМО в разрезе ЛПУ");
    }
    QStringList inputKeys() const override { return {QStringLiteral("from"), QStringLiteral("to")}; }
    // The months need not be in order: a period whose last month is before its first counts
    // nothing.
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

class TFCMO : public QDialog {
public:
    explicit TFCMO(QWidget* parent = nullptr);

    QComboBox* ComboBox3 = nullptr; // "с"
    QComboBox* ComboBox4 = nullptr; // "по"
    QPushButton* Button1 = nullptr; // "Рассчитать"

    void Button1Click();

    static inline std::function<ReportContext()> contextFactory;
};

// Installs the dialog behind the command InsurerStatistics (item N81).
void installInsurerStatisticsWindow(QWidget* mainWindow);

} // namespace zared::vorlask
