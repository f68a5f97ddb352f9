/*
 * Fills the invoices and the bill of a report from spreadsheet templates and saves them to the
 * output folder or, in upload mode, mostly to a work folder. The three Make... functions at the
 * end each build a DocumentRun, which picks the insurer's code, loads the hospital's row, sums
 * cases in the database and writes cells by fixed row and column. startInvoices has to come before
 * the invoices, since the sums and signature names sit in totals shared by the steps, and bill()
 * prints what invoices() left there. DocumentsStop, thrown where a required template is absent or
 * cannot be opened, ends a run and is reported as outcome.stopped.
 */
#include "ReportDocuments.h"
#include "DocumentRun.h"

#include "common/ExcelBordersU.h"
#include "platform/os/MadeFiles.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/runs/ReportLayout.h"
#include "tolvek/core/TolvekUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zared::pricing {

using tolvek::CurrencyToText2;
using tolvek::TrimText;

// ------------------------------------------------------------------ totals

void DocTotals::clearInvoice()
{
    // The bill's two figures are cleared with the invoice's, so after this call bill() has nothing
    // to save until invoices() has filled them again.
    InvKDOms = 0;
    InvSum = {};
    InvTotal = {};
    InvWithoutOnechTotal = {};
    InvOnechTotal = {};
    InvKDOmsTotal = 0;
    BillKDOms = 0;
    BillSum = {};
}

// Clears the figures of one profile and leaves the running profile totals alone; those have their
// own reset, so that this one can be called between profiles.
void DocTotals::clearProfile()
{
    ProfKD = ProfKDOms = ProfStays = ProfStaysSoc = 0;
    ProfOcn = ProfDop = {};
}

void DocTotals::clearProfileTotals()
{
    ProfKDTotal = ProfKDOmsTotal = ProfStaysTotal = ProfStaysSocTotal = 0;
    ProfOcnTotal = ProfDopTotal = {};
}

// Clears the figures of one stay only; the patient's and the register's sums are separate fields
// and survive it.
void DocTotals::clearStay()
{
    StayKD = StayKDOms = StayKDMes = StayKDSvMes = StayKDNot = 0;
    StayNcz = StayOcn = StayDop = StayTotal = StayPoMes = StaySvMes = {};
}

void DocTotals::clearPatient()
{
    PatKD = PatKDOms = PatKDMes = PatKDSvMes = PatKDNot = 0;
    PatOcn = PatDop = PatTotal = PatPoMes = PatSvMes = PatNcz = {};
    PatStays = 0;
}

// Starts a register afresh, and with it the patient figures, so no separate clearPatient call is
// needed. The stay and profile figures are not touched here.
void DocTotals::clearRegister()
{
    clearPatient();
    RegKD = RegKDOms = RegKDMes = RegKDSvMes = RegKDNot = 0;
    RegOcn = RegDop = RegTotal = RegPoMes = RegSvMes = RegNcz = RegModern = RegFfoms = {};
}

// Every call returns the same object, made on the first call and kept until the program ends. A
// run therefore begins with whatever the object holds, which is why startInvoices clears the
// invoice sums first.
DocTotals& ProgramDocTotals()
{
    static DocTotals totals;
    return totals;
}

// ------------------------------------------------------------------ filter

PopulationFilter PopulationFilter::insurer(const QString& policyCode)
{
    // The filter of one insurer: neither flag is set, so condition() falls through to the
    // comparison with the policy code.
    PopulationFilter f;
    f.policyCode_ = policyCode;
    return f;
}

PopulationFilter PopulationFilter::outOfTerritory(const QString& homeRegionCode)
{
    PopulationFilter f;
    f.outOfTerritory_ = true;
    f.homeRegionCode_ = homeRegionCode;
    return f;
}

PopulationFilter PopulationFilter::wholeReport()
{
    PopulationFilter f;
    f.whole_ = true;
    return f;
}

// Gives the piece of SQL that narrows a query on the stacion alias s. It begins with "and", so it
// has to follow an existing condition in the where clause. The values travel as bound parameters
// and are not pasted into the text.
db::SqlFragment PopulationFilter::condition() const
{
    // The whole report is tested first and yields an empty fragment, so the query it is put into
    // keeps all the cases it selects by itself.
    if (whole_)
        return {};
    // In SQL a comparison with null is not true, so a case whose pol_obl is null is not selected
    // by this condition.
    if (outOfTerritory_)
        return db::SqlFragment(QStringLiteral(" and (s.pol_obl <> :flt_region)")).bind("flt_region", homeRegionCode_);
    return db::SqlFragment(QStringLiteral(" and (s.polis = :flt_polis)")).bind("flt_polis", policyCode_);
}

// Reduces a filter to the code that names the payer's folder and picks its row in zared. The test
// is "contains", so a policy code of 02778 gives 2778; the codes are tried in the order listed and
// the first hit wins. Out-of-territory filters, and policy codes with none of the three, give 0.
QString RunInsurerCode(const PopulationFilter& filter)
{
    if (filter.isOutOfTerritory())
        return QStringLiteral("0");
    for (const char* c : {"2778", "2779", "2989"})
        if (filter.policyCode().contains(QLatin1String(c)))
            return QString::fromLatin1(c);
    return QStringLiteral("0");
}

// Turns the insurer code into the id that zaredRow() looks for. A code outside the three gives 0,
// which zaredRow() takes as "stay on the first row by id".
int ZaredRowOf(const QString& insurerCode)
{
    if (insurerCode == u"2778")
        return 3;
    if (insurerCode == u"2779")
        return 2;
    if (insurerCode == u"2989")
        return 5;
    return 0;
}

// Shortens a full name to the first word and initials for the signature lines. With "Abc Def Ghi"
// the first space is at 3, so left(5) plus a dot gives "Abc D.", and the letter after the second
// space makes it "Abc D.G.". With two words the result stops at "Abc D.".
QString ShortenedName(const QString& fullName)
{
    const QString fio = TrimText(fullName);
    // A dot is taken to mean that the initials are already there, so the name is returned as it
    // stands; a single word comes back unchanged from the next check.
    if (fio.contains(u'.'))
        return fio;
    const int first = fio.indexOf(u' ');
    if (first < 0 || first + 1 >= fio.size())
        return fio;
    QString out = fio.left(first + 2) + u'.';
    const int second = fio.indexOf(u' ', first + 1);
    if (second >= 0 && second + 1 < fio.size())
        out += fio.at(second + 1) + QStringLiteral(".");
    return out;
}

// ------------------------------------------------------------------ the work folder

UploadFolder::UploadFolder(const QString& reportFolder) : reportFolder_(reportFolder) {}

// Opens the work folder on first need and keeps it, then does the same for the payer's folder
// beneath it. With make set, folders are created and a failure throws os::FolderError; without it,
// nothing is created and a failure returns an unopened handle. An empty sub means the work folder
// itself.
const os::FolderHandle& UploadFolder::reach(const QString& sub, bool make)
{
    // The function returns a reference, so the "not there" answer has to be an object that
    // outlives the call.
    static const os::FolderHandle none;
    if (!temp_.isOpen()) {
        if (reportFolder_.isEmpty()) {
            if (!make)
                return none;
            throw os::FolderError(QStringLiteral("Папка отчета не задана: рабочая папка %1 не создается.")
                                      .arg(tolvek::PackageTempFolderName));
        }
        // The report folder is just opened; makeFolder is used for the levels beneath it. A wrong
        // report path therefore ends as an error and not as a new folder tree.
        const os::FolderHandle report = os::FolderHandle::open(reportFolder_);
        if (!report.isOpen()) {
            if (!make)
                return none;
            throw os::FolderError(report.error());
        }
        os::FolderHandle temp = make ? report.makeFolder(tolvek::PackageTempFolderName)
                                     : report.folder(tolvek::PackageTempFolderName);
        if (!temp.isOpen()) {
            if (!make)
                return none;
            throw os::FolderError(temp.error());
        }
        // Kept only once it is known to be open. A look without make that finds nothing leaves
        // temp_ closed, so a later call with make can still create the folder.
        temp_ = std::move(temp);
    }
    if (sub.isEmpty())
        return temp_;
    // A payer's folder already reached is answered from the held handles, whatever make says, and
    // is not opened again.
    const auto held = payers_.constFind(sub);
    if (held != payers_.cend())
        return *held;
    os::FolderHandle payer = make ? temp_.makeFolder(sub) : temp_.folder(sub);
    if (!payer.isOpen()) {
        if (!make)
            return none;
        throw os::FolderError(payer.error());
    }
    return *payers_.insert(sub, std::move(payer));
}

// For writing: creates what is not there and throws os::FolderError if it cannot, so the caller
// always gets an open handle.
const os::FolderHandle& UploadFolder::folder(const QString& sub)
{
    return reach(sub, true);
}

// For looking and removing: creates nothing, and gives null where the folder is not there. Callers
// have to test the pointer.
const os::FolderHandle* UploadFolder::existing(const QString& sub)
{
    const os::FolderHandle& h = reach(sub, false);
    return h.isOpen() ? &h : nullptr;
}

// ------------------------------------------------------------------ the run

