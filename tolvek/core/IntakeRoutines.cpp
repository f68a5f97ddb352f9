/*
 * Computes the figures and tests of an intake run: rounding money, ages, days of stay, licence
 * dates, text fixes and matching a diagnosis to a list of codes. Two loaders read the database
 * into plain values, a holiday calendar and a list of licence periods, and the counting and
 * testing functions then work on those values alone. Every count of stay days ends in
 * CountStayDays, and every diagnosis test goes from DiagInList through ElementCovers, one list
 * element at a time. Input that cannot be read as a date or number is thrown as ConversionError.
 */
#include "IntakeRoutines.h"

#include "platform/os/FolderHandle.h"

#include "TolvekUtils.h"

#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"
#include "platform/os/MadeFiles.h"

#include <QFileInfo>
#include <stdexcept>

#include <algorithm>

namespace zared::tolvek {

// The raw value carries two digits below the kopeck. Raw 12350 is 123.5 kopecks and becomes 12400;
// raw 12450 is 124.5 and becomes 12400 too, as a half goes to the even neighbour.
Currency RoundToKopecks(Currency value)
{
    return Currency::fromRaw(DivRoundHalfEven(value.raw, 100) * 100);
}

// Full years only: the year difference drops by one until the birthday is reached. Someone born on
// 29 February turns a year older on 1 March of a common year. A birth date after onDate gives 0.
int AgeInYears(const QDate& birthDate, const QDate& onDate)
{
    int n = onDate.year() - birthDate.year();
    if (onDate.month() < birthDate.month()
        || (onDate.month() == birthDate.month() && onDate.day() < birthDate.day()))
        --n;
    return std::max(n, 0);
}

bool HolidayCalendar::hasWorkException(const QDate& d) const
{
    return std::any_of(exceptions.begin(), exceptions.end(),
                       [&](const HolidayException& e) { return e.dayType == 1 && e.day == d; });
}

bool HolidayCalendar::hasAnyWorkException() const
{
    return std::any_of(exceptions.begin(), exceptions.end(),
                       [](const HolidayException& e) { return e.dayType == 1; });
}

bool HolidayCalendar::hasDayOffException(const QDate& d) const
{
    return std::any_of(exceptions.begin(), exceptions.end(),
                       [&](const HolidayException& e) { return e.dayType == 2 && e.day == d; });
}

// With several exceptions on one day the first in the list decides, so the result depends on the
// order in which LoadHolidayCalendar read them.
std::optional<int> HolidayCalendar::firstExceptionType(const QDate& d) const
{
    for (const HolidayException& e : exceptions)
        if (e.day == d)
            return e.dayType;
    return std::nullopt;
}

int CountBedDays(const HolidayCalendar& calendar, int tipStac, const QDateTime& dateBeg,
                 const QDateTime& dateEnd)
{
    // The numbers are the IDs of the hospitals for which 11 January 2009 is added back, compared
    // with the calendar's lpuId.
    return CountStayDays(calendar, tipStac, dateBeg, dateEnd, {25, 24});
}

// For tipStac 1 the result is the plain difference of the dates, whatever the calendar says. For
// other types both end days count and days off are taken out: 5 to 9 March is a difference of 4,
// two holidays among them leave 2, and the closing increment gives 3.
int CountStayDays(const HolidayCalendar& calendar, int tipStac, const QDateTime& dateBeg,
                  const QDateTime& dateEnd, const QList<int>& workedJan11)
{
    const QDate first = dateBeg.date();
    const QDate last = dateEnd.date();
    // A stay without both dates has no days (and no day range to walk).
    if (!first.isValid() || !last.isValid())
        return 0;
    qint64 r = std::abs(first.daysTo(last));
    if (tipStac != 1) {
        // Only spares the search for each holiday when the calendar has no working exceptions at
        // all; the count is the same without it.
        const bool anyWork = calendar.hasAnyWorkException();
        for (QDate x = first; x <= last; x = x.addDays(1)) {
            if (calendar.isHoliday(x)) {
                if (!anyWork || !calendar.hasWorkException(x))
                    --r;
            } else if (calendar.hasDayOffException(x)) {
                // Sits in the else branch so that a holiday also listed as a day off is taken out
                // once, not twice.
                --r;
            }
            // The hospitals that worked on the Sunday 11 January 2009 by order.
            if (x == QDate(2009, 1, 11) && workedJan11.contains(calendar.lpuId))
                ++r;
        }
        // The difference leaves out one of the two end days. Added after the loop, it brings a
        // stay made up of days off alone to exactly 0.
        ++r;
    }
    // These checks compare the time as well as the date and override the count above. Equal
    // moments give 1 even on a holiday, and a reversed stay gives 0 although its difference was
    // taken as an absolute value.
    if (dateBeg == dateEnd)
        return 1;
    if (dateBeg > dateEnd)
        return 0;
    return int(std::max<qint64>(r, 0));
}

// Both dates become midnight, so a stay within one date has equal ends and counts as 1 day.
int CountBedDays(const HolidayCalendar& calendar, int tipStac, const QDate& dateBeg,
                 const QDate& dateEnd)
{
    return CountBedDays(calendar, tipStac, QDateTime(dateBeg, QTime(0, 0), Qt::UTC),
                        QDateTime(dateEnd, QTime(0, 0), Qt::UTC));
}

HolidayCalendar LoadHolidayCalendar(db::Connection& ibdb, int lpuId)
{
    HolidayCalendar cal;
    cal.lpuId = lpuId;
    db::Query holidays(ibdb, QStringLiteral("select h.HOLIDAY from HOLIDAY h order by h.HOLIDAY"));
    for (holidays.open(); !holidays.eof(); holidays.next())
        cal.holidays.insert(holidays.fieldByName(QStringLiteral("HOLIDAY")).asDate());
    // Exceptions belong to one hospital, while the holidays above are common to all. Ordering by
    // ID within a day fixes which duplicate firstExceptionType returns.
    db::Query exceptions(ibdb, QStringLiteral("select he1.EXCEPT_DAY, he1.DAY_TYPE from HOLIDAY_EXCEPT he1"
                                              " where he1.LPU_CODE = :LPU order by he1.EXCEPT_DAY, he1.ID"));
    exceptions.setParam(QStringLiteral("LPU"), lpuId);
    for (exceptions.open(); !exceptions.eof(); exceptions.next())
        cal.exceptions.append({exceptions.fieldByName(QStringLiteral("EXCEPT_DAY")).asDate(),
                               exceptions.fieldByName(QStringLiteral("DAY_TYPE")).asInt()});
    return cal;
}

// Here an exception outranks the holiday list both ways: type 1 makes a holiday count, another
// type removes an ordinary day. A date given twice counts twice, and one unreadable or blank text
// fails the whole count.
int CountWorkingDays(const HolidayCalendar& calendar, const QStringList& dates)
{
    int count = 0;
    for (const QString& text : dates) {
        const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("d.M.yyyy"));
        if (!d.isValid())
            throw ConversionError("'" + text.toStdString() + "' is not a valid date");
        bool counts = !calendar.isHoliday(d);
        if (const auto type = calendar.firstExceptionType(d))
            counts = (*type == 1);
        if (counts)
            ++count;
    }
    return count;
}

