#pragma once

// The rules that guard a change of a report row in the analysis program: the acceptance
// marks, the one accepted report per month, the stamp of the economist's mark, the sanctions
// held back or freed in the acts database, and the deletion of a report.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>


namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// The columns of a REPORTS row that the rules read and the marks they write.
struct ReportRow {
    int repn = 0;
    int lpu = 0;
    int tipStac = 0;
    int oplat = 0;
    QString inogor;
    QDateTime dateBeg;
    QDateTime dateEnd;
    int see1 = 0;
    int see2 = 0;
    int see3 = 0;
    QDateTime datePrin; // invalid = empty
    // The invoice fields and the act path the history grid edits.
    QString nSt;
    QDate dSt; // invalid = empty
    QString nStFf;
    QString nStTf;
    QString fileOsh;
    QString whoPrin;
};

// What became of a posted edit.
enum class PostResult {
    Posted,
    // A rule refused it (a closed month, a second accepted report): told; the edit may be
    // corrected and posted again.
    Refused,
    // Another workplace changed what the edit changes, or deleted the report, since the edit
    // read it: told, naming what changed; nothing was written and the edit is void.
    Outdated,
};

class ReportEvents {
public:
    // `acts` may be null (no acts database configured); adoEnabled tells that one is.
    // Messages go through the dialogs service.
    ReportEvents(db::Connection& main, db::Connection* acts, bool adoEnabled);

    // Reads one row of REPORTS; false when there is none.
    bool load(int repn, ReportRow& row);

    // The economist's mark changed: the first non-zero SEE2 stamps DATE_PRIN.
    static void onEconChanged(ReportRow& row, const QDateTime& now);

    // Posts an edit of a report row: `read` is the row as the edit read it, `edited` the row
    // with the user's changes. Only the columns the user changed are written, and only over the
    // values the edit read: a column another workplace changed meanwhile (or the report deleted)
    // makes the edit Outdated. The rules (a closed month's report is frozen, one accepted report
    // per hospital, month and kind) apply to the row as stored with the user's changes, in the
    // unit of work that writes it and has taken every report of the hospital's month first (in
    // the one order of locks, common/LockOrder.h): two workplaces accepting two reports of one
    // month at once take turns, and the later is refused. The economist's first mark stamps DATE_PRIN unless
    // the row has it already.
    // When the report has sanction sums and the acts database is connected, its sanctions that
    // no act holds are then freed (accepted) or held back as the report stands once written.
    PostResult post(const ReportRow& read, const ReportRow& edited);

    // The columns of the history grid an edit may change, as the grid names them.
    static QStringList changedColumns(const ReportRow& read, const ReportRow& edited);
    // Message texts of an edit that came too late.
    static QString goneMessage(int repn);
    static QString changedMessageHead();

    // Deletes a report with its register and its sanctions that no act holds, guarded by the
    // acts database: the report and its cases taken first, the acts database written last.
    // False = refused (told).
    bool deleteReport(int repn);

    // The acts database when it is connected, else null; whether one is configured.
    db::Connection* connectedActs() const { return actsConnected() ? acts_ : nullptr; }
    bool adoEnabled() const { return adoEnabled_; }

    // The month of a report's period start is closed (MONTHS.CLOSEM = 1): its row is frozen.
    bool monthClosed(const QDateTime& dateBeg);

    // Messages of the events.
    static QString duplicateMessage() { return QStringLiteral("За данный месяц уже есть принятый отчет!"); }
    static QString noActsMessage() { return QStringLiteral("Нельзя удалять отчёт без подключения к базе актов!"); }
    static QString actHoldsMessage() { return QStringLiteral("По этому отчёту был создан акт. Сначала удалите акт."); }
    static QString monthClosedMessage()
    {
        return QStringLiteral("Месяц закрыт: отчёты этого месяца изменять и удалять нельзя.");
    }
    static QString registerMessage()
    {
        return QStringLiteral("Не возможно удалить реестр пролеченных больных за выбранный период");
    }

private:
    bool actsConnected() const;
    // Reads a REPORTS row.
    bool readRow(int repn, ReportRow& row);
    // What the rules refuse of the row as it will stand (the message), or empty.
    QString refusal(const ReportRow& row);
    // What another workplace changed of the columns `changed`: "«ОМС»: было «…», стало «…»".
    QStringList describeChanges(const ReportRow& read, const ReportRow& stored, const QStringList& changed);
    // Frees or holds back the report's sanctions as the report stands; what the user is told
    // when they could not follow it (the report is written), empty when they did.
    QString followReport(const ReportRow& row);

    db::Connection& main_;
    db::Connection* acts_;
    bool adoEnabled_;
};

} // namespace zared::vorlask
