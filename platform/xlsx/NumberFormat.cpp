/*
 * Turns cell values into the text shown for them under a number format code, and maps codes to
 * built-in ids and back. formatValue picks the section of the code that fits the value's kind and
 * sign, strips bracketed blocks and hands the section to formatDate or formatNumber, as
 * hasDateTokens decides; the general form comes from generalNumberText. The functions keep no
 * state between calls. formatNumber receives magnitudes, and formatValue adds the minus sign.
 */
#include "NumberFormat.h"

#include "Evaluator.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace zared::xlsx {

namespace {

const char* const kBuiltins[] = {
    "General", "0", "0.00", "#,##0", "#,##0.00", nullptr, nullptr, nullptr, nullptr, "0%", "0.00%",
    "0.00E+00", "# ?/?", "# ?\?/??", "dd.mm.yyyy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM",
    "h:mm:ss AM/PM", "h:mm", "h:mm:ss", "dd.mm.yyyy h:mm"};

// Cuts a code at its semicolons, except those inside quotes or after a backslash. Quotes and
// escapes stay in the pieces for later steps to resolve. Even an empty code yields one empty
// section, which is why formatValue can take sections[0] unchecked.
QStringList splitSections(const QString& f)
{
    QStringList out;
    QString cur;
    bool quoted = false;
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == u'"')
            quoted = !quoted;
        if (c == u'\\' && i + 1 < f.size()) {
            cur += c;
            cur += f[++i];
            continue;
        }
        if (c == u';' && !quoted) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

// Removes [Red], [$-419] and similar blocks.
QString stripBrackets(const QString& s)
{
    QString out;
    bool quoted = false;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == u'"')
            quoted = !quoted;
        if (!quoted && s[i] == u'[') {
            // A bracket that is never closed is no block and stays in the text.
            const int end = int(s.indexOf(u']', i));
            if (end > 0) {
                i = end;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The first telling letter decides: d, m, y, h or s outside quotes means a date, while e or g ends
// the search, so that "0.00E+00" and "General" count as numbers.
bool hasDateTokens(const QString& s)
{
    bool quoted = false;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == u'\\') {
            ++i;
            continue;
        }
        const QChar l = c.toLower();
        if (l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u's')
            return true;
        if (l == u'e' || l == u'g')
            return false; // "General", exponent
    }
    return false;
}

QString pad(int v, int width)
{
    return QString::number(v).rightJustified(width, u'0');
}

QString formatDate(double serial, const QString& fmt)
{
    const QDateTime dt = serialToDateTime(serial);
    const QDate d = dt.date();
    const QTime t = dt.time();
    static const char* const months[] = {"January", "February", "March", "April", "May", "June", "July",
                                         "August", "September", "October", "November", "December"};
    static const char* const days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                                       "Sunday"};
    QString out;
    bool lastWasHour = false;
    for (int i = 0; i < fmt.size();) {
        const QChar c = fmt[i];
        if (c == u'"') {
            const int end = int(fmt.indexOf(u'"', i + 1));
            out += fmt.mid(i + 1, (end < 0 ? fmt.size() : end) - i - 1);
            i = end < 0 ? int(fmt.size()) : end + 1;
            continue;
        }
        if (c == u'\\' && i + 1 < fmt.size()) {
            out += fmt[i + 1];
            i += 2;
            continue;
        }
        const QChar l = c.toLower();
        // A run of one letter, in either case, is one token and its length selects the form: for
        // Monday the 5th "d" gives 5, "dd" 05, "ddd" Mon and "dddd" Monday.
        int n = 1;
        while (i + n < fmt.size() && fmt[i + n].toLower() == l)
            ++n;
        if (l == u'y') {
            out += n >= 3 ? pad(d.year(), 4) : pad(d.year() % 100, 2);
        } else if (l == u'd') {
            if (n <= 2)
                out += pad(d.day(), n);
            else
                out += n == 3 ? QString::fromLatin1(days[d.dayOfWeek() - 1]).left(3)
                              : QString::fromLatin1(days[d.dayOfWeek() - 1]);
        } else if (l == u'm') {
            // "m" after an hour or before seconds is minutes.
            int k = i + n;
            // The next letter is looked up across separators: in "mm:ss" the scan passes the colon
            // and finds s, so mm is minutes; in "mm.yyyy" it finds y and mm is the month.
            while (k < fmt.size() && !fmt[k].isLetter())
                ++k;
            const bool minutes = lastWasHour || (k < fmt.size() && fmt[k].toLower() == u's');
            if (minutes && n <= 2)
                out += pad(t.minute(), n);
            else if (n <= 2)
                out += pad(d.month(), n);
            else
                out += n == 3 ? QString::fromLatin1(months[d.month() - 1]).left(3)
                              : QString::fromLatin1(months[d.month() - 1]);
        } else if (l == u'h') {
            out += pad(t.hour(), std::min(n, 2));
        } else if (l == u's') {
            out += pad(t.second(), std::min(n, 2));
        } else {
            out += QString(n, c);
        }
        // Separators leave the flag alone, so in "hh:mm" the colon does not hide the hour from mm.
        // Another letter clears it.
        if (l.isLetter())
            lastWasHour = l == u'h';
        i += n;
    }
    return out;
}

