/*
 * Fills the monthly input workbook from the report database and saves the result as a new file.
 * The dialog picks a month and BitBtn1Click opens the workbook; ExportInputData then goes through
 * the five sheets and calls ExportSheet for each, which places every hospital by InputDataRow. The
 * year comes from the shared WorkYear, while the workbook path is read once, when the dialog is
 * built. Saving starts only after all sheets are filled, so a failed export leaves no output file.
 */
#include "uInputData.h"

#include "CommonU.h"
#include "OutputFiles.h"
#include "WxDBaseU.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/Workbook.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zared::vorlask {

// Maps a hospital ID to its fixed row: runs of IDs share an offset, and the rest are listed
// singly. For example 24 gives 28, 25 gives 30 and 70 gives 37. No two IDs share a row, which must
// stay so, or one hospital would overwrite another. IDs such as 32 or 46 give 0 and are not
// exported.
int InputDataRow(int id)
{
    if (id >= 1 && id <= 24)
        return id + 4;
    if (id >= 25 && id <= 30)
        return id + 5;
    if (id >= 33 && id <= 38)
        return id + 6;
    if (id >= 40 && id <= 44)
        return id + 5;
    if (id >= 50 && id <= 53)
        return id + 8;
    switch (id) {
    case 31: return 54;
    case 45: return 53;
    case 48: return 52;
    case 55: return 36;
    case 69: return 63;
    case 70: return 37;
    case 72: return 55;
    case 75: return 50;
    case 76: return 62;
    default: return 0;
    }
}

void ExportSheet(db::Connection& db, xlsx::Worksheet& sheet, int month, int workYear, int TipStac, const QString& Op)
{
    // Reports are matched by a start date equal to the first day of the month, not by a range.
    const QDateTime pDB(QDate(workYear, month, 1), QTime(0, 0));
    // Each month takes six columns, of which this function writes the first four. March starts at
    // 2 + 6·2 = 14, so local residents go to 14 and 15 and the others to 16 and 17.
    const int col = 2 + 6 * (month - 1);
    // The operator goes into the SQL as text, not as a parameter, so it is reduced to one of two
    // constants; anything except "<>" counts as "=".
    const db::SqlFragment equ(Op == QLatin1String("<>") ? QStringLiteral("<>") : QStringLiteral("="));
    db::Query inD(db, QStringLiteral(
        "select r.lpu,r.inogor,(cast((sum(coalesce(m.ocncost,0)- coalesce(m.mod_ffoms_cost,0)-coalesce(m.mod_zared_cost,0)"
        "-coalesce(m.mod_train_cost,0))) as numeric(15,2))) as sum_sf from reports r join mtl m on m.repn=r.repn where "
        "r.tip_stac %equ :ts and r.date_beg=:pDB and r.see1=1 and r.see2=1 and r.oplat=1 and m.oplat=1 group by "
        "r.lpu,r.inogor order by r.lpu,r.inogor"));
    inD.setMacro(QStringLiteral("equ"), equ);
    inD.setParam(QStringLiteral("ts"), TipStac);
    inD.setParam(QStringLiteral("pDB"), pDB);
    inD.open();
    // kd: all paid bed days of those reports, whatever the stage's payment kind.
    db::Query kdoms(db, QStringLiteral(
        "select sum(m.kdoms) AS kdoms from reports r join mtl m on r.repn=m.repn where r.lpu=:lpu and r.date_beg=:pDB "
        "and r.tip_stac %equ :ts and r.inogor=:ingor and r.see1=1 and r.see2=1 and r.oplat=1"));
    kdoms.setMacro(QStringLiteral("equ"), equ);
    for (; !inD.eof(); inD.next()) {
        const qint64 sum = inD.fieldByName(QStringLiteral("SUM_SF")).asKopecks();
        const int lpu = inD.fieldByName(QStringLiteral("LPU")).asInt();
        const int row = InputDataRow(lpu);
        // Groups without a positive sum and hospitals without a row are skipped, and their cells
        // keep what the workbook already holds.
        if (sum <= 0 || row == 0)
            continue;
        const QString inogor = inD.fieldByName(QStringLiteral("INOGOR")).asString().trimmed();
        // The inner query is reused for each group, so it is closed before its parameters change
        // and opened again.
        kdoms.close();
        kdoms.setParam(QStringLiteral("lpu"), lpu);
        kdoms.setParam(QStringLiteral("pDB"), pDB);
        kdoms.setParam(QStringLiteral("ts"), TipStac);
        // The field's own value is passed, not the trimmed text used for choosing the column, so
        // the comparison sees exactly what the outer query grouped by.
        kdoms.setParam(QStringLiteral("ingor"), inD.fieldByName(QStringLiteral("INOGOR")).value());
        kdoms.open();
        const int c = inogor == QLatin1String("0") ? col : col + 2;
        sheet.setNumber(row, c, kdoms.fieldByName(QStringLiteral("KDOMS")).asInt());
        // The sum is held in whole kopecks and divided only here: 123456 is written as 1234.56.
        sheet.setNumber(row, c + 1, double(sum) / 100.0);
    }
}

