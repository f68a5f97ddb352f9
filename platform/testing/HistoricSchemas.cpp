#include "HistoricSchemas.h"

#include "platform/db/DatabaseTemplates.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/sourcedir/SourceDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace zared::testing {

namespace {

// Runs git in the source tree; the standard output, or nothing with the reason in `why`.
bool git(const QStringList& args, QByteArray* out, QString* why)
{
    QProcess p;
    p.setProgram(QStringLiteral("git"));
    p.setArguments(QStringList{QStringLiteral("-C"), sourceDir()} + args);
    p.start();
    if (!p.waitForStarted() || !p.waitForFinished(60000)) {
        *why = QStringLiteral("git could not be run: %1").arg(p.errorString());
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("git %1: %2").arg(args.join(u' '), QString::fromUtf8(p.readAllStandardError()).trimmed());
        return false;
    }
    *out = p.readAllStandardOutput();
    return true;
}

} // namespace

std::vector<HistoricSchema> extractHistoricSchemas(const QStringList& revisions, const QString& name,
                                                   const QString& into, QStringList* missing)
{
    std::vector<HistoricSchema> out;
    const QString prefix = QStringLiteral("db/%1/").arg(name);
    for (const QString& revision : revisions) {
        QByteArray text;
        QString why;
        if (revision.isEmpty()) {
            *missing << QStringLiteral("no revision given");
            continue;
        }
        if (!git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                  revision + QStringLiteral("^{commit}")},
                 &text, &why)) {
            *missing << QStringLiteral("%1: %2").arg(revision, why.isEmpty() ? QStringLiteral("unknown") : why);
            continue;
        }
        HistoricSchema s;
        s.revision = revision;
        s.commit = QString::fromLatin1(text).trimmed();
        s.folder = QDir(into).filePath(s.commit.left(12));
        if (!git({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), s.commit, QStringLiteral("--"), prefix},
                 &text, &why)) {
            *missing << QStringLiteral("%1: %2").arg(revision, why);
            continue;
        }
        bool whole = true;
        for (const QString& path : QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts)) {
            QByteArray content;
            if (!git({QStringLiteral("show"), s.commit + u':' + path}, &content, &why)) {
                *missing << QStringLiteral("%1: %2").arg(revision, why);
                whole = false;
                break;
            }
            const QString target = QDir(s.folder).filePath(path.mid(prefix.size()));
            QDir().mkpath(QFileInfo(target).path());
            QFile f(target);
            if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
                *missing << QStringLiteral("%1: cannot write %2").arg(revision, target);
                whole = false;
                break;
            }
        }
        if (whole)
            out.push_back(s);
    }
    return out;
}

QString previousSchemaRevision(const QString& name)
{
    QByteArray text;
    QString why;
    if (!git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%H"), QStringLiteral("--"),
              QStringLiteral("db/%1").arg(name)},
             &text, &why))
        return QString();
    const QString last = QString::fromLatin1(text).trimmed();
    return last.isEmpty() ? QString() : last + QStringLiteral("^");
}

QStringList earlierReportSchemaRevisions()
{
    return {QStringLiteral("0da5ad4"), QStringLiteral("4aa5580^"), previousSchemaRevision(QStringLiteral("report"))};
}

bool createOldestReportDatabase(const QString& path, const QString& workFolder, QString* whyNot)
{
    QStringList missing;
    const auto schemas = extractHistoricSchemas({earlierReportSchemaRevisions().front()}, QStringLiteral("report"),
                                                workFolder, &missing);
    if (schemas.empty()) {
        *whyNot = missing.join(QStringLiteral("; "));
        return false;
    }
    db::createThrowawayDatabase(path, schemas.front().folder, true);
    db::Connection c;
    c.open({path, {}, {}, {}});
    c.execute(QStringLiteral("drop table SCHEMA_STAMP"));
    c.execute(QStringLiteral("drop table SCHEMA_SYNC_DONE"));
    return true;
}

} // namespace zared::testing
