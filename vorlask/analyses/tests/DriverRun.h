#pragma once

// Runs an analysis job through the driver zared-report on a fixture's database, with the
// source templates, an output folder "out" and a settings file of the test's folder; the
// driver's output and errors go into `out`.

#include "AnalysisJobs.h"
#include "ReportDriver.h"
#include "ReportFixture.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"

#include <QTextStream>

namespace zared::vorlask {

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

} // namespace zared::vorlask
