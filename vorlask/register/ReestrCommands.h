#pragma once

// What the register's commands hand to the case-review windows, without the windows: the
// sanction fields of a case, the marked cases sent to expertise and the sampling marks of the
// listed cases.

#include "RegisterModel.h"
#include "Sankt_unit.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <vector>

namespace zared::db {
class Connection;
}

namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

class TWxDBase;

// The sanction fields of register row `row` (the single case).
SanktCase SanktCaseOfRow(const RegisterRows& rows, int row, const AddresseeCodes& codes);
// The marked cases among the listed rows, in the listed order.
QList<rZapList> MarkedCasesOf(const RegisterRows& rows, const std::vector<int>& listed, const QSet<int>& marks,
                              const AddresseeCodes& codes);

// The register's sampling marks of its listed cases. Each returns the cases another workplace was
// working on, left as they were and named as the lists name them ("случай 942: ИВАНОВ И.И.,
// история болезни ИБ942, Первая"); every other listed case is written.
//
// The МЭС filter's mark (10 or 30) raised on every listed case whose mark is lower.
QStringList MarkListedCases(db::Connection& report, const RegisterRows& rows, const std::vector<int>& listed, int mark);
// VASEXP set to 0 for the listed cases whose mark is one of the ticked kinds (10 over-long,
// 30 over-short, 20 repeated, 40 fatal).
QStringList ClearSamplingMarks(db::Connection& report, const RegisterRows& rows, const std::vector<int>& listed,
                               bool longStay, bool shortStay, bool repeated, bool fatal);

// One cost certificate per marked listed case without a МЭК sum, numbered 1, 2, ... within
// `book` (made from "CostSpr.xlt"); returns how many were printed.
int PrintRegisterCertificates(TWxDBase& data, xlsx::Workbook& book, const RegisterRows& rows,
                              const std::vector<int>& listed, const QSet<int>& marks);

} // namespace zared::vorlask
