#pragma once

// The invoice register of a month or a period (templates "t48", "t48M") and the act of the
// medical-economic expertise of one case (template "act").

#include "VorlaskServices.h"

#include <QDate>
#include <QString>
#include <QVariant>

#include <memory>

namespace zared::db {
class Connection;
}
namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

// ---- Invoice register -----------------------------------------------------------------------

struct InvoiceRegisterRequest {
    int MonthFrom = 1;
    int MonthTo = 1;
    bool UnattachedOnly = false; // "по неприкрепленному населению": the sheet "СП" keeps the template
    bool ForPeriod = false;      // template t48M with the plan columns
    int WorkYear = 0;
};

// "январь" or, for a period, "март - май".
QString InvoiceRegisterMonthText(const InvoiceRegisterRequest& request);

// Fills one sheet of the register; a name outside the register's five sheets throws
// "Не верная структура файла-шаблона", a template without the sheet throws too.
void FillInvoiceRegisterSheet(xlsx::Workbook& book, db::Connection& db, const QString& SheetName,
                              const InvoiceRegisterRequest& request);

// The register made from the template of the template folder, every sheet of the request filled
// ("СЗП", "Ст.стац.", "Ст.пол.", "Ст.дом", then "СП" unless UnattachedOnly). Throws on any error.
std::unique_ptr<xlsx::Workbook> BuildInvoiceRegister(db::Connection& db, const QString& templateDir,
                                                     const InvoiceRegisterRequest& request);

// The main window's and the report window's register: builds it, saves it to the output folder
// under the template's name and opens it. A template that cannot be opened throws to the caller;
// an error while the sheets are filled is shown as "Ошибка" and nothing is saved. Returns the
// saved path (empty after an error).
QString PrintInvoiceRegister(db::Connection& db, const InvoiceRegisterRequest& request);

// The provider of the main window's items N76 and N90.
class TInvoiceRegister : public IInvoiceRegister {
public:
    void PrintInvoiceRegister(int MonthFrom, int MonthTo, bool UnattachedOnly, bool ForPeriod) override;
};

// ---- Expert act -----------------------------------------------------------------------------

// What the register of treated patients hands the expert act: its hospital label and the
// fields of ReestrSQL on the current row (COMP_NAME, N_ST, SERIA, NUMBER, NOMIB, NAIM, ACCOMP1,
// IN_STAC, OUT_STAC, MTLCOSTMTL, KDMTL, FIO). The register window implements it and calls
// PrintExpertAct with itself.
class IExpertActSource {
public:
    virtual ~IExpertActSource() = default;
    virtual QString LabelLPU() const = 0;
    // The field's value on the current row; a null QVariant for NULL.
    virtual QVariant ReestrValue(const QString& field) const = 0;
};

// Placeholder and value, in the order the act replaces them.
QList<std::pair<QString, QString>> ExpertActValues(db::Connection& db, const IExpertActSource& source,
                                                   const QDate& today);

// Fills the template "act" for the register's current case, saves the document to the output
// folder as "act.docx" (the next free name when taken) and opens it. A null source (the register
// window does not exist) does nothing and returns an empty path.
QString PrintExpertAct(db::Connection& db, const IExpertActSource* source, const QDate& today = QDate::currentDate());

// The name of a diagnosis group by its code (get_noz); empty when there is none.
QString get_noz(db::Connection& db, const QString& code);

} // namespace zared::vorlask