// Puts a blank where the count of remaining digits is a multiple of three: "1234567" breaks before
// 2 and 5 and gives "1 234 567".
QString groupDigits(const QString& digits)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += u' ';
        out += digits[i];
    }
    return out;
}

QString formatNumber(double v, QString fmt)
{
    // Literal text before and after the digit placeholders.
    QString prefix;
    QString suffix;
    QString pattern;
    bool percent = false;
    bool quoted = false;
    int firstPh = -1;
    int lastPh = -1;
    for (int i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c == u'"')
            quoted = !quoted;
        // The pattern runs from the first to the last placeholder, with its point and commas; what
        // lies outside is literal. In "(#,##0.00)" the parentheses become prefix and suffix.
        if (!quoted && (c == u'0' || c == u'#' || c == u'?')) {
            if (firstPh < 0)
                firstPh = i;
            lastPh = i;
        }
        if (!quoted && c == u'%')
            percent = true;
    }
    const auto literal = [](const QString& s) {
        QString out;
        for (int i = 0; i < s.size(); ++i) {
            if (s[i] == u'"')
                continue;
            if (s[i] == u'\\' && i + 1 < s.size()) {
                out += s[++i];
                continue;
            }
            if (s[i] == u'_' && i + 1 < s.size()) { // padding as wide as the next character
                out += u' ';
                ++i;
                continue;
            }
            if (s[i] == u'*' && i + 1 < s.size()) {
                ++i;
                continue;
            }
            out += s[i];
        }
        return out;
    };
    // The percent sign itself stays in the literal text; only the value is scaled, so 0.125 under
    // "0.0%" becomes 12.5 and shows as "12.5%".
    if (percent)
        v *= 100;
    if (firstPh < 0)
        return literal(fmt);
    prefix = literal(fmt.left(firstPh));
    suffix = literal(fmt.mid(lastPh + 1));
    pattern = fmt.mid(firstPh, lastPh - firstPh + 1);
    if (pattern.contains(u'E') || pattern.contains(u'e'))
        return prefix + generalNumberText(v) + suffix;
    const int dot = int(pattern.indexOf(u'.'));
    const QString intPart = dot < 0 ? pattern : pattern.left(dot);
    const QString decPart = dot < 0 ? QString() : pattern.mid(dot + 1);
    const bool grouping = intPart.contains(u',') || intPart.contains(u' ');
    // Zeros are places that must show, so "000" turns 7 into "007"; # and ? only allow digits.
    const int minInt = int(intPart.count(u'0'));
    int maxDec = 0;
    int minDec = 0;
    for (QChar c : decPart) {
        if (c == u'0' || c == u'#' || c == u'?')
            ++maxDec;
        if (c == u'0')
            ++minDec;
    }
    // Halves away from zero, as the spreadsheet shows them.
    const double scale = std::pow(10.0, maxDec);
    // The 1e-9 lifts values that binary storage puts just under a half: 1.005 * 100 is
    // 100.49999999999999, and without it two decimals would show 1.00 instead of 1.01.
    const double rounded = std::floor(std::fabs(v) * scale + 0.5 + 1e-9) / scale;
    QString digits = QString::number(rounded, 'f', maxDec);
    QString intDigits = dot < 0 || maxDec == 0 ? digits.section(u'.', 0, 0) : digits.section(u'.', 0, 0);
    QString decDigits = maxDec > 0 ? digits.section(u'.', 1, 1) : QString();
    // Optional decimals lose trailing zeros down to the required count: 1.5 under "0.0##" goes
    // from "500" to "5".
    while (decDigits.size() > minDec && decDigits.endsWith(u'0'))
        decDigits.chop(1);
    // With no 0 before the point a zero integer part is left out: 0.5 under "#.00" shows ".50".
    if (intDigits == u"0" && minInt == 0)
        intDigits.clear();
    while (intDigits.size() < minInt)
        intDigits.prepend(u'0');
    if (grouping)
        intDigits = groupDigits(intDigits);
    QString body = intDigits;
    // The point stays even when the optional decimals are gone: 3 under "0.##" shows "3.".
    if (dot >= 0 && (!decDigits.isEmpty() || decPart.isEmpty() == false))
        body += (decDigits.isEmpty() && minDec == 0) ? QString(u'.') : u'.' + decDigits;
    return prefix + body + suffix;
}

} // namespace