QString trimmedOf(const QVariantMap& row, const char* column)
{
    // An absent column reads as empty text. The keys of the hospital's and the payer's maps are
    // upper-cased when they are loaded and the lookup is case-sensitive, so column names have to
    // be passed in upper case.
    return TrimText(row.value(QString::fromLatin1(column)).toString());
}

Currency moneyOf(const db::Field& f)
{
    return Currency::fromKopecks(f.asKopecks());
}

// Prepares what the steps of a run have in common: the insurer code, the short name for file names
// and the hospital's row. The code has to be known before the short name, which is looked up by
// it.
DocumentRun::DocumentRun(tolvek::TolvekRunState& st, const DocumentsSetup& su, const PopulationFilter& fl,
                         DocumentsOutcome& out)
    : state(st), setup(su), filter(fl), outcome(out), totals(ProgramDocTotals())
{
    code = RunInsurerCode(filter);
    // Insurer 2989 goes without a short name, and so does a code that the setup does not list. Its
    // upload names then end in "(tag)_.xls", with nothing after the underscore.
    shortName = code == u"2989" ? QString() : setup.insurerShortNames.value(code);
    // A hospital of several codes is named by its first, as in its packages.
    db::Query q(ibdb(), QStringLiteral("select l.*, (select min(lm.mcod) from lpu_mcod lm where lm.lpu_id = l.id) as lpu_mcod "
                                       "from lpu l where l.id = :id"));
    q.setParam("id", setup.lpuId);
    q.open();
    // Without a matching row the map stays empty and lpuText() yields empty strings, so documents
    // are still built. A null column is stored as an empty variant and reads as empty text as
    // well.
    if (!q.isEmpty())
        for (int i = 0; i < q.fieldCount(); ++i)
            lpu.insert(q.fieldNames().at(i).toUpper(), q.field(i).isNull() ? QVariant() : q.field(i).asString());
}

// Gives exactly four report numbers for the queries' fixed list :repn1 to :repn4. Packages 11 and
// 12 give 11, 12, 12, 12: the last number fills the rest, and a repeat in an SQL "in" list does
// not count a row twice. No packages give four zeros, and a fifth package is not included.
QList<int> DocumentRun::firstFour(int population) const
{
    const auto& list = state.RepnList[size_t(population)];
    const int count = state.RepnCount[size_t(population)];
    QList<int> out;
    // The stored count and the list's size may differ, so both limit the index; the filler is the
    // last entry within the smaller of the two.
    for (int i = 0; i < 4; ++i) {
        if (count < 1 || list.isEmpty())
            out << 0;
        else if (i < count && i < list.size())
            out << list.at(i).RepN;
        else
            out << list.at(std::min<int>(count, int(list.size())) - 1).RepN;
    }
    return out;
}

// Binds all four numbers of a population at once. A negative ofPopulation means the run's own;
// inogOneOffInvoice() passes 1 explicitly because it runs inside the whole report's run, which
// does not switch population.
void DocumentRun::bindFirstFour(db::Query& q, int ofPopulation) const
{
    const QList<int> r = firstFour(ofPopulation < 0 ? population : ofPopulation);
    for (int i = 0; i < 4; ++i)
        q.setParam(QStringLiteral("repn%1").arg(i + 1), r.at(i));
}

// Narrows the same four-number queries to one package: its number goes first and zeros fill the
// rest. The entry has to be a valid index in the list of the run's own population, so callers
// limit their loops by both the list's size and the count.
void DocumentRun::bindEntry(db::Query& q, int entry) const
{
    q.setParam("repn1", state.RepnList[size_t(population)].at(entry).RepN);
    for (int i = 2; i <= 4; ++i)
        q.setParam(QStringLiteral("repn%1").arg(i), 0);
}

QString DocumentRun::lpuText(const char* column) const { return trimmedOf(lpu, column); }

QString DocumentRun::periodBegText() const { return state.PeriodBeg.toString(QStringLiteral("dd.MM.yyyy")); }
QString DocumentRun::periodEndText() const { return state.PeriodEnd.toString(QStringLiteral("dd.MM.yyyy")); }
QString DocumentRun::monthEndText() const { return setup.reportMonthEnd.toString(QStringLiteral("dd.MM.yyyy")); }

// Sets the wording that hospitalBlock() and the bill print, so it has to be called before them.
// For an index other than 0, 5 and 6 the text already in the totals stays.
void DocumentRun::setCareKind()
{
    switch (setup.vidOpIndex) {
    case 0: totals.CareKind = QStringLiteral("Специализированная медицинская помощь"); break;
    case 5: totals.CareKind = QStringLiteral("Высокотехнологичная медицинская помощь"); break;
    case 6: totals.CareKind = QStringLiteral("Реабилитационная медицинская помощь"); break;
    default: break;
    }
}

// A file of the output folder, named from the old .xls name by way of xlsx::outputFileName.
DocFile DocumentRun::folderFile(const QString& oldName) const
{
    return {DocFile::In::Output, {}, xlsx::outputFileName(oldName)};
}

DocFile DocumentRun::workFile(const QString& sub, const QString& name) const
{
    return {DocFile::In::Work, sub, name};
}

// An insurer's upload goes into the subfolder named by the run's insurer code.
DocFile DocumentRun::uploadFile(const QString& oldName) const
{
    return workFile(code, xlsx::outputFileName(oldName));
}

// Finds the folder to write a file into. The output folder must already be open and is never
// created here, while the work folder and its payer subfolder are made on demand. Both report
// failure as os::FolderError, not as DocumentsStop.
const os::FolderHandle& DocumentRun::folderOf(const DocFile& file)
{
    if (file.in == DocFile::In::Output) {
        if (!setup.outputFolder.isOpen())
            throw os::FolderError(setup.outputFolder.error().isEmpty()
                                      ? QStringLiteral("Папка документов не задана.")
                                      : setup.outputFolder.error());
        return setup.outputFolder;
    }
    return uploadFolder().folder(file.sub);
}

// A folder handed over in the setup comes first, so that several runs can use the same open
// handles. Otherwise the run makes its own from the report directory, once, and keeps it.
UploadFolder& DocumentRun::uploadFolder()
{
    if (setup.uploadFolder)
        return *setup.uploadFolder;
    if (!ownUploadFolder)
        ownUploadFolder = std::make_shared<UploadFolder>(state.RepDir);
    return *ownUploadFolder;
}

void DocumentRun::remove(const DocFile& file)
{
    // Nothing to remove where the folder is not there: it is not made for that.
    const os::FolderHandle* folder = nullptr;
    if (file.in == DocFile::In::Output) {
        folder = setup.outputFolder.isOpen() ? &setup.outputFolder : nullptr;
    } else {
        folder = uploadFolder().existing(file.sub);
    }
    // An entry of that name that is itself a folder is left alone.
    if (folder && !folder->entry(file.name).isFolder())
        folder->remove(file.name);
}

// For documents a run can do without: returns an empty path when the template or the template
// folder is not there, and the caller then leaves the document out. With reportSkip the name goes
// into outcome.skipped, once however often it is asked for.
QString DocumentRun::templateIfExists(const QString& oldName, bool reportSkip)
{
    const QString path = state.TemplateDir.isEmpty() ? QString() : xlsx::templatePath(state.TemplateDir, oldName);
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return path;
    if (reportSkip && !outcome.skipped.contains(oldName))
        outcome.skipped << oldName;
    return {};
}

// For documents a run cannot go on without: the user sees the error, the name is recorded and
// DocumentsStop unwinds to the Make... function.
QString DocumentRun::requiredTemplate(const QString& oldName)
{
    // Without a template folder this is wording for the message and not a usable path, which is
    // why the next check tests TemplateDir again.
    const QString path = state.TemplateDir.isEmpty() ? QStringLiteral("(папка шаблонов не задана) ") + oldName
                                                     : xlsx::templatePath(state.TemplateDir, oldName);
    if (state.TemplateDir.isEmpty() || !QFileInfo(path).isFile()) {
        outcome.skipped << oldName;
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Не найден файл-шаблон ") + path);
        throw DocumentsStop();
    }
    return path;
}

// Gives a fresh workbook at every call, so rows written for one invoice cannot show up in the
// next. A template that exists but cannot be read is shown to the user and ends the run through
// DocumentsStop.
std::unique_ptr<xlsx::Workbook> DocumentRun::openTemplate(const QString& path)
{
    try {
        return xlsx::Workbook::fromTemplate(path);
    } catch (const xlsx::Error&) {
        dialogs::dialogs().error(QStringLiteral("Ошибка!"), QStringLiteral("Выгрузка в Excel не возможна!"));
        throw DocumentsStop();
    }
}

// The path is added to outcome.saved after saveAs has returned, so a file whose writing threw is
// not listed.
void DocumentRun::save(xlsx::Workbook& book, const DocFile& file)
{
    const os::FolderHandle& folder = folderOf(file);
    book.saveAs(folder, file.name);
    outcome.saved << folder.filePath(file.name);
}

// Reads one payer from zared as upper-cased column names and text values. The rows are ordered by
// id, so id 0, which skips the search, gives the row with the lowest id. An empty table gives an
// empty map, and the payer's cells then come out blank.
QVariantMap DocumentRun::zaredRow(int id) const
{
    db::Query q(ibdb(), QStringLiteral("select * from zared order by id"));
    q.open();
    QVariantMap row;
    if (q.isEmpty())
        return row;
    if (id != 0)
        q.locate(QStringLiteral("ID"), id);
    for (int i = 0; i < q.fieldCount(); ++i)
        row.insert(q.fieldNames().at(i).toUpper(), q.field(i).asString());
    return row;
}