void ExportInputData(db::Connection& db, xlsx::Workbook& book, int month, int workYear)
{
    struct SheetDef {
        const char* name;
        int tip;
        const char* op;
    };
    // "СЗП" takes every type of stay except 1, so the reports of the three sheets after it are
    // counted there as well.
    const SheetDef sheets[] = {
        {"СМП", 1, "="}, {"СЗП", 1, "<>"}, {"при пол.", 2, "="}, {"при стац.", 4, "="}, {"на дому", 3, "="}};
    for (const SheetDef& d : sheets) {
        xlsx::Worksheet& s = book.sheet(QString::fromUtf8(d.name));
        book.activate(s.index());
        for (int c = 1; c <= 75; ++c) // columns A:BW
            s.setColumnHidden(c, false);
        ExportSheet(db, s, month, workYear, d.tip, QString::fromLatin1(d.op));
        // Lets the window repaint between sheets, since the queries run on the interface thread.
        QCoreApplication::processEvents();
    }
}

// The built-in path also serves when the data module or its settings do not exist yet.
QString InputDataPath()
{
    const QString def = QStringLiteral("P:\\ОтчетЛПУ\\Ввод данных.xls");
    return WxDBase && WxDBase->Settings
               ? WxDBase->Settings->readString(QStringLiteral("Params"), QStringLiteral("InputDataPath"), def)
               : def;
}

TfmInputData::TfmInputData(db::Connection& db, QWidget* parent)
    : QDialog(parent)
    , db_(db)
{
    FundPath = InputDataPath();
    setWindowTitle(QStringLiteral("Выгрузка в файл"));
    auto* layout = new QVBoxLayout(this);
    lcMonth = new QComboBox(this);
    // The data module's months (key ID, text NAME); by number when the table is not there.
    try {
        db::Query months(db_, QStringLiteral("select id, name from months order by id"));
        months.open();
        for (; !months.eof(); months.next())
            lcMonth->addItem(months.fieldByName(QStringLiteral("NAME")).asString(),
                             months.fieldByName(QStringLiteral("ID")).asInt());
    } catch (const std::exception&) {
    }
    // The numbered months are added only when the table gave nothing. Both ways store the month
    // number as item data, which is what the export reads.
    if (lcMonth->count() == 0) {
        for (int m = 1; m <= 12; ++m)
            lcMonth->addItem(MonthName(m), m);
    }
    lcMonth->setCurrentIndex(lcMonth->findData(1));
    layout->addWidget(lcMonth);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfmInputData::BitBtn1Click()
{
    const QString path = FundPath;
    // The fund's own file is never written: a copy is filled and saved as a new workbook.
    std::unique_ptr<xlsx::Workbook> book;
    // Only a failure to open the workbook is reported here; errors from the queries or from
    // filling the sheets go on to the caller.
    try {
        book = xlsx::Workbook::open(path);
    } catch (const xlsx::Error& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), e.message());
        return QString();
    }
    QCoreApplication::processEvents();
    ExportInputData(db_, *book, lcMonth->currentData().toInt(), WorkYear);
    // Backslashes are turned into slashes so that the file name and folder are split correctly
    // even where a backslash is not a path separator.
    const QFileInfo fund(QString(path).replace(u'\\', u'/'));
    if (fund.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        return ShowOutputWorkbook(*book, fund.fileName());
    // The fund keeps the workbook in the old format, which this program reads but does not
    // write: the filled copy is an .xlsx beside it, under the next free name, and the user is
    // told where.
    const QString saved = xlsx::claimFreePath(fund.absolutePath(), fund.completeBaseName(), QStringLiteral(".xlsx"));
    // If saving fails, the file under the claimed name is removed before the error goes on, so no
    // incomplete workbook stays beside the fund's one.
    try {
        book->saveAs(saved);
    } catch (...) {
        QFile::remove(saved);
        throw;
    }
    dialogs::dialogs().information(
        QStringLiteral("Информация"),
        QStringLiteral("Книга \"%1\" заполнена, копия сохранена в формате .xlsx:\n%2")
            .arg(fund.fileName(), QDir::toNativeSeparators(saved)));
    xlsx::presentSavedFile(saved);
    return saved;
}

// The data module must exist by now: its connection is used without the null test that
// InputDataPath makes.
void TInputDataCommand::Run(TMainForm&)
{
    TfmInputData form(WxDBase->MainSDB);
    form.exec();
}

} // namespace zared::vorlask
