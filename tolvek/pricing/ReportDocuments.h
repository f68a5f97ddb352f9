#pragma once

// The outgoing documents of a priced report: per insurer the invoices, the bill, the
// modernisation invoices and bill, the bed-profile and patient registers, and, when the run
// works on XML packages, the register package; for the out-of-territory population the
// register package only.

#include "tolvek/core/Currency.h"
#include "tolvek/core/RunState.h"

#include "platform/db/SqlFragment.h"
#include "platform/os/FolderHandle.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace zared::db {
class Connection;
}

namespace zared::pricing {

using tolvek::Currency;

// Working storage of the document builders, one for the program. The invoice sums are reset
// at the start of every invoice pass, the register sums at the start of every register.
struct DocTotals {
    // common
    QString CareKind;
    QString BedDayUnit;
    QString HeadFio, HeadInitials;
    QString AccFio, AccInitials;
    // invoice
    int InvKDOms = 0;
    Currency InvSum;
    Currency InvTotal;
    Currency InvWithoutOnechTotal;
    Currency InvOnechTotal;
    int InvKDOmsTotal = 0;
    // What the bill states: the last insurer row of the ordinary invoice (NSZ flag 0), never
    // that of the NSZ pass that follows it.
    int BillKDOms = 0;
    Currency BillSum;
    // bed-profile register
    int ProfKD = 0, ProfKDOms = 0, ProfStays = 0, ProfStaysSoc = 0;
    Currency ProfOcn, ProfDop;
    int ProfKDTotal = 0, ProfKDOmsTotal = 0, ProfStaysTotal = 0, ProfStaysSocTotal = 0;
    Currency ProfOcnTotal, ProfDopTotal;
    // patient register: the stay being written, the patient, the whole register
    int StayKD = 0, StayKDOms = 0, StayKDMes = 0, StayKDSvMes = 0, StayKDNot = 0;
    Currency StayNcz, StayOcn, StayDop, StayTotal, StayPoMes, StaySvMes;
    QString PatFio;
    QString Acc1, MesAcc1, AccLevel1, Acc2, MesAcc2, AccLevel2, Acc3, MesAcc3, AccLevel3;
    int PatKD = 0, PatKDOms = 0, PatKDMes = 0, PatKDSvMes = 0, PatKDNot = 0;
    Currency PatOcn, PatDop, PatTotal, PatPoMes, PatSvMes, PatNcz;
    int PatStays = 0;
    int RegKD = 0, RegKDOms = 0, RegKDMes = 0, RegKDSvMes = 0, RegKDNot = 0;
    Currency RegOcn, RegDop, RegTotal, RegPoMes, RegSvMes, RegNcz, RegModern, RegFfoms;

    void clearInvoice();
    void clearProfile();
    void clearProfileTotals();
    void clearStay();
    void clearPatient();
    void clearRegister();
};

// The program's document totals.
DocTotals& ProgramDocTotals();

// Whose cases a run's documents cover: one insurer's (by the policy code of STACION.POLIS) or
// the out-of-territory patients' (POL_OBL other than the home region). The document queries
// bind it; it never becomes SQL text.
class PopulationFilter {
public:
    static PopulationFilter insurer(const QString& policyCode);
    static PopulationFilter outOfTerritory(const QString& homeRegionCode);
    // Every case of the report numbers: no condition.
    static PopulationFilter wholeReport();

    bool isOutOfTerritory() const { return outOfTerritory_; }
    QString policyCode() const { return policyCode_; }
    QString homeRegionCode() const { return homeRegionCode_; }
    // " and (s.polis = :flt_polis)" or " and (s.pol_obl <> :flt_region)", values bound; empty
    // for the whole report.
    db::SqlFragment condition() const;

private:
    bool outOfTerritory_ = false;
    bool whole_ = false;
    QString policyCode_;
    QString homeRegionCode_;
};

// The insurer code of a run: "2778", "2779" or "2989" when the filter names one of them, else
// "0"; and its row of ZARED (3, 2, 5; 0 none).
QString RunInsurerCode(const PopulationFilter& filter);
int ZaredRowOf(const QString& insurerCode);

// The report folder's work folder "temp", where a run's upload-mode documents and packages are
// made. It is made when first needed as a folder of the report folder's own (never through a
// link, never over anything else of its name) and then held by its descriptor, each payer's
// folder in it likewise: every document and package of the run lands in the folder the run made
// or found, whatever is put under its name meanwhile, and what the folder's name leads to
// elsewhere is never written.
class UploadFolder {
public:
    explicit UploadFolder(const QString& reportFolder = {});
    // "temp" itself (an empty `sub`) or its folder `sub` ("2778", "Иногородние"), made when not
    // there. What stands in the way (a link, a named pipe, a file) is refused by name
    // (os::FolderError).
    const os::FolderHandle& folder(const QString& sub = {});
    // The same folder when it is there, reached and held as folder() does; null when it is not
    // there or is no folder of its own (nothing is made, nothing refused).
    const os::FolderHandle* existing(const QString& sub = {});
    // Whether "temp" has been reached (and is held).
    bool isOpen() const { return temp_.isOpen(); }
    // "temp" as held; not open before folder() reached it.
    const os::FolderHandle& held() const { return temp_; }
    QString reportFolder() const { return reportFolder_; }

private:
    const os::FolderHandle& reach(const QString& sub, bool make);

