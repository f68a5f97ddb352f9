#pragma once

// The analysis program's data module: settings "vorlask.ini", the program's registry key,
// every database connection, the start-up and login sequence, the shared report datasets and
// the schema upkeep at connect.

#include "ReportEvents.h"

#include "common/BoundedSetting.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace zared::ini {
class IniFile;
}
namespace zared::registry {
class Registry;
}
namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

class TSelectYearForm;
class TfmConnect;

// How the start sequence ended.
struct StartResult {
    enum class Outcome {
        Connected,          // the main database is open; the program goes on
        TerminateRequested, // the program ends as soon as its message loop starts
        ExitNow,            // the program ends at once with exitCode
    };
    Outcome outcome = Outcome::Connected;
    int exitCode = 0;
};

// The connection failure of the database engine, with the message the user sees.
QString connectionFailureDetail(int sqlCode, long gdsCode, const QString& serverMessage);

// One stay of the cost certificate (a row of dsF1), filled by the caller.
struct CostRow {
    QString family, name, father;
    QDate dr, in_stac, out_stac;
    qint64 cost = 0; // kopecks
    qint64 mek = 0;  // kopecks
    QString isMEK;
    int lpu = 0;
    int tip_stac = 0;
    QString lpu_name;
    bool check = false;
};

// One current attachment of the report database.
struct ConnRow {
    QString UserName;
    QString UserHost;
    QDateTime UserTime;
    QString HOST_NAME;
};

class TWxDBase : public QObject {
    Q_OBJECT
public:
    struct rPath {
        QString Path;
        quint16 Year = 0;
    };

    // What the start sequence takes from its surroundings; tests replace each part.
    struct Environment {
        // Folder of "vorlask.ini" and "no_auth.key" (the program's folder).
        QString exeDir;
        // The account belongs to the domain "OMS".
        std::function<bool()> isDomainAuth;
        // Shows the login dialog modally and returns its result.
        std::function<int(TSelectYearForm&)> runLoginDialog;
        // Server information call after connecting: host, user, password; throws on failure.
        std::function<void(const QString&, const QString&, const QString&)> serverInfo;
        // Opens the insured-persons register in a folder; throws when it cannot.
        std::function<void(const QString&)> openRegister;
        // The program's registry key (not owned; may be null: no registry).
        registry::Registry* registry = nullptr;
        // Full path of the running program and today's date.
        QString programPath;
        QDate today;
        // Show the connection splash (off in tests).
        bool showSplash = true;
    };

    explicit TWxDBase(QObject* parent = nullptr);
    ~TWxDBase() override;

    // The environment of a real run: the program's folder, the host's account, the GUI.
    static Environment systemEnvironment();

    // Runs the start-up and login sequence.
    StartResult Start(const Environment& env);

    // ---- fields ----------------------------------------------------------------------
    bool AdoEnabled = false;
    int WhoDetail = 1;
    QString StacionarDir;
    bool StacionarPathChanged = false;
    bool PolPathChanged = false;
    bool PolisReady = false;
    QVector<rPath> BasePaths;
    quint8 BasePathCount = 0;
    QString LpuWhere;
    // The hospital list was opened with the pre-2016 text, which has no where-part.
    bool LpuListOld = false;
    // Whether the hospital list shows every hospital (the pre-2016 list, or the newer one without
    // LpuWhere) rather than those with in-patient beds; the analyses take what it shows.
    bool LpuListShowsAll() const;
    // The main window's menu items that the start decides on.
    bool ShowGVVMenu = false;
    bool ShowInputDataItem = false;
    // The database label of the main window: the chosen database in lower case.
    QString WxDBName;