// The callback is optional. The Make... functions send 0, 0 between their stages, before the next
// one begins to count.
void DocumentRun::progress(int position, int maximum) const
{
    if (setup.progress)
        setup.progress(position, maximum);
}

// An empty value clears the cell, so text that the template holds there does not remain in the
// finished document.
void DocumentRun::put(xlsx::Worksheet& s, int row, int col, const QString& text)
{
    if (text.isEmpty())
        s.clearContents(row, col);
    else
        s.setText(row, col, text);
}

void DocumentRun::putNumber(xlsx::Worksheet& s, int row, int col, double v) { s.setNumber(row, col, v); }

// Rounds before the conversion to double, so the cell holds the amount in whole kopecks and not a
// longer fraction hidden by the format.
void DocumentRun::putMoney(xlsx::Worksheet& s, int row, int col, Currency v)
{
    s.setNumber(row, col, tolvek::RoundToKopecks(v).toDouble());
    // Money shows its kopecks ("180000.00"); a format the template gives the cell stays.
    if (s.style(row, col).numberFormat.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        s.modifyStyle(xlsx::RangeRect(row, col, row, col),
                      [](xlsx::Style& style) { style.numberFormat = QStringLiteral("0.00"); });
}

// ------------------------------------------------------------------ blocks of the invoices

namespace {

const QChar kQuote = u'"';

// Kind 1 counts in one unit and all other kinds in the second. startInvoices makes the same choice
// from stacIndex 0, because the kind of a whole report is stacIndex + 1.
QString bedDayUnitOf(int tipStac) { return tipStac == 1 ? QStringLiteral("к/дн.") : QStringLiteral("п/дн."); }

// Heading and seller rows of an invoice; the modernisation invoices then write their own
// account rows.
void hospitalBlock(DocumentRun& run, xlsx::Worksheet& s)
{
    // Only column B of rows 3 to 7 is written here. Row 1 is untouched, so a heading the caller
    // wrote before this call stays.
    if (run.whole()) {
        // The whole report's invoice to the fund carries none of the insurer invoice's headings.
        s.setText(3, 2, run.lpuText("FNAME") + QStringLiteral(" (") + run.totals.CareKind + u')');
        s.setText(4, 2, run.lpuText("ADR") + QStringLiteral(", тел. ") + run.lpuText("PHONE_GLV"));
        s.setText(5, 2, run.lpuText("P_C") + u' ' + run.lpuText("BANK"));
        s.setText(6, 2, run.lpuText("INN") + QStringLiteral(" / ") + run.lpuText("KPP"));
        DocumentRun::put(s, 7, 2, run.lpuText("BIKBANK"));
        return;
    }
    DocumentRun::put(s, 1, 1,
                     QStringLiteral("СЧЕТ-ФАКТУРА № ____ от ") + kQuote + u' ' + run.monthEndText() + u' ' + kQuote);
    // One cell holds two lines, the hospital with its kind of care and the recipient with the KBK.
    // Callers that need other wording in this cell have to write it after this block.
    s.setText(3, 2, run.lpuText("FNAME") + QStringLiteral(" (") + run.totals.CareKind + QStringLiteral(")\n") +
                        run.lpuText("MOD_REC_PAY") + QStringLiteral("\nКБК ") + run.lpuText("MOD_KBK"));
    s.setText(4, 2, run.lpuText("ADR") + QStringLiteral(", тел. ") + run.lpuText("PHONE_GLV"));
    s.setText(5, 2, run.lpuText("P_C") + u' ' + run.lpuText("BANK"));
    s.setText(6, 2, run.lpuText("INN") + QStringLiteral(" / ") + run.lpuText("KPP"));
    s.setText(6, 1, QStringLiteral("Грузоотправитель и его адрес"));
    s.setText(7, 1, QStringLiteral("Грузополучатель и его адрес"));
    s.setText(8, 1, QStringLiteral("К платежно-расчетному документу №"));
}

const QString kFundName = QStringLiteral("ТФ ОМС Велигорской области");

// Writes the payer into rows 9 to 13 of column B. With fund set only the name is replaced by the
// fund's; address, account and tax numbers still come from z, which such callers load as row 1 of
// zared.
void payerBlock(xlsx::Worksheet& s, const QVariantMap& z, bool fund = false)
{
    s.setText(9, 2, fund ? kFundName : trimmedOf(z, "FNAME"));
    s.setText(10, 2, trimmedOf(z, "ADDRESS") + QStringLiteral(", тел. ") + trimmedOf(z, "PHONE"));
    s.setText(11, 2, trimmedOf(z, "P_C") + u' ' + trimmedOf(z, "BANK"));
    s.setText(12, 2, trimmedOf(z, "INN") + QStringLiteral(" / ") + trimmedOf(z, "KPP"));
    DocumentRun::put(s, 13, 2, trimmedOf(z, "BIKBANK"));
}

QString periodText(const DocumentRun& run)
{
    return QStringLiteral("Оказанная медицинская помощь с ") + run.periodBegText() + QStringLiteral(" по ") +
           run.periodEndText();
}

// The accountant's columns are parameters because the invoice layouts differ. The place for the
// stamp is two rows below, so row 19 puts it in row 21.
void signatures(DocumentRun& run, xlsx::Worksheet& s, int row, int accCaptionCol, int accCol)
{
    s.setText(row, 1, QStringLiteral("Руководитель"));
    s.setText(row, 2, u'/' + run.totals.HeadInitials + u'/');
    s.setText(row, accCaptionCol, QStringLiteral("Главный бухгалтер"));
    s.setText(row, accCol, u'/' + run.totals.AccInitials + u'/');
    s.setText(row + 2, 1, QStringLiteral("М.П."));
}

} // namespace

// ------------------------------------------------------------------ one-off-cost invoice

void DocumentRun::oneOffInvoice()
{
    // Builds the invoice of the one-off costs, for one insurer or for the whole report. Old files
    // go first, then the sums are read and written, and the workbook is saved only if there is an
    // amount.
    const DocFile folderName = folderFile(QStringLiteral("Sfakt") + QString::number(stacN()) + QStringLiteral("_ON.xls"));
    const DocFile wholeUpload = workFile({}, xlsx::outputFileName(QStringLiteral("Sfakt(") + state.OplatTag + QStringLiteral(")_ON.xls")));
    // Done before the template check and the sums, so that a zero amount does not leave an earlier
    // invoice looking current. An insurer's run in upload mode writes elsewhere and leaves the
    // output folder's file alone.
    if (!state.UploadMode || whole())
        remove(folderName);
    // On the first pass of the whole report an upload file that is already there is kept, unless
    // this pass writes it anew.
    if (wholePass == 2)
        remove(wholeUpload);
    const QString path = requiredTemplate(QStringLiteral("sfakt_on.xls"));
    setCareKind();
    auto book = openTemplate(path);
    xlsx::Worksheet& s = book->activeSheet();
    hospitalBlock(*this, s);
    payerBlock(s, zaredRow(whole() ? 1 : 0), whole());
    s.setText(16, 1, periodText(*this));

    db::Query q(ibdb(), QStringLiteral(
        "select sum(m.kdoms) as kdoms, sum(m.onech_cost) as onech_cost from stacion s "
        "join mtl m on m.id_ill = s.id_ill "
        "where s.repn in (:repn1, :repn2, :repn3, :repn4) and m.oplat = 1 %polis"));
    bindFirstFour(q);
    // The whole report sums the cases of all insurers, so its macro is empty; an insurer's run
    // adds its own polis.
    q.setMacro("polis", whole() ? db::SqlFragment()
                                : db::SqlFragment(QStringLiteral(" and s.polis = :polis")).bind("polis", filter.policyCode()));
    // An aggregate without "group by" returns exactly one row even when no case matches, so the
    // fields can be read without a test for an empty result.
    q.open();
    const int kdoms = q.fieldByName("KDOMS").asInt();
    const Currency onech = moneyOf(q.fieldByName("ONECH_COST"));
    s.setText(16, 2, totals.BedDayUnit);
    putNumber(s, 16, 3, kdoms);
    putNumber(s, 17, 3, kdoms);
    s.setText(17, 1, QStringLiteral("Всего"));
    // The invoice has one line, so the same amount goes into the line (row 16) and the total (row
    // 17), in columns E and H.
    for (const auto& [r, c] : {std::pair{16, 5}, {17, 5}, {16, 8}, {17, 8}})
        putMoney(s, r, c, onech);
    SetSheetRangeBorders(s, QStringLiteral("A16"), QStringLiteral("H17"));
    s.setText(19, 1, QStringLiteral("Руководитель"));
    s.setText(19, 2, u'/' + totals.HeadInitials + u'/');
    s.setText(19, 5, QStringLiteral("Главный бухгалтер"));
    s.setText(19, 6, u'/' + totals.AccInitials + u'/');
    s.setText(21, 1, QStringLiteral("М.П."));
    // A workbook without an amount is dropped unsaved. In upload mode the whole report's file goes
    // directly into the work folder and an insurer's into its payer folder.
    if (onech > Currency{} && whole())
        save(*book, state.UploadMode ? wholeUpload : folderName);
    else if (onech > Currency{})
        save(*book, state.UploadMode ? uploadFile(QStringLiteral("Sfakt(") + state.OplatTag + QStringLiteral(")_") +
                                                  shortName + QStringLiteral("_ON.xls"))
                                     : folderName);
}

// One-time payments of the out-of-territory report, a row per insurer of its cases.
void DocumentRun::inogOneOffInvoice()
{
    // Called from the whole report's run, so the queries here name population 1 themselves. The
    // rows run downwards from 16, one per insurer, and the total row follows the last of them.
    const QString N = QString::number(stacN());
    const DocFile folderName = folderFile(QStringLiteral("Sfakti") + N + QStringLiteral("_ON.xls"));
    const DocFile upload = workFile(QStringLiteral("Иногородние"), xlsx::outputFileName(QStringLiteral("Sfakti(") + state.OplatTag + QStringLiteral(")_ON.xls")));
    // Both possible places are emptied in either mode, so after a run without an amount neither of
    // them holds an invoice.
    remove(folderName);
    remove(upload);
    const QString path = requiredTemplate(QStringLiteral("sfakt_on.xls"));
    setCareKind();
    auto book = openTemplate(path);
    xlsx::Worksheet& s = book->activeSheet();
    hospitalBlock(*this, s);
    // Overwrites the cell hospitalBlock() has just filled, so it has to come after it.
    s.setText(3, 2, lpuText("FNAME") + QStringLiteral(" (") + totals.CareKind + QStringLiteral(", иногородние)"));
    payerBlock(s, zaredRow(1), true);
    s.setText(16, 1, periodText(*this));

    // The total is read by a query of its own over the report numbers of mtl; it is not added up
    // from the insurer rows below.
    db::Query all(ibdb(), QStringLiteral("select sum(m.kdoms) as kdoms, sum(m.onech_cost) as onech_cost from mtl m "
                                         "where m.repn in (:repn1, :repn2, :repn3, :repn4) and m.oplat = 1"));
    bindFirstFour(all, 1);
    all.open();
    const Currency onech = moneyOf(all.fieldByName("ONECH_COST"));
    // Every insurer of the report's cases, whatever their NSZ flag.
    db::Query q1(ibdb(), QStringLiteral(
        "select distinct s.polis, iif(c.comp_name is null, smo.name, c.comp_name) as comp_name from stacion s "
        "left join company c on c.comp_code = s.polis left join smo on smo.o_cod = s.polis "
        "left join mtl m on m.id_ill = s.id_ill "
        "where s.repn in (:repn1, :repn2, :repn3, :repn4) and m.oplat = :oplat order by s.polis"));
    bindFirstFour(q1, 1);
    q1.setParam("oplat", state.CurOplat);
    db::Query q2(ibdb(), QStringLiteral(
        "select sum(m.kdoms) as kdoms, sum(m.onech_cost) as onech_cost from stacion s "
        "join mtl m on m.repn = s.repn and m.id_ill = s.id_ill "
        "where s.repn in (:repn1, :repn2, :repn3, :repn4) and s.polis = :polis and m.oplat = 1"));
    int r = 16;
    q1.open();
    const int count = q1.recordCount();
    // The row r moves on with each insurer and keeps its value after the loop. Three insurers take
    // rows 16 to 18, the total goes into 19, the signatures into 21 and the stamp line into 23.
    for (int i = 0; !q1.eof(); q1.next(), ++i, ++r) {
        totals.clearInvoice();
        bindFirstFour(q2, 1);
        q2.setParam("polis", q1.fieldByName("POLIS").asString());
        q2.open();
        totals.InvKDOms = q2.fieldByName("KDOMS").asInt();
        totals.InvOnechTotal = moneyOf(q2.fieldByName("ONECH_COST"));
        q2.close();
        s.setText(r, 1, TrimText(q1.fieldByName("COMP_NAME").asString()) + QStringLiteral(" с ") + periodBegText()
                            + QStringLiteral(" по ") + periodEndText());
        s.setText(r, 2, totals.BedDayUnit);
        putNumber(s, r, 3, totals.InvKDOms);
        putMoney(s, r, 5, totals.InvOnechTotal);
        putMoney(s, r, 8, totals.InvOnechTotal);
        progress(i + 1, count);
    }
    s.setText(r, 1, QStringLiteral("Всего"));
    putMoney(s, r, 5, onech);
    putMoney(s, r, 8, onech);
    SetSheetRangeBorders(s, QStringLiteral("A") + QString::number(r - 1), QStringLiteral("H") + QString::number(r));
    signatures(*this, s, r + 2, 5, 6);
    if (onech > Currency{}) {
        // An xlsx::Error on saving becomes a message and the run goes on with its next document;
        // the workbook is then not listed among the saved ones.
        try {
            save(*book, state.UploadMode ? upload : folderName);
        } catch (const xlsx::Error&) {
            dialogs::dialogs().information(QStringLiteral("Информация"), QStringLiteral("Ошибка в строке - 18396"));
        }
    }
}

// The out-of-territory patients' invoices, per package and NSZ flag: a row per insurer of the
// package's cases; then the package's additional-tariff invoices.
void DocumentRun::inogInvoices()
{
    const QString N = QString::number(stacN());
    setCareKind();
    // Without a template folder nothing can be built to replace them, so the existing invoices are
    // kept in that case.
    if (!state.TemplateDir.isEmpty())
        for (const char* suffix : {"", "_FF", "_TF"})
            remove(folderFile(QStringLiteral("Sfakti") + N + QLatin1String(suffix) + QStringLiteral(".xls")));
    // Comes after the removal, so a report that no longer has out-of-territory packages also loses
    // its earlier invoices.
    if (state.RepnCount[1] <= 0)
        return;
    const QString path = templateIfExists(QStringLiteral("sfakt.xls"));
    if (path.isEmpty())
        return;
    const QVariantMap payer = zaredRow(1);
    // Lists the insurers that have cases in the package under one flag. A null dopfond counts as
    // 0. The left joins keep an insurer known to neither name table; its row then has an empty
    // name.
    db::Query q1(ibdb(), QStringLiteral(
        "select distinct s.polis, iif(c.comp_name is null, smo.name, c.comp_name) as comp_name from stacion s "
        "left join company c on c.comp_code = s.polis left join smo on smo.o_cod = s.polis "
        "left join mtl m on m.id_ill = s.id_ill "
        "where s.repn in (:repn1, :repn2, :repn3, :repn4) and m.oplat = :oplat "
        "and coalesce(s.dopfond, 0) = :dopfond order by s.polis"));
    // The one-off cost and the two additional-tariff costs are taken out here because they have
    // invoices of their own. With ocncost 1000, onech_cost 100 and additional tariffs of 50 and 30
    // this gives 820, and a dopcost of 20 added below makes the row 840.
    db::Query q2(ibdb(), QStringLiteral(
        "select sum(m.kdoms) as kdoms, sum(coalesce(m.dopcost, 0)) as dopcost, "
        "sum(m.ocncost - coalesce(m.onech_cost, 0) - coalesce(m.mod_ffoms_cost, 0) - coalesce(m.mod_zared_cost, 0)) "
        "as withoutonech from stacion s join mtl m on s.repn = m.repn and s.id_ill = m.id_ill "
        "where s.repn in (:repn1, :repn2, :repn3, :repn4) and s.polis = :polis and m.oplat = :oplat "
        "and coalesce(s.dopfond, 0) = :dopfond"));
    const int packages = std::min<int>(int(state.RepnList[1].size()), state.RepnCount[1]);
    for (int e = 0; e < packages; ++e) {
        const int tip = state.RepnList[1].at(e).TipStac;
        // Flag 0 is the ordinary invoice and 1 the NSZ one. Each pass opens its own workbook and
        // starts row, total and bed days from the beginning.
        for (int d = 0; d <= 1; ++d) {
            auto book = openTemplate(path);
            xlsx::Worksheet& s = book->activeSheet();
            // Row 1 survives the next call only because this run's filter is the whole report;
            // hospitalBlock() would write its own heading there for an insurer.
            s.setText(1, 1, QStringLiteral("СЧЕТ № _____ от ") + kQuote + monthEndText() + u' ' + kQuote);
            hospitalBlock(*this, s);
            payerBlock(s, payer, true);
            s.setText(16, 1, periodText(*this));
            int r = 16;
            Currency total;
            int kdTotal = 0;
            // bindEntry() reads the run's own population while this loop indexes list 1, so the
            // run has to have population 1, as MakeOutOfTerritoryDocuments sets it.
            bindEntry(q1, e);
            q1.setParam("oplat", state.CurOplat);
            q1.setParam("dopfond", d);
            q1.open();
            const int count = q1.recordCount();
            for (int i = 0; !q1.eof(); q1.next(), ++r) {
                bindEntry(q2, e);
                q2.setParam("polis", q1.fieldByName("POLIS").asString());
                q2.setParam("oplat", state.CurOplat);
                q2.setParam("dopfond", d);
                q2.open();
                const int kd = q2.fieldByName("KDOMS").asInt();
                const Currency amount = moneyOf(q2.fieldByName("WITHOUTONECH")) + moneyOf(q2.fieldByName("DOPCOST"));
                q2.close();
                // Rounded after each addition, so the total remains a whole number of kopecks from
                // row to row.
                total = tolvek::RoundToKopecks(total + amount);
                kdTotal += kd;
                s.setText(r, 1, TrimText(q1.fieldByName("COMP_NAME").asString()) + QStringLiteral(" с ") + periodBegText()
                                    + QStringLiteral(" по ") + periodEndText());
                s.setText(r, 2, bedDayUnitOf(tip));
                putNumber(s, r, 3, kd);
                putMoney(s, r, 5, amount);
                putMoney(s, r, 8, amount);
                // The insurer counter is advanced here and not in the loop header, which moves
                // only the cursor and the row.
                progress(++i, count);
            }
            q1.close();
            s.setText(r, 1, QStringLiteral("Всего"));
            putNumber(s, r, 3, kdTotal);
            putMoney(s, r, 8, total);
            SetSheetRangeBorders(s, QStringLiteral("A16"), QStringLiteral("H") + QString::number(r));
            signatures(*this, s, r + 3, 6, 8);
            // A flag without cases still gets a workbook with a zero total, and this test keeps it
            // from being saved.
            if (total > Currency{}) {
                const QString suffix = d == 1 ? QStringLiteral("_NSZ") : QString();
                try {
                    save(*book, state.UploadMode
                                    ? workFile(QStringLiteral("Иногородние"), xlsx::outputFileName(QStringLiteral("Sfakti") + QString::number(tip) + suffix
                                                                      + u'(' + state.OplatTag + QStringLiteral(").xls")))
                                    : folderFile(QStringLiteral("Sfakti") + suffix + N + QStringLiteral(".xls")));
                } catch (const xlsx::Error&) {
                    dialogs::dialogs().information(QStringLiteral("Информация"), QStringLiteral("Ошибка в строке - 17400"));
                }
            }
        }
        modernisation(e);
    }
}

// ------------------------------------------------------------------ invoices

void DocumentRun::invoices()
{
    // An insurer without packages has nothing to invoice. The whole report goes on even then,
    // since its number of invoices does not come from the package list.
    if (state.RepnCount[0] <= 0 && !whole())
        return;
    if (whole() && state.TemplateDir.isEmpty()) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Не найден путь к файлам шаблонам! Прдолжение невозможно."));
        throw DocumentsStop();
    }
    const QString N = QString::number(stacN());
    // The additional-tariff invoices are written later by modernisation(), and only if they have a
    // sum, so earlier ones are removed up front.
    if (whole())
        for (const char* suffix : {"_FF", "_TF", "_Neprik"})
            remove(folderFile(QStringLiteral("Sfakt") + N + QLatin1String(suffix) + QStringLiteral(".xls")));
    // The whole report stops without its template, while an insurer's run records the skipped
    // invoice and goes on with its other documents.
    const QString path = whole() ? requiredTemplate(QStringLiteral("sfakt.xls")) : templateIfExists(QStringLiteral("sfakt.xls"));
    if (path.isEmpty())
        return;
    const QString folderName = QStringLiteral("Sfakt") + N + QStringLiteral(".xls");
    // In upload mode an insurer's invoices go to the payer folder, so the files in the output
    // folder are not its to remove.
    if (!state.UploadMode || whole()) {
        remove(folderFile(folderName));
        remove(folderFile(QStringLiteral("Sfakt_NSZ") + N + QStringLiteral(".xls")));
    }
    const bool attached = lpu.value(QStringLiteral("ATTACH")).toInt() != 0;
    const QVariantMap payer = zaredRow(whole() ? 1 : ZaredRowOf(code));
    // The whole report is one invoice over the first four local report numbers; an insurer's
    // documents have one per package.
    const int entries = whole() ? 1 : std::min<int>(int(state.RepnList[0].size()), state.RepnCount[0]);
    // One set of queries serves both kinds of run; only the numbers bound to repn1 to repn4
    // differ.
    auto bindRepns = [&](db::Query& q, int e) {
        if (whole())
            bindFirstFour(q);
        else
            bindEntry(q, e);
    };

    for (int e = 0; e < entries; ++e) {
        // A package brings its own kind. The whole report has no single package to ask, so the
        // kind is derived from the setup: stacIndex 0 gives 1.
        const int tip = whole() ? setup.stacIndex + 1 : state.RepnList[0].at(e).TipStac;
        for (int d = 0; d <= 1; ++d) {
            // Every pass starts its own totals: an NSZ pass without cases saves nothing, and
            // nothing carries into the next entry or insurer.
            totals.InvTotal = {};
            totals.InvWithoutOnechTotal = {};
            totals.InvOnechTotal = {};
            totals.InvKDOmsTotal = 0;
            setCareKind();
            auto book = openTemplate(path);
            xlsx::Worksheet& s = book->activeSheet();
            hospitalBlock(*this, s);
            payerBlock(s, payer, whole());
            s.setText(16, 1, periodText(*this));

            db::Query q1(ibdb(), QStringLiteral(
                "select distinct s.polis, c.comp_name from stacion s "
                "left join company c on c.comp_code = s.polis "
                "left join mtl m on m.id_ill = s.id_ill "
                "where s.repn in (:repn1, :repn2, :repn3, :repn4) and coalesce(s.dopfond, 0) = :dopfond "
                "and m.oplat = :oplat %filter order by s.polis"));
            q1.setMacro("filter", filter.condition());
            bindRepns(q1, e);
            q1.setParam("dopfond", d);
            q1.setParam("oplat", state.CurOplat);
            // For kinds other than 1 at a hospital with ATTACH set, the amount is cost_trp and the
            // cases are those of payment kind 1, for an insurer also those of the hospital's own
            // code. That query has neither an oplat parameter nor an onech_cost column, so the two
            // tests of this flag further down have to stay in step with the text chosen here.
            const bool attachedQuery = tip != 1 && attached;
            db::Query q2(ibdb(), attachedQuery
                ? QStringLiteral(
                      "select sum(m.kdoms) as kdoms, "
                      "sum(coalesce(m.ocncost, 0) - coalesce(m.mod_ffoms_cost, 0) - coalesce(m.mod_zared_cost, 0)) as ocncost, "
                      "sum(coalesce(m.dopcost, 0)) as dopcost, sum(coalesce(m.cost_trp, 0)) as withoutonech "
                      "from stacion s join mtl m on m.id_ill = s.id_ill "
                      "where s.repn in (:repn1, :repn2, :repn3, :repn4) and m.oplat = 1 %mcod "
                      "%polis and coalesce(s.dopfond, 0) = :dopfond")
                : QStringLiteral(
                      "select sum(m.kdoms) as kdoms, "
                      "sum(coalesce(m.ocncost, 0) - coalesce(m.mod_ffoms_cost, 0) - coalesce(m.mod_zared_cost, 0)) as ocncost, "
                      "sum(coalesce(m.dopcost, 0)) as dopcost, "
                      "sum(coalesce(m.ocncost, 0) - coalesce(m.onech_cost, 0) - coalesce(m.mod_ffoms_cost, 0) "
                      "- coalesce(m.mod_zared_cost, 0)) as withoutonech, "
                      "sum(coalesce(m.onech_cost, 0)) as onech_cost "
                      "from stacion s join mtl m on m.id_ill = s.id_ill "
                      "where s.repn in (:repn1, :repn2, :repn3, :repn4) %polis and m.oplat = :oplat "
                      "and coalesce(s.dopfond, 0) = :dopfond"));
            // The whole report sums its cases once, with no insurer condition.
            QStringList insurers;
            // The single empty entry is a stand-by for "no insurer", so that the loop below runs
            // once. q1 is not opened at all in this case.
            if (whole())
                insurers << QString();
            else
                for (q1.open(); !q1.eof(); q1.next())
                    insurers << q1.fieldByName("POLIS").asString();
            for (const QString& polis : insurers) {
                totals.InvKDOms = 0;
                totals.InvSum = {};
                // Remembered for modernisation(), which uses it for the children's sums.
                if (!whole())
                    lastPolis = polis;
                bindRepns(q2, e);
                q2.setMacro("polis", whole() ? db::SqlFragment()
                                             : db::SqlFragment(QStringLiteral(" and s.polis = :polis")).bind("polis", polis));
                q2.setParam("dopfond", d);
                if (attachedQuery)
                    q2.setMacro("mcod", whole() ? db::SqlFragment()
                                                : db::SqlFragment(QStringLiteral(" and s.mcod = :mcod"))
                                                      .bind("mcod", lpu.value(QStringLiteral("LPU_MCOD")).toString().trimmed()));
                else
                    q2.setParam("oplat", state.CurOplat);
                q2.open();
                const int kdoms = q2.fieldByName("KDOMS").asInt();
                const Currency without = moneyOf(q2.fieldByName("WITHOUTONECH"));
                const Currency dop = moneyOf(q2.fieldByName("DOPCOST"));
                totals.InvKDOms += kdoms;
                totals.InvKDOmsTotal += kdoms;
                // The line's sum is reset for each insurer while InvTotal keeps growing over the
                // pass. A filter for one insurer admits a single polis, so there the line and the
                // total agree.
                totals.InvSum += without + dop;
                totals.InvTotal += without + dop;
                // The attached query does not select the one-off cost, so the field may be read
                // only from the other one.
                if (!attachedQuery) {
                    totals.InvWithoutOnechTotal += without;
                    totals.InvOnechTotal += moneyOf(q2.fieldByName("ONECH_COST"));
                }
                q2.close();
                // The bill is printed after both passes, and by then the NSZ pass may have
                // overwritten the Inv figures. The ordinary pass therefore sets its figures aside
                // here.
                if (d == 0) {
                    totals.BillKDOms = totals.InvKDOms;
                    totals.BillSum = totals.InvSum;
                }
            }
            s.setText(16, 2, whole() ? totals.BedDayUnit : bedDayUnitOf(tip));
            putNumber(s, 16, 3, totals.InvKDOms);
            s.setText(17, 1, QStringLiteral("Всего"));
            putNumber(s, 17, 3, totals.InvKDOmsTotal);
            putMoney(s, 16, 5, totals.InvSum);
            putMoney(s, 16, 8, totals.InvSum);
            putMoney(s, 17, 8, totals.InvTotal);
            SetSheetRangeBorders(s, QStringLiteral("A16"), QStringLiteral("H17"));
            // The whole report's invoice has the accountant's caption in E and the name in F.
            if (whole())
                signatures(*this, s, 19, 5, 6);
            else
                signatures(*this, s, 19, 6, 8);
            // Saving is decided by InvTotal, which starts from zero in each pass, and not by
            // InvSum, which a pass without insurers leaves as it was.
            if (whole() && tolvek::RoundToKopecks(totals.InvTotal) > Currency{}) {
                const QString name = QStringLiteral("Sfakt") + (d == 1 ? QStringLiteral("_NSZ") : QString());
                // For the whole report a failed save is shown and the run continues. The insurer's
                // branch below has no such handler, so the error leaves this method.
                try {
                    save(*book, state.UploadMode ? workFile({}, xlsx::outputFileName(name + u'(' + state.OplatTag + QStringLiteral(").xls")))
                                                 : folderFile(name + N + QStringLiteral(".xls")));
                } catch (const xlsx::Error&) {
                    dialogs::dialogs().information(QStringLiteral("Информация"), QStringLiteral("Ошибка в строке - 17400"));
                }
            } else if (totals.InvTotal > Currency{} && !whole()) {
                // With kind 1, the ordinary upload name is "Sfakt1(tag)_name.xls" and the NSZ one
                // "Sfakt_NSZ1(tag)_name.xls".
                if (state.UploadMode)
                    save(*book, uploadFile(QStringLiteral("Sfakt") + (d == 1 ? QStringLiteral("_NSZ") : QString()) +
                                           QString::number(tip) + u'(' + state.OplatTag + QStringLiteral(")_") +
                                           shortName + QStringLiteral(".xls")));
                else
                    save(*book, folderFile(d == 1 ? QStringLiteral("Sfakt_NSZ") + QString::number(stacN()) +
                                                        QStringLiteral(".xls")
                                                  : folderName));
            }
        }
        // The whole report makes these invoices on its first pass only; an insurer's run makes
        // them after each of its packages.
        if (!whole() || wholePass == 1)
            modernisation(e);
    }
}

