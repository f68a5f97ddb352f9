#pragma once

// "Выгрузить всех": at the fund, the out-of-territory packages of every marked hospital for the
// chosen month, one forming run per hospital and payment kind in a private work folder, each
// package delivered into the hospital's folder of the outgoing transport.

#include <QString>
#include <QStringList>
#include <functional>

namespace zared::tolvek {
class ProgressSink;
class TfmTolvek;
}

namespace zared::intake {

struct BatchUploadResult {
    QStringList delivered; // target paths of the packages copied
    QStringList kept;      // target paths already there (left as they were)
    QStringList missing;   // what a run did not form: hospital and payment kind, and why
    QStringList notDelivered; // packages formed but not put in the transport folder, and why
    QStringList refused;   // hospitals skipped: no transport folder or an unsafe UPLOAD_DIR
    QStringList notReached; // hospitals left when the user stopped the batch
    int runs = 0;
    // Why the identification database set for this workstation could not be connected: its
    // packages went out without the insured persons' identification. Empty: it was, or none is set.
    QString unidentified;
};

// `runForming` runs one forming intake on the window (the report intake's run). The user may stop
// the batch through `progress` before the next hospital. The summary is told at the end.
BatchUploadResult UploadMarkedHospitals(tolvek::TfmTolvek& window, const std::function<void()>& runForming,
                                        tolvek::ProgressSink* progress = nullptr);

} // namespace zared::intake