    // ---- connections -----------------------------------------------------------------
    // The report database and the acts database go through the client library itself: only it
    // bounds how long a unit of work waits for a row another workplace holds, and only it gives
    // the report database the page cache of CachePages(), on which the windows and analyses run.
    db::Connection MainSDB{db::StatementPath::Direct};
    db::Connection ibDB;
    db::Connection con1{db::StatementPath::Direct};
    // Parameters of the next main connection; ConnectMainBase keeps earlier values.
    db::ConnectionParams MainSDBParams;
    // Database of the dispensarisation connection (opened by the report that uses it).
    QString MainDispDatabase;
    // Folder of the register tables POLIS and ARCHIVE.
    QString PolisFolder;

    std::unique_ptr<ini::IniFile> Settings;
    registry::Registry* Registry = nullptr;

    // The administrator's account. The password is a setting of the deployment:
    // ZARED_ADMIN_PASSWORD, else [Params] AdminPassword of "vorlask.ini", else "masterkey".
    static QString AdminUser() { return QStringLiteral("SYSDBA"); }
    QString AdminPassword() const;
    // Pages of the main connection's own page cache: [Params] CachePages within its range
    // (common/BoundedSetting.h), `byDefault` when it is missing or no number of 0 or more; 0
    // leaves it to the engine. What was wrong with the value is in the result, for the log.
    BoundedSetting CachePages(int byDefault = DefaultCachePages) const;
    // Enough for the pages an analysis reads over a year's database of some 300,000 cases, so that
    // the next analysis on the connection finds them in memory: 320 MB at the 8 KB pages of the
    // databases made here, taken as they are read, and some 25 MB more as the connection opens.
    static constexpr int DefaultCachePages = 40000;
    // [Params] LockTimeout within its range, as CachePages().
    BoundedSetting LockTimeout() const;

    // ---- connection routines -----------------------------------------------------------
    // Connects the main database; empty arguments keep the earlier values. Throws DbError.
    // With logins in force a database given as a plain path is refused before anything is
    // opened: the engine in-process checks no password.
    void ConnectMainBase(const QString& path, const QString& user, const QString& password,
                         const QString& role);
    // Runs after the main database connects; throws on failure.
    void AfterConnect();
    // A second connection to any year's database with the credentials in force (with logins
    // in force only through a server).
    bool ConnectIBBase(const QString& path);
    // The same by working year: the first listed database of that year.
    bool ConnectYearBase(quint16 year);
    // Connects con1 to the acts database of [Params] AKTConStr; false when none is set or it
    // cannot be reached. `moveSums`: with the report database open, the insurer sums an earlier
    // version kept elsewhere are moved (MoveEarlierInsurerSums), as the programs do; a reader that
    // changes nothing (zared-report) leaves them to the programs' next start.
    bool ConnectActs(bool moveSums = true);
    // [Params] AKTConStr, and the connection parameters of such a text (never shown or logged).
    QString ActsConnectionString() const;
    db::ConnectionParams ActsConnectionParams(const QString& text) const;
    // Current attachments from the monitoring table (through ibDB).
    QList<ConnRow> ListConnections();

    // ---- the insured-persons register -------------------------------------------------
    // Tries the register once: the rules of the start.
    void OpenRegisterAtStart(const std::function<void(const QString&)>& openRegister);

    // ---- datasets ------------------------------------------------------------------------
    // Text of the hospital list for the current LpuWhere and the columns LPU has.
    QString BuildLpuSql();
    // The pre-2016 list text.
    QString LpuSqlOld() const;
    // Reads the database version text (NoDBVersion when none or unreadable).
    QString ReadDBVersion();
    // Opens the shared look-up tables; throws the first failure.
    void OpenSharedTables();

    // The report history's dataset: every report with its look-up names and sums.
    void OpenReportsAll();
    // After scrolling ReportsAll: CurOplat follows the row; true when the row is an ОМС report
    // (the register by insurers applies).
    bool ReportsAllAfterScroll();
    // TER_PR of the current ReportsAll row, in 1/10000.
    qint64 ReportsAllTerPr() const;

    std::unique_ptr<db::Query> LPUSQL;
    // Reopens the hospital list after a hospital was saved or deleted and positions it on
    // `id` (the first row when it is gone); the main window follows through LPUSQLReopened.
    void ReopenLPUSQL(int id);
    std::unique_ptr<db::Query> Reports;
    std::unique_ptr<db::Query> ReportsAll;