// ------------------------------------------------------------------ modernisation

void DocumentRun::modernisation(int entry)
{
    // Builds the additional-tariff invoices, one for the ffoms sum and one for the zared sum, each
    // only if its amount is above zero. For a whole report the entry is not used: the kind comes
    // from the setup and the cases from costRepN.
    const int tip = whole() ? setup.stacIndex + 1 : state.RepnList[0].at(entry).TipStac;
    // An insurer's sums cover its cases of the run's payment kind in the first four packages;
    // the whole report's those of the local cost report, every payment kind.
    const QString sums = whole()
        ? QStringLiteral("select sum(m.mod_kd) as kdoms, sum(m.mod_ffoms_cost) as ffoms, sum(m.mod_zared_cost) as zared "
                         "from stacion s join mtl m on m.id_ill = s.id_ill where m.repn = :repn "
                         "and (coalesce(m.mod_ffoms_cost, 0) > 0 or coalesce(m.mod_zared_cost, 0) > 0)")
        : QStringLiteral("select sum(m.mod_kd) as kdoms, sum(m.mod_ffoms_cost) as ffoms, sum(m.mod_zared_cost) as zared "
                         "from stacion s join mtl m on m.id_ill = s.id_ill "
                         "where s.repn in (:repn1, :repn2, :repn3, :repn4) and s.polis = :polis and m.oplat = :oplat "
                         "and (coalesce(m.mod_ffoms_cost, 0) + coalesce(m.mod_zared_cost, 0)) > 0");
    // The two query texts have different parameters, so this has to branch on the same test as the
    // choice of the text above.
    auto bindSums = [&](db::Query& q, const QString& polis) {
        if (whole()) {
            q.setParam("repn", costRepN);
            return;
        }
        bindFirstFour(q);
        q.setParam("polis", polis);
        q.setParam("oplat", state.CurOplat);
    };
    // Placed before the check for zero sums below, so the training invoice is made even when
    // neither additional tariff has an amount.
    if (whole() && !inog())
        trainingInvoice(costRepN);
    db::Query q(ibdb(), sums);
    bindSums(q, filter.policyCode());
    q.open();
    const int kdoms = q.fieldByName("KDOMS").asInt();
    const Currency ffoms = moneyOf(q.fieldByName("FFOMS"));
    const Currency zared = moneyOf(q.fieldByName("ZARED"));
    // Leaves before a template is asked for, so a report without these sums needs no sfaktM.xls
    // here.
    if (ffoms <= Currency{} && zared <= Currency{})
        return;

    // The children's sums take the payment kind of the run, like the sums themselves.
    db::Query qc(ibdb(), sums + QStringLiteral(" and s.vozrast < 18"));
    // The age condition can simply be appended because the text ends inside its where clause. The
    // insurer is the last one invoices() handled, or the filter's own if it met none.
    bindSums(qc, lastPolis.isEmpty() ? filter.policyCode() : lastPolis);
    qc.open();
    const int childKd = qc.fieldByName("KDOMS").asInt();
    const Currency childFf = moneyOf(qc.fieldByName("FFOMS"));
    const Currency childTf = moneyOf(qc.fieldByName("ZARED"));

    // The wording depends on the kind of stay and is used by the federal invoice and by the Modern
    // form; the other invoice has its text written out where it is filled.
    const QString T =
        (tip != 1 ? QStringLiteral("Оплата медицинской помощи по дополнительному тарифу на повышение доступности и "
                                   "качества медицинской помощи, в том числе предоставляемой врачами-специалистами  "
                                   "За период с ")
                  : QStringLiteral("Оплата медицинской помощи по дополнительному тарифу на поэтапный переход к оказанию "
                                   "медицинской помощи в соответствии со стандартами медицинской помощи, "
                                   "устанавливаемыми Минздравсоцразвития ( бюджет ФФ ОМС). За период с ")) +
        periodBegText() + QStringLiteral(" по ") + periodEndText();
    const QVariantMap payer = zaredRow(whole() ? 1 : ZaredRowOf(code));
    const QString Nt = QString::number(stacN());

    // Fills and saves one invoice: federal chooses the ffoms sum, the other case the zared one.
    // Apart from the amounts it changes the account rows, the row labels, the text and the file
    // name, and it works on the sums read above without querying again.
    auto invoice = [&](bool federal) {
        setCareKind();
        const QString path = whole() ? requiredTemplate(QStringLiteral("sfaktM.xls"))
                                     : xlsx::templatePath(state.TemplateDir, QStringLiteral("sfaktM.xls"));
        // A missing template here is an error of the run, not a skipped document.
        std::unique_ptr<xlsx::Workbook> book = xlsx::Workbook::fromTemplate(path);
        xlsx::Worksheet& s = book->activeSheet();
        // Writes the common seller rows first; the branches below then replace some of the same
        // cells, so the order matters.
        hospitalBlock(*this, s);
        if (whole()) {
            payerBlock(s, payer, true);
            if (inog()) {
                s.setText(1, 1, QStringLiteral("СЧЕТ № _____ от ") + kQuote + monthEndText() + u' ' + kQuote);
                // The federal amount is paid to the hospital's separate account, held in the MOD_
                // columns, so the ordinary account and BIK written by hospitalBlock() are
                // replaced.
                if (federal) {
                    s.setText(5, 2, lpuText("MOD_PC") + u' ' + lpuText("MOD_REC_PAY") + u' ' + lpuText("MOD_BANK"));
                    put(s, 7, 2, lpuText("MOD_BIKBANK"));
                    s.setText(8, 1, QStringLiteral("КБК"));
                    put(s, 8, 2, lpuText("MOD_KBK"));
                }
            }
            s.setText(16, 1, federal ? T
                                     : QStringLiteral("Оплата медицинской помощи по дополнительному тарифу на поэтапный "
                                                      "переход к оказанию медицинской помощи в соответствии со стандартами "
                                                      "медицинской помощи, устанавливаемыми Минздравсоцразвития ( бюджет ТФ "
                                                      "ОМС). За период с ")
                                           + periodBegText() + QStringLiteral(" по ") + periodEndText());
        } else if (federal) {
            // Row 8 is needed for the KBK here, so the buyer is laid out in rows 10 to 12 with
            // labels of its own, and the labels of rows 9 and 13 are cleared.
            s.setText(5, 2, lpuText("MOD_PC") + u' ' + lpuText("MOD_REC_PAY") + u' ' + lpuText("MOD_BANK"));
            put(s, 7, 2, lpuText("MOD_BIKBANK"));
            s.setText(8, 1, QStringLiteral("КБК"));
            put(s, 8, 2, lpuText("MOD_KBK"));
            s.clearContents(9, 1);
            s.setText(10, 1, QStringLiteral("Покупатель"));
            s.setText(10, 2, trimmedOf(payer, "FNAME"));
            s.setText(11, 1, QStringLiteral("Адрес"));
            s.setText(11, 2, trimmedOf(payer, "ADDRESS") + QStringLiteral(", тел. ") + trimmedOf(payer, "PHONE"));
            s.setText(12, 1, QStringLiteral("ИНН/КПП покупателя"));
            s.setText(12, 2, trimmedOf(payer, "INN") + QStringLiteral(" / ") + trimmedOf(payer, "KPP"));
            s.clearContents(13, 1);
            s.setText(16, 1, T);
        } else {
            s.setText(5, 2, lpuText("P_C") + u' ' + lpuText("BANK"));
            put(s, 7, 2, lpuText("BIKBANK"));
            // Without a KBK row the buyer begins in row 9 and has room for its account and BIK in
            // rows 12 and 13.
            s.setText(9, 2, trimmedOf(payer, "FNAME"));
            s.setText(10, 2, trimmedOf(payer, "ADDRESS") + QStringLiteral(", тел. ") + trimmedOf(payer, "PHONE"));
            s.setText(11, 1, QStringLiteral("ИНН/КПП покупателя"));
            s.setText(11, 2, trimmedOf(payer, "INN") + QStringLiteral(" / ") + trimmedOf(payer, "KPP"));
            s.setText(12, 1, QStringLiteral("Р/счет №"));
            s.setText(12, 2, trimmedOf(payer, "P_C") + u' ' + trimmedOf(payer, "BANK"));
            s.setText(13, 1, QStringLiteral("БИК"));
            put(s, 13, 2, trimmedOf(payer, "BIKBANK"));
            s.setText(16, 1,
                      QStringLiteral("Оплата медицинской помощи по дополнительному тарифу на поэтапный переходк оказанию "
                                     "медицинской помощи в соответствии со стандартами медицинской помощи, "
                                     "устанавливаемыми Минздравсоцразвития ( бюджет ТФ ОМС) За период с ") +
                          periodBegText() + QStringLiteral(" по ") + periodEndText());
        }
        const Currency sum = federal ? ffoms : zared;
        const Currency child = federal ? childFf : childTf;
        s.setText(16, 2, totals.BedDayUnit);
        s.setText(17, 2, totals.BedDayUnit);
        putNumber(s, 16, 3, kdoms);
        // The out-of-territory invoices leave the source code empty; the others carry their number.
        if (inog())
            put(s, 16, 5, QString());
        else
            putNumber(s, 16, 5, whole() ? (federal ? 10 : 11) : (federal ? 4 : 5));
        putMoney(s, 16, 9, sum);
        // The children are part of the line above and not an addition to it. With 500 in all and
        // 120 of it for children, row 17 shows 120 and the total in row 18 stays 500.
        s.setText(17, 1, QStringLiteral("в том числе дети:"));
        putNumber(s, 17, 3, childKd);
        putMoney(s, 17, 5, child);
        putMoney(s, 17, 9, child);
        s.setText(18, 1, QStringLiteral("Всего"));
        putNumber(s, 18, 3, kdoms);
        putMoney(s, 18, 9, sum);
        SetSheetRangeBorders(s, QStringLiteral("A16"), QStringLiteral("I18"));
        s.setText(20, 1, QStringLiteral("Руководитель"));
        s.setText(20, 2, u'/' + totals.HeadInitials + u'/');
        s.setText(20, 5, QStringLiteral("Главный бухгалтер"));
        s.setText(20, whole() && !inog() ? 7 : 9, u'/' + totals.AccInitials + u'/');
        s.setText(22, 1, QStringLiteral("М.П."));
        const QString name = (inog() ? QStringLiteral("Sfakti") : QStringLiteral("Sfakt")) + Nt
            + (federal ? QStringLiteral("_FF.xls") : QStringLiteral("_TF.xls"));
        // The whole report's additional-tariff invoices stay in the report folder in every mode.
        save(*book, state.UploadMode && !whole() ? uploadFile(name) : folderFile(name));
    };

    if (ffoms > Currency{}) {
        invoice(true);
        // Insurer 2778 gets a second form with the same federal sums. Its template is optional:
        // without it the name is recorded as skipped and the run goes on.
        if (code == u"2778" && !whole()) {
            const QString path = templateIfExists(QStringLiteral("Modern.xlt"));
            if (!path.isEmpty()) {
                setCareKind();
                auto book = openTemplate(path);
                xlsx::Worksheet& s = book->activeSheet();
                s.setText(1, 1, lpuText("FNAME"));
                s.setText(3, 1, QStringLiteral("Адрес: ") + lpuText("ADR") + QStringLiteral(". Тел. ") + lpuText("PHONE_GLV"));
                s.setText(7, 1, QStringLiteral("ИНН ") + lpuText("INN") + QStringLiteral(" \\ КПП ") + lpuText("KPP"));
                s.setText(8, 1, lpuText("MOD_REC_PAY"));
                s.setText(7, 6, QStringLiteral("Сч. №") + lpuText("MOD_PC"));
                s.setText(10, 1, lpuText("MOD_BANK"));
                s.setText(9, 6, QStringLiteral("БИК ") + lpuText("MOD_BIKBANK"));
                s.setText(10, 6, QStringLiteral("КБК ") + lpuText("MOD_KBK"));
                s.setText(16, 1, QStringLiteral("Вид оказанной помощи: ") + totals.CareKind);
                s.setText(17, 1, QStringLiteral("Плательщик: ") + trimmedOf(payer, "FNAME"));
                s.setText(18, 1, QStringLiteral("Адрес: ") + trimmedOf(payer, "INDX") + QStringLiteral(", ") +
                                     trimmedOf(payer, "ADDRESS"));
                s.setText(19, 1, QStringLiteral("ИНН ") + trimmedOf(payer, "INN") + QStringLiteral(" КПП ") +
                                     trimmedOf(payer, "KPP"));
                s.setText(21, 2, T);
                s.setText(21, 5, tip == 1 ? QStringLiteral("к/дн") : QStringLiteral("п/дн"));
                putNumber(s, 21, 6, kdoms);
                putMoney(s, 21, 8, ffoms);
                // As in the invoice, the children's row is a share of the line above, so the
                // totals below repeat the full sum.
                putNumber(s, 22, 6, childKd);
                putMoney(s, 22, 8, childFf);
                putMoney(s, 23, 8, ffoms);
                putMoney(s, 24, 8, ffoms);
                s.setText(26, 1, QStringLiteral("Всего наименований 1 на сумму ") + CurrencyToText2(ffoms) +
                                     QStringLiteral(" рублей"));
                s.setText(27, 1, tolvek::SumInWords(ffoms));
                s.setText(29, 5, totals.HeadInitials);
                s.setText(31, 7, totals.AccInitials);
                const QString name = QStringLiteral("Modern") + Nt + QStringLiteral("_FF.xls");
                save(*book, state.UploadMode ? uploadFile(name) : folderFile(name));
            }
        }
    }
    // Independent of the federal invoice: either sum alone is enough to get here, and each
    // produces its own file.
    if (zared > Currency{})
        invoice(false);
}

