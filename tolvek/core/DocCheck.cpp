/*
 * Judges a document's series and number by its type code, which indexes a table of regular
 * expression pairs. CheckDocument fetches the pair, has MatchesPattern test each text as a whole,
 * and then turns down a number made of one repeated character. Compiled expressions stay in a
 * cache keyed by the pattern text.
 */
#include "DocCheck.h"

#include <QHash>
#include <QRegularExpression>
#include <array>
#include <stdexcept>

namespace zared::tolvek {

namespace {

// The numeral may be typed with Latin letters, Cyrillic look-alikes or the digit 1. Only
// characters and length are tested, not the numeral's value, so "IIII-АБ" passes.
const char* const RomanSeries = "[I,V,X,L,C,1,У,Х,Л,С]{1,4}-[А-Я]{2}";
// The alternation wants one alphabet for the whole series: "AB 12" passes, Latin and Cyrillic
// letters together do not. The * lets an empty series through as well.
const char* const AnySeriesOneAlphabet = "[A-Z,0-9,\\x20,-]*|[А-Я,0-9,\\x20,-]*";
const char* const AnySeriesMixed = "[A-ZА-Я,0-9,\\x20,-]*";

// Index = document type code.
const std::array<DocPattern, 28> Patterns = {{
    {nullptr, nullptr},                     // 0
    {RomanSeries, "\\d{6}"},                // 1
    {AnySeriesOneAlphabet, "\\d{1,8}"},     // 2
    {RomanSeries, "\\d{6}"},                // 3
    {"[А-Я]{2}", "\\d{7}"},                 // 4
    {AnySeriesOneAlphabet, "\\d{1,8}"},     // 5
    {"[А-Я]{2}", "\\d{6}"},                 // 6
    {"[А-Я]{2}", "\\d{6,7}"},               // 7
    {"\\d{2}", "\\d{7}"},                   // 8
    {AnySeriesOneAlphabet, "\\d{1,10}"},    // 9
    {AnySeriesOneAlphabet, "\\d{1,8}"},     // 10
    {AnySeriesMixed, "\\d{1,8}"},           // 11
    {AnySeriesOneAlphabet, "\\d{1,8}"},     // 12
    {AnySeriesOneAlphabet, "\\d{1,8}"},     // 13
    {"\\d{2}\\x20\\d{2}", "\\d{6,7}"},      // 14
    {"\\d{2}", "\\d{7}"},                   // 15
    {"[А-Я]{2}", "\\d{6,7}"},               // 16
    {"[А-Я]{2}", "\\d{6}"},                 // 17
    {AnySeriesMixed, "\\d{1,10}"},          // 18
    {nullptr, nullptr},                     // 19
    {nullptr, nullptr},                     // 20
    {AnySeriesMixed, "\\d{1,12}"},          // 21
    {AnySeriesMixed, "\\d{1,12}"},          // 22
    {AnySeriesMixed, "\\d{1,12}"},          // 23
    {AnySeriesMixed, "\\d{1,12}"},          // 24
    {"\\d{2}|[А-Я]{2}", "\\d{7}"},          // 25
    {"^$", "\\d{6}"},                       // 26
    {AnySeriesOneAlphabet, "\\d{1,12}"},    // 27
}};

} // namespace

DocPattern DocPatterns(int docType)
{
    if (docType < 0 || docType >= int(Patterns.size()))
        return {};
    return Patterns[std::size_t(docType)];
}

bool MatchesPattern(const QString& text, const QString& pattern)
{
    // Compiled patterns are kept: the check runs once per patient record.
    static QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        // Whole-text match; \d stays the ASCII digit and the ranges go by code point, so
        // А-Я leaves Ё out as the Windows code page does.
        QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
        // Checked before the insert, so the cache holds only expressions that compiled.
        if (!re.isValid())
            throw std::invalid_argument("bad pattern: " + pattern.toStdString());
        it = cache.insert(pattern, re);
    }
    return it->match(text).hasMatch();
}

bool CheckDocument(int docType, const QString& series, const QString& number)
{
    const DocPattern p = DocPatterns(docType);
    if (!p.series || !p.number)
        return false;
    bool ok = false;
    try {
        const QString s = QString::fromUtf8(p.series);
        const QString n = QString::fromUtf8(p.number);
        // Type 26 must come without a series: an empty one with "123456" passes, while any series
        // text falls to the other branch and fails "^$".
        if (s == QLatin1String("^$") && series.isEmpty() && MatchesPattern(number, n))
            ok = true;
        else
            ok = MatchesPattern(series, s) && MatchesPattern(number, n);
    } catch (...) {
        return false;
    }
    if (!number.isEmpty()) {
        QString rest = number;
        // Removes every occurrence of the first character: "111111" leaves nothing and is refused,
        // "111112" leaves "2" and keeps the result. The emptiness test above is needed because
        // at(0) requires a character.
        rest.remove(number.at(0), Qt::CaseInsensitive);
        if (rest.isEmpty())
            return false;
    }
    return ok;
}

} // namespace zared::tolvek