// The code is a sum of bits, 1, 2 and 4 standing for the digits 1, 2 and 3: code 5 is 1 + 4 and
// gives "(13)". An empty code or a number outside 1 to 7 gives empty text; text that is not a
// number throws.
QString LevelMaskText(const QString& code)
{
    if (code.isEmpty())
        return {};
    bool ok = false;
    const int n = code.trimmed().toInt(&ok);
    if (!ok)
        throw ConversionError("'" + code.toStdString() + "' is not a valid integer value");
    switch (n) {
    case 1: return QStringLiteral("(1)");
    case 2: return QStringLiteral("(2)");
    case 3: return QStringLiteral("(12)");
    case 4: return QStringLiteral("(3)");
    case 5: return QStringLiteral("(13)");
    case 6: return QStringLiteral("(23)");
    case 7: return QStringLiteral("(123)");
    default: return {};
    }
}

// Both end dates are included. A period lacking either date licenses nothing; it is not taken as
// open-ended.
bool IsLicensedDate(const QList<LicencePeriod>& periods, const QDate& d)
{
    return std::any_of(periods.begin(), periods.end(), [&](const LicencePeriod& p) {
        return p.dateBeg.isValid() && p.dateEnd.isValid() && p.dateBeg <= d && d <= p.dateEnd;
    });
}

void PackDbf(const QString& folder, const QString& tableName)
{
    PackDbf(os::FolderHandle::open(folder), tableName);
}

void PackDbf(const os::FolderHandle& folder, const QString& tableName)
{
    // The name must be a bare file name, so that the packing cannot reach a table outside the
    // folder held by the handle.
    if (tableName.isEmpty() || tableName.contains(u'/') || tableName.contains(u'\\')
        || tableName.contains(QLatin1String("..")))
        throw std::invalid_argument("not a table of the folder: " + tableName.toStdString());
    QString name = tableName;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".dbf");
    dbf::PackDbf(folder, name);
    // Packed, the table is a new file in the place of the old: a run's own copy is its own again.
    const QString packed = folder.filePathOf(name);
    if (!packed.isEmpty())
        os::noteMade(packed);
}

