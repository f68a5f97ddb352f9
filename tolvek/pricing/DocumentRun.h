#pragma once

// One run of the document builders: what the invoices, the registers and the XML package
// share. Internal to the pricing library.

#include "ReportDocuments.h"

#include "platform/db/Query.h"

#include <QVariantMap>
#include <memory>
#include <stdexcept>

namespace zared::xlsx {
class Workbook;
class Worksheet;
}

namespace zared::pricing {

// A step ended the whole run after telling the user why.
class DocumentsStop : public std::runtime_error {
public:
    DocumentsStop() : std::runtime_error("documents stopped") {}
};

// A document's file: its folder (the output folder, or the work folder "temp" or a folder of it)
// and its name there.
struct DocFile {
    enum class In { Output, Work } in = In::Output;
    QString sub;  // the work folder's folder ("2778", "Иногородние"); empty: "temp" itself
    QString name; // as saved
};

class DocumentRun {
public:
    DocumentRun(tolvek::TolvekRunState& state, const DocumentsSetup& setup, const PopulationFilter& filter,
                DocumentsOutcome& outcome);

    tolvek::TolvekRunState& state;
    const DocumentsSetup& setup;
    const PopulationFilter& filter;
    DocumentsOutcome& outcome;
    DocTotals& totals;

    QString code;       // insurer code of the run, "0" for none
    QString shortName;  // its short name (upload-mode file names)
    QVariantMap lpu;    // the hospital's row (upper-case column names)
    QStringList registers; // names of the patient registers saved in upload mode in "temp/<code>", packed with the registers
    QString lastPolis;  // policy code of the last insurer row of the invoices
    // The whole report's own documents (the fund as payer, names without an insurer code):
    // the local pass 1 or 2; 0 for the documents of one insurer or population.
    int wholePass = 0;
    bool whole() const { return wholePass != 0; }
    // Whose report numbers the run's queries take: 0 local, 1 out-of-territory (the whole
    // report's documents of the out-of-territory patients).
    int population = 0;
    bool inog() const { return population == 1; }
    int costRepN = 0; // report number of the population's cost step (additional tariffs)
    // The work folder of this call when the setup shares none.
    std::shared_ptr<UploadFolder> ownUploadFolder;

    db::Connection& ibdb() const { return *setup.reportDb; }
    int stacN() const { return setup.stacIndex + 1; }
    // Report numbers: of one entry (the others 0), or the first four of the list, of the run's
    // population unless one is named.
    void bindEntry(db::Query& q, int entry) const;
    void bindFirstFour(db::Query& q, int ofPopulation = -1) const;
    QList<int> firstFour(int population) const;

    QString lpuText(const char* column) const; // trimmed
    QString periodBegText() const;
    QString periodEndText() const;
    QString monthEndText() const;
    void setCareKind();

    // Files: a document's name in the output folder (folder mode), in the work folder "temp" or
    // one of its payer folders (upload mode). A document is made, replaced and removed only at
    // the folder's descriptor, never by a path.
    DocFile folderFile(const QString& oldName) const;  // the output folder, the saved name
    DocFile uploadFile(const QString& oldName) const;  // "temp/<code>", the saved name
    DocFile workFile(const QString& sub, const QString& name) const; // "temp" or "temp/<sub>", as named
    // The folder of a document file; a work folder not to be reached is refused by name
    // (os::FolderError).
    const os::FolderHandle& folderOf(const DocFile& file);
    // Removes the document file (a link under its name goes itself, never what it leads to; a
    // folder there stays).
    void remove(const DocFile& file);
    // The work folder of the run: the setup's, or this call's own.
    UploadFolder& uploadFolder();
    // The template's path when it exists, else empty (and the template counted as skipped
    // when `reportSkip`).
    QString templateIfExists(const QString& oldName, bool reportSkip = true);
    // The template's path; a missing one (or no template folder) is told with "Не найден
    // файл-шаблон " + path and stops the run.
    QString requiredTemplate(const QString& oldName);
    // Opens an existing template; a template that cannot be read is the spreadsheet program
    // failing: "Выгрузка в Excel не возможна!" and the run stops.
    std::unique_ptr<xlsx::Workbook> openTemplate(const QString& path);
    void save(xlsx::Workbook& book, const DocFile& file);

    // Payer rows of ZARED: by id, or the first row (the fund) for id 0 or a missing row.
    QVariantMap zaredRow(int id) const;

    void progress(int position, int maximum) const;

    // Builders.
    void oneOffInvoice();
    void invoices();
    void modernisation(int entry);
    void bill();
    void profileRegister();
    void patientRegister();
    void xmlPackage(bool outOfTerritory);
    void trainingInvoice(int repn);
    void inogOneOffInvoice();
    void inogInvoices();
    void childrenRow(xlsx::Worksheet& s, int row, int entry);

    // Cell values: a text (empty clears the cell), a number, money rounded to kopecks and shown
    // with two decimals.
    static void put(xlsx::Worksheet& s, int row, int col, const QString& text);
    static void putNumber(xlsx::Worksheet& s, int row, int col, double v);
    static void putMoney(xlsx::Worksheet& s, int row, int col, Currency v);
};

// Trimmed text of a map value.
QString trimmedOf(const QVariantMap& row, const char* column);
// A NUMERIC(15,2) field as money.
Currency moneyOf(const db::Field& f);

} // namespace zared::pricing
