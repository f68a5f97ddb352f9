#pragma once

// The report job: one interface for every analysis page, analysis dialog and numbered report.
//
// A job is a calculation over typed inputs that fills a workbook (and, for the analysis pages,
// result grids). Windows only fill a ReportInputs record from their controls and run the job;
// the headless driver zared-report fills the same record from its command line. Everything a
// job needs of the program comes in a ReportContext; everything it gives back goes into a
// ReportOutput. A job never reads or changes the program's working state (CurOplat, TipStac,
// WorkYear): the context carries copies.
//
//   class MyJob : public IReportJob {
//       QString name() const override { return "report-21"; }
//       QString title() const override { return "Количество пролеченных больных"; }
//       QStringList inputKeys() const override { return {"from", "to", "ts"}; }
//       void run(ReportRun& run) override {
//           auto book = run.openTemplate("t21.xlt");     // fresh workbook from the template
//           for (...) { run.checkCancel(); ... }         // between rows
//           run.save(*book, "t21.xlt");                  // free name in the output folder
//       }
//   };
//
// Adding a job: implement IReportJob and add it in registerReportJobs (ReportJobs.cpp) or
// registerAnalysisJobs; the report window offers a type exactly when its job is registered.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zared::db {
class Connection;
}
namespace zared::ini {
class IniFile;
}
namespace zared::dialogs {
class Dialogs;
}
namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

class TextGrid; // the analysis window's result grids (vorlask/analyses/AnalysisGrid.h)

// Residence of the patients: the report's INOGOR "0" local, "1" out of territory. None is the
// report window's two residence boxes both cleared; each report that shows the boxes says what
// it counts then, and the others refuse it.
enum class Residence { LocalAndOther = 0, Local = 1, Other = 2, None = 3 };

// The window's choices, as plain values. Which of them a job reads is its inputKeys().
struct ReportInputs {
    int monthFrom = 0;          // "from": 1..12 of the working year
    int monthTo = 0;            // "to": 1..12
    int tipStac = 0;            // "ts": the chosen type of stay 1..4 (rgTS)
    QList<int> tipStacs;        // "ts-set": checked types of stay (gbTS), 1..4
    QList<int> payKinds;        // "oplat": checked payment kinds 1 ОМС, 2 Бюджет, 6 ВМП, 7 Реабилитация
    bool nszOms = false;        // "nsz-oms": НСЗ cases of ОМС
    bool nszVmp = false;        // "nsz-vmp": НСЗ cases of ВМП
    Residence residence = Residence::LocalAndOther; // "residence": both, local, other, neither box
    int sampleType = 0;         // "sample": 0 care given, 1 presented with МЭК
    bool withMee = false;       // "mee"
    bool withEkmp = false;      // "ekmp"
    int lpu = 0;                // "lpu": the current hospital
    QList<int> selLpu;          // "lpus": marked hospitals
    QSet<int> groups;           // "groups": 1..5 hospital groups, 6 all hospitals, 7 rural
    bool allLpu = false;        // "all-lpu"
    bool smoSort = false;       // "smo-sort"
    bool expFilter = false;     // "exp-filter"
    QDate onDate;               // "date"
    QString mkb;                // "mkb"
    bool exportExcel = true;    // "excel"
    int variant = 0;            // "variant": a page's kind of indicators and the like
    QString ident;              // "ident": identity fields of a person (ЭКСП4), letters joined by ","
    int minCount = 0;           // "min-count": at least that many cases (ЭКСП4)
};

// One input the driver accepts: its key and what it takes.
struct InputKey {
    QString key;
    QString help;
};
// Every key the record above knows, with its help line.
const QList<InputKey>& allInputKeys();

// Where progress goes: a bar, the memo, the status line.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setMaximum(int max) = 0;
    virtual void setPosition(int pos) = 0;
    virtual void memo(const QString& line) = 0;
};

// Which hospitals the windows' hospital list shows: those with in-patient beds (LPU.IS_STAC 1,
// the main window's "Только ЛПУ со стационарами") or every hospital. An analysis that walks the
// list takes the hospitals it shows.
enum class HospitalList { WithBeds, All };

// A row of the hospital list (LPU).
struct Hospital {
    int id = 0;
    QString name;
    int group = 0;    // LPU_GRPS: 1 ЦРБ, 2 the capital, 3 the second city, 4 regional, 5 departmental, 0 none
    int oldGroup = 0; // OLD_GRPS
    bool rural = false; // LPU_SELO = 1
};

struct ReportContext {
    quint16 workYear = 0;
    HospitalList hospitalList = HospitalList::WithBeds; // as the windows' hospital list shows it
    // The rows the windows' hospital list shows, as it read them (in the order of their ids): the
    // hospitals an analysis that walks the list takes. Unset: read from the book at the run.
    std::optional<QList<Hospital>> listedHospitals;
    quint8 tipStac = 0;      // the main window's type of stay
    int payKind = 1;         // the payment kind the run takes where a calculation needs one
    QString dbVersion;
    // The names of the months 1..12 as the report window's period combos show them (MONTHS.NAME
    // of the year database); MonthName answers with them during the run. Empty: the built-in names.
    QStringList monthNames;
    db::Connection* report = nullptr;   // the report database of the working year
    db::Connection* acts = nullptr;     // the acts database, when the job needs it
    db::Connection* disp = nullptr;     // the dispensarisation database
    ini::IniFile* settings = nullptr;   // TWxDBase::Settings
    dialogs::Dialogs* dialogs = nullptr;
    std::function<QDateTime()> now;     // the clock; empty: the host facts' clock
    QString templateDir;
    QString outputFolder;               // empty: the program's output folder setting
    bool openSaved = false;             // open saved workbooks with the desktop's program
    ProgressSink* progress = nullptr;
    std::function<bool()> cancelRequested;
};

