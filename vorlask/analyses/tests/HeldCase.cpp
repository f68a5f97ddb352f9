/*
 * Holds a case's turn in a child process while a callback runs here, the two sides meeting through
 * two sign files. The child creates the first once it is inside the turn, then waits there for the
 * second. The caller waits for the first, runs the callback, writes the second and joins.
 */
#include "HeldCase.h"

#include "CaseTurn.h"

#include "platform/db/Connection.h"
#include "platform/testing/ChildTask.h"

#include <QDir>
#include <QFile>

#include <thread>

using namespace zared;

// Another workplace on case args[1] of the database file args[0]: inside the case's turn it
// says so by the file args[2] and holds the case until the file args[3] appears.
ZARED_CHILD_TASK(HoldCaseInItsTurn)
{
    db::ConnectionParams params;
    params.database = args.value(0);
    params.user = QStringLiteral("SYSDBA");
    db::Connection report;
    report.open(params);
    return vorlask::InCaseTurn(report, nullptr, args.value(1).toInt(), [&](db::Turn&, bool found) {
        QFile holding(args.value(2));
        if (!found || !holding.open(QIODevice::WriteOnly))
            return 1;
        holding.close();
        return zared::testing::waitForFile(args.value(3)) ? 0 : 1;
    });
}

namespace zared::vorlask::testing {

bool WhileCaseHeldElsewhere(const QString& path, int idIll, const QString& folder, const std::function<void()>& during,
                            QString* why)
{
    const QString holding = QDir(folder).filePath(QStringLiteral("holding")), release = QDir(folder).filePath(QStringLiteral("release"));
    // A sign left by an earlier call in this folder would start `during` too soon or let the child
    // go at once.
    QFile::remove(holding);
    QFile::remove(release);
    zared::testing::ChildEnd holder;
    std::thread other([&] {
        holder = zared::testing::runChildTask(QStringLiteral("HoldCaseInItsTurn"), {path, QString::number(idIll), holding, release});
    });
    const bool held = zared::testing::waitForFile(holding);
    if (held)
        during();
    // Written even when the case was not seen held: a child that takes it late would otherwise
    // wait for this file while the join waits for the child.
    QFile(release).open(QIODevice::WriteOnly);
    other.join();
    if (held && holder.exitCode == 0)
        return true;
    *why = (held ? QStringLiteral("the other workplace did not end well: ") : QStringLiteral("the other workplace never took the case: "))
        + QString::fromUtf8(holder.output);
    return false;
}

} // namespace zared::vorlask::testing
