#include "ReportRows.h"
#include "IntakeSanctions.h"
#include "RegisterCaseSums.h"

#include "platform/xlsx/Workbook.h"
#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/WorkbookNumbers.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <memory>
#include <optional>

namespace zared::intake {

using tolvek::Currency;

namespace {

const QString kTotal = QStringLiteral("ВСЕГО");

// One of the hospital's workbooks, its active sheet read by value; `xlsName` is its name as
// hospitals send it, the formed ".xlsx" of that name is chosen as every run chooses it. With
// `tell`, the act hears which of the two was read when both stood there, and why none was when
// something that is no workbook stands under the names.
class HospitalBook {
public:
    HospitalBook(const QString& folder, const QString& xlsName, ActWriter* tell = nullptr)
        : xlsName_(xlsName)
    {
        const tolvek::WorkbookChoice c = tolvek::HospitalWorkbookChoice(folder, xlsName);
        refusal_ = c.refusal;
        if (tell && !c.note.isEmpty())
            tell->line(c.note);
        if (tell && !c.refusal.isEmpty())
            tell->line(c.refusal);
        if (!c.read.isEmpty()) {
            book_ = xlsx::Workbook::open(QDir(folder).filePath(c.read));
            name_ = c.read;
        }
    }
    bool exists() const { return book_ != nullptr; }
    // Something stands under the names that is not read.
    bool refused() const { return !refusal_.isEmpty(); }
    // The name of the file read (the name hospitals send it by when none was).
    QString name() const { return name_.isEmpty() ? xlsName_ : name_; }
    QString text(int row, int col) const { return book_->activeSheet().valueText(row, col); }
    bool empty(int row, int col) const { return text(row, col).isEmpty(); }
    std::optional<double> number(int row, int col) const { return tolvek::CellNumber(book_->activeSheet(), row, col); }
    std::optional<Currency> amount(int row, int col) const { return tolvek::CellAmount(book_->activeSheet(), row, col); }
    int lastRow() const { return book_->activeSheet().lastRow(); }

private:
    std::unique_ptr<xlsx::Workbook> book_;
    QString xlsName_;
    QString name_;
    QString refusal_;
};

// An amount of a cell: empty is 0; a cell that holds no number leaves the workbook malformed.
bool amountOf(const HospitalBook& book, int row, int col, Currency& amount)
{
    if (book.empty(row, col)) {
        amount = Currency{};
        return true;
    }
    const std::optional<Currency> v = book.amount(row, col);
    if (!v)
        return false;
    amount = *v;
    return true;
}

// A count of a cell (bed days): empty is 0, rounded to the nearest whole number.
bool integerOf(const HospitalBook& book, int row, int col, int& count)
{
    if (book.empty(row, col)) {
        count = 0;
        return true;
    }
    const std::optional<double> v = book.number(row, col);
    if (!v || std::fabs(*v) > 2e9)
        return false;
    count = int(std::nearbyint(*v));
    return true;
}

bool holdsTotal(const QString& text)
{
    return tolvek::UpperCaseRus(text.trimmed()).contains(kTotal);
}

// An additional invoice read as "_FF.xls": its total label in A of `row`, the amount in `col`.
// Returns false when the workbook is malformed.
bool readAdditionalInvoice(const HospitalBook& book, int row, int col, Currency& total)
{
    Currency amount;
    if (!book.empty(row, col) && holdsTotal(book.text(row, 1)) && amountOf(book, row, col, amount)) {
        total += amount;
        return true;
    }
    return false;
}

void stopMissingFiles(ActWriter& act)
{
    act.line();
    act.line(QStringLiteral("Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы."));
    act.stopEndingWithRule();
}

void stopBadInvoice(ActWriter& act, const QString& name)
{
    act.line(QStringLiteral("Неверный формат файла счет-фактуры ") + name + QStringLiteral("! Дальнейший прием невозможен."));
}

bool readLocalInvoices(ActWriter& act, const HalfDocumentsInput& in, InvoiceReadings& r)
{
    const bool dayStayAttached = in.tipStac != 1 && in.attach == 1;
    r.FilesMissing = false;
    r.OneChannelSumLocal = Currency{};
    auto malformed = [&](const HospitalBook& book) {
        r.FilesMissing = true;
        r.BadWorkbookName = QLatin1Char('\\') + book.name();
    };

    {
        HospitalBook book(in.folder, HospitalWorkbookName(QStringLiteral("sfakt"), in.tipStac, QStringLiteral(".xls")));
        if (holdsTotal(book.text(17, 1)) && integerOf(book, 17, 3, r.InvoiceKd) && amountOf(book, 17, 8, r.InvoiceTotal)) {
            r.InvoiceSumLocal = r.InvoiceTotal;
        } else {
            malformed(book);
        }
    }

    // The register gives the total (a half without patients need not send one: the invoice's
    // total stands then).
    std::optional<HospitalBook> registerBook;
    if (dayStayAttached && r.InvoiceKd > 0)
        registerBook.emplace(in.folder, HospitalWorkbookName(QStringLiteral("sreestr"), in.tipStac, QStringLiteral(".xls")));
    if (registerBook && registerBook->exists()) {
        const HospitalBook& book = *registerBook;
        int found = 0;
        const int last = std::min(14999, book.lastRow());
        for (int row = 8; row <= last; ++row) {
            if (IsRegisterEnd(book.text(row, 2), book.text(row, 3))) {
                found = row;
                break;
            }
        }
        const int totalRow = found + 1;
        Currency n, q;
        // A total that is no number is no total either.
        if (found == 0 || book.text(totalRow, 14).trimmed().isEmpty() || !amountOf(book, totalRow, 14, n)
            || (!book.text(totalRow, 17).trimmed().isEmpty() && !amountOf(book, totalRow, 17, q))) {
            act.line(QStringLiteral("Неверный формат файла реестра ") + book.name()
                     + QStringLiteral("! Дальнейший прием невозможен."));
            return true;
        }
        r.InvoiceTotal = n - q;
        r.InvoiceSumLocal = r.InvoiceTotal;
    }

    const auto additional = [&](const QString& ending, int row, int col) {
        HospitalBook book(in.folder, HospitalWorkbookName(QStringLiteral("sfakt"), in.tipStac, ending), &act);
        if (book.refused() || (book.exists() && !readAdditionalInvoice(book, row, col, r.InvoiceTotal)))
            malformed(book);
    };
    additional(QStringLiteral("_FF.xls"), 18, 9);

    {
        HospitalBook book(in.folder, HospitalWorkbookName(QStringLiteral("sfakt"), in.tipStac, QStringLiteral("_ON.xls")), &act);
        if (book.refused())
            malformed(book);
        if (book.exists()) {
            if (!book.empty(17, 8) && holdsTotal(book.text(17, 1)) && amountOf(book, 17, 8, r.OneChannelSumLocal)) {
                if (!(in.tipStac != 1 && in.attach != 0))
                    r.InvoiceTotal += r.OneChannelSumLocal;
            } else {
                malformed(book);
            }
        }
    }
    if (dayStayAttached && r.InvoiceKd > 0)
        r.InvoiceSumLocal -= r.OneChannelSumLocal;

    additional(QStringLiteral("_TF.xls"), 18, 9);
    additional(QStringLiteral("_TR.xls"), 17, 9);

    if (r.FilesMissing) {
        stopBadInvoice(act, r.BadWorkbookName);
        return true;
    }
    return false;
}

bool readInogInvoices(ActWriter& act, const HalfDocumentsInput& in, InvoiceReadings& r)
{
    r.FilesMissing = false;
    r.OneChannelSumInog = Currency{};
    auto malformed = [&](const HospitalBook& book) {
        r.FilesMissing = true;
        r.BadWorkbookName = QLatin1Char('\\') + book.name();
    };
    // The total row is looked for as far as the one-channel invoice's search goes; an invoice
    // without one is malformed.
    constexpr int kLastSearchedRow = 10000;

    {
        HospitalBook book(in.folder, HospitalWorkbookName(QStringLiteral("sfakti"), in.tipStac, QStringLiteral(".xls")));
        int found = 0;
        const int last = std::min(kLastSearchedRow, book.lastRow());
        for (int row = 10; row <= last; ++row)
            if (holdsTotal(book.text(row, 1))) {
                found = row;
                break;
            }
        if (found == 0 || book.empty(found, 3) || book.empty(found, 8) || !integerOf(book, found, 3, r.InvoiceKd)
            || !amountOf(book, found, 8, r.InvoiceTotal)) {
            malformed(book);
        } else {
            r.InvoiceSumInog = r.InvoiceTotal;
        }
    }

    const auto additional = [&](const QString& ending) {
        HospitalBook book(in.folder, HospitalWorkbookName(QStringLiteral("sfakti"), in.tipStac, ending), &act);
        if (book.refused() || (book.exists() && !readAdditionalInvoice(book, 18, 9, r.InvoiceTotal)))
            malformed(book);
    };
    additional(QStringLiteral("_FF.xls"));

    {
        HospitalBook book(in.folder, HospitalWorkbookName(QStringLiteral("sfakti"), in.tipStac, QStringLiteral("_ON.xls")), &act);
        if (book.refused())
            malformed(book);
        if (book.exists()) {
            int found = 0;
            const int last = std::min(kLastSearchedRow, book.lastRow());
            for (int row = 1; row <= last; ++row)
                if (tolvek::UpperCaseRus(book.text(row, 1)).contains(kTotal)) {
                    found = row;
                    break;
                }
            if (found > 0 && !book.empty(found, 8) && amountOf(book, found, 8, r.OneChannelSumInog)) {
                r.InvoiceTotal += r.OneChannelSumInog;
            } else {
                malformed(book);
            }
        }
    }

    additional(QStringLiteral("_TF.xls"));

    if (r.FilesMissing) {
        stopBadInvoice(act, r.BadWorkbookName);
        return true;
    }
    return false;
}

} // namespace

QString HospitalWorkbookName(const QString& stem, int tipStac, const QString& ending)
{
    return stem + QString::number(tipStac) + ending;
}

bool CheckHalfDocuments(ActWriter& act, const HalfDocumentsInput& in, InvoiceReadings& readings)
{
    const QString suffix = in.population == 0 ? QString() : QStringLiteral("i");
    readings.FilesMissing = false;
    const struct {
        QString stem;
        bool required;
    } documents[] = {{QStringLiteral("sfakt"), true}, {QStringLiteral("sreestr"), true}, {QStringLiteral("profils"), false}};
    for (const auto& d : documents) {
        const QString name = HospitalWorkbookName(d.stem + suffix, in.tipStac, QStringLiteral(".xls"));
        const tolvek::WorkbookChoice c = tolvek::HospitalWorkbookChoice(in.folder, name);
        // Which was read where the hospital's workbook and a formed one stood side by side; a
        // link, a pipe or a folder under the name, or two that cannot be told apart, named.
        if (!c.note.isEmpty())
            act.line(c.note);
        if (c.read.isEmpty()) {
            act.line(!c.refusal.isEmpty() ? c.refusal
                                          : QStringLiteral("Отсутствует файл ") + tolvek::HospitalWorkbookNames(name));
            if (d.required)
                readings.FilesMissing = true;
        }
    }
    if (readings.FilesMissing) {
        stopMissingFiles(act);
        return true;
    }
    return in.population == 0 ? readLocalInvoices(act, in, readings) : readInogInvoices(act, in, readings);
}

bool ReadHalfInvoices(ActWriter& act, const HalfDocumentsInput& in, InvoiceReadings& readings)
{
    readings = InvoiceReadings{};
    const QString invoice =
        HospitalWorkbookName(in.population == 0 ? QStringLiteral("sfakt") : QStringLiteral("sfakti"), in.tipStac,
                             QStringLiteral(".xls"));
    const tolvek::WorkbookChoice c = tolvek::HospitalWorkbookChoice(in.folder, invoice);
    if (!c.note.isEmpty())
        act.line(c.note);
    if (!c.refusal.isEmpty()) {
        // Nothing is required of the half, but what stands there unread is said.
        act.line(c.refusal);
        return false;
    }
    if (c.read.isEmpty())
        return false;
    return in.population == 0 ? readLocalInvoices(act, in, readings) : readInogInvoices(act, in, readings);
}

QString WhoPrinText(const QString& computerName)
{
    QString s = computerName.left(15);
    for (QChar& c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return s;
}

int InsertReportRow(SqlSource& reportDb, const ReportRowInput& in)
{
    const QList<SqlRow> rows = reportDb.select(QStringLiteral("select RREPN from GETREPN"), {});
    if (rows.isEmpty())
        throw std::runtime_error("GETREPN gave no report number");
    const int repn = rows.first().value(QStringLiteral("RREPN")).toInt();
    QVariantMap p{{"repn", repn},
                  {"lpu", in.lpu},
                  {"oplat", in.oplat},
                  {"tip_stac", in.tipStac},
                  {"inogor", in.population == 0 ? QStringLiteral("0") : QStringLiteral("1")},
                  {"date_beg", in.dateBeg.startOfDay()},
                  {"date_end", in.dateEnd.startOfDay()},
                  {"date_pr", in.now},
                  {"sum_sf", in.sumSf ? QVariant(MoneyParam(*in.sumSf)) : QVariant()},
                  {"file_osh", in.actFileName},
                  {"who_prin", in.population == 0 ? QVariant(WhoPrinText(in.computerName)) : QVariant()}};
    reportDb.execute(QStringLiteral("insert into REPORTS (REPN, LPU, OPLAT, TIP_STAC, INOGOR, DATE_BEG, DATE_END, "
                                    "DATE_PR, SUM_SF, SEE1, SEE2, SEE3, FILE_OSH, WHO_PRIN) values (:repn, :lpu, "
                                    ":oplat, :tip_stac, :inogor, :date_beg, :date_end, :date_pr, :sum_sf, 0, 0, 0, "
                                    ":file_osh, :who_prin)"),
                     p);
    return repn;
}

void SetHalfReport(tolvek::TolvekRunState& state, int population, int repn, int tipStac)
{
    state.CurRepN = repn;
    if (population == 0)
        state.RepnLocal = repn;
    else
        state.RepnInog = repn;
    tolvek::rRepn entry;
    entry.RepN = repn;
    entry.TipStac = std::uint8_t(tipStac);
    state.RepnList[size_t(population)] = {entry};
    state.RepnCount[size_t(population)] = 1;
}

} // namespace zared::intake
