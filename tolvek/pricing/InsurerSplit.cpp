#include "InsurerSplit.h"

#include "platform/dbf/HospitalTables.h"
#include "platform/localsql/LocalSql.h"
#include "tolvek/core/IntakeRoutines.h"

#include <QCoreApplication>

namespace zared::pricing {

DocumentsOutcome MakeInsurerReport(tolvek::TolvekRunState& state, const DocumentsSetup& setup,
                                   const os::FolderHandle& insurerFolder, const QString& insurerCode)
{
    DocumentsSetup docs = setup;
    if (!state.UploadMode) {
        int step = 0;
        auto advance = [&]() {
            ++step;
            if (setup.progress)
                setup.progress(step, 6);
            QCoreApplication::processEvents();
        };
        if (setup.progress)
            setup.progress(0, 6);
        QCoreApplication::processEvents();

        // The tables' keys compare as the numbers they hold, as the intake read them: a stay whose
        // key a hospital program wrote as text goes with its case.
        localsql::LocalDatabaseOptions keyed;
        keyed.numericKeys = hospital::keyFields();
        localsql::LocalDatabase db(insurerFolder, keyed);
        const bool parents = db.hasTable(QStringLiteral("parents"));
        const bool mtlusl = db.hasTable(QStringLiteral("mtlusl"));
        // The dependent tables first, while STACION still names the cases to remove. A record
        // whose key holds no number ("12A") or nothing reads as NULL and belongs to no case the
        // intake took in: it goes out of every payer's copy.
        const QString others =
            QStringLiteral(" WHERE ID is null or ID in (SELECT ID FROM STACION WHERE POLIS<>:code or POLIS is null)");
        for (const auto& [table, present] : {std::pair{QStringLiteral("MTL"), true},
                                             {QStringLiteral("OPERAT"), true},
                                             {QStringLiteral("PARENTS"), parents},
                                             {QStringLiteral("MTLUSL"), mtlusl}}) {
            if (present)
                localsql::runLocal(db, QStringLiteral("DELETE FROM ") + table + others, {{"code", insurerCode}});
            advance();
        }
        localsql::runLocal(db, QStringLiteral("DELETE FROM STACION WHERE POLIS<>:code or polis is null or ID is null"),
                           {{"code", insurerCode}});
        advance();
        for (const QString& t : {QStringLiteral("Operat.dbf"), QStringLiteral("MTL.dbf"), QStringLiteral("Stacion.dbf")})
            tolvek::PackDbf(insurerFolder, db.tableFile(t).isEmpty() ? t : db.tableFile(t).section(u'/', -1));
        if (parents)
            tolvek::PackDbf(insurerFolder, db.tableFile(QStringLiteral("parents")).section(u'/', -1));
        if (mtlusl)
            tolvek::PackDbf(insurerFolder, db.tableFile(QStringLiteral("mtlusl")).section(u'/', -1));
        advance();
        // The documents go into the folder split, held by its descriptor: never by its path,
        // which a link put in its place would lead elsewhere.
        docs.outputFolder = insurerFolder;
    }
    return MakeReportDocuments(state, docs, PopulationFilter::insurer(insurerCode), false);
}

DocumentsOutcome MakeInsurerReport(tolvek::TolvekRunState& state, const DocumentsSetup& setup,
                                   const QString& insurerFolder, const QString& insurerCode)
{
    return MakeInsurerReport(state, setup, os::FolderHandle::open(insurerFolder), insurerCode);
}

} // namespace zared::pricing
