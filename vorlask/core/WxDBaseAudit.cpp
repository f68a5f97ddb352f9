// The data module's print audit, sanction lists and cost certificate.

#include "CommonU.h"
#include "WxDBaseU.h"

#include "common/ExcelBordersU.h"
#include "platform/db/DbError.h"
#include "platform/db/StoredProc.h"
#include "platform/xlsx/Workbook.h"

#include <QRegularExpression>

#include <stdexcept>

namespace zared::vorlask {

namespace {

// The shortest general text of an amount: no thousands separator, no trailing zeros, ".".
QString moneyText(qint64 kopecks)
{
    // The sign is set aside so that division and remainder work on a magnitude: -120050 gives 1200
    // and 50, then "1200.50", then "-1200.5". One chop is enough because cents is not zero here; 5
    // kopecks keep their padding and give "0.05".
    const bool negative = kopecks < 0;
    const quint64 v = negative ? quint64(-kopecks) : quint64(kopecks);
    QString text = QString::number(v / 100);
    if (const quint64 cents = v % 100) {
        text += QLatin1Char('.') + QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
        if (text.endsWith(QLatin1Char('0')))
            text.chop(1);
    }
    return negative ? QLatin1Char('-') + text : text;
}

} // namespace

// Kinds 1 to 4 are recorded only while logins are in force, kind 5 in either case. The range check
// comes first, so a wrong kind throws even when nothing would be written.
void TWxDBase::AuditPrint(int kind, const QList<qint64>& caseIds)
{
    if (kind < 1 || kind > 5)
        throw std::invalid_argument("AuditPrint: unknown kind of print");
    if (kind <= 4 && !AuthMode)
        return;
    QStringList ids;
    for (qint64 id : caseIds)
        ids << QString::number(id);
    WriteAudit(QLatin1Char('P'), ids.join(QLatin1Char(',')), kind);
}

void TWxDBase::WriteAudit(QChar Action, const QString& Comment, int PrintKind)
{
    db::StoredProc sp(MainSDB, QStringLiteral("SP_AUDIT"));
    sp.setParam(QStringLiteral("U_ACT"), QString(Action));
    // Trimmed first, then cut to 250 characters, so a long list of case ids keeps only its
    // beginning.
    sp.setParam(QStringLiteral("COMMENT"), Comment.trimmed().left(250));
    sp.setParam(QStringLiteral("TYPE_P"), PrintKind);
    sp.execute();
}

void TWxDBase::OpenSanctionLists()
{
    if (!MainSDB.isOpen())
        MainSDB.open(MainSDBParams);
    RxQuery1 = std::make_unique<db::Query>(
        MainSDB, QStringLiteral("select trim(p.osn)||' '||p.komment lst_komment, p.kod, p.osn, p.komment from protkaz p"));
    RxQuery1->open();
    // The order of the conditions matters: ConnectActs runs only when con1 is closed and an acts
    // database is configured. It reports failure by returning false, which becomes an exception
    // here, with RxQuery1 already open.
    if (!con1.isOpen() && AdoEnabled && !ConnectActs())
        throw db::DbError(QStringLiteral("Отсутствует подключение к базе актов"));
    qryPrich = std::make_unique<db::Query>(
        con1, QStringLiteral("select p.ID, p.FullName, cast(p.ID as varchar(5))||' - '||p.FullName ID_NAME from ParamGroups p"));
    qryPrich->open();
}

// Fills one certificate from the checked rows of dsF1, grouped by hospital. R is the last row used
// and S the first row of the current group, so S = R + 1 between groups; groupSum is in kopecks.
void TWxDBase::PrintCostCertificate(xlsx::Workbook& XlApp, int Kind, const QString& DateFrom, const QString& DateTo,
                                    const QDate& today)
{
    int R = 10;
    int S = 11;
    int currentLpu = 0;
    qint64 groupSum = 0;
    int N = 0;
    if (Kind > 0) {
        // The copy stays behind as a clean form for the next call. The certificates are named
        // by their number, "Справка (1)", "Справка (2)", …, not by copies of copies.
        QString base = XlApp.sheet(Kind).name();
        // Drops a number left by the previous call: sheet 2, already named "Справка (2)", gives
        // the base "Справка", keeps its name, and its copy becomes "Справка (3)".
        static const QRegularExpression numbered(QStringLiteral("\\s*\\(\\d+\\)$"));
        base.remove(numbered);
        const auto numberedName = [&base](int n) { return QStringLiteral("%1 (%2)").arg(base).arg(n); };
        if (XlApp.sheet(Kind).name() != numberedName(Kind))
            XlApp.renameSheet(Kind, numberedName(Kind));
        XlApp.copySheet(Kind, Kind, true);
        XlApp.renameSheet(Kind + 1, numberedName(Kind + 1));
        XlApp.activate(Kind);
    }
    // Taken only after the copy and activate(Kind), so that the data go to sheet Kind and not to
    // its copy.
    xlsx::Worksheet& sheet = XlApp.activeSheet();
    auto insertRowBelow = [&] {
        sheet.insertRows(R + 2);
        ++R;
    };
    // Ends a hospital's block. The merge and borders need R at the last data row, so they precede
    // the insertions that move it. With data in rows 11 and 12, the total goes to row 13, row 14
    // stays blank and S becomes 15.
    auto closeGroup = [&] {
        sheet.merge(xlsx::RangeRect(S, 1, R, 1));
        SetCellBorders(XlApp, S, 1, R, 5);
        insertRowBelow();
        sheet.merge(xlsx::RangeRect(R, 1, R, 5));
        sheet.setRowHeight(R, 21);
        sheet.setText(R, 1,
                      QStringLiteral("Стоимость оказанных медицинских услуг, по медицинской организации, составила: ")
                          + moneyText(groupSum));
        groupSum = 0;
        insertRowBelow();
        S = R + 1;
    };

    sheet.setText(2, 4, today.toString(QStringLiteral("dd.MM.yyyy")));
    // The name comes from the first row even if that row is not checked; with no rows the cell
    // keeps what the form holds.
    if (!dsF1.isEmpty()) {
        const CostRow& first = dsF1.first();
        sheet.setText(4, 2,
                      QStringList{CapitalizeWords(first.family.trimmed()), CapitalizeWords(first.name.trimmed()),
                                  CapitalizeWords(first.father.trimmed())}
                          .join(QLatin1Char(' ')));
    }
    sheet.setText(6, 2, QStringLiteral("с ") + DateFrom + QStringLiteral(" по ") + DateTo);

    for (const CostRow& row : dsF1) {
        if (!row.check)
            continue;
        // Only neighbouring rows are compared, so dsF1 must come ordered by hospital, or one
        // hospital gets several blocks and totals. Zero means that no block has been started yet.
        if (row.lpu != currentLpu && currentLpu > 0)
            closeGroup();
        sheet.insertRows(R + 2);
        ++N;
        ++R;
        if (row.lpu != currentLpu) {
            sheet.setText(R, 1, row.lpu_name);
            currentLpu = row.lpu;
        }
        // N runs on through the whole certificate and does not restart with a new hospital.
        sheet.setNumber(R, 2, N);
        sheet.setDate(R, 3, row.in_stac);
        sheet.setDate(R, 4, row.out_stac);
        sheet.setText(R, 5, row.tip_stac == 1 ? QStringLiteral("Лечение в круглосуточном стационаре")
                                              : QStringLiteral("Лечение в дневном стационаре"));
        groupSum += row.cost;
    }
    // No change of hospital follows the last block, so it is closed here. Without checked rows
    // there is no block: S would be 11 and R 10.
    if (N > 0)
        closeGroup();
}

} // namespace zared::vorlask