// ------------------------------------------------------------------ training invoice

// The whole report's invoice of the additional tariff for the doctors' training.
void DocumentRun::trainingInvoice(int repn)
{
    // Selects by the cost report's number alone, without insurer or payment kind. coalesce turns
    // the null that a sum over no rows gives into 0. The bed days are those of the entire cost
    // report, not just of cases with a training cost.
    db::Query q(ibdb(), QStringLiteral("select coalesce(sum(m.mod_train_cost), 0) as train, "
                                       "coalesce(sum(m.kdoms), 0) as kdoms from mtl m where m.repn = :repn"));
    q.setParam("repn", repn);
    q.open();
    const Currency train = moneyOf(q.fieldByName("TRAIN"));
    const int kdoms = q.fieldByName("KDOMS").asInt();
    // Checked before the template is requested, so a report without training costs cannot be
    // stopped by its absence.
    if (train <= Currency{})
        return;
    setCareKind();
    auto book = openTemplate(requiredTemplate(QStringLiteral("sfaktM.xls")));
    xlsx::Worksheet& s = book->activeSheet();
    hospitalBlock(*this, s);
    payerBlock(s, zaredRow(1), true);
    s.setText(16, 1, QStringLiteral("Оплата медицинской помощи по дополнительному тарифу на повышение квалификации "
                                    "врачебных кадров За период с ")
                         + periodBegText() + QStringLiteral(" по ") + periodEndText());
    s.setText(16, 2, totals.BedDayUnit);
    putNumber(s, 16, 3, kdoms);
    putNumber(s, 16, 5, 12);
    putMoney(s, 16, 9, train);
    s.setText(17, 1, QStringLiteral("Всего"));
    putNumber(s, 17, 3, kdoms);
    putMoney(s, 17, 9, train);
    SetSheetRangeBorders(s, QStringLiteral("A16"), QStringLiteral("I17"));
    signatures(*this, s, 19, 5, 7);
    // Goes to the output folder in upload mode too, like the whole report's other
    // additional-tariff invoices.
    save(*book, folderFile(QStringLiteral("Sfakt") + QString::number(stacN()) + QStringLiteral("_TR.xls")));
}

