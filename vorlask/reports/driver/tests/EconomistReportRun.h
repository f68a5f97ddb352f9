#pragma once

// Runs a report of the report window through the driver on a fixture database and opens the
// workbook it saved (tests of the economists' reports).

#include "AnalysisJobs.h"
#include "ReportDriver.h"
#include "ReportFixture.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QTextStream>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

namespace zared::vorlask::reporttest {

// How a test runs a job through the driver: what it keeps of the driver's text and what it expects.
struct DriverRun {
    QString* outText = nullptr; // what the driver printed (its messages)
    QString* errText = nullptr; // what it printed as errors
    int expectedCode = 0;       // 3 for a cancelled run
    const std::atomic<bool>* cancel = nullptr;
    int year = 2018;
};

// Runs a job of the analyses and reports through the driver on a fixture database and opens the
// workbook it saved; null when nothing was saved.
inline std::unique_ptr<xlsx::Workbook> RunReportByDriver(ReportFixture& fx, zared::testing::TempDir& dir,
                                                         const QString& job, const QStringList& inputs,
                                                         const DriverRun& how = {})
{
    static int runs = 0;
    JobRegistry registry;
    registerAnalysisJobs(registry);
    const QString output = dir.file(QStringLiteral("out%1").arg(++runs));
    const QStringList args = {"--database", fx.database().path(), "--year", QString::number(how.year), "--job",
                              job, "--output", output, "--templates",
                              xlsx::sourceTemplateDir(), "--settings", dir.file("vorlask.ini")};
    QString o, e;
    QTextStream out(&o), err(&e);
    const int code = RunReportDriver(args + inputs, registry, dir.path(), out, err, how.cancel);
    out.flush();
    err.flush();
    if (how.outText)
        *how.outText = o;
    if (how.errText)
        *how.errText = e;
    EXPECT_EQ(code, how.expectedCode) << e.toStdString() << o.toStdString();
    const QStringList files = QDir(output).entryList(QDir::Files);
    if (files.isEmpty())
        return nullptr;
    return xlsx::Workbook::open(QDir(output).filePath(files.first()));
}

// Runs job "report-<type>" for the working year; `out` gets what the driver printed (its
// messages). Empty when nothing was saved.
inline std::unique_ptr<xlsx::Workbook> RunEconomistReport(ReportFixture& fx, zared::testing::TempDir& dir, int type,
                                                          const QStringList& inputs, QString* outText = nullptr,
                                                          int year = 2018)
{
    return RunReportByDriver(fx, dir, QStringLiteral("report-%1").arg(type), inputs, {.outText = outText, .year = year});
}

// Money read back in kopecks: the cell's number, rounded (every written figure is exact).
inline qint64 Kopecks(xlsx::Worksheet& s, int row, int col)
{
    return std::llround(s.number(row, col) * 100.0);
}

} // namespace zared::vorlask::reporttest
