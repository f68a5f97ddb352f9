#include "ProgramLocale.h"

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