// ------------------------------------------------------------------ bill

void DocumentRun::bill()
{
    // Prints the amount invoices() set aside in BillSum and BillKDOms, so it has to run after it.
    // Nothing is summed anew here.
    setCareKind();
    const DocFile folderName = folderFile(QStringLiteral("Счет") + QString::number(stacN()) + QStringLiteral(".xls"));
    // Removed before the template is looked for, so a bill that cannot be rebuilt, or has no
    // amount this time, does not remain in the output folder.
    if (!state.UploadMode)
        remove(folderName);
    const QString path = templateIfExists(QStringLiteral("Bill.xlt"));
    if (path.isEmpty())
        return;
    std::unique_ptr<xlsx::Workbook> book;
    // Deliberately not openTemplate(): that would show an error and stop the run, while here the
    // failure is recorded and the documents after the bill are still made.
    try {
        book = xlsx::Workbook::fromTemplate(path);
    } catch (const xlsx::Error&) {
        // The bill's own spreadsheet instance failing leaves the bill out.
        outcome.skipped << QStringLiteral("Bill.xlt");
        return;
    }
    const QVariantMap payer = zaredRow(ZaredRowOf(code));
    xlsx::Worksheet& s = book->activeSheet();
    s.setText(1, 1, lpuText("FNAME"));
    s.setText(3, 1, QStringLiteral("Адрес: ") + lpuText("ADR") + QStringLiteral(",тел.:") + lpuText("PHONE_GLV"));
    put(s, 6, 7, lpuText("P_C"));
    s.setText(7, 1, QStringLiteral("ИНН ") + lpuText("INN") + QStringLiteral("     \\КПП ") + lpuText("KPP"));
    s.setText(8, 1, lpuText("MOD_REC_PAY") + QStringLiteral("\nКБК ") + lpuText("MOD_KBK"));
    s.setText(11, 1, lpuText("BANK"));
    put(s, 10, 7, lpuText("BIKBANK"));
    s.setText(13, 1, QStringLiteral("СЧЕТ № ___ от ") + kQuote + u' ' + monthEndText() + u' ' + kQuote);
    s.setText(15, 1, QStringLiteral("Вид оказанной медицинской помощи: ") + totals.CareKind);
    s.setText(16, 1, QStringLiteral("Плательщик: ") + trimmedOf(payer, "FNAME"));
    s.setText(17, 1, QStringLiteral("Адрес: ") + trimmedOf(payer, "ADDRESS"));
    s.setText(21, 2, QStringLiteral("с ") + periodBegText() + QStringLiteral("г. по ") + periodEndText() + QStringLiteral("г."));
    s.setText(20, 5, totals.BedDayUnit);
    // The bill is for the ordinary invoice: the NSZ invoice built after it is not billed.
    putNumber(s, 20, 6, totals.BillKDOms);
    const QString sum = CurrencyToText2(totals.BillSum);
    // One service is billed, so its line and both total rows show the same amount.
    for (int r : {20, 22, 23})
        putMoney(s, r, 8, totals.BillSum);
    s.setText(25, 1, QStringLiteral("Всего наименований 1, на сумму ") + sum);
    s.setText(26, 1, tolvek::SumInWords(totals.BillSum));
    s.setText(28, 1, QStringLiteral("Руководитель учреждения__________________(") + totals.HeadInitials + u')');
    s.setText(30, 1, QStringLiteral("Главный бухгалтер___________________(") + totals.AccInitials + u')');
    // With no ordinary invoice in this run BillSum is still zero from startInvoices, and no bill
    // is saved.
    if (totals.BillSum > Currency{})
        save(*book, state.UploadMode ? workFile({}, xlsx::outputFileName(QStringLiteral("Счет(") + state.OplatTag +
                                                                     QStringLiteral(").xls")))
                                     : folderName);
}

