#pragma once

// What the analysis tests share: a run of a job through the driver zared-report, the settings
// file it reads and the context of a window's run, all on a fixture's database and the test's
// folder; and the check of a workbook's row.

#include "AnalysisJobs.h"
#include "ReportDriver.h"
#include "ReportFixture.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

namespace zared::vorlask {

// Runs `job` with the source templates, the output folder "out" and the settings file of the
// test's folder; the driver's output and errors go into `out`.
inline int RunAnalysisDriver(const ReportFixture& fx, const zared::testing::TempDir& dir, const QString& job, int year,
                             const QStringList& inputs, QString* out)
{
    JobRegistry registry;
    registerAnalysisJobs(registry);
    QString o, e;
    QTextStream os(&o), es(&e);
    const QStringList args = QStringList{"--database", fx.database().path(), "--year", QString::number(year), "--job", job,
                                         "--output", dir.file("out"), "--templates", xlsx::sourceTemplateDir(),
                                         "--settings", dir.file("vorlask.ini")}
        + inputs;
    const int code = RunReportDriver(args, registry, dir.path(), os, es, nullptr);
    os.flush();
    es.flush();
    *out = o + e;
    return code;
}

// Writes `text` as the settings file "vorlask.ini" of the test's folder; false when it cannot.
inline bool WriteSettings(const zared::testing::TempDir& dir, const QString& text)
{
    QFile ini(dir.file("vorlask.ini"));
    return ini.open(QIODevice::WriteOnly | QIODevice::Truncate) && ini.write(text.toUtf8()) >= 0;
}

// The context a window's run gets in a test: the fixture's database of `year`, the source
// templates and the output folder "out" of the test's folder.
inline ReportContext FixtureContext(ReportFixture& fx, const zared::testing::TempDir& dir, int year)
{
    ReportContext ctx;
    ctx.workYear = year;
    ctx.report = &fx.connection();
    ctx.templateDir = xlsx::sourceTemplateDir();
    ctx.outputFolder = dir.file("out");
    return ctx;
}

// Expects the cells of the sheet's row from column A on to read `cells`.
inline void ExpectRow(xlsx::Worksheet& s, int row, const QStringList& cells)
{
    for (int c = 0; c < cells.size(); ++c)
        EXPECT_EQ(s.valueText(row, c + 1), cells[c]) << "row " << row << " column " << c + 1;
}

} // namespace zared::vorlask