// No matching row gives an empty list, with which IsLicensedDate refuses every date.
QList<LicencePeriod> LoadLicencePeriods(db::Connection& ibdb, int lpuId, int tipStac, int profCode)
{
    db::Query lic(ibdb, QStringLiteral("select p.DATE_BEG as DB, p.DATE_END as DE from PASS_LPU p"
                                       " where p.LPU_CODE = :lpu and p.TIP_STAC = :ts and p.PROF_CODE = :prf"
                                       " order by p.DATE_BEG"));
    lic.setParam(QStringLiteral("lpu"), lpuId);
    lic.setParam(QStringLiteral("ts"), tipStac);
    lic.setParam(QStringLiteral("prf"), profCode);
    QList<LicencePeriod> periods;
    for (lic.open(); !lic.eof(); lic.next())
        periods.append({lic.fieldByName(QStringLiteral("DB")).asDate(), lic.fieldByName(QStringLiteral("DE")).asDate()});
    return periods;
}

// Changes only a to z and the Russian letters U+0430 to U+044F. The letter U+0451 lies outside
// that block and stays lower case, unlike with QString::toUpper.
QString UpperCaseRus(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - 32));
        else if (u >= 0x0430 && u <= 0x044F)
            c = QChar(char16_t(u - 0x20));
    }
    return out;
}

QString ReplaceText(const QString& s, const QString& oldPart, const QString& newPart)
{
    // QString::replace with an empty search text would insert newPart between the characters.
    if (oldPart.isEmpty())
        return s;
    QString out = s;
    return out.replace(oldPart, newPart);
}

// Returns each offending sign once, in the fixed order of the checks, not of the text: "a_b_:"
// gives ":_".
QString BadNameSigns(const QString& s)
{
    QString out;
    const qsizetype dot = s.indexOf(u'.');
    if (dot >= 0 && (dot == 0 || dot == s.size() - 1))
        out += u'.';
    for (QChar sign : {u',', u':', u';', u'_', u'\\'})
        if (s.contains(sign))
            out += sign;
    return out;
}

