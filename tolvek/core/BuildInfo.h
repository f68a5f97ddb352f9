#pragma once

// The version and date compiled into the program: every workstation writes the same version
// line into the registers it forms, whatever its copy's file dates.

#include "TolvekUtils.h"

#include <QDate>
#include <QString>

namespace zared::tolvek {

VersionNumbers ProgramVersionNumbers();
// The build's date.
QDate ProgramBuildDate();

// The texts the intake writes: "1.0.3", "Версия Tolvek, на которой сформирован данный отчет:
// v.1.0.3 от 01.02.2026", "Tolvek v.1.0.3 от 01.02.2026" and the caption suffix
// " (v.1.0.3 от 01.02.2026 )".
struct VersionTexts {
    QString ProgVersion;
    QString VersionLine;
    QString VersionTag;
    QString CaptionSuffix;
};
VersionTexts MakeVersionTexts(const VersionNumbers& version, const QDate& fileDate);

} // namespace zared::tolvek
