/*
 * Answers here are derived from os::hostFacts() at the time of each call, with nothing cached in
 * between. The capacity-checked account lookup also serves the unlimited overload and the domain
 * test, while the other routines work from the program's path, date or version. A lookup that
 * fails is reported as false or an empty text.
 */
#include "HostRoutines.h"

#include "platform/os/HostFacts.h"

#include <QFileInfo>
#include <QStringList>

#include <limits>

namespace zared {

namespace {

// Capacity of the name buffers the domain test uses (terminator included).
constexpr int DomainTestCapacity = 50;

bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.absoluteFilePath() == fb.absoluteFilePath())
        return true;
    // Canonical paths resolve links, so two spellings of one file match here. The path is empty
    // for a file that does not exist; without the check two missing files would count as the same.
    const QString ca = fa.canonicalFilePath();
    return !ca.isEmpty() && ca == fb.canonicalFilePath();
}

} // namespace

bool GetAccountAndDomain(QString& account, int& accountLength, QString& domain, int& domainLength)
{
    os::HostFacts& facts = os::hostFacts();
    const QString user = facts.userName();
    if (user.isEmpty())
        return false;
    const os::AccountAndDomain names =
        os::splitAccountAndDomain(user, os::computerNameOf(facts.hostName()));
    const int accountNeeded = int(names.account.size()) + 1;
    const int domainNeeded = int(names.domain.size()) + 1;
    if (accountNeeded > accountLength || domainNeeded > domainLength) {
        // Both capacities are raised together, so one retry is enough, and the name strings stay
        // untouched. The account "clerk" with capacity 5 gets 6 back here; a call that fits
        // returns 5.
        accountLength = qMax(accountLength, accountNeeded);
        domainLength = qMax(domainLength, domainNeeded);
        return false;
    }
    account = names.account;
    domain = names.domain;
    accountLength = accountNeeded - 1;
    domainLength = domainNeeded - 1;
    return true;
}

bool GetAccountAndDomain(QString& account, QString& domain)
{
    int accountLength = std::numeric_limits<int>::max();
    int domainLength = std::numeric_limits<int>::max();
    return GetAccountAndDomain(account, accountLength, domain, domainLength);
}

bool IsDomainAuth()
{
    QString account;
    QString domain;
    // The limit covers both names: an account name of 50 characters needs 51, which fails the
    // lookup and makes the answer false whatever the domain.
    int accountLength = DomainTestCapacity;
    int domainLength = DomainTestCapacity;
    // A failed lookup leaves the domain empty, which is not "OMS".
    GetAccountAndDomain(account, accountLength, domain, domainLength);
    return domain.trimmed().toUpper() == QLatin1String("OMS");
}

QString ExeDir()
{
    const QString program = os::hostFacts().programPath();
    if (program.isEmpty())
        return {};
    return QFileInfo(program).absolutePath();
}

QDateTime ExeFileDate()
{
    return os::hostFacts().programFileDate();
}

QString FileVersionText(const QString& filePath)
{
    os::HostFacts& facts = os::hostFacts();
    if (filePath.isEmpty() || !sameFile(filePath, facts.programPath()))
        return {};
    const QStringList parts = facts.programVersion().split(QLatin1Char('.'));
    int numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int n = parts[i].trimmed().toInt(&ok);
        if (!ok || n < 0)
            return {};
        numbers[i] = n;
    }
    if (parts.isEmpty() || parts.first().isEmpty())
        return {};
    return QStringLiteral("%1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

} // namespace zared