    QString reportFolder_;
    os::FolderHandle temp_;
    QMap<QString, os::FolderHandle> payers_;
};

// What the intake window and engine give a document run besides the run state.
struct DocumentsSetup {
    db::Connection* reportDb = nullptr;
    db::Connection* actsDb = nullptr;   // the acts database; null when it is not connected
    int lpuId = 0;
    bool forming = false;               // the window's mode is "Сформировать"
    int stacIndex = 0;                  // type of stay index 0..3
    int vidOpIndex = 0;                 // payment-kind list index
    int localCostRepN = 0;              // local report number saved when pricing began; 0 none
    // Where the documents go outside upload mode, held by its descriptor: a document is made,
    // replaced and removed only there.
    os::FolderHandle outputFolder;
    // Where the upload-mode documents and the packages go: the run's work folder, shared by every
    // document run of it; none: the report folder's (RepDir of the run state), reached anew by
    // each call.
    std::shared_ptr<UploadFolder> uploadFolder;
    QMap<QString, QString> insurerShortNames; // short name by insurer code (upload-mode names)
    int whoDetail = 1;
    int year = 0;                       // the chosen year
    int monthIndex = 0;                 // the chosen month, 0 January
    QDate reportMonthEnd;               // last day of the report period
    QDate today;                        // date of the build
    // Progress of the registers: position and maximum; may be empty.
    std::function<void(int position, int maximum)> progress;
};

struct DocumentsOutcome {
    bool stopped = false;   // a step ended the run with its message (told through the dialogs)
    QStringList saved;      // every file saved, in order
    QStringList skipped;    // templates not found, whose documents were left out
    QString package;        // the XML package written, if any
    QStringList notes;      // why a package was not written, for the act (already told on screen)
};

// Builds the documents of one population of the current reports (RepnList of the run state)
// from what the report database holds. Messages go through the dialogs service. Errors of the
// databases, of writing a file and a missing modernisation invoice template (sfaktM) propagate.
DocumentsOutcome MakeReportDocuments(tolvek::TolvekRunState& state, const DocumentsSetup& setup,
                                     const PopulationFilter& filter, bool outOfTerritory);

// The local patients' documents of the whole report in forming mode, the fund as payer: the
// one-time-payment invoice, the invoice per NSZ flag, the bed-profile register per NSZ flag
// and the patient register, from the first four local report numbers; pass 1 (after the local
// half) adds the additional-tariff invoices, pass 2 (at the end of the run) the
// out-of-territory one-time-payment invoice. A missing template, or no template folder, is
// told in a message box and stops (`stopped`); documents whose sum is not above 0 are not saved.
DocumentsOutcome MakeWholeReportDocuments(tolvek::TolvekRunState& state, const DocumentsSetup& setup, int pass,
                                          int inogCostRepN);

// The out-of-territory patients' documents of a forming run, the fund as payer: per package
// the invoice per NSZ flag (a row per insurer) and the additional-tariff invoices of the
// out-of-territory cost report, the bed-profile register of the first four packages, and per
// package the patient register grouped by insurer (in upload mode listed in `PackageDocs`).
// A group whose template is missing is left out (listed in `skipped`); a missing "sfaktM"
// when an additional-tariff invoice is due is told and stops.
DocumentsOutcome MakeOutOfTerritoryDocuments(tolvek::TolvekRunState& state, const DocumentsSetup& setup,
                                             int inogCostRepN);

// The head physician's or accountant's name shortened: "Иванов Иван Иванович" gives
// "Иванов И.И."; a name that holds a point stays as it is.
QString ShortenedName(const QString& fullName);

} // namespace zared::pricing
