#include "ReportsInProgress.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>

namespace zared {

QString RunMarkText(const QString& host, const os::ProcessIdentity& run, int width)
{
    const QString whole = run.text();
    const QString tail = QLatin1Char(':') + QString::number(run.pid) + (whole.isEmpty() ? QString() : QLatin1Char(':') + whole);
    if (host.size() + tail.size() <= width)
        return host + tail;
    // Too long for the column: the beginning of the name for a person to read, a digest of the
    // whole name to tell it from every other.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(host.toUpper().toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const qsizetype keep = std::max<qsizetype>(0, width - tail.size() - 1 - digest.size());
    return host.left(keep) + QLatin1Char('#') + digest + tail;
}

RunMarkFacts ReadRunMark(const QString& mark)
{
    RunMarkFacts facts;
    const QString text = mark.trimmed();
    QStringList parts = text.split(QLatin1Char(':'));
    QString whole;
    if (parts.size() >= 3 && os::ProcessIdentity::of(1, parts.last()).known())
        whole = parts.takeLast();
    bool ok = false;
    const qint64 pid = parts.size() >= 2 ? parts.last().toLongLong(&ok) : 0;
    if (!ok || pid <= 0) {
        facts.shown = text;
        return facts;
    }
    facts.process = os::ProcessIdentity::of(pid, whole);
    parts.removeLast();
    facts.shown = parts.join(QLatin1Char(':')) + QLatin1Char(':') + QString::number(pid);
    return facts;
}

bool RunMarkLives(const QString& mark, qint64 ageSeconds, const QString& host,
                  const std::function<bool(const os::ProcessIdentity&)>& alive)
{
    if (ageSeconds > kIntakeMarkStaleSeconds)
        return false;
    const RunMarkFacts facts = ReadRunMark(mark);
    // This workstation's own mark is the one it would write for that process, whole: a mark that
    // only begins like this workstation's name is another workstation's. A mark cut to its
    // column's width is as long as the column, so its own length tells the width it was cut to.
    const QString text = mark.trimmed();
    const bool own = facts.process.pid > 0 && !host.isEmpty()
        && text.compare(RunMarkText(host, facts.process, int(text.size())), Qt::CaseInsensitive) == 0;
    return !own || (alive ? alive(facts.process) : os::processLives(facts.process));
}

} // namespace zared
