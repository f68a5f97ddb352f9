#pragma once

// A whole-number setting that reaches the database engine or the program's memory (the page
// cache of a connection, the seconds a unit waits for a held row) is kept within a stated range,
// one way in both programs: a value outside it is never passed on as it stands, and what was
// found and what was used instead is said, naming the key and the file, for the program's log.

#include <QString>

#include <optional>

namespace zared::ini {
class IniFile;
}

namespace zared {

struct SettingRange {
    int least = 0;
    int most = 0;
    // Used when the key is missing or blank, and for a value that is no count (not a whole
    // number, or below 0).
    int byDefault = 0;
    // A value outside least..most that still stands as written (the page cache's 0: the
    // engine's own size).
    std::optional<int> off;
};

struct BoundedSetting {
    int value = 0;
    // Empty when the value was used as written (or the key is missing); else what was found,
    // why it was not used and what was used instead.
    QString problem;
};

// [section] key of the settings file: a count within the range as it is; one below it the
// least, one above it the most; anything else the default.
BoundedSetting ReadBoundedSetting(const ini::IniFile& settings, const QString& section, const QString& key,
                                  const SettingRange& range);

// [section] LockTimeout: the seconds a unit of work waits for a row another workplace holds
// (db::kLeastLockTimeout..db::kMostLockTimeout, by default db::kDefaultLockTimeout).
BoundedSetting ReadLockTimeout(const ini::IniFile& settings, const QString& section);

// [section] CachePages: the pages of a connection's own page cache (db::kLeastCachePages..
// db::kMostCachePages, or 0 for the engine's own size), `byDefault` when none is set.
BoundedSetting ReadCachePages(const ini::IniFile& settings, const QString& section, int byDefault);

} // namespace zared