// ------------------------------------------------------------------ the run

namespace {

// What every invoice of a run shares: nothing of an earlier run, the unit of its bed days and
// the names under the invoices.
void startInvoices(DocumentRun& run, const DocumentsSetup& setup)
{
    // Needs the hospital's row that the constructor has loaded, and has to run before any invoice,
    // because the unit and the initials are printed from these totals without a further check.
    DocTotals& t = run.totals;
    t.clearInvoice();
    t.BedDayUnit = setup.stacIndex == 0 ? QStringLiteral("к/дн.") : QStringLiteral("п/дн.");
    t.HeadFio = run.lpuText("GL_VR");
    t.HeadInitials = ShortenedName(t.HeadFio);
    t.AccFio = run.lpuText("GL_BX");
    t.AccInitials = ShortenedName(t.AccFio);
}

} // namespace

// Makes the documents of the whole report: one-off invoices, then the ordinary ones, then the two
// registers. A DocumentsStop at any step skips the rest, but what was saved before it stays listed
// in the outcome.
DocumentsOutcome MakeWholeReportDocuments(tolvek::TolvekRunState& state, const DocumentsSetup& setup, int pass,
                                          int inogCostRepN)
{
    DocumentsOutcome outcome;
    const PopulationFilter filter = PopulationFilter::wholeReport();
    DocumentRun run(state, setup, filter, outcome);
    // Any value other than 2 counts as the first pass, which is the one that also makes the
    // additional-tariff invoices.
    run.wholePass = pass == 2 ? 2 : 1;
    run.costRepN = setup.localCostRepN;
    try {
        startInvoices(run, setup);
        // A zero number means there is no local cost report, and the one-off invoice is left out.
        // The out-of-territory one needs both numbers.
        if (setup.localCostRepN != 0)
            run.oneOffInvoice();
        if (setup.localCostRepN != 0 && inogCostRepN != 0)
            run.inogOneOffInvoice();
        run.invoices();
        run.progress(0, 0);
        run.profileRegister();
        run.progress(0, 0);
        run.patientRegister();
    } catch (const DocumentsStop&) {
        outcome.stopped = true;
    }
    return outcome;
}

