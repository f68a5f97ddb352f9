#pragma once

// The licences of a hospital: bed-profile licences (PASS_LPU) and polyclinic licences by
// speciality (PASS_POL). The checks before a row is written, the shared edit journal
// "LicenseGJ.txt", the exchange with the hospitals' "license.dbf" and the passport file
// "pasp_lpu.dbf", the removal of the budget part and the printed list. Every command that
// changes licences is refused without the licence-editor right of this computer.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace zared::db {
class Connection;
}
namespace zared::print {
class BandPrinter;
}

namespace zared::vorlask {

// "Недостаточно прав для выполнения операции": told and false unless LicenseEditor.
bool RequireLicenseEditor();
QString NoRightsText();

// One licence row as the pages edit it; a null QVariant is an empty field.
struct LicenceRow {
    QVariant id; // null for a new row
    QVariant lpuCode, profCode, spezCode, kategor, urov, vozrast, dateBeg, dateEnd, tipStac, mz, urB, vozB, oplat;
};

// The checks before posting; the message to show (caption "Ошибка"), empty when the row passes.
QString CheckLicenceRow(const LicenceRow& row, bool polyclinic);

// The six values a journal line carries of a row (cut to their stored lengths).
struct JournalValues {
    QString lpu, prof, vozrast, dateBeg, dateEnd, tipStac;
    static JournalValues of(const LicenceRow& row);
};

// One journal line, without its line end: operation "INSERT", "UPDATE" or "DELETE"; a
// missing side is written as the fixed placeholder.
QString LicenceJournalLine(const QString& operation, const JournalValues* before, const JournalValues* after,
                           const QString& computer, const QDateTime& now);

// Appends a line (CP1251, CR LF) to "LicenseGJ.txt" in `folder`. True when written or when
// there is no journal (empty folder setting, or no such file: the program never makes it);
// false with the reason when the file exists but cannot be appended to.
bool AppendLicenceJournal(const QString& folder, const QString& line, QString* error);

class LicenceBook {
public:
    // The licences of hospital `lpu`.
    LicenceBook(db::Connection& connection, int lpu);

    // A new row's defaults: the hospital and (bed profiles) the main window's type of stay.
    LicenceRow newRow(bool polyclinic, int tipStac) const;
    // Reads one row by key.
    std::optional<LicenceRow> read(bool polyclinic, int id) const;

    // Checks, journals (bed profiles) and writes a row; `before` holds the row as it was
    // when its edit began (null for a new row). A change writes only what differs from
    // `before`, over it: another workplace's change of one of those fields meanwhile, or the
    // row's deletion, is told by name and nothing is written; the journal has the row as
    // stored before and after. False: refused, a message said why, nothing written. Needs the
    // licence-editor right.
    bool post(bool polyclinic, LicenceRow& row, const std::optional<LicenceRow>& before, const QDateTime& now);
    // Journals (bed profiles) and deletes a row. Needs the right.
    bool remove(bool polyclinic, int id, const QDateTime& now);

    // Replaces the hospital's bed-profile licences (every type of stay) by those of a
    // "license.dbf". Returns the rows loaded, -1 when refused or failed (told; nothing changed).
    int loadHospital(const QString& path);
    // Writes the hospital's bed-profile licences (every type of stay; with onDate only those
    // ending on or after it) to `path`, and with `passport` the round-the-clock ones to
    // "pasp_lpu.dbf" beside it. False when refused or failed (told).
    bool unloadHospital(const QString& path, bool passport, const QDate& onDate);
    // Polyclinic licences: the same by the hospital's registration number OGPH.
    int loadPolyclinic(const QString& path);
    bool unloadPolyclinic(const QString& path, const QDate& onDate);
    // Removes the budget part of the hospital's licences after the question. Needs the right.
    bool removeBudget(bool polyclinic);

private:
    bool postChange(bool polyclinic, LicenceRow& row, const std::optional<LicenceRow>& before, const QDateTime& now);

    db::Connection& connection_;
    int lpu_;
};

// The printed list "Список лицензий" of the bed-profile licences, with optional filters
// (0 = any): hospital, type of stay, profile.
void FillLicenceList(db::Connection& connection, print::BandPrinter& printer, int lpu, int tipStac, int profile);
// The polyclinic list: hospital and speciality (empty = any).
void FillPolLicenceList(db::Connection& connection, print::BandPrinter& printer, int lpu, const QString& spez);

} // namespace zared::vorlask
