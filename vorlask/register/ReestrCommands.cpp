/*
 * Turns rows of the register into what other parts work with: sanction cases, lists of marked
 * cases, sampling marks and cost certificates. The functions take row numbers in the listed order
 * and identify a case by its ID_ILL, which is also what the set of marks holds. MarkedCasesOf
 * builds on SanktCaseOfRow, while the two functions that change marks share writeListedMarks,
 * which collects the ids, runs the write it is given and names the cases that were held.
 */
#include "ReestrCommands.h"

#include "ReportRules.h"
#include "SamplingMarks.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/xlsx/Workbook.h"

#include <QHash>

#include <cmath>
#include <map>

namespace zared::vorlask {

namespace {

int intOfValue(const QVariant& v)
{
    return v.isNull() ? 0 : int(std::llround(v.toDouble()));
}

// Rounding matters because a product can fall just under the whole number: 1.15 * 100.0 is
// slightly less than 115, and truncation would lose a kopeck.
qint64 kopecksOf(const QVariant& v)
{
    return v.isNull() ? 0 : std::llround(v.toDouble() * 100.0);
}

// Both marks must be exactly 1. A null mark reads as 0, so a case not yet marked is not accepted.
bool acceptedRow(const RegisterRows& rows, int row)
{
    return intOfValue(rows.value(row, QStringLiteral("SEE1"))) == 1 && intOfValue(rows.value(row, QStringLiteral("SEE2"))) == 1;
}

} // namespace

// A row number outside the register returns a default SanktCase instead of failing, so the caller
// has to check the row if it must tell the two apart.
SanktCase SanktCaseOfRow(const RegisterRows& rows, int row, const AddresseeCodes& codes)
{
    SanktCase c;
    if (row < 0 || row >= rows.size())
        return c;
    c.CaseUslOk = UslOk(intOfValue(rows.value(row, QStringLiteral("TIP_STAC"))), intOfValue(rows.value(row, QStringLiteral("OPLAT"))));
    c.CaseRepn = intOfValue(rows.value(row, QStringLiteral("REPN")));
    c.CaseIdCase = intOfValue(rows.value(row, QStringLiteral("IDCASE")));
    c.CaseExpert = rows.value(row, QStringLiteral("EXPERT")).toString().trimmed();
    // Only the first six characters of the trimmed code are kept; MarkedCasesOf passes on this
    // shortened form.
    c.CaseMcod = rows.value(row, QStringLiteral("MCOD")).toString().trimmed().left(6);
    c.CaseDateEnd = rows.value(row, QStringLiteral("DATE_END")).toDate();
    c.CaseCost = kopecksOf(rows.value(row, QStringLiteral("COST")));
    c.CaseIdIll = intOfValue(rows.value(row, QStringLiteral("ID_ILL")));
    c.CaseSmo = codes.forCase(rows.value(row, QStringLiteral("POLIS")).toString());
    c.CaseAccepted = acceptedRow(rows, row);
    return c;
}

// Walks the listed rows rather than the marks, so the result follows the list's order and a marked
// case that is not listed is left out.
QList<rZapList> MarkedCasesOf(const RegisterRows& rows, const std::vector<int>& listed, const QSet<int>& marks,
                              const AddresseeCodes& codes)
{
    QList<rZapList> out;
    for (int row : listed) {
        const int id = intOfValue(rows.value(row, QStringLiteral("ID_ILL")));
        if (!marks.contains(id))
            continue;
        const SanktCase c = SanktCaseOfRow(rows, row, codes);
        rZapList z;
        z.ID_ILL = id;
        // Looked up again instead of copying c.CaseSmo, because this call also passes whether
        // INOGOR is 1, which SanktCaseOfRow does not.
        z.Smo = codes.forCase(rows.value(row, QStringLiteral("POLIS")).toString(),
                              intOfValue(rows.value(row, QStringLiteral("INOGOR"))) == 1);
        z.MCOD = c.CaseMcod;
        z.REPN = c.CaseRepn;
        z.DATE_END = c.CaseDateEnd;
        z.USL_OK = c.CaseUslOk;
        z.Cost = c.CaseCost;
        z.Expert = c.CaseExpert;
        out << z;
    }
    return out;
}

namespace {

// The listed cases' marks written through the one way of writing many cases' marks
// (SamplingMarks.h), the held ones named.
template <class Write>
QStringList writeListedMarks(const RegisterRows& rows, const std::vector<int>& listed, Write&& write)
{
    std::vector<int> cases;
    // Leads from a held id back to its row for the name. If an id is listed twice, the later row
    // replaces the earlier one.
    QHash<int, int> rowOf;
    for (int row : listed) {
        const int id = intOfValue(rows.value(row, QStringLiteral("ID_ILL")));
        cases.push_back(id);
        rowOf.insert(id, row);
    }
    QStringList held;
    // The write happens here, once, as the loop starts. Binding to the member of the returned
    // temporary keeps that result alive until the loop ends.
    for (int id : write(cases).held) {
        // An id missing from the hash would give 0 and so name the first row; the write must
        // therefore return only ids it was handed.
        const int row = rowOf.value(id);
        const auto text = [&](const char* field) { return rows.value(row, QString::fromLatin1(field)).toString().trimmed(); };
        held << HeldCaseName(id, text("FAMILY"), text("NAME"), text("FATHER"), text("NOMIB"), text("LPU_NAME"));
    }
    return held;
}

} // namespace

QStringList MarkListedCases(db::Connection& report, const RegisterRows& rows, const std::vector<int>& listed, int mark)
{
    return writeListedMarks(rows, listed, [&](const std::vector<int>& cases) {
        // Every id gets the same mark, and an id listed twice becomes one entry. Whether a mark is
        // actually raised is left to RaiseSamplingMarks.
        std::map<int, int> marks;
        for (int id : cases)
            marks[id] = mark;
        return RaiseSamplingMarks(report, marks);
    });
}

QStringList ClearSamplingMarks(db::Connection& report, const RegisterRows& rows, const std::vector<int>& listed,
                               bool longStay, bool shortStay, bool repeated, bool fatal)
{
    QList<int> kinds;
    // Pairs each tick with its mark, so longStay and fatal together give the kinds 10 and 40. With
    // nothing ticked the list is empty and the write is still called.
    for (const auto& [ticked, mark] : {std::pair{longStay, 10}, std::pair{shortStay, 30}, std::pair{repeated, 20}, std::pair{fatal, 40}})
        if (ticked)
            kinds << mark;
    return writeListedMarks(rows, listed, [&](const std::vector<int>& cases) { return ClearSamplingMarks(report, cases, kinds); });
}

int PrintRegisterCertificates(TWxDBase& data, xlsx::Workbook& book, const RegisterRows& rows,
                              const std::vector<int>& listed, const QSet<int>& marks)
{
    int n = 0;
    for (int row : listed) {
        if (!marks.contains(intOfValue(rows.value(row, QStringLiteral("ID_ILL")))))
            continue;
        if (kopecksOf(rows.value(row, QStringLiteral("SUM_MEK"))) != 0)
            continue;
        // Counted after both skips so the numbers have no gaps: of three marked cases whose second
        // has a SUM_MEK, the others become 1 and 2.
        ++n;
        CostRow c;
        c.family = rows.value(row, QStringLiteral("FAMILY")).toString().trimmed();
        c.name = rows.value(row, QStringLiteral("NAME")).toString().trimmed();
        c.father = rows.value(row, QStringLiteral("FATHER")).toString().trimmed();
        c.dr = rows.value(row, QStringLiteral("DR")).toDate();
        c.in_stac = rows.value(row, QStringLiteral("IN_STAC")).toDate();
        c.out_stac = rows.value(row, QStringLiteral("OUT_STAC")).toDate();
        c.cost = kopecksOf(rows.value(row, QStringLiteral("COST")));
        c.lpu = intOfValue(rows.value(row, QStringLiteral("LPU")));
        c.tip_stac = intOfValue(rows.value(row, QStringLiteral("TIP_STAC")));
        c.lpu_name = rows.value(row, QStringLiteral("LPU_NAME")).toString().trimmed();
        c.check = true;
        // Replaces the whole data set with this one case, so no row of the previous certificate
        // remains when the next is printed.
        data.dsF1 = {c};
        data.PrintCostCertificate(book, n, c.in_stac.toString(QStringLiteral("dd.MM.yyyy")),
                                  c.out_stac.toString(QStringLiteral("dd.MM.yyyy")));
    }
    // Each certificate left a clean copy of its form behind for the next: the last one is not
    // a certificate.
    if (n > 0 && book.sheetCount() > n) {
        // Sheets count from 1, so after two certificates the spare form is sheet 3. The first
        // certificate is then made the active sheet.
        book.deleteSheet(n + 1);
        book.activate(1);
    }
    return n;
}

} // namespace zared::vorlask