// Makes the invoices and registers of the out-of-territory packages. These runs do not make
// one-off invoices; that one is made by the whole report's run.
DocumentsOutcome MakeOutOfTerritoryDocuments(tolvek::TolvekRunState& state, const DocumentsSetup& setup,
                                             int inogCostRepN)
{
    DocumentsOutcome outcome;
    // The filter is the whole report's, so the documents are laid out for the fund and no insurer
    // condition is added. What limits the run to out-of-territory cases is population 1 and its
    // own cost report number, set below.
    const PopulationFilter filter = PopulationFilter::wholeReport();
    DocumentRun run(state, setup, filter, outcome);
    run.wholePass = 1;
    run.population = 1;
    run.costRepN = inogCostRepN;
    try {
        startInvoices(run, setup);
        run.progress(0, 0);
        run.inogInvoices();
        run.progress(0, 0);
        run.profileRegister();
        run.progress(0, 0);
        run.patientRegister();
    } catch (const DocumentsStop&) {
        outcome.stopped = true;
    }
    return outcome;
}

// Makes the documents of one insurer and then its package. With outOfTerritory set, the package is
// the only thing made, and the function returns before the shared invoice totals are touched.
DocumentsOutcome MakeReportDocuments(tolvek::TolvekRunState& state, const DocumentsSetup& setup,
                                     const PopulationFilter& filter, bool outOfTerritory)
{
    DocumentsOutcome outcome;
    DocumentRun run(state, setup, filter, outcome);
    try {
        if (outOfTerritory) {
            run.xmlPackage(true);
            return outcome;
        }
        // Nothing of an earlier run reaches this run's invoices or bill.
        startInvoices(run, setup);
        // The payer's folder of the work folder, made and held for the run's packages.
        if (!state.RepDir.isEmpty() || setup.uploadFolder)
            run.folderOf(run.workFile(run.code, {}));

        // Only a forming run builds invoices. Without them the bill's figures are still zero, so
        // bill() saves nothing.
        if (setup.forming) {
            if (setup.localCostRepN != 0)
                run.oneOffInvoice();
            if (!state.TemplateDir.isEmpty())
                run.invoices();
        }
        // Only insurer 2778 gets a bill, and it has to follow invoices(), which supplies its
        // amount.
        if (run.code == u"2778" && !state.TemplateDir.isEmpty())
            run.bill();
        if (!state.TemplateDir.isEmpty())
            run.profileRegister();
        run.progress(0, 0);
        run.patientRegister();
        run.xmlPackage(false);
    } catch (const DocumentsStop&) {
        // Only DocumentsStop is turned into a flag here; a folder or spreadsheet error that no
        // step has handled goes on to the caller.
        outcome.stopped = true;
    }
    return outcome;
}

} // namespace zared::pricing
