#pragma once

// Report 54 "Поиск умерших на период лечения": the people the insured-persons register has
// archived as dead ("archive.dbf", causes "Смерть" and "Умерший") and not insured again, and
// their hospital cases of the chosen months discharged after the recorded date of death, into
// DPac. The register is read only: its folder is never written (the old index by cause is kept
// in memory).

#include "ReportJob.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace zared::vorlask {

class DeceasedSearchJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-54"); }
    QString title() const override { return QStringLiteral("Поиск умерших на период лечения"); }
    QStringList inputKeys() const override;
    void run(ReportRun& run) override;
};

inline const QString RegisterNotReadyText = QStringLiteral("Не удаётся подключиться к POLIS.DBF или к ARCHIVE.DBF");

// One archived person of the two causes, with what the search binds.
struct ArchivedPerson {
    QString personal;
    QString family, name, father;
    QDate dr;        // 31.12.1899 when the register's birth date is not a date
    QString dsn;     // the identity document then (series and number), else empty
    QString seria, number;
    QDate dateDel;
    bool skipped = false; // insured again, or archived later under another record
};

// The register read once: the records of the death causes in the order of the old index by
// cause (cause, then record number), each with its skip rule applied. Throws dbf errors.
QList<ArchivedPerson> ReadDeceased(const QString& polisPath, const QString& archivePath);

} // namespace zared::vorlask
