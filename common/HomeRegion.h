#pragma once

// The fund's home region, one setting for both programs: the policy region code of a local
// patient as the report tables write it (STACION.POL_OBL, four characters; the intake stores
// what the hospital's OBL holds). A case whose POL_OBL equals it is local, every other case is
// out of territory; an insurer of the home region has a territory code (COMPANY.TERR_CODE)
// that begins with it.

#include <QString>

namespace zared::ini {
class IniFile;
}

namespace zared {

// The value when no settings file names one.
QString DefaultHomeRegionCode();

// Where a settings file keeps it, as "[Section] Key".
struct HomeRegionSetting {
    QString code;
    // The key the code was read from; empty when none is set and the default applies.
    QString key;
};

// [Region] HomeRegionCode of a program's settings, trimmed. A file written for an older
// Vorlask keeps the code under [Reports] HomeTerritory or [Params] HomeRegionCode: when the
// first key is missing or blank, these are read as the same setting, in that order. No file,
// or none of the keys: the default.
HomeRegionSetting ReadHomeRegion(const ini::IniFile* settings);
QString HomeRegionCode(const ini::IniFile* settings);

// What is wrong with the setting (empty: nothing): a code that is not four digits can never
// equal a POL_OBL the intake stored, so every local patient would count as out of territory.
QString HomeRegionProblem(const HomeRegionSetting& setting);

// An insurer's territory code (COMPANY.TERR_CODE, the region followed by the district) lies in
// the home region.
bool IsHomeTerritory(const QString& territoryCode, const QString& homeRegionCode);

} // namespace zared
