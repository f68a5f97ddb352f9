/*
 * Finds the check-up cards of one diagnosis category in the dispensarisation database and, for
 * each card, the hospital cases of the same person in the report database. run uses the context's
 * dispensarisation connection when it is open and otherwise opens its own from the settings, then
 * walks the cards and binds one case query anew for each. The two databases are thus matched in
 * this loop, by names, birth date and category, and not in SQL. Each case found becomes a row of a
 * new workbook, and the memo gives the totals.
 */
#include "DispCheck.h"

#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/db/LockFolderGuard.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/xlsx/Workbook.h"

#include <stdexcept>

namespace zared::vorlask {

namespace {

// distinct covers nine columns, the diagnosis and the check-up date among them, so a person with
// I20.1 and I20.8 gives two rows.
const char* const kCardsSql =
    "select distinct K.FAM, K.IM, K.OT, K.DR, K.SPOLIS, K.NPOLIS, K.ENP, DS.DS_COD, DS.DISP_DATE\n"
    "from KARTA K\n"
    "join DS on DS.ID_KARTA = K.IDK\n"
    "join REPORT R on R.ID_REP = K.ID_REP\n"
    "where (DS.DISP_DATE is not null)\n"
    "and (DS.IS_IN_DD = 1)\n"
    "and (K.TD = '0')\n"
    "and (DS.DISP_DATE >= :DISP_DATE)\n"
    "and (substring(DS.DS_COD from 1 for 3) = :MKB)\n"
    "order by K.FAM, K.IM, K.OT, K.DR, DS.DS_COD";

// A case joins to several MTL rows, which distinct folds into one line. ID_ILL and LPU are not
// written to the sheet, but a distinct query can be ordered just by what it selects, and ID_ILL
// keeps two otherwise equal cases apart.
const char* const kCasesSql =
    "select distinct l.NAME LPU_NAME, extract(month from r.DATE_BEG) MON, r.TIP_STAC, r.OPLAT, s.ID_ILL, s.FAMILY,"
    " s.NAME, s.FATHER, s.DR, s.IN_STAC, s.OUT_STAC, s.POLIS, r.LPU"
    " from REPORTS r join STACION s on s.REPN = r.REPN join MTL m on m.ID_ILL = s.ID_ILL join LPU l on l.ID = r.LPU"
    " where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = m.OPLAT and s.SUM_MEK is null"
    " and (substring(s.STAC_DIAGS from 1 for 3) = :MKB or substring(m.STAC_DIAG from 1 for 3) = :MKB)"
    " and cast(s.OUT_STAC as date) >= :DISP_DATE"
    " and s.FAMILY = upper(:FAMILY) and s.NAME = upper(:NAME) and s.FATHER = upper(:FATHER) and s.DR = :DR"
    " order by r.LPU, s.ID_ILL";

// The card's names with the Latin letters in upper case (others as they are).
QString latinUpper(const QString& text)
{
    QString out = text;
    // 'a' (97) becomes 'A' (65). The case query applies upper() to the bound value afterwards.
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

} // namespace

QString DispConnectionError(const QString& path)
{
    // With no path set the text ends at "MainDisp=", which shows that the setting itself is empty.
    return QStringLiteral("Ошибка при подключении к базе диспансеризации по пути:\rMainDisp=") + path;
}

QStringList DispCheckJob::inputKeys() const
{
    return {QStringLiteral("date"), QStringLiteral("mkb")};
}

void DispCheckJob::validate(const ReportInputs& inputs) const
{
    if (!inputs.onDate.isValid())
        throw ReportInputError(QStringLiteral("Не задана дата диспансеризации (--date)"));
    // run takes the first three characters as the category, so a shorter code could not name one.
    if (inputs.mkb.trimmed().size() < 3)
        throw ReportInputError(QStringLiteral("Не задан код МКБ-10 (--mkb)"));
}

void DispCheckJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const ReportContext& ctx = run.context();
    const QString path = ctx.settings ? ctx.settings->readString(QStringLiteral("Params"), QStringLiteral("MainDisp"), QString())
                                      : QString();
    // Declared outside the if because disp may point to it until the end of run. It stays unopened
    // when the context's connection serves.
    db::Connection own;
    db::Connection* disp = ctx.disp;
    if (!disp || !disp->isOpen()) {
        try {
            // Thrown to reach the general handler below, so that a missing path gives the same
            // message as a failed opening.
            if (path.isEmpty())
                throw std::runtime_error("no database");
            own.open(db::ConnectionParams{path, TWxDBase::AdminUser(), AdminPasswordOf(ctx.settings), QString()});
        } catch (const db::OtherLockFolderError& e) {
            // The dispensarisation's own program may hold the file: it is named, with what to do.
            throw std::runtime_error((DispConnectionError(path) + u'\r' + e.message()).toStdString());
        } catch (const std::exception&) {
            throw std::runtime_error(DispConnectionError(path).toStdString());
        }
        disp = &own;
    }
    // " i20.1" becomes "I20", the form that both queries compare with the first three characters
    // of a stored code.
    const QString category = in.mkb.trimmed().left(3).toUpper();

