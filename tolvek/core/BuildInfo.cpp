/*
 * Turns the version and date fixed at compile time into typed values, and any pair of version and
 * date into the texts that quote them.
 */
#include "BuildInfo.h"

namespace zared::tolvek {

VersionNumbers ProgramVersionNumbers()
{
    return {TOLVEK_VERSION_MAJOR, TOLVEK_VERSION_MINOR, TOLVEK_VERSION_RELEASE, TOLVEK_VERSION_BUILD};
}

QDate ProgramBuildDate()
{
    return QDate::fromString(QStringLiteral(TOLVEK_BUILD_DATE), QStringLiteral("yyyy-MM-dd"));
}

VersionTexts MakeVersionTexts(const VersionNumbers& version, const QDate& fileDate)
{
    VersionTexts t;
    t.ProgVersion = ProgVersionText(version);
    // The version and the date are each formatted once, so the three longer texts cannot disagree;
    // an invalid date formats as an empty string.
    const QString d = fileDate.toString(QStringLiteral("dd.MM.yyyy"));
    t.CaptionSuffix = QStringLiteral(" (v.") + t.ProgVersion + QStringLiteral(" от ") + d + QStringLiteral(" )");
    t.VersionLine = QStringLiteral("Версия Tolvek, на которой сформирован данный отчет: v.") + t.ProgVersion
                    + QStringLiteral(" от ") + d;
    t.VersionTag = QStringLiteral("Tolvek v.") + t.ProgVersion + QStringLiteral(" от ") + d;
    return t;
}

} // namespace zared::tolvek
