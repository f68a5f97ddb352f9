#pragma once

// The language and number format of both programs. Text and dates speak Russian: every
// calendar, date picker and file dialog shows Russian month and day names. Numbers are read and
// written with "." whatever the desktop's language: the code formats them itself
// (QString::number, "dd.MM.yyyy"), and the few widgets that parse numbers by a locale
// (validators, spin boxes with decimals) are given NumberLocale().

#include <QChar>
#include <QLocale>

namespace zared {

// Makes Russian the program's locale and "." its decimal separator. Called once at start.
void ApplyProgramLocale();

// Has the C library read the local time zone once instead of for every local time it converts
// (the zone of the machine stays the program's). It sets TZ, so it is called first thing in
// main, before the application object starts any thread that may read the environment.
void ReadLocalTimeZoneOnce();

// The locale of the program's texts and dates (Russian).
QLocale ProgramLocale();

// The separator the program reads and writes numbers with: "." once ApplyProgramLocale ran,
// before that the desktop's own.
QChar DecimalSeparator();

// For a widget that parses or shows numbers through a locale: "." as the decimal point and no
// grouping of thousands.
QLocale NumberLocale();

} // namespace zared
