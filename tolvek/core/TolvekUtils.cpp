/*
 * Cuts pieces out of strings, spells amounts and versions, and converts between Unicode and two
 * Cyrillic code pages. The functions share only constant word tables and build on one another:
 * TextBetween searches through the 1-based Pos and Copy, SumInWords joins three-digit groups from
 * GroupInWords, ProgVersionText rewrites what FileVersionText2 returns, and MD5String hashes the
 * bytes ToCp1251 gives. A bad digit or an out-of-range sum throws, while a missing start
 * delimiter, version or program comes back as empty text.
 */
#include "TolvekUtils.h"

#include "platform/os/FolderHandle.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <stdexcept>

namespace zared::tolvek {

QString TrimText(const QString& s)
{
    // b and e bound the half-open range that is kept, so a text of blanks alone ends with b == e
    // and gives an empty result. A no-break space (160) stays.
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

QString ReverseText(const QString& s)
{
    QString t = TrimText(s);
    std::reverse(t.begin(), t.end());
    return t;
}

namespace {

// 1-based position of sub in s as the old Pos gave it: 0 when absent or sub is empty.
qsizetype Pos(const QString& sub, const QString& s)
{
    // indexOf finds an empty string at 0, which would come out as position 1, a match.
    if (sub.isEmpty())
        return 0;
    return s.indexOf(sub) + 1;
}

// Copy(s, index, count) with 1-based index, clipped like the old routine.
QString Copy(const QString& s, qsizetype index, qsizetype count)
{
    if (index < 1)
        index = 1;
    if (count <= 0 || index > s.size())
        return {};
    return s.mid(index - 1, count);
}

} // namespace

QString TextBetween(const QString& startDelim, const QString& endDelim, const QString& text,
                    bool fromEnd)
{
    if (!fromEnd) {
        const qsizetype d = Pos(startDelim, text);
        if (d == 0)
            return {};
        const QString rest = text.mid(d - 1 + startDelim.size());
        qsizetype e = Pos(endDelim, rest);
        if (e == 0)
            e = rest.size();
        return Copy(rest, 1, e - 1);
    }
    // Reversing all three strings makes the first match the last one in the text. "ABC_12=xyz"
    // becomes "zyx=21_CBA": d is 7, p is "zyx=21", f is 4, and the two characters after it, "21",
    // turn back into "12". ReverseText trims, so a delimiter of blanks alone finds nothing.
    const QString rs = ReverseText(startDelim);
    const QString re = ReverseText(endDelim);
    const QString rt = ReverseText(text);
    const qsizetype d = Pos(rs, rt);
    if (d == 0)
        return {};
    const QString p = Copy(rt, 1, d - 1);
    const qsizetype f = Pos(re, p);
    return ReverseText(Copy(p, f + 1, d - 1 - f));
}

namespace {

int DigitValue(QChar c, const QString& whole)
{
    if (c.unicode() < '0' || c.unicode() > '9')
        throw ConversionError("'" + QString(c).toStdString() + "' is not a valid integer value in "
                              + whole.toStdString());
    return c.unicode() - '0';
}

} // namespace

int CodeDigit(const QString& code)
{
    const QString c = TrimText(code);
    int result = 0;
    if (c.size() == 7)
        result = DigitValue(c.at(0), c);
    // Index 11 exists from 12 characters on; lengths of 8 to 11, like those under 7, keep the 0.
    if (c.size() > 11)
        result = DigitValue(c.at(11), c) + 2;
    return result;
}

QString CurrencyToText2(Currency value)
{
    const std::int64_t kop = DivRoundHalfEven(value.raw, 100);
    const std::int64_t absKop = kop < 0 ? -kop : kop;
    // The sign is taken from the rounded total and written apart, as the rouble part of -50
    // kopecks is 0 and would show no minus.
    QString text = kop < 0 ? QStringLiteral("-") : QString();
    text += QString::number(absKop / 100) + u'.' + QString::number(absKop % 100).rightJustified(2, u'0');
    return text;
}

namespace {

const std::array<const char*, 10> Hundreds = {"", "сто ", "двести ", "триста ", "четыреста ",
                                              "пятьсот ", "шестьсот ", "семьсот ", "восемьсот ",
                                              "девятьсот "};
const std::array<const char*, 10> Teens = {"десять ", "одиннадцать ", "двенадцать ", "тринадцать ",
                                           "четырнадцать ", "пятнадцать ", "шестнадцать ",
                                           "семнадцать ", "восемнадцать ", "девятнадцать "};
const std::array<const char*, 10> Tens = {"", "", "двадцать ", "тридцать ", "сорок ", "пятьдесят ",
                                          "шестьдесят ", "семьдесят ", "восемьдесят ", "девяносто "};
const std::array<const char*, 10> Units = {"", "один ", "два ", "три ", "четыре ", "пять ",
                                           "шесть ", "семь ", "восемь ", "девять "};

// kind: 1 units (roubles), 2 thousands, 3 millions.
QString GroupInWords(int g, int kind)
{
    // A million without thousands names none, while an empty rouble group still has to end the
    // phrase with "рублей".
    if (kind == 2 && g == 0)
        return {};
    QString out = QString::fromUtf8(Hundreds[g / 100]);
    const int t = (g % 100) / 10;
    // 10 to 19 are single words followed by the same form as after 5, so the endings chosen below
    // need no exception for 11 to 14.
    if (t == 1) {
        out += QString::fromUtf8(Teens[g % 10]);
        out += QString::fromUtf8(kind == 1 ? "рублей " : kind == 2 ? "тысяч " : "миллионов ");
        return out;
    }
    out += QString::fromUtf8(Tens[t]);
    const int u = g % 10;
    // "тысяча" is feminine: 342 with kind 2 gives "триста сорок две тысячи ", where the Units
    // table would give "два".
    if (kind == 2 && u == 1)
        out += QString::fromUtf8("одна ");
    else if (kind == 2 && u == 2)
        out += QString::fromUtf8("две ");
    else
        out += QString::fromUtf8(Units[u]);
    const bool one = u == 1;
    const bool few = u >= 2 && u <= 4;
    switch (kind) {
    case 1: out += QString::fromUtf8(one ? "рубль " : few ? "рубля " : "рублей "); break;
    case 2: out += QString::fromUtf8(one ? "тысяча " : few ? "тысячи " : "тысяч "); break;
    default: out += QString::fromUtf8(one ? "миллион " : few ? "миллиона " : "миллионов "); break;
    }
    return out;
}

} // namespace

QString SumInWords(Currency amount)
{
    const std::int64_t whole = amount.raw / Currency::Scale;
    if (whole > 999999999 || amount.raw < 0)
        throw std::out_of_range("amount outside 0 to 999 999 999.99");
    const std::int64_t kop = DivRoundHalfEven(amount.raw % Currency::Scale, 100);
    QString out;
    if (whole > 0) {
        const int millions = int(whole / 1000000);
        const int thousands = int((whole / 1000) % 1000);
        const int units = int(whole % 1000);
        if (millions > 0)
            out += GroupInWords(millions, 3);
        if (millions > 0 || thousands > 0)
            out += GroupInWords(thousands, 2);
        out += GroupInWords(units, 1);
    }
    if (kop == 0)
        return out + QString::fromUtf8("00 копеек");
    out += QString::number(kop).rightJustified(2, u'0') + u' ';
    // The last digit picks the ending except in 11 to 14: 21 gives "копейка", 22 "копейки", 11 and
    // 12 "копеек".
    if (kop % 10 == 1 && kop != 11)
        out += QString::fromUtf8("копейка");
    else if (kop % 10 >= 2 && kop % 10 <= 4 && (kop < 12 || kop > 14))
        out += QString::fromUtf8("копейки");
    else
        out += QString::fromUtf8("копеек");
    return out;
}

QDate MonthEnd(const QDate& d)
{
    // The proleptic Gregorian calendar, so that February 2100 ends on the 28th.
    return QDate(d.year(), d.month(), d.daysInMonth());
}

QString FileVersionText2(const VersionNumbers& v)
{
    if (v.major == 0 && v.minor == 0 && v.release == 0 && v.build == 0)
        return {};
    // Shifting by 15 rather than 16 leaves the top bit of build as the lowest bit of the third
    // number: release 34 gives 68 with build 0 and 69 with build 40000.
    const std::uint32_t ls = (std::uint32_t(v.release & 0xFFFF) << 16) | std::uint32_t(v.build & 0xFFFF);
    return QStringLiteral("%1.%2.%3").arg(v.major & 0xFFFF).arg(v.minor & 0xFFFF).arg(ls >> 15);
}

QString ProgVersionText(const VersionNumbers& v)
{
    QString text = FileVersionText2(v);
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot < 0)
        return text;
    const unsigned third = text.mid(dot + 1).toUInt();
    if (third % 2 == 0)
        text = text.left(dot + 1) + QString::number(third / 2);
    return text;
}

QString CleanProgramCommand(const QString& command)
{
    QString c = command;
    const qsizetype pct = c.indexOf(u'%');
    if (pct >= 0)
        c.truncate(pct);
    if (c.startsWith(u'"'))
        c.remove(0, 1);
    if (c.endsWith(u'"'))
        c.chop(1);
    // For "C:\Apps\view.exe" "%1" the cut leaves a blank and a quote after the path's own closing
    // quote. The step above takes the last quote, and this loop takes the blank and the quote
    // before it.
    while (!c.isEmpty() && (c.back() == u' ' || c.back() == u'"'))
        c.chop(1);
    return c;
}

QString AssociatedProgram(const QString& ext, const std::function<QString(const QString&)>& lookup)
{
    if (!lookup)
        return {};
    const QString command = lookup(ext);
    if (command.isEmpty())
        return {};
    return CleanProgramCommand(command);
}

QByteArray ToCp1251(const QString& s)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(s);
}

