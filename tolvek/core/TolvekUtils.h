#pragma once

// Small text, money-text, date, checksum and code-page routines of the intake program.

#include "Currency.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <functional>

namespace zared::tolvek {

// The text without leading and trailing characters of codes 0 to 32.
QString TrimText(const QString& s);
// TrimText(s) reversed.
QString ReverseText(const QString& s);
// The part of text between the delimiters; with fromEnd the search runs from the end
// ("_", "=", "ABC_12=xyz" gives "12"); without it a missing end delimiter drops the last
// character of the rest ("<", ">", "a<bc" gives "b").
QString TextBetween(const QString& startDelim, const QString& endDelim, const QString& text,
                    bool fromEnd);
// Level of care encoded in a standard's code: first digit of a 7-character code, twelfth
// digit + 2 of a longer one, 0 otherwise. A non-digit there throws ConversionError.
int CodeDigit(const QString& code);

// "1234.50": two decimals, ".", halves of a kopeck to the even neighbour.
QString CurrencyToText2(Currency value);
// An invoice amount in Russian words ("двадцать один рубль 21 копейка"), 0 to 999 999 999.99;
// other amounts throw std::out_of_range.
QString SumInWords(Currency amount);

// Last day of d's month.
QDate MonthEnd(const QDate& d);

// The four numbers of a program version (major.minor.release.build).
struct VersionNumbers {
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
};
// "major.minor.third" where the third number is the low version word pair shifted right by
// 15 bits (twice the release while the build stays below 32768); empty for no version.
QString FileVersionText2(const VersionNumbers& v);
// The program version the intake writes into registers: FileVersionText2 with an even third
// number halved back to the release ("7.8.34" for 7.8.34.0).
QString ProgVersionText(const VersionNumbers& v);

// The program configured to open files of the extension (without the dot), cleaned of its
// argument placeholders and quotes; empty when none. lookup gives the configured command line.
QString AssociatedProgram(const QString& ext, const std::function<QString(const QString&)>& lookup);
// A command line cleaned as AssociatedProgram cleans it: cut at the first "%", quotes and
// trailing blanks removed.
QString CleanProgramCommand(const QString& command);

// MD5 of the text's Windows Cyrillic (CP1251) bytes as 32 upper-case hex digits.
QString MD5String(const QString& s);

// Whether the bytes look like DOS Cyrillic (CP866) rather than Windows Cyrillic (CP1251).
bool IsOemText(const char* p, int len);
inline bool IsOemText(const QByteArray& bytes) { return IsOemText(bytes.constData(), int(bytes.size())); }
// Bytes taken for Windows Cyrillic that are really DOS Cyrillic, re-read as CP866.
QString OemToAnsiIfOem(const QByteArray& cp1251Bytes);
// The same for a text decoded as CP1251: its bytes are re-examined and re-read when OEM.
QString OemToAnsiIfOem(const QString& s);

// CP1251 helpers used by the routines above and their callers.
QByteArray ToCp1251(const QString& s);
QString FromCp1251(const QByteArray& b);
QString FromCp866(const QByteArray& b);

} // namespace zared::tolvek
