#pragma once

// "Сведения об ОКС и ОНМК по результатам экспертизы качества медицинской помощи": the
// round-the-clock cases with acute coronary syndrome and with stroke of a period, with the
// quality-review sanctions of the acts database: version 1 one hospital per row with outcome
// and violation counts, version 2 one summary row per disease group with the sanction sums.

#include "ReportJob.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;

namespace zared::vorlask {

class TRadioGroup;

// The job "oks-onmk": "from", "to", "residence", "variant" (1 or 2; 0 is 1).
class OksOnmkJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("oks-onmk"); }
    QString title() const override { return QStringLiteral("Сведения о случаях с ОКС и ОНМК"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

inline const QString OksPeriodText =
    QStringLiteral("Для расчета требуется задать корректный период, соответствующий хронологической последовательности времени");
inline const QString OksNoActsText = QStringLiteral("Нет подключения к базе актов: сведения об экспертизах не получены");

// The disease groups: ОКС, and the three stroke groups of ОНМК.
const QStringList& OksCodes();
const QStringList& StrokeCodes(int group); // 1..3

class TfmOKS_ONMK : public QDialog {
public:
    explicit TfmOKS_ONMK(QWidget* parent = nullptr);

    QComboBox* dateFrom = nullptr;
    QComboBox* dateTo = nullptr;
    TRadioGroup* rgVer = nullptr;
    QCheckBox* cb1 = nullptr; // Местные
    QCheckBox* cb2 = nullptr; // Иногородние
    QPushButton* btnStart = nullptr;
    QProgressBar* pb1 = nullptr;

    // The presets of the residence boxes by the workplace's role.
    void FormCreate(int whoDetail);
    void btnStartClick();

    static inline std::function<ReportContext()> contextFactory;
};

void installOksOnmkWindow(QWidget* mainWindow);

} // namespace zared::vorlask
