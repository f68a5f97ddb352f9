#pragma once

// The data module of the intake program: the patient identification database CS_base, the
// acts database con1, the settings-derived switches and the small shared report queries.

#include "platform/db/Connection.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

namespace zared::tolvek {

class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    // Patient identification database; its name comes from the setting CSbase.
    db::Connection CS_base;
    QString CS_baseName;
    // Acts database (AKTConStr); connected by the intake at each run. Through the client library
    // itself, as the report database: only it bounds how long a write waits for a row.
    db::Connection con1{db::StatementPath::Direct};
    QString con1ConnectionString;
    // Administrator password of the deployment, for the report, identification and acts
    // connections. Never logged or shown.
    QString AdminPassword;

    // The acts database is configured and to be used; cleared for good after a failed connect.
    bool AdoEnabled = false;
    // Folder of the hospital-side program's database and whether the settings dialog changed it.
    QString StacionarDir;
    bool PathChanged = false;

    // Sets InOmsDomain (the account belongs to the domain "OMS") and, in that domain, takes the
    // user name from the first of at least two command-line arguments (arguments without the
    // program's name).
    void DataModuleCreate(const QStringList& arguments);

    // Reconnects the identification database as the administrator; false on any error.
    // False on any failure; `why`, when given, receives the failure as the user reads it.
    bool ConnectIdentBase(QString* why = nullptr);
    // Connects the acts database as the administrator (throws db::DbError).
    void ConnectActs();

    // FILE_OSH of the report REPN := path.
    static void upRep(db::Connection& ibdb, int repn, const QString& path);
    // FILE_OSH of the newest report of local patients of the hospital, period start, payment
    // kind and type of stay; empty when there is none.
    static QString file_osh(db::Connection& ibdb, int lpu, const QDate& periodBeg, int oplat, int tipStac);
};

// The process's data module (created before the main window).
TDM* DM();
void SetDM(TDM* dm);

} // namespace zared::tolvek
