#pragma once

// A year's report database and an acts database made by the scripts of an earlier version of
// the tree (extracted from its history by the caller), open in-process as that version left
// them: for the tests of what a start of this version makes of them.

#include "platform/db/Connection.h"
#include "platform/db/DatabaseTemplates.h"

#include <QDir>
#include <QString>

namespace zared::vorlask::testing {

struct EarlierDatabases {
    // The databases "stac2018.fdb" and "acts.fdb" in `folder`, from the two script folders.
    EarlierDatabases(const QString& folder, const QString& reportScripts, const QString& actsScripts)
        : reportPath(QDir(folder).filePath(QStringLiteral("stac2018.fdb")))
        , actsPath(QDir(folder).filePath(QStringLiteral("acts.fdb")))
    {
        db::createThrowawayDatabase(reportPath, reportScripts, false);
        db::createThrowawayDatabase(actsPath, actsScripts, false);
        report.open({reportPath, {}, {}, {}});
        acts.open({actsPath, {}, {}, {}});
    }
    const QString reportPath;
    const QString actsPath;
    db::Connection report;
    db::Connection acts;
};

} // namespace zared::vorlask::testing
