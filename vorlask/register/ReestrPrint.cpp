/*
 * Writes the register to a worksheet, one line per treatment stage of the marked cases, and puts
 * the active filters into words. The FilterDescription that takes a connection looks up the names
 * behind the codes and hands them to the other, which only assembles text. PrintRegister fills the
 * heading from its RegisterPrintHeader, then goes from listed case to stages and from stages to
 * sheet rows. The same header flags decide which optional columns exist and which year's rules
 * apply to the amounts.
 */
#include "ReestrPrint.h"

#include "CommonU.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Connection.h"
#include "platform/db/Field.h"
#include "platform/xlsx/Workbook.h"

#include <algorithm>
#include <cmath>

namespace zared::vorlask {

namespace {

// Null counts as 0, which the callers rely on: a blank day count or mark compares like a zero.
// Fractions are rounded, not cut.
int intValue(const QVariant& v)
{
    return v.isNull() ? 0 : int(std::llround(v.toDouble()));
}

// Null is answered here with 0 and never reaches Field, so the sums below can be used without
// further checks.
qint64 kop(const QVariant& v)
{
    return v.isNull() ? 0 : db::Field(QString(), v).asKopecks();
}

// A null or unreadable date gives an empty cell instead of an invalid date's text.
QString dateText(const QVariant& v)
{
    const QDate d = v.toDate();
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString firstLetter(const QString& s)
{
    const QString t = s.trimmed();
    return t.isEmpty() ? QString() : t.left(1);
}

// The volume of the stage's examination and treatment against its standard: 1 all of it, 2 part
// of it, 3 not done, 4 more than it; any other value shows nothing.
QString stageVolumeName(int v)
{
    switch (v) {
    case 1: return QStringLiteral("весь объём");
    case 2: return QStringLiteral("частич.объём");
    case 3: return QStringLiteral("не выполн.");
    case 4: return QStringLiteral("перевыполн.");
    default: return QString();
    }
}

} // namespace

// Besides its arguments this reads the globals RegFilterInterrupt, RegFilterIntensive and
// RegFilterKuracia, so they must still hold the values the rows were selected with. The names must
// match the codes in q and r, since nothing is looked up here. Criteria appear in a fixed order,
// and one that is not set adds no text.
QString FilterDescription(const RegisterQueryFilters& q, const RecordFilters& r, const QString& profileName,
                          const QStringList& resultNames, const QStringList& ishodNames, const QString& insurerName)
{
    QString s;
    if (RegFilterInterrupt == 1)
        s += QStringLiteral("Законченные случаи; ");
    else if (RegFilterInterrupt == 0)
        s += QStringLiteral("Не законченные случаи; ");
    if (RegFilterIntensive == 0)
        s += QStringLiteral("Без интенсивной терапии;  ");
    else if (RegFilterIntensive == 1)
        s += QStringLiteral("С интенсивной терапией; ");
    // The range test also guards the array: value 1 reads element 0 and value 3 the last one,
    // while anything else adds no text.
    if (RegFilterKuracia >= 1 && RegFilterKuracia <= 3) {
        static const char* const k[] = {"легкая", "средняя", "тяжелая"};
        s += QStringLiteral("Степень курации: ") + QString::fromUtf8(k[RegFilterKuracia - 1]) + QStringLiteral("; ");
    }
    switch (q.mkb.mode) {
    case MkbFilter::Main:
        s += QStringLiteral("По основному заболеванию от ") + q.mkb.from + QStringLiteral(" до ") + q.mkb.to + QStringLiteral("; ");
        break;
    case MkbFilter::Accomp:
        s += QStringLiteral("По сопутствующему заболеванию от ") + q.mkb.from + QStringLiteral(" до ") + q.mkb.to + QStringLiteral("; ");
        break;
    case MkbFilter::AccompCount:
        // The count is text, not a number: "0" means none, "?" means some, and another value such
        // as "2" is put into the phrase as it stands. An empty count adds nothing.
        if (q.mkb.count == QLatin1String("0"))
            s += QStringLiteral("Без сопутствующих заболеваний; ");
        else if (q.mkb.count == QLatin1String("?"))
            s += QStringLiteral("С сопутствующими заболеваниями; ");
        else if (!q.mkb.count.isEmpty())
            // The first letter is the Latin C, as the printed forms always had it.
            s += QStringLiteral("C ") + q.mkb.count + QStringLiteral(" сопутствующим заболеванием; ");
        break;
    default:
        break;
    }
    switch (q.mes.option) {
    case MesFilter::ByCode: s += QStringLiteral("МЭС: ") + QString::number(q.mes.number) + QStringLiteral("; "); break;
    case MesFilter::From90To100: s += QStringLiteral("МЭС: срок меньше на 10%; "); break;
    case MesFilter::Over0To50: s += QStringLiteral("МЭС: срок от 0 до 50%; "); break;
    case MesFilter::Over50: s += QStringLiteral("МЭС: срок больше на 50%; "); break;
    case MesFilter::WithoutMes: s += QStringLiteral("МЭС: отсутствие МЭС; "); break;
    case MesFilter::WithMes: s += QStringLiteral("МЭС: только с МЭС; "); break;
    default: break;
    }
    if (q.profile)
        s += QStringLiteral("Профиль койки: ") + profileName + QStringLiteral("; ");
    if (!q.results.isEmpty())
        s += QStringLiteral("Результат лечения: ") + resultNames.join(QStringLiteral(", ")) + QStringLiteral("; ");
    if (!q.ishods.isEmpty())
        s += QStringLiteral("Исход лечения: ") + ishodNames.join(QStringLiteral(", ")) + QStringLiteral("; ");
    if (q.mesStac)
        s += QStringLiteral("Не совпадение диагнозов МТЛ и стат. карты; ");
    // A range of policy series takes precedence over the insurer's code; the insurer is named here
    // only when no range is set.
    if (r.seria)
        s += QStringLiteral("Серии полисов от ") + r.seria->first + QStringLiteral(" до ") + r.seria->second + QStringLiteral("; ");
    else if (r.seriaPolis)
        s += QStringLiteral("Страховая компания: ") + insurerName + QStringLiteral("; ");
    if (r.number)
        s += QStringLiteral("Номера полисов от ") + r.number->first + QStringLiteral(" до ") + r.number->second + QStringLiteral("; ");
    // The range wins over the exact number. An exact number is shown as a range with equal ends,
    // so 942 reads as from 942 to 942.
    if (r.nomibRange)
        s += QStringLiteral("Номера историй болезни от ") + r.nomibRange->first + QStringLiteral(" до ") + r.nomibRange->second
            + QStringLiteral("; ");
    else if (r.nomibExact)
        s += QStringLiteral("Номера историй болезни от ") + *r.nomibExact + QStringLiteral(" до ") + *r.nomibExact + QStringLiteral("; ");
    if (r.family)
        s += QStringLiteral("Фамилии, начинающиеся как ") + *r.family + (r.nameInitial ? QLatin1Char(' ') + *r.nameInitial : QString())
            + QStringLiteral("; ");
    // Any value other than 1 is described as female.
    if (r.pol)
        s += *r.pol == 1 ? QStringLiteral("Пол: мужской; ") : QStringLiteral("Пол: женский; ");
    if (r.compPolis)
        s += QStringLiteral("Страховая компания: ") + insurerName + QStringLiteral("; ");
    if (r.dr)
        s += QStringLiteral("Дата рождения с ") + r.dr->first.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" по ")
            + r.dr->second.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("; ");
    if (r.mtl)
        s += QStringLiteral("Количество МТЛ от %1 до %2; ").arg(r.mtl->first).arg(r.mtl->second);
    if (r.kd)
        s += QStringLiteral("Количество койко-дней от %1 до %2; ").arg(r.kd->first).arg(r.kd->second);
    if (r.cost)
        s += QStringLiteral("Сумма за пролеченного больного, руб. от ") + moneyText(r.cost->first) + QStringLiteral(" до ")
            + moneyText(r.cost->second);
    return s.isEmpty() ? QStringLiteral("без критериев отбора") : s;
}

// Profile and insurer names are queried only when their filter is set; result and outcome names
// come from the caption lists, in the order of the codes in the filter.
QString FilterDescription(db::Connection& c, const RegisterQueryFilters& q, const RecordFilters& r)
{
    // The SQL passed in must call its parameter :k, because the key is bound under that name.
    auto nameOf = [&c](const QString& sql, const QVariant& key) { return c.scalar(sql, {{"k", key}}).toString().trimmed(); };
    QStringList results, ishods;
    for (int code : q.results)
        results << CaptionName(ResultCaptions(), code);
    for (int code : q.ishods)
        ishods << CaptionName(IshodCaptions(), code);
    const QString profile =
        q.profile ? nameOf(QStringLiteral("select first 1 name from profil where tip_prof=:k"), *q.profile) : QString();
    // There is room for one insurer name in the text, so compPolis is preferred and seriaPolis is
    // used when it is absent. With neither, the code is empty and no query is made.
    const QString insurerCode = r.compPolis ? *r.compPolis : r.seriaPolis.value_or(QString());
    const QString insurer = insurerCode.isEmpty()
        ? QString()
        : nameOf(QStringLiteral("select first 1 comp_name from company where comp_code=:k"), insurerCode);
    return FilterDescription(q, r, profile, results, ishods, insurer);
}

QList<qint64> MarkedIds(const QSet<int>& marks)
{
    // A QSet has no defined order, so the ids are sorted to give the same list for the same marks.
    QList<qint64> ids(marks.begin(), marks.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Returns the number of sheet rows written, not of cases: a case with three printable stages
// counts as three, and one without any leaves no trace. Data starts at row 10, under the column
// heads in row 9. Stages are fetched case by case, and further queries run for each printed stage,
// so the time grows with the number of marked cases.
int PrintRegister(xlsx::Workbook& book, db::Connection& c, const RegisterPrintHeader& h, const RegisterRows& rows,
                  const std::vector<int>& listed, const QSet<int>& marks, const InsurerShortNames& insurers)
{
    xlsx::Worksheet& ws = book.activeSheet();
    ws.setText(1, 2, h.lpu);
    ws.setText(2, 2, h.ogrn);
    ws.setText(3, 2, QStringLiteral("тип стационара: ") + h.ts);
    ws.setText(4, 2, h.month);
    ws.setNumber(5, 2, h.workYear);
    ws.setText(6, 2, h.inog);
    ws.setText(7, 2, h.filter);

    // KSG and expertise keep their columns 26 and 27; the optional columns follow them, each with
    // its header, so that no value is written over another.
    QStringList optionalHeads;
    // These four tests must stay the same, and in the same order, as those that write the values
    // further down, or the heads would stand over the wrong columns.
    if (!h.condLpu)
        optionalHeads << QStringLiteral("ЛПУ");
    if (!h.condTipStac)
        optionalHeads << QStringLiteral("ТС");
    if (!h.condOplat)
        optionalHeads << QStringLiteral("Оплата");
    if (!h.sortBySmo)
        optionalHeads << QStringLiteral("СМО");
    const int k = int(optionalHeads.size());
    const int ksgCol = 26;
    const int expertCol = 27;
    // With only ТС and Оплата added, k is 2: they take columns 28 and 29, and 29 is the right edge
    // of the borders.
    const int lastCol = expertCol + k;

    int r = 10;
    for (int row : listed) {
        const int id = intValue(rows.value(row, QStringLiteral("ID_ILL")));
        if (!marks.contains(id))
            continue;
        // The stages depend on the date and the payment kind in the header as well as on the case,
        // so the same case can print differently under another header.
        const auto stages = openStages(c, id, h.onDate, h.curOplat);
        // These three columns are read for every stage, including the skipped ones, so their
        // positions are found once per case.
        const int iKd = stages->indexOf(QStringLiteral("RKDMES"));
        const int iCost = stages->indexOf(QStringLiteral("ROCNCOST"));
        const int iName = stages->indexOf(QStringLiteral("RPROFNAME"));
        // Case values read once.
        const qint64 ffoms = kop(rows.value(row, QStringLiteral("FFOMS")));
        const qint64 zared = kop(rows.value(row, QStringLiteral("ZARED")));
        const qint64 train = kop(rows.value(row, QStringLiteral("TRAIN")));
        const qint64 caseCost = kop(rows.value(row, QStringLiteral("MTLCOSTMTL")));
        // Adds up app_kd over the case's mtl records with oplat 1. coalesce turns an empty sum
        // into 0, and column 18 then stays blank.
        const int appKd = c.scalar(QStringLiteral("select coalesce(sum(app_kd),0) from mtl where id_ill=:id and oplat=1"), {{"id", id}}).toInt();
        for (const auto& st : stages->rows) {
            const qint64 rocn = kop(st.value(iCost));
            const int rkdmes = intValue(st.value(iKd));
            // The totals row of the procedure is no stage.
            if (st.value(iName).toString().trimmed() == QStringLiteral("ИТОГО:"))
                continue;
            // Under the МЭС filter a stage must have a positive cost. Without it, a stage of zero
            // cost is still printed if it has days, and is dropped only when both are zero.
            if (h.mesFilter && rocn <= 0)
                continue;
            if (rocn == 0 && rkdmes == 0)
                continue;
            auto sv = [&](const char* name) { return st.value(stages->indexOf(QString::fromLatin1(name))); };
            const int nmtl = intValue(sv("RNMTL"));
            // The stage number RNMTL picks the mtl record of this stage. When none is found the
            // amount reads as 0, so column 19 shows 0 and nothing is subtracted for it.
            const QVariant onech = c.scalar(QStringLiteral("select onech_cost from mtl where id_ill=:id and nom_mtl=:n"),
                                            {{"id", id}, {"n", nmtl}});
            const QString fam = rows.value(row, QStringLiteral("FAMILY")).toString().trimmed();
            ws.setText(r, 1, fam + QLatin1Char(' ') + firstLetter(rows.value(row, QStringLiteral("NAME")).toString()) + QLatin1Char('.')
                                 + firstLetter(rows.value(row, QStringLiteral("FATHER")).toString()) + QLatin1Char('.'));
            ws.setText(r, 2, rows.value(row, QStringLiteral("SERIA")).toString().trimmed() + QLatin1Char(' ')
                                 + rows.value(row, QStringLiteral("NUMBER")).toString().trimmed());
            ws.setText(r, 3, rows.value(row, QStringLiteral("FMALE")).toString().trimmed());
            ws.setText(r, 4, dateText(rows.value(row, QStringLiteral("DR"))));
            ws.setText(r, 5, rows.value(row, QStringLiteral("NOMIB")).toString().trimmed());
            ws.setText(r, 6, dateText(rows.value(row, QStringLiteral("IN_STAC"))));
            ws.setText(r, 7, dateText(rows.value(row, QStringLiteral("OUT_STAC"))));
            ws.setText(r, 8, sv("RPROFNAME").toString().trimmed());
            ws.setText(r, 9, sv("RDIAG").toString().trimmed());
            ws.setText(r, 10, c.scalar(QStringLiteral("select first 1 naim from nozolog where code=:code"),
                                       {{"code", sv("RDIAG").toString().trimmed()}})
                                  .toString()
                                  .trimmed());
            // From 2012 on the days are the stage's own; for 2011 and earlier they are the case's
            // KDMTL, which is the same on all its rows.
            ws.setNumber(r, 11, h.workYear > 2011 ? rkdmes : intValue(rows.value(row, QStringLiteral("KDMTL"))));
            const int kdit = intValue(rows.value(row, QStringLiteral("KDIT")));
            if (kdit > 0)
                ws.setNumber(r, 12, kdit);
            // After 2011 the stage's cost is used unless FFOMS exceeds it, and then the case's
            // cost takes its place. With FFOMS at 2000.00 a stage of 5000.00 stays 5000.00; with
            // FFOMS at 6000.00 the case's cost is printed. Earlier years always use the case's
            // cost.
            const qint64 col13 = h.workYear > 2011 ? (rocn - ffoms >= 0 ? rocn : caseCost) : caseCost;
            const qint64 col19 = kop(onech);
            // Amounts are held in whole kopecks and become roubles only here. Dividing by 100.0
            // rather than 100 keeps the kopecks.
            ws.setNumber(r, 13, col13 / 100.0);
            // What is left of column 13: 5000.00 less FFOMS 2000.00, ZARED 500.00 and a
            // one-channel cost of 100.00 gives 2400.00. Up to 2011 the amount of column 19 is not
            // taken off. TRAIN is printed in column 17 but takes no part in either formula.
            const qint64 col14 = h.workYear > 2011 ? col13 - ffoms - zared - col19 : caseCost - ffoms - zared;
            ws.setNumber(r, 14, col14 / 100.0);
            // FFOMS, ZARED and TRAIN belong to the case, so each of its stage rows repeats them.
            ws.setNumber(r, 15, ffoms / 100.0);
            ws.setNumber(r, 16, zared / 100.0);
            ws.setNumber(r, 17, train / 100.0);
            if (appKd > 0)
                ws.setNumber(r, 18, appKd);
            ws.setNumber(r, 19, col19 / 100.0);
            ws.setText(r, 20, vrFio(h.workYear, rows.value(row, QStringLiteral("SURNAME")).toString(),
                                    rows.value(row, QStringLiteral("V_NAME")).toString(),
                                    rows.value(row, QStringLiteral("PATR_NAME")).toString(),
                                    rows.value(row, QStringLiteral("FIO")).toString().trimmed()));
            ws.setText(r, 21, stageVolumeName(intValue(sv("RSTAN_OBSL"))));
            ws.setText(r, 22, stageVolumeName(intValue(sv("RSTAN_LECEN"))));
            ws.setNumber(r, 23, intValue(sv("RKDOMS")));
            ws.setNumber(r, 24, intValue(sv("RSROK")));
            // Starts at column 28, right after the expertise column, and moves on only when a
            // value is written, so the optional columns leave no gaps.
            int col = expertCol + 1;
            if (!h.condLpu)
                ws.setText(r, col++, rows.value(row, QStringLiteral("LPU_NAME")).toString().trimmed());
            if (!h.condTipStac)
                ws.setText(r, col++, strTS(rows.value(row, QStringLiteral("TIP_STAC"))));
            if (!h.condOplat)
                ws.setText(r, col++, strOPLAT(rows.value(row, QStringLiteral("OPLAT"))));
            if (!h.sortBySmo) {
                const QString polis = rows.value(row, QStringLiteral("POLIS")).toString().trimmed();
                const QString inog = rows.value(row, QStringLiteral("INOGOR")).toString().trimmed();
                // The out-of-territory test comes first, so a filled INOGOR other than "0" hides
                // the policy code. Of the remaining cases two codes are replaced by short names,
                // and any other code is printed unchanged.
                ws.setText(r, col++, !inog.isEmpty() && inog != QLatin1String("0") ? insurers.outOfTerritory
                                     : polis == QLatin1String("2778")          ? insurers.i2778
                                     : polis == QLatin1String("2779")          ? insurers.i2779
                                                                               : polis);
            }
            const QVariant ksg = sv("RKSG");
            // Only a null leaves the cell blank; a group number of 0 would be written as 0.
            if (!ksg.isNull())
                ws.setNumber(r, ksgCol, intValue(ksg));
            ws.setText(r, expertCol, expertText(rows.value(row, QStringLiteral("SUM_MEK")), rows.value(row, QStringLiteral("SUM_MEE")),
                                                rows.value(row, QStringLiteral("SUM_EKMP"))));
            // The heads are written along with the first data row, so when no stage is printed row
            // 9 stays as the workbook had it.
            if (r == 10) {
                const QStringList fixed{QStringLiteral("Обслед."), QStringLiteral("Лечение"), QStringLiteral("КД"),
                                        QStringLiteral("Срок по МЭС")};
                // Four heads from column 21 cover columns 21 to 24, matching the values written
                // above; column 25 gets neither a head nor a value here.
                for (int i = 0; i < fixed.size(); ++i)
                    ws.setText(9, 21 + i, fixed[i]);
                ws.setText(9, ksgCol, QStringLiteral("Номер КСГ"));
                ws.setText(9, expertCol, QStringLiteral("Экспертиза"));
                for (int i = 0; i < k; ++i)
                    ws.setText(9, expertCol + 1 + i, optionalHeads[i]);
                SetCellBorders(book, 9, 21, 9, lastCol);
            }
            ++r;
        }
    }
    // r already points at the next free row, so the last filled one is r - 1. Without the test an
    // empty register would ask for borders from row 10 to row 9.
    if (r > 10)
        SetCellBorders(book, 10, 1, r - 1, lastCol);
    // After three rows r is 13, which gives 3.
    return r - 10;
}

} // namespace zared::vorlask