    // The report events on this module's connections.
    ReportEvents reportEvents();

    // ---- closing ---------------------------------------------------------------------------
    // Writes the changed keys back and releases the settings object.
    void WriteBackSettings();
    // Completes the intake program's settings beside it with StacionarDir.
    void CompleteIntakeSettings(const QString& intakeProgramPath) const;

    // ---- schema upkeep ------------------------------------------------------------------
    // The column additions (administrator only) and the conversion; false when the user
    // declined the conversion.
    bool RunSchemaUpkeep(const Environment& env, TfmConnect* splash);
    QStringList UpkeepExecuted;

    // Ensures the role procedure exists (administrator only).
    void EnsureDefineRole();

    // ---- print audit, sanction lists, cost certificate -----------------------------------
    // The one way a print reaches the journal. Kinds 1 register, 2 case card, 3 treatment-stage
    // card, 4 service-stage card are journaled only while logins are in force, kind 5 (the
    // frequency analysis) always; the comment is the case numbers joined by ",". Called after
    // the print; a failure propagates to the printing window, which tells the user.
    void AuditPrint(int kind, const QList<qint64>& caseIds);
    // SP_AUDIT with the comment trimmed and cut to 250 characters.
    void WriteAudit(QChar Action, const QString& Comment, int PrintKind);
    // Reopens the reasons of sanctions (RxQuery1, report database) and the parameter groups
    // (qryPrich, acts database); an unreachable database throws.
    void OpenSanctionLists();
    std::unique_ptr<db::Query> RxQuery1;
    std::unique_ptr<db::Query> qryPrich;
    // The stays of the cost certificate.
    QList<CostRow> dsF1;
    // Fills the certificate of dsF1's checked stays into the workbook made from "CostSpr.xlt":
    // Kind 0 the active sheet; Kind n > 0 first copies sheet n after itself and fills sheet n,
    // the two named "<template sheet> (n)" and "<template sheet> (n + 1)". The last copy is left
    // for the caller to remove.
    void PrintCostCertificate(xlsx::Workbook& XlApp, int Kind, const QString& DateFrom, const QString& DateTo,
                              const QDate& today = QDate::currentDate());
    // ---- the register's and the history's shared queries ---------------------------------
    // The look-up books the history and register grids hold open while the program runs
    // (each select * of its table, ordered by its key); OpenSharedTables opens them.
    std::unique_ptr<db::Query> SEEOMS, SEEECON, SEEEXP, VIDOPLAT, DAY_TYPE, MKB, Comp, TS, Profile,
        Kuracia, RAYON;
    void OpenHeldLookups();
    // The insurers of Comp that belong to the home region (TERR_CODE starting with the home
    // region code of the settings, common/HomeRegion.h): Comp's filter.
    bool CompInHomeTerritory() const;
    QString HomeRegionCode() const;
    // The modernisation and single-channel sums of one report (null counted as 0), each in
    // 1/100 of a rouble: ffoms, zared, train, onech_cost.
    struct RepWmod {
        qint64 ffoms = 0, zared = 0, train = 0, onech_cost = 0;
    };
    RepWmod rep_wmod(int repn);
    // The sampling marks (qUp1) are raised for many cases at once: SamplingMarks.h.
    // The calculated fields of the current ReportsAll row: the month name of DATE_BEG and
    // "мест."/"иног." of INOGOR.
    QString ReportsAllMonth() const;
    QString ReportsAllInog() const;

signals:
    void LPUSQLReopened(int id);

private:
    QString readParams(const QString& key, const QString& def) const;

    std::function<void(const QString&, const QString&, const QString&)> serverInfo_;
};

// The administrator's password of a settings file (TWxDBase::AdminPassword without the module).
QString AdminPasswordOf(const ini::IniFile* settings);

// The global instance, set by the main window.
inline TWxDBase* WxDBase = nullptr;

} // namespace zared::vorlask