    auto book = std::make_unique<xlsx::Workbook>();
    xlsx::Worksheet& ws = book->sheet(1);
    const QStringList heads = {QStringLiteral("Лечебное учреждение"), QStringLiteral("Отчётный месяц"),
                               QStringLiteral("Тип стационара"),      QStringLiteral("Вид оплаты"),
                               QStringLiteral("Фамилия"),             QStringLiteral("Имя"),
                               QStringLiteral("Отчество"),            QStringLiteral("ДР"),
                               QStringLiteral("Поступил"),            QStringLiteral("Выписан"),
                               QStringLiteral("Страховая")};
    for (int c = 0; c < heads.size(); ++c)
        ws.setText(1, c + 1, heads[c]);

    db::Query cards(*disp, QString::fromUtf8(kCardsSql));
    cards.setParam(QStringLiteral("DISP_DATE"), in.onDate);
    cards.setParam(QStringLiteral("MKB"), category);
    cards.open();
    // One statement for every card, prepared once: the cards' look-ups read in one transaction,
    // in which it stays prepared.
    db::Transaction reading(run.report());
    db::Query cases(run.report(), QString::fromUtf8(kCasesSql));
    // Row 1 holds the headings, so row - 2 at the end is the number of cases written.
    int row = 2;
    int done = 0;
    run.progress(0, cards.recordCount());
    for (; !cards.eof(); cards.next()) {
        run.checkCancel();
        // The previous card's result is closed before new values are bound.
        cases.close();
        cases.setParam(QStringLiteral("FAMILY"), latinUpper(cards.fieldByName(QStringLiteral("FAM")).asString().trimmed()));
        cases.setParam(QStringLiteral("NAME"), latinUpper(cards.fieldByName(QStringLiteral("IM")).asString().trimmed()));
        cases.setParam(QStringLiteral("FATHER"), latinUpper(cards.fieldByName(QStringLiteral("OT")).asString().trimmed()));
        cases.setParam(QStringLiteral("DR"), cards.fieldByName(QStringLiteral("DR")).asDate());
        cases.setParam(QStringLiteral("MKB"), category);
        // The limit for the discharge is the card's own check-up date; the date typed by the user
        // serves to select the cards.
        cases.setParam(QStringLiteral("DISP_DATE"), cards.fieldByName(QStringLiteral("DISP_DATE")).asDate());
        for (cases.open(); !cases.eof(); cases.next()) {
            // The order has to follow heads, as field c goes to column c + 1. A new column changes
            // both lists and the bound 11 below.
            static const char* const fields[] = {"LPU_NAME", "MON",      "TIP_STAC", "OPLAT",    "FAMILY", "NAME",
                                                 "FATHER",   "DR",       "IN_STAC",  "OUT_STAC", "POLIS"};
            for (int c = 0; c < 11; ++c)
                ws.setText(row, c + 1, cases.fieldByName(QString::fromUtf8(fields[c])).asString().trimmed());
            ++row;
        }
        run.progress(++done);
    }
    // The query is closed before the transaction it reads in ends.
    cases.close();
    reading.commit();
    ws.autoFitColumns(1, 13);
    run.memo(QStringLiteral("Карт диспансеризации: %1, найдено случаев: %2").arg(done).arg(row - 2));
    run.save(*book, QStringLiteral("Диспансеризация.xls"));
}

} // namespace zared::vorlask
