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
    QStringList registers; // patient registers saved in upload mode, packed with the registers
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

    // Files: the folder-mode path in the output folder, the upload-mode path under
    // RepDir/temp/<code>, and the path the run uses for a document.
    QString folderPath(const QString& oldName) const;
    QString uploadPath(const QString& oldName) const;
    QString tempPath(const QString& relative) const; // RepDir + "temp/" + relative
    // The template's path when it exists, else empty (and the template counted as skipped
    // when `reportSkip`).
    QString templateIfExists(const QString& oldName, bool reportSkip = true);
    // The template's path; a missing one (or no template folder) is told with "Не найден
    // файл-шаблон " + path and stops the run.
    QString requiredTemplate(const QString& oldName);
    // Opens an existing template; a template that cannot be read is the spreadsheet program
    // failing: "Выгрузка в Excel не возможна!" and the run stops.
    std::unique_ptr<xlsx::Workbook> openTemplate(const QString& path);
    void save(xlsx::Workbook& book, const QString& path);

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