namespace {

// Two characters of a range element read as a decimal number.
int RangeNumber(const QString& e, qsizetype from, qsizetype count)
{
    // The position is 0-based, unlike the helpers in ElementCovers: in "I20-I25" position 1 reads
    // 20 and position 5 reads 25. The digit check also refuses signs and spaces, which toInt would
    // let through.
    const QString part = e.mid(from, count);
    for (QChar c : part)
        if (c.unicode() < '0' || c.unicode() > '9')
            throw ConversionError("'" + part.toStdString() + "' is not a valid integer value in "
                                  + e.toStdString());
    return part.toInt();
}

bool IsDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

bool AllDigits(const QString& s)
{
    // Without the emptiness test all_of would accept an empty text, and "I20." would pass for a
    // sub-code.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), IsDigit);
}

// A sub-code of the three-character heading h: h + "." + one or two digits.
bool IsSubCode(const QString& h, const QString& d)
{
    return (d.size() == 5 || d.size() == 6) && d.startsWith(h) && d.at(3) == u'.'
           && AllDigits(d.mid(4));
}

bool HeadingOrSubCode(const QString& h, const QString& d) { return d == h || IsSubCode(h, d); }

// The headings letter + n (two digits) for n in [from, to], with their sub-codes.
bool InHeadingRange(QChar letter, int from, int to, const QString& d)
{
    // The length is tested first because the character reads after it need three characters.
    if (d.size() < 3 || d.at(0) != letter || !IsDigit(d.at(1)) || !IsDigit(d.at(2)))
        return false;
    const int n = d.mid(1, 2).toInt();
    return n >= from && n <= to && HeadingOrSubCode(d.left(3), d);
}

// prefix followed by exactly one digit.
bool PrefixPlusDigit(const QString& prefix, const QString& d)
{
    return d.size() == prefix.size() + 1 && d.startsWith(prefix) && IsDigit(d.back());
}

// The shape of an element is told by its length and the places of its dots and dash. An unknown
// shape covers nothing, but a known range shape with non-digits in its bounds throws.
bool ElementCovers(const QString& e, const QString& d)
{
    const qsizetype n = e.size();
    if (n == 0)
        return false;
    const QChar letter = e.at(0);
    auto at = [&](qsizetype k) { return e.at(k - 1); };          // 1-based character
    auto sub = [&](qsizetype a, qsizetype b) { return e.mid(a - 1, b - a + 1); };

    if (n == 3 && HeadingOrSubCode(e, d))
        return true;
    if (n == 4 && at(4) == u'.' && (d == e || d == sub(1, 3)))
        return true;
    // "I20.1" covers itself and I20.10 to I20.19.
    if (n == 5 && at(4) == u'.' && (d == e || PrefixPlusDigit(e, d)))
        return true;
    if ((n == 6 || n == 7) && at(4) == u'.' && d == e)
        return true;
    // "I20-I25" covers whole headings with their sub-codes, so I25.1 matches. Ends with different
    // letters match nothing.
    if (n == 7 && at(4) == u'-' && at(5) == letter) {
        if (InHeadingRange(letter, RangeNumber(e, 1, 2), RangeNumber(e, 5, 2), d))
            return true;
    }
    if (n == 9 && at(4) == u'.' && at(6) == u'-') {
        if (d == sub(1, 5) || d == sub(7, 9) || PrefixPlusDigit(sub(1, 4), d))
            return true;
        // The first heading is left to the test above, as the element names a sub-code of it. For
        // "I20.0-I25" whole headings therefore run from 21 to 25.
        if (InHeadingRange(letter, RangeNumber(e, 1, 2) + 1, RangeNumber(e, 7, 2), d))
            return true;
    }
    if (n == 9 && at(4) == u'-' && at(8) == u'.') {
        if (HeadingOrSubCode(sub(1, 3), d) || d == sub(5, 9))
            return true;
        if (PrefixPlusDigit(sub(5, 9), d) && IsDigit(at(9)) && d.back() <= at(9))
            return true;
        if (InHeadingRange(letter, RangeNumber(e, 1, 2) + 1, RangeNumber(e, 5, 2), d))
            return true;
    }
    if (n == 11 && at(4) == u'.' && at(10) == u'.' && at(6) == u'-') {
        if (sub(1, 3) == sub(7, 9)) {
            const int lo = RangeNumber(e, 4, 1);
            const int hi = RangeNumber(e, 10, 1);
            const QString head = sub(1, 4);
            if (d.startsWith(head) && (d.size() == 5 || d.size() == 6) && AllDigits(d.mid(4))) {
                // Only the first digit after the dot is compared, so "I20.1-I20.4" also takes
                // I20.25 through its 2.
                const int digit = d.at(4).unicode() - '0';
                if (digit >= lo && digit <= hi)
                    return true;
            }
        }
        if (d == sub(1, 5) || d == sub(7, 9) || PrefixPlusDigit(sub(1, 5), d))
            return true;
        // When both ends share a heading this range is empty, 21 to 20 for "I20.1-I20.4", and adds
        // nothing.
        if (InHeadingRange(letter, RangeNumber(e, 1, 2) + 1, RangeNumber(e, 7, 2), d))
            return true;
    }
    if (n == 13 && sub(1, 3) == sub(8, 10) && at(4) == u'.' && at(11) == u'.' && at(7) == u'-') {
        const int lo = RangeNumber(e, 4, 2);
        const int hi = RangeNumber(e, 11, 2);
        const QString head = sub(1, 4);
        if (d.startsWith(head) && AllDigits(d.mid(4))) {
            const QString tail = d.mid(4);
            const int v = tail.toInt();
            if (tail.size() == 2 && v >= lo && v <= hi)
                return true;
            // A single digit is compared by its plain value: "I20.05-I20.12" takes I20.7 as 7.
            if (tail.size() == 1 && v >= lo && v <= hi && v <= 9)
                return true;
        }
    }
    return false;
}

} // namespace

// The marks * and + are dropped from the diagnosis only, so list elements must be written without
// them.
bool DiagInList(const QString& diag, const QString& diagList)
{
    QString d = diag;
    d.remove(u'*');
    d.remove(u'+');
    QString list = TrimText(diagList);
    // Turns "F00.0-F09" into "F00-F09", which also covers F00 itself and two-digit sub-codes such
    // as F00.12. Only the start of the list is changed.
    if (list.startsWith(u'F') && list.contains(u'-') && list.mid(3, 2) == QLatin1String(".0"))
        list.remove(3, 2);
    // The search stops at the first match, so a malformed range throws only if no earlier element
    // matched. Empty elements, and an empty list, match nothing.
    const QStringList elements = list.split(u',');
    for (const QString& e : elements)
        if (ElementCovers(e, d))
            return true;
    return false;
}

} // namespace zared::tolvek