// Fifteen significant digits hide binary residue, so 0.1 + 0.2 reads "0.3". The early return also
// gives negative zero as "0". Exponents are rebuilt in upper case with a sign and at least two
// digits, as in "1E+21".
QString generalNumberText(double v)
{
    if (v == 0)
        return QStringLiteral("0");
    QString s = QString::number(v, 'g', 15);
    if (s.contains(u'e')) {
        s = s.toUpper();
        // 1E+020 is written by some libraries; keep the short exponent.
        const int e = int(s.indexOf(u'E'));
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        const QChar sign = exp.startsWith(u'-') ? u'-' : u'+';
        exp.remove(0, exp.startsWith(u'-') || exp.startsWith(u'+') ? 1 : 0);
        while (exp.size() > 2 && exp.startsWith(u'0'))
            exp.remove(0, 1);
        s = mant + u'E' + sign + exp;
    }
    return s;
}

// Only the first section is asked, with bracketed blocks removed so that letters in a colour or
// locale block do not count as date letters.
bool isDateFormat(const QString& format)
{
    const QString f = stripBrackets(splitSections(format).value(0));
    return hasDateTokens(f);
}

// Exact matches only; another code comes back unchanged. Workbook::styleId calls this before it
// builds its key, so both spellings end in one style.
QString normaliseFormat(const QString& format)
{
    if (format == u"# ##0.00")
        return QStringLiteral("#,##0.00");
    if (format == u"# ##0")
        return QStringLiteral("#,##0");
    return format;
}

QString builtinFormat(int id)
{
    if (id == 49)
        return QStringLiteral("@");
    if (id >= 0 && id < int(std::size(kBuiltins)) && kBuiltins[id])
        return QString::fromLatin1(kBuiltins[id]);
    return {};
}

// The null test in the loop matters for an empty code, which would otherwise equal the null string
// made from a gap in the table and get that gap's id.
int builtinFormatId(const QString& code)
{
    if (code == u"@")
        return 49;
    if (code.compare(u"General", Qt::CaseInsensitive) == 0)
        return 0;
    // Only the unambiguous ones; dates keep their own code so that readers show them alike.
    for (int id = 1; id <= 11; ++id)
        if (kBuiltins[id] && code == QString::fromLatin1(kBuiltins[id]))
            return id;
    return -1;
}

QString formatValue(const CellValue& value, const QString& format)
{
    switch (value.kind) {
    case CellValue::Empty:
        return {};
    case CellValue::Error:
        return value.text;
    case CellValue::Boolean:
        return value.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CellValue::Text: {
        const QStringList sections = splitSections(format);
        // Only a fourth section applies to text, with @ standing for the text itself; under a
        // shorter code the text shows as it is.
        if (sections.size() >= 4) {
            QString s = stripBrackets(sections[3]);
            s.remove(u'"');
            return s.replace(u'@', value.text);
        }
        return value.text;
    }
    case CellValue::Number:
        break;
    }
    const double v = value.number;
    if (format.isEmpty() || format.compare(u"General", Qt::CaseInsensitive) == 0 || format == u"@")
        return generalNumberText(v);
    const QStringList sections = splitSections(format);
    QString section = sections[0];
    bool sign = v < 0;
    // The section for negatives carries its own notation, so no minus is added: -5 under "0;(0)"
    // shows "(5)". With a single section the flag stays set and the minus goes in front.
    if (v < 0 && sections.size() >= 2) {
        section = sections[1];
        sign = false;
    } else if (v == 0 && sections.size() >= 3) {
        section = sections[2];
    }
    section = stripBrackets(section);
    if (section.compare(u"General", Qt::CaseInsensitive) == 0)
        return (sign ? QStringLiteral("-") : QString()) + generalNumberText(std::fabs(v));
    if (hasDateTokens(section))
        return formatDate(v, section);
    // The magnitude is formatted first because only the finished text tells whether a digit other
    // than zero is left: -0.004 under "0.00" gives "0.00" and gets no minus.
    QString text = formatNumber(std::fabs(v), section);
    // A negative value that rounds to zero shows without its sign.
    if (sign && text.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        text.prepend(u'-');
    return text;
}

} // namespace zared::xlsx