QString FromCp1251(const QByteArray& b)
{
    QStringDecoder dec("windows-1251");
    return dec.decode(b);
}

QString FromCp866(const QByteArray& b)
{
    QStringDecoder dec("IBM866");
    return dec.decode(b);
}

QString MD5String(const QString& s)
{
    // The digest depends on the bytes, so the same text hashed as UTF-8 would differ wherever it
    // holds Cyrillic.
    return QString::fromLatin1(
        QCryptographicHash::hash(ToCp1251(s), QCryptographicHash::Md5).toHex().toUpper());
}

// The buffer is wrapped, not copied, so p must stay valid for len bytes through the call.
bool IsOemText(const char* p, int len)
{
    // One guess for the program: the names of the files in a report folder are read by it too.
    return os::isOemText(QByteArray::fromRawData(p, len));
}

QString OemToAnsiIfOem(const QByteArray& cp1251Bytes)
{
    if (IsOemText(cp1251Bytes))
        return FromCp866(cp1251Bytes);
    return FromCp1251(cp1251Bytes);
}

QString OemToAnsiIfOem(const QString& s)
{
    // Encoding brings back the bytes the text was decoded from, provided that was done as CP1251.
    const QByteArray bytes = ToCp1251(s);
    if (IsOemText(bytes))
        return FromCp866(bytes);
    // s itself goes back, so characters that CP1251 lacks are not lost.
    return s;
}

} // namespace zared::tolvek
