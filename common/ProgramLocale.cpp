#include "ProgramLocale.h"

namespace zared {

namespace {

bool applied = false;

} // namespace

QLocale ProgramLocale()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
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
