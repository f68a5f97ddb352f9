#pragma once

// The additional payments of the economists' pages, by bed profile, one block per hospital and
// per checked group:
//   ЭКОН 14 (page 18, "page-18"): a parent staying in hospital with a child, bed-days and money at
//   the levels Р, Г, К (procedure GET_MOTHER; workbook t37, blocks from row 7, columns A..J);
//   ЭКОН 15 (page 19, "page-19"): the treatment of war veterans, bed-days and money (procedure
//   VOV_ANALIZ; workbook t40, blocks from row 5, columns A..D).
// The hospitals: the marked ones in the order of their ids, then those with accepted reports of
// the checked groups not yet listed; then a block per checked group ("Вся область" last). A
// hospital or group without rows gets no block; blocks are one empty row apart. The workbook is
// always made.

#include "ReportJob.h"

namespace zared::vorlask {

class AdditionalPaymentJob : public IReportJob {
public:
    explicit AdditionalPaymentJob(bool veterans) : veterans_(veterans) {}
    QString name() const override { return veterans_ ? QStringLiteral("page-19") : QStringLiteral("page-18"); }
    QString title() const override;
    QStringList inputKeys() const override;
    void run(ReportRun& run) override;

private:
    bool veterans_;
};

} // namespace zared::vorlask
