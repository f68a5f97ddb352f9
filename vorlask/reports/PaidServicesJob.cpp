/*
 * Reports the paid services of accepted cases in a workbook: a summary sheet with one block per
 * hospital and, when expFilter is set, a patient sheet for each hospital. Both queries share the
 * joins and conditions of kFrom, filled in by bindConditions, so the patient sheets cover the same
 * cases as the summary. The run walks the summary rows in hospital order; a new hospital closes
 * the block before it, gets its patient sheet and opens its own block. The pattern of the patient
 * sheets has to remain the last sheet until the end, when it is deleted.
 */
#include "PaidServicesJob.h"

#include "EconomistReports.h"

#include "CommonU.h"
#include "ReportQueries.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

namespace zared::vorlask {

// Cleaning and trimming can leave nothing of a name, and a sheet must have one, so the id in
// brackets takes its place, as in "(12)". The cut to 31 characters is Excel's limit for sheet
// names.
QString PatientSheetName(const QString& hospitalName, int id)
{
    QString name = xlsx::Workbook::cleanSheetName(hospitalName.trimmed()).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("(%1)").arg(id);
    return name.left(31);
}

QStringList PaidServicesJob::inputKeys() const
{
    return {QStringLiteral("from"),    QStringLiteral("to"),        QStringLiteral("ts-set"),
            QStringLiteral("oplat"),   QStringLiteral("nsz-oms"),   QStringLiteral("residence"),
            QStringLiteral("lpus"),    QStringLiteral("exp-filter")};
}

void PaidServicesJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    // The single pay kind given to the check agrees with the fixed r.OPLAT = 1 in kFrom; a change
    // to one needs a change to the other.
    CheckPayKinds(in, {1}, QStringLiteral("Вид оплаты отчета: ОМС (1)"));
}

namespace {

// The empty first entry lets TIP_STAC 1 to 4 serve directly as the index.
const char* const kTsNames[5] = {"", "круглосутоный", "Дн.при пол.", "Дн.на дому", "Дн.при стац."};

// The services of accepted ОМС cases without МЭК that have a tariff valid at discharge; a day
// hospital also takes the day-hospital tariffs (TS 5). The tariff is asked for, not joined, so
// that a service with two valid tariff rows counts and costs once.
const char* const kFrom =
    " from STACION s join MTL m on m.ID_ILL = s.ID_ILL join REPORTS r on r.REPN = s.REPN join LPU l on l.ID = r.LPU"
    " join OPERAT o on o.ID_ILL = s.ID_ILL and o.NOM_MTL = m.NOM_MTL"
    " where exists (select 1 from USL_COST uc where uc.USLUG = o.USLUG"
    "   and (uc.TS = r.TIP_STAC or (r.TIP_STAC <> 1 and uc.TS = 5))"
    "   and uc.DBEG <= s.OUT_STAC and (uc.DEND >= s.OUT_STAC or uc.DEND is null)) and r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = 1 and m.OPLAT = r.OPLAT"
    " and r.DATE_BEG between :dbeg and :dend and s.SUM_MEK is null and %inog and %ts and %lpus";

// Sets every parameter and macro that kFrom contains, so a new one there needs its value here. The
// hospital condition is passed in because it differs: the marked hospitals for the summary, a
// single one for a patient sheet.
void bindConditions(db::Query& q, ReportRun& run, const db::SqlFragment& lpus)
{
    const ReportInputs& in = run.inputs();
    q.setParam(QStringLiteral("dbeg"), QDateTime(run.dateBeg(), QTime()));
    // The upper bound is the first day of the last month: a period ending on 31 March gives 1
    // March, which still takes in the reports that begin on that day. QDateTime reads the invalid
    // QTime as midnight.
    q.setParam(QStringLiteral("dend"), QDateTime(QDate(run.dateEnd().year(), run.dateEnd().month(), 1), QTime()));
    // Neither residence box counts the out-of-territory patients (the title then names none).
    q.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence == Residence::None ? Residence::Other : in.residence,
                                                         QStringLiteral("r.INOGOR")));
    q.setMacro(QStringLiteral("ts"), TipStacSetFragment(in.tipStacs, QStringLiteral("r.TIP_STAC")));
    q.setMacro(QStringLiteral("lpus"), lpus);
}

