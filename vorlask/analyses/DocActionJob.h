#pragma once

// ЭКСП3 "Анализ кодов врачебных действий по сопутствующим заболеваниям (свод по ЛПУ)" (page 12,
// "page-12"): for each checked group of hospitals one block of 20 grid rows whose columns are
// the group's hospitals with stages in the period: the number of treatment stages and of their
// accompanying diseases, the shares of stages with none, one, two, three accompanying diseases,
// and the shares of the doctor's actions (consultation, treatment, diagnostics and their
// combinations) coded for the diseases; the last block row counts diseases with any other code.
// Read from the stages as the procedure SP_DOCACTION reads them. With "excel" the workbook t14
// (prototypes: A2 title, A3:B20 row labels, C3:C20 a hospital column, A21 spacer; output from
// row 22).

#include "ReportJob.h"

namespace zared::vorlask {

class DocActionJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("page-12"); }
    QString title() const override;
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

// The captions of the main window's type-of-stay buttons (1..4), which titles quote.
QString TypeOfStayCaption(int tipStac);

} // namespace zared::vorlask
