#pragma once

// "Выгрузить всех": at the fund, the out-of-territory packages of every marked hospital for the
// chosen month, one forming run per hospital and payment kind in a private work folder, each
// package delivered into the hospital's folder of the outgoing transport.

#include <QString>
#include <QStringList>
#include <functional>

namespace zared::tolvek {
class TfmTolvek;
}

namespace zared::intake {

struct BatchUploadResult {
    QStringList delivered; // target paths of the packages copied
    QStringList kept;      // target paths already there (left as they were)
    QStringList missing;   // what a run did not form: hospital and payment kind
    QStringList refused;   // hospitals skipped: no transport folder or an unsafe UPLOAD_DIR
    int runs = 0;
};

// `runForming` runs one forming intake on the window (the report intake's run). The summary is
// told to the user at the end.
BatchUploadResult UploadMarkedHospitals(tolvek::TfmTolvek& window, const std::function<void()>& runForming);

} // namespace zared::intake
