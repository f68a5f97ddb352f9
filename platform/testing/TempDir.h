#pragma once

#include <QString>
#include <QTemporaryDir>

namespace zared::testing {

// A temporary folder removed with the fixture; path() has no trailing separator.
class TempDir {
public:
    TempDir() { dir_.setAutoRemove(true); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace zared::testing
