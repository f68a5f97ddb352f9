#include "ProgramLocale.h"

#include <cstdlib>
#include <ctime>

namespace zared {

namespace {

bool applied = false;

} // namespace

QLocale ProgramLocale()
{
    // Russian names of months and days; no grouping of thousands, so that case-history and
    // report numbers shown by a grid read as they are stored ("1003", not "1 003").
    QLocale russian(QLocale::Russian, QLocale::Russia);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian;
}

void ApplyProgramLocale()
{
    QLocale::setDefault(ProgramLocale());
    applied = true;
}

void ReadLocalTimeZoneOnce()
{
    // Every date and time read from the database is a local one, and with TZ unset the C
    // library reads the zone file again for each of them: a hospital's month is hundreds of
    // thousands. The zone named the way the C library finds it anyway is read once.
    if (!std::getenv("TZ")) {
        setenv("TZ", ":/etc/localtime", 0);
        tzset();
    }
}

QChar DecimalSeparator()
{
    if (applied)
        return u'.';
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.front();
}

QLocale NumberLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

} // namespace zared
