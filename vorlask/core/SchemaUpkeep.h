#pragma once

// Schema upkeep of a year's report database at connect: the one-time conversion of the
// month-closing mark and the stage start date, and the column additions of older schemas.
// Every statement is guarded by its own column test, so that a second run changes nothing.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zared::db {
class Connection;
struct ConnectionParams;
}

namespace zared::vorlask {

// One guarded statement: runs only while `table` exists and (for an addition) lacks
// `column`, or (for a removal) still has it.
struct UpkeepStatement {
    // RedeclareProcedures: those of `procedures` that exist are declared again with their
    // bodies reading `column` in place of the old column `from`.
    enum class Kind { AddColumn, DropColumn, CopyColumn, RedeclareProcedures };
    Kind kind = Kind::AddColumn;
    QString table;
    QString column;
    QString sql;
    // CopyColumn: runs while both `column` and the source column `from` exist and some row has
    // a value in `from` and none yet in `column`.
    QString from;
    QStringList procedures;
};

using UpkeepScript = std::vector<UpkeepStatement>;

// The scripts of the column upkeep and the conversion, by their names.
namespace upkeep_scripts {
UpkeepScript add_parents_fld();
UpkeepScript add_vov();
UpkeepScript add_expert();
UpkeepScript add_ekmp();
UpkeepScript mtl_app();
UpkeepScript parents_obl();
UpkeepScript week_day();
UpkeepScript vr_fio();
UpkeepScript rep_up();
UpkeepScript mtlONECH();
UpkeepScript upMTL();
UpkeepScript ToFB2_1();
} // namespace upkeep_scripts

class SchemaUpkeep {
public:
    SchemaUpkeep(db::Connection& main, quint16 workYear);

    // The column test; table and column compared in upper case.
    bool columnExists(const QString& table, const QString& field);
    bool tableExists(const QString& table);

    // Runs `script` when `table` lacks `field`, or when a run cut short left a statement of it
    // undone; every statement keeps its own guard.
    void AddColumnIfMissing(const QString& table, const QString& field, const UpkeepScript& script);
    // The invoice columns of REPORTS through a second connection with the main one's
    // credentials; errors are swallowed.
    void AddInvoiceColumns(const QString& table, const QString& field, db::Connection& second);
    // The column additions in their fixed order, by the working year.
    void UpgradeSchema(db::Connection& second);
    // The conversion is due: a 2007 or later database where any step of the year's conversion
    // is not done yet (a column to add or drop, rows still waiting for their copy).
    bool conversionDue();
    // Asks (ask() true = "yes") and converts; the label callback tells the splash what runs.
    bool ConvertSchema(const std::function<bool()>& ask,
                       const std::function<void(const QString&)>& splashLabel = {});

    // Called after each step is committed; a test stops the run there by throwing.
    void setStepDone(std::function<void(const UpkeepStatement&)> stepDone) { stepDone_ = std::move(stepDone); }

    // Statements this object executed, in order (data definition and the copies).
    const QStringList& executed() const { return executed_; }

    // The question of the conversion.
    static QString conversionQuestion();
    static QString conversionCaption() { return QStringLiteral("Конвертация схемы"); }

private:
    void run(const UpkeepScript& script);
    bool isDue(const UpkeepStatement& st);
    bool anyDue(const UpkeepScript& script);
    UpkeepScript conversionScript() const;
    void redeclareProcedures(const UpkeepStatement& st);
    // Stops the conversion, naming the objects that still depend on the column to drop.
    void ensureNoDependants(const QString& table, const QString& column);

    db::Connection& main_;
    quint16 workYear_;
    QStringList executed_;
    std::function<void(const UpkeepStatement&)> stepDone_;
};

} // namespace zared::vorlask
