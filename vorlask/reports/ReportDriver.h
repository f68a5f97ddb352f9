#pragma once

// The headless driver zared-report: runs one report job from the command line.
//
//   zared-report --database /data/wx2018.fdb --year 2018 --job sample-lpu --output /tmp/out \
//                --from 1 --to 3 --ts 1 --oplat 1 --groups 6
//
// Fixed arguments: --database (a path, or host[/port]:path), --year (the working year),
// --job (a name of `--list`), --output (the folder the workbooks are saved in); optional
// --templates (the template folder; default [Params] ExcelPath of the settings) and --settings
// (the settings file; default the first of SettingsPlaces that exists: vorlask.ini beside the
// driver, else Vorlask's own, which scripts/run writes; none, or a --settings that names no file,
// is told and the run goes on without them, but not without a template folder). The user and password are the
// program's administrator account from the settings (ZARED_ADMIN_PASSWORD, else [Params]
// AdminPassword), never arguments. Every other argument is an input of the job, "--key value",
// checked against the keys the job reads and their ranges before anything is opened. For a job
// that follows the program's payment kind (IReportJob::takesPayKind), --oplat gives that kind
// (1, 2, 6 or 7; default 1). --lpu-list gives the hospital list an analysis walks, as the main
// window's menu sets it: "stac" the hospitals with in-patient beds, "all" every hospital;
// default the list the program starts with for the year (HospitalListAtStart). A hospital of the
// book that --lpus marks and the list leaves out refuses the run (exit code 2), as the window
// marks hospitals of its list only.
//
// Prints the memo lines and messages, then one line per saved workbook: "Сохранено: <path>".
// Exit codes: 0 done, 1 the run failed, 2 bad arguments, 3 cancelled (SIGINT between rows).

#include "ReportJob.h"

#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <optional>

namespace zared::vorlask {

struct DriverArguments {
    QString database;
    int year = 0;
    QString job;
    QString output;
    QString templates;
    QString settings;
    bool list = false;
    bool help = false;
    int payKind = 1; // --oplat of a job that follows the program's payment kind
    std::optional<HospitalList> hospitalList; // --lpu-list; none: as the program starts
    ReportInputs inputs;
};

// Parses the arguments (without the program name) for the jobs of the registry; throws
// ReportInputError with the message for the user.
DriverArguments ParseDriverArguments(const QStringList& args, const JobRegistry& registry);

// Where the settings are looked for without --settings, in order: vorlask.ini in the driver's
// folder `programDir`, then Vorlask's own beside the program two folders up (the build's
// vorlask/vorlask.ini, beside vorlask/reports/driver/zared-report).
QStringList SettingsPlaces(const QString& programDir);

// Runs the driver; `programDir` is the driver's folder (SettingsPlaces). `cancel` is polled
// between rows.
int RunReportDriver(const QStringList& args, const JobRegistry& registry, const QString& programDir,
                    QTextStream& out, QTextStream& err, const std::atomic<bool>* cancel = nullptr);

} // namespace zared::vorlask