// The patients of one hospital on a copy of the pattern sheet placed before the pattern.
void patientSheet(xlsx::Workbook& book, ReportRun& run, int lpu, const QString& hospitalName)
{
    // The copy takes the pattern's number and pushes the pattern one place on, so from here on
    // this index means the copy. With two sheets, the copy becomes sheet 2 and the pattern sheet
    // 3, still the last.
    const int pattern = book.sheetCount();
    book.copySheet(pattern, pattern, false);
    QString name = PatientSheetName(hospitalName, lpu);
    // The names are compared after the cut, so two long names with the same first 31 characters
    // collide as well. The id goes in front, where the cut cannot remove it.
    if (book.findSheet(name)) // two hospitals of one name: the id tells them apart
        name = PatientSheetName(QStringLiteral("(%1) %2").arg(lpu).arg(hospitalName), lpu);
    book.renameSheet(pattern, name);
    book.activate(pattern);
    xlsx::Worksheet& s = book.sheet(pattern);

    db::Query q(run.report(), QStringLiteral("select o.USLUG, s.FAMILY, s.NAME, s.FATHER, s.DR, r.TIP_STAC, s.IN_STAC,"
                                             " s.OUT_STAC, o.DATE_OPER, s.ID_ILL,"
                                             " cast(cast(o.COST as numeric(18,2)) as varchar(32)) COST")
                                 + QString::fromUtf8(kFrom)
                                 + QStringLiteral(" order by o.USLUG, s.FAMILY, s.OUT_STAC, o.DATE_OPER"));
    db::SqlFragment one(QStringLiteral("r.LPU = :lpu"));
    one.bind(QStringLiteral("lpu"), lpu);
    bindConditions(q, run, one);
    int row = 3;
    QString previous;
    bool first = true;
    const auto dateText = [](const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString(); };
    for (q.open(); !q.eof(); q.next()) {
        const QString service = q.fieldByName(QStringLiteral("USLUG")).asString().trimmed();
        // The rows are sorted by service, so the code is written only where it changes. The flag
        // is for a first service with a blank code, which would otherwise equal the initial value
        // of previous.
        if (first || service != previous)
            s.setText(row, 1, service);
        first = false;
        previous = service;
        s.setText(row, 2, q.fieldByName(QStringLiteral("FAMILY")).asString());
        s.setText(row, 3, q.fieldByName(QStringLiteral("NAME")).asString());
        s.setText(row, 4, q.fieldByName(QStringLiteral("FATHER")).asString());
        s.setText(row, 5, dateText(q.fieldByName(QStringLiteral("DR")).asDate()));
        const QDate in = q.fieldByName(QStringLiteral("IN_STAC")).asDate();
        const QDate out = q.fieldByName(QStringLiteral("OUT_STAC")).asDate();
        if (in.isValid())
            s.setDate(row, 6, in);
        if (out.isValid())
            s.setDate(row, 7, out);
        s.setText(row, 8, dateText(q.fieldByName(QStringLiteral("DATE_OPER")).asDate()));
        const int ts = q.fieldByName(QStringLiteral("TIP_STAC")).asInt();
        s.setText(row, 9, ts >= 1 && ts <= 4 ? QString::fromUtf8(kTsNames[ts]) : QString());
        s.setNumber(row, 10, double(q.fieldByName(QStringLiteral("COST")).asKopecks()) / 100.0);
        ++row;
    }
    // By now row is one past the last line, and the total goes there: four lines in rows 3 to 6
    // give n = 4 and a sum in row 7 that reaches back to row 3. Without lines there is neither a
    // total nor a border.
    const int n = row - 3;
    if (n > 0) {
        s.setText(row, 1, QStringLiteral("Итого:"));
        s.setFormulaR1C1(row, 10, QStringLiteral("=SUM(R[-1]C:R[-%1]C)").arg(n));
        SetCellBorders(book, 3, 1, row, 10);
    }
}

} // namespace

void PaidServicesJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("tUsl.xlt"));
    // A third sheet has to go before the first copy is made, because patientSheet takes the last
    // sheet as its pattern.
    if (book->sheetCount() >= 3)
        book->deleteSheet(3);

    QString tsLabel = QStringLiteral("(");
    const char* const tsParts[4] = {"КС+", "ДП+", "ДД+", "ДС+"};
    for (int t = 1; t <= 4; ++t)
        if (in.tipStacs.contains(t))
            tsLabel += QString::fromUtf8(tsParts[t - 1]);
    // Each part ends in a plus, and the bracket overwrites the last one: types 1 and 3 give
    // "(КС+ДД)".
    tsLabel.back() = u')';
    // Type 1 among the chosen types is enough for the first wording, even next to day hospitals.
    const QString care = in.tipStacs.contains(1) ? QStringLiteral("специализированной")
                                                 : QStringLiteral("стационаро-замещающей");
    QString pay = QStringLiteral(" (");
    if (in.nszOms)
        pay += QStringLiteral("НСЗ(ОМС)+");
    if (in.payKinds.contains(1))
        pay += QStringLiteral("СМП+");
    pay.back() = u')';
    const QString residence = in.residence == Residence::LocalAndOther ? QStringLiteral("мест.+иног.")
        : in.residence == Residence::Local                             ? QStringLiteral("мест.")
        : in.residence == Residence::Other                             ? QStringLiteral("иног.")
                                                                       : QString();
    book->activate(1);
    xlsx::Worksheet& sum = book->sheet(1);
    sum.setText(1, 1, QStringLiteral("Исполнение плана по оплачиваемым услугам ") + care + pay);
    const QString headerTail = QStringLiteral(", ") + tsLabel + QStringLiteral(", ")
        + QStringLiteral(" принятая к оплате медицинская помощь с учётом МЭК") + QStringLiteral(" за период ")
        + MonthName(in.monthFrom) + QStringLiteral("-") + MonthName(in.monthTo) + QStringLiteral(" ")
        + QString::number(year) + QStringLiteral(", ") + residence;

    // The costs of a service are added up first and rounded to two decimals once, in the summary
    // row.
    db::Query q(run.report(), QStringLiteral("select r.LPU, l.NAME, o.USLUG, cast(count(distinct o.ID) as integer) CNT,"
                                             " cast(cast(sum(o.COST) as numeric(18,2)) as varchar(32)) COST")
                                 + QString::fromUtf8(kFrom)
                                 + QStringLiteral(" group by r.LPU, l.NAME, o.USLUG order by r.LPU, l.NAME, o.USLUG"));
    bindConditions(q, run, MarkedHospitalsFragment(QStringLiteral("r.LPU"), in.selLpu));
    q.open();
    // An empty result does not end the run: the loop is skipped, closeBlock does nothing, and the
    // book is still saved with its title line.
    if (q.eof()) {
        run.message(QStringLiteral("За выбранный период нет оплачиваемых услуг в принятых случаях без МЭК"));
    } else {
        book->renameSheet(1, QStringLiteral("Общие сведения"));
    }

    int row = 4;      // the next free row
    int firstData = 0;
    int number = 0;
    int lpu = 0;
    // A zero in number means that no block is open yet. Three services in rows 5 to 7 put the
    // total in row 8 and the next hospital's heading in row 10; a single service gets borders but
    // no total row.
    const auto closeBlock = [&] {
        if (number == 0)
            return;
        // patientSheet leaves its own copy active, and SetCellBorders is given the book rather
        // than a sheet, so the summary sheet is made active first.
        book->activate(1);
        if (number >= 2) {
            sum.setText(row, 2, QStringLiteral("Итого:"));
            for (int c : {3, 4})
                sum.setFormulaR1C1(row, c, QStringLiteral("=SUM(R[-1]C:R[-%1]C)").arg(number));
            SetCellBorders(*book, firstData, 1, row, 4);
            ++row;
        } else {
            SetCellBorders(*book, firstData, 1, firstData, 4);
        }
        ++row; // one empty row between blocks
    };
    int hospitals = 0;
    for (; !q.eof(); q.next()) {
        run.checkCancel();
        const int id = q.fieldByName(QStringLiteral("LPU")).asInt();
        // Testing number as well opens the first block even if the first id equals the starting
        // value of lpu.
        if (number == 0 || id != lpu) {
            closeBlock();
            lpu = id;
            const QString name = q.fieldByName(QStringLiteral("NAME")).asString();
            // The patient sheet runs its own query while q stays open on the hospital's first row.
            if (in.expFilter)
                patientSheet(*book, run, id, name);
            sum.setText(row, 1, name + headerTail);
            ++row;
            firstData = row;
            number = 0;
            run.progress(++hospitals);
        }
        sum.setNumber(row, 1, ++number);
        sum.setText(row, 2, q.fieldByName(QStringLiteral("USLUG")).asString().trimmed());
        sum.setNumber(row, 3, double(q.fieldByName(QStringLiteral("CNT")).asInt64()));
        sum.setNumber(row, 4, double(q.fieldByName(QStringLiteral("COST")).asKopecks()) / 100.0);
        ++row;
    }
    closeBlock();
    // Copies go in before the pattern, so the pattern is the last sheet whether or not patient
    // sheets were made.
    book->deleteSheet(book->sheetCount()); // the patient pattern
    book->activate(1);
    run.save(*book, QStringLiteral("tUsl.xlt"));
}

} // namespace zared::vorlask