// How the window shows a message of a run: its caption and whether with the warning icon.
struct MessageLook {
    QString caption;
    bool warningIcon = false;
};

struct ReportOutput {
    QStringList savedPaths;
    QStringList memo;
    QStringList messages;
    // The messages that are not plain information ("Информация"), by their text.
    QMap<QString, MessageLook> messageLooks;
    std::map<QString, std::shared_ptr<TextGrid>> grids;
};

// Raised by ReportRun::checkCancel when the user asked to stop.
class ReportCancelled : public std::runtime_error {
public:
    ReportCancelled();
};

// Inputs refused before a run starts (a month outside 1..12, an unknown hospital id).
class ReportInputError : public std::runtime_error {
public:
    explicit ReportInputError(const QString& text);
};

class ReportRun;

class IReportJob {
public:
    virtual ~IReportJob() = default;
    // "report-<type>" for the report window's types, "page-<n>" for the analysis pages.
    virtual QString name() const = 0;
    virtual QString title() const = 0;
    // The keys of ReportInputs the job reads (the driver refuses any other).
    virtual QStringList inputKeys() const = 0;
    // Sets the inputs the job's window starts with checked or chosen, where they differ from the
    // record's defaults and the command line gives none of the keys (`given`) that choose them
    // together: the driver starts from them and sets what its command line gives.
    virtual void windowPresets(ReportInputs&, const QStringList& /*given*/) const {}
    // Checks the inputs beyond their ranges; throws ReportInputError. The default checks the
    // period when the job reads "from" and "to".
    virtual void validate(const ReportInputs& inputs) const;
    // True for a job that reads the report window's two residence boxes and so takes
    // Residence::None (neither box); RunReportJob refuses None for every other job.
    virtual bool takesNoResidence() const { return false; }
    // True for a job that follows the program's current payment kind (ReportContext::payKind);
    // the driver sets it from --oplat for these jobs only.
    virtual bool takesPayKind() const { return false; }
    // False for a job whose "lpu" is not a hospital's code but another number its window offers
    // (a district's): the driver leaves it to the job's own check rather than to the hospital list.
    virtual bool lpuNamesHospital() const { return true; }
    virtual void run(ReportRun& run) = 0;
};

// One run of a job: the job's view of its inputs, context and output.
class ReportRun {
public:
    ReportRun(const ReportInputs& inputs, const ReportContext& context, ReportOutput& output);

    const ReportInputs& inputs() const { return inputs_; }
    const ReportContext& context() const { return context_; }
    ReportOutput& output() { return output_; }

    db::Connection& report() const;
    QDateTime now() const;
    // The first day of the "from" month and the last day of the "to" month of the working year.
    QDate dateBeg() const;
    QDate dateEnd() const;

    // A new workbook made from the template of that old name in the template folder.
    std::unique_ptr<xlsx::Workbook> openTemplate(const QString& oldName) const;
    // Saves under the template's base name in the output folder, with the next free name
    // ("t21 (2).xlsx") when that is taken; returns the path, which is added to savedPaths.
    QString save(xlsx::Workbook& book, const QString& oldName);

    void memo(const QString& line);
    // A message shown when the run ends: information by default; a warning ("Внимание") with
    // the warning icon or, where the report says so, with the information icon; an error
    // ("Ошибка") with the warning icon.
    void message(const QString& text);
    void warning(const QString& text, bool warningIcon = true);
    void error(const QString& text);
    void progress(int position, int maximum = -1);
    // Throws ReportCancelled when a cancel was requested; call it between rows.
    void checkCancel() const;

private:
    const ReportInputs& inputs_;
    const ReportContext& context_;
    ReportOutput& output_;
};

// The text the memo gets when a run is stopped.
inline const QString CancelledMemo = QStringLiteral("Расчет прерван");

// Checks inputs for a job: the residence None only for a job that takes it, then the job's
// own validate(); throws ReportInputError.
void ValidateJobInputs(const IReportJob& job, const ReportInputs& inputs);

// Runs a job: validates its inputs, runs it; a cancelled run saves nothing and adds
// CancelledMemo to the memo (the cancel is not an error: the call returns false).
bool RunReportJob(IReportJob& job, const ReportInputs& inputs, const ReportContext& context, ReportOutput& output);

// The jobs by name.
class JobRegistry {
public:
    using Factory = std::function<std::unique_ptr<IReportJob>()>;
    void add(const QString& name, Factory factory);
    bool has(const QString& name) const;
    std::unique_ptr<IReportJob> create(const QString& name) const;
    QStringList names() const;

private:
    std::map<QString, Factory> factories_;
};

// The registry of the program: every job of the analysis window and the report window.
JobRegistry& reportJobs();
// Adds the report window's jobs (and the frame's sample) to a registry.
void registerReportJobs(JobRegistry& registry);

// A free file name in folder: base + ext, else base + " (2)" + ext, " (3)", ...; the file is made
// empty under it. Throws xlsx::Error naming the file and why when it cannot be made.
QString FreeFileName(const QString& folder, const QString& baseName, const QString& extension);
// Why a report's workbook cannot be saved into the folder (made where it is missing), in Russian:
// the folder, or the nearest one above it that is there, is no folder, or the account may not
// write into it (its owner named); empty when nothing keeps it.
QString OutputFolderProblem(const QString& folder);

} // namespace zared::vorlask
