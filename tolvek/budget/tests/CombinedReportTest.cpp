// The combined report: the workbooks of two insurers merged into one, the tables of an insurer
// subfolder appended to the base, the assembly of a hospital folder split by insurer with its
// stops, and the combined folder handed to the compulsory-insurance intake.

#include "BudgetIntakeService.h"
#include "CombinedDocuments.h"
#include "CombinedReport.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dbf/HospitalTables.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/testing/FolderSwaps.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/runs/ActJournal.h"
#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/core/TolvekUtils.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/OmsIntakeService.h"
#include "tolvek/intake/tests/ActFile.h"
#include "tolvek/intake/tests/KilledRun.h"
#include "tolvek/intake/tests/LoadFixture.h"
#include "tolvek/intake/tests/RecordingProgress.h"
#include "tolvek/intake/tests/SpoiledDbf.h"
#include "tolvek/intake/tests/TolvekWindow.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace zared;
using namespace zared::budget;
using intake::testing::FolderTables;
using intake::testing::setField;
using intake::testing::validMtl;
using intake::testing::validStacion;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList listItems(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Every file below `folder` with its bytes, by its path inside the folder.
QMap<QString, QByteArray> folderContents(const QString& folder)
{
    QMap<QString, QByteArray> out;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        out.insert(QDir(folder).relativeFilePath(path), fileBytes(path));
    }
    return out;
}

struct RegisterCase {
    QString name;
};

// A register: the insurer's name in A4, as the patient register writes it, cases from row 8,
// the two total rows, a row between, the version line. `totals` are G..K of the first total row,
// then N, O, P, R, S of the second.
void writeRegister(const QString& path, const QString& heading, const QStringList& cases, const QList<QVariant>& totals,
                   const QString& version = QStringLiteral("Версия Медикорт 5.1"))
{
    xlsx::Workbook b;
    xlsx::Worksheet& s = b.activeSheet();
    s.setText(4, 1, heading);
    int row = 8;
    for (const QString& c : cases)
        s.setText(row++, 2, c);
    const int first = row;
    s.setText(first, 3, QStringLiteral("ИТОГО"));
    const int cols[] = {7, 8, 9, 10, 11, 14, 15, 16, 18, 19};
    for (int k = 0; k < 10 && k < totals.size(); ++k) {
        const int r = k < 5 ? first : first + 1;
        if (totals[k].typeId() == QMetaType::QString)
            s.setText(r, cols[k], totals[k].toString());
        else if (totals[k].isValid())
            s.setNumber(r, cols[k], totals[k].toDouble());
    }
    s.setText(first + 4, 2, version);
    b.saveAs(path);
}

// A main invoice: counts C16, C17, amounts E16, H16, H17, the label in A17.
void writeInvoice(const QString& path, double c16, double c17, double e16, double h16, double h17,
                  const QString& label = QStringLiteral("ВСЕГО"))
{
    xlsx::Workbook b;
    xlsx::Worksheet& s = b.activeSheet();
    s.setNumber(16, 3, c16);
    s.setNumber(17, 3, c17);
    s.setNumber(16, 5, e16);
    s.setNumber(16, 8, h16);
    s.setNumber(17, 8, h17);
    s.setText(17, 1, label);
    b.saveAs(path);
}

// Bed profiles: rows 7 and 8 of profiles, row 9 the total; columns B..H.
void writeProfiles(const QString& path, double base, bool withTotal = true)
{
    xlsx::Workbook b;
    xlsx::Worksheet& s = b.activeSheet();
    s.setText(7, 1, QStringLiteral("Терапия"));
    s.setText(8, 1, QStringLiteral("Хирургия"));
    s.setText(9, 1, withTotal ? QStringLiteral("Итого") : QStringLiteral("Всего"));
    for (int col = 2; col <= 8; ++col)
        for (int row = 7; row <= 9; ++row)
            s.setNumber(row, col, base + row * 10 + col);
    b.saveAs(path);
}

QString stopOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CombineStop& s) {
        return s.Caption + QStringLiteral(": ") + s.Message;
    }
    return {};
}

class CombinedDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    zared::testing::TempDir dir;
};

TEST_F(CombinedDocumentsTest, RegisterTakesTheAddedCasesUnderItsHeadingAndSumsTheTotalsExactly)
{
    const QString base = dir.file(QStringLiteral("sreestr1.xls"));
    const QString added = dir.file(QStringLiteral("added.xls"));
    writeRegister(base, QStringLiteral("Страховая 2778"), {QStringLiteral("Иванов"), QStringLiteral("Петров")},
                  {1234.5678, 10, QVariant(), 1, 2, 100.0001, 3, 4, 0.0001, 7.5}, QStringLiteral("ВЕРСИЯ базы 5.1"));
    writeRegister(added, QStringLiteral("Страховая 2779"), {QStringLiteral("Сидоров")},
                  {0.0001, QStringLiteral(" 20.25 "), 5, QVariant(), 1, 0.0002, 1, 1, 0.0002, 2.5});

    MergeRegister(base, added);

    std::unique_ptr<xlsx::Workbook> b = xlsx::Workbook::open(base);
    xlsx::Worksheet& s = b->activeSheet();
    EXPECT_EQ(s.valueText(8, 2), QStringLiteral("Иванов"));
    EXPECT_EQ(s.valueText(9, 2), QStringLiteral("Петров"));
    // The base's totals gave way to the added register's heading, in bold.
    EXPECT_EQ(s.valueText(10, 2), QStringLiteral("Страховая 2779"));
    EXPECT_TRUE(s.style(10, 2).font.bold);
    EXPECT_EQ(s.valueText(11, 2), QStringLiteral("Сидоров"));
    // The added totals rows came over; the version line is the base's, where the added one fell.
    EXPECT_EQ(s.valueText(12, 3), QStringLiteral("ИТОГО"));
    EXPECT_EQ(s.valueText(16, 2), QStringLiteral("ВЕРСИЯ базы 5.1"));
    EXPECT_TRUE(s.isEmpty(14, 2));
    const struct {
        int row, col;
        double sum;
    } expected[] = {
        {12, 7, 1234.5679}, {12, 8, 30.25}, {12, 9, 5},   {12, 10, 1},  {12, 11, 3},  {12, 14, 100.0003},
        {13, 14, 100.0003}, {13, 15, 4},    {13, 16, 5},  {13, 17, 10.0003}, {13, 18, 0.0003}, {13, 19, 10},
    };
    for (const auto& e : expected)
        EXPECT_EQ(std::llround(s.number(e.row, e.col) * 10000), std::llround(e.sum * 10000)) << e.row << ":" << e.col;
}

TEST_F(CombinedDocumentsTest, RegisterWithoutItsVersionLineOrWithTextForANumberStopsAndKeepsTheBase)
{
    const QString base = dir.file(QStringLiteral("sreestr1.xls"));
    const QString added = dir.file(QStringLiteral("added.xls"));
    const struct {
        QString version;
        QVariant total;
        QString message;
    } cases[] = {
        {QStringLiteral("подпись"), 1, QStringLiteral("не найдена строка \"ВЕРСИЯ\"")},
        {QStringLiteral("Версия 5"), QStringLiteral("12,5 руб"), QStringLiteral("в ячейке G9 не число")},
    };
    for (const auto& c : cases) {
        writeRegister(base, QStringLiteral("2778"), {QStringLiteral("Иванов")}, {1});
        const QByteArray before = fileBytes(base);
        writeRegister(added, QStringLiteral("2779"), {QStringLiteral("Петров")}, {c.total}, c.version);
        const QString stop = stopOf([&] { MergeRegister(base, added); });
        EXPECT_TRUE(stop.contains(c.message)) << stop.toStdString();
        EXPECT_TRUE(stop.contains(QStringLiteral("added.xls"))) << stop.toStdString();
        EXPECT_EQ(fileBytes(base), before);
    }
}

TEST_F(CombinedDocumentsTest, InvoicesSumTheirCountsAndAmountsOrStopOnAMalformedPair)
{
    const QString base = dir.file(QStringLiteral("sfakt1.xls"));
    const QString added = dir.file(QStringLiteral("added.xls"));
    writeInvoice(base, 3, 30, 1000.1234, 2000.5, 2000.5);
    writeInvoice(added, 2, 15, 0.0001, 1.25, 1.25, QStringLiteral("  Всего:"));
    MergeInvoice(InvoiceKind::Main, base, added, {});
    {
        std::unique_ptr<xlsx::Workbook> b = xlsx::Workbook::open(base);
        xlsx::Worksheet& s = b->activeSheet();
        EXPECT_EQ(s.number(16, 3), 5);
        EXPECT_EQ(s.number(17, 3), 45);
        EXPECT_EQ(std::llround(s.number(16, 5) * 10000), 10001235);
        EXPECT_EQ(std::llround(s.number(16, 8) * 10000), 20017500);
        EXPECT_EQ(std::llround(s.number(17, 8) * 10000), 20017500);
    }

    // A day hospital with an attached population: row 17 may be empty, C16 is all it needs.
    xlsx::Workbook day;
    day.activeSheet().setNumber(16, 3, 4);
    day.saveAs(added);
    writeInvoice(base, 1, 0, 1, 1, 1, QString());
    InvoiceMergeOptions attached;
    attached.RoundTheClock = false;
    attached.LpuAttach = 1;
    MergeInvoice(InvoiceKind::Main, base, added, attached);
    EXPECT_EQ(xlsx::Workbook::open(base)->activeSheet().number(16, 3), 5);

    // The same pair is malformed for a round-the-clock stay; the base stays as it was. The
    // message names the workbook and the cell at fault, by the names the merge gives them.
    const QByteArray before = fileBytes(base);
    EXPECT_EQ(stopOf([&] { MergeInvoice(InvoiceKind::Main, base, added, {}); }),
              QStringLiteral("Ошибка: Неверный формат файла счет-фактуры!\nФайл sfakt1.xls: в ячейке A17 нет текста \"ВСЕГО\"."));
    EXPECT_EQ(fileBytes(base), before);
    {
        const QString good = dir.file(QStringLiteral("good.xls"));
        writeInvoice(good, 1, 1, 1, 1, 1);
        InvoiceMergeOptions named;
        named.BaseName = QStringLiteral("\\2778\\sfakt1.xls");
        named.AddedName = QStringLiteral("\\2779\\sfakt1.xls");
        const struct {
            const char* what;
            std::function<void(xlsx::Worksheet&)> spoil;
            const char* message;
        } faults[] = {
            {"another word for the total", [](xlsx::Worksheet& s) { s.setText(17, 1, QStringLiteral("Итого")); },
             "Файл \\2779\\sfakt1.xls: в ячейке A17 нет текста \"ВСЕГО\" (в ней \"Итого\")."},
            {"an empty sum", [](xlsx::Worksheet& s) { s.clearContents(16, 8); }, "Файл \\2779\\sfakt1.xls: ячейка H16 пуста."},
            {"an empty count", [](xlsx::Worksheet& s) { s.clearContents(17, 3); }, "Файл \\2779\\sfakt1.xls: ячейка C17 пуста."},
        };
        for (const auto& f : faults) {
            SCOPED_TRACE(f.what);
            writeInvoice(base, 1, 1, 1, 1, 1);
            writeInvoice(added, 1, 1, 1, 1, 1);
            auto book = xlsx::Workbook::open(added);
            f.spoil(book->activeSheet());
            book->saveAs(added);
            EXPECT_EQ(stopOf([&] { MergeInvoice(InvoiceKind::Main, base, added, named); }),
                      QStringLiteral("Ошибка: Неверный формат файла счет-фактуры!\n") + QString::fromUtf8(f.message));
            // The same fault in the base is named at the base.
            EXPECT_EQ(stopOf([&] { MergeInvoice(InvoiceKind::Main, added, good, named); }),
                      QStringLiteral("Ошибка: Неверный формат файла счет-фактуры!\n")
                          + QString::fromUtf8(f.message).replace(QStringLiteral("2779"), QStringLiteral("2778")));
        }
        QFile restore(base);
        ASSERT_TRUE(restore.open(QIODevice::WriteOnly | QIODevice::Truncate));
        restore.write(before);
    }

    // A count must be a whole number.
    writeInvoice(added, 2.5, 1, 1, 1, 1);
    EXPECT_TRUE(stopOf([&] { MergeInvoice(InvoiceKind::ON, base, added, attached); })
                    .contains(QStringLiteral("added.xls в ячейке C16 не целое число")));
    // The ON invoice of the base alone is left as it came.
    MergeInvoice(InvoiceKind::ON, base, QString(), {});
    EXPECT_EQ(fileBytes(base), before);
}

TEST_F(CombinedDocumentsTest, UnattachedPopulationInvoiceDropsItsRowsAboveTheSignaturesOnlyWhenAsked)
{
    const QString base = dir.file(QStringLiteral("sfakt1_Neprik.xls"));
    const QString added = dir.file(QStringLiteral("added.xls"));
    const auto write = [](const QString& path, int signatureRow, const QString& label) {
        xlsx::Workbook b;
        xlsx::Worksheet& s = b.activeSheet();
        s.setText(16, 1, label);
        s.setNumber(16, 3, 2);
        s.setNumber(16, 5, 10.5);
        s.setNumber(16, 8, 20.25);
        for (int row = 17; row < signatureRow; ++row)
            s.setText(row, 1, QStringLiteral("строка %1").arg(row));
        s.setText(signatureRow, 1, QStringLiteral("  Руководитель медицинской организации"));
        b.saveAs(path);
    };
    const struct {
        int signatureRow;
        bool drop;
        int signatureAfter;
    } cases[] = {{22, true, 18}, {22, false, 22}, {18, true, 18}, {17, true, 17}};
    for (const auto& c : cases) {
        write(base, c.signatureRow, QStringLiteral("Медицинская помощь неприкреплённым"));
        write(added, 20, QStringLiteral("что угодно"));
        InvoiceMergeOptions o;
        o.DropNeprikRows = c.drop;
        MergeInvoice(InvoiceKind::Neprik, base, added, o);
        std::unique_ptr<xlsx::Workbook> b = xlsx::Workbook::open(base);
        xlsx::Worksheet& s = b->activeSheet();
        EXPECT_EQ(s.number(16, 3), 4) << c.signatureRow;
        EXPECT_EQ(s.number(16, 8), 40.5);
        EXPECT_TRUE(s.valueText(c.signatureAfter, 1).contains(QStringLiteral("Руководитель"))) << c.signatureRow << c.drop;
    }
    write(base, 22, QStringLiteral("Прочее"));
    EXPECT_EQ(stopOf([&] { MergeInvoice(InvoiceKind::Neprik, base, added, {}); }).toStdString(),
              "Ошибка: Неверный формат файла счет-фактуры по неприкрепленному населению!\nФайл sfakt1_Neprik.xls: в ячейке "
              "A16 нет текста \"медицинская помощь\" (в ней \"Прочее\").");
    // No signature row: the search ends at the sheet's end with the file and the label.
    xlsx::Workbook b;
    b.activeSheet().setText(16, 1, QStringLiteral("медицинская помощь"));
    for (int col : {3, 5, 8})
        b.activeSheet().setNumber(16, col, 1);
    b.saveAs(base);
    InvoiceMergeOptions drop;
    drop.DropNeprikRows = true;
    EXPECT_EQ(stopOf([&] { MergeInvoice(InvoiceKind::Neprik, base, added, drop); }),
              QStringLiteral("Ошибка: Неверный формат файла sfakt1_Neprik.xls: не найдена строка \"руководитель\""));
}

TEST_F(CombinedDocumentsTest, ProfilesSumDownToTheTotalRowAndStopOnAnEmptyCell)
{
    const QString base = dir.file(QStringLiteral("profils1.xls"));
    const QString added = dir.file(QStringLiteral("added.xls"));
    writeProfiles(base, 0.0001);
    writeProfiles(added, 1000);
    MergeProfiles(base, added);
    {
        std::unique_ptr<xlsx::Workbook> b = xlsx::Workbook::open(base);
        for (int col = 2; col <= 8; ++col)
            for (int row = 7; row <= 9; ++row)
                EXPECT_EQ(std::llround(b->activeSheet().number(row, col) * 10000),
                          std::llround((1000.0001 + 2 * (row * 10 + col)) * 10000));
    }

    writeProfiles(base, 0);
    xlsx::Workbook gap;
    gap.activeSheet().setText(9, 1, QStringLiteral("ИТОГО"));
    for (int col = 2; col <= 8; ++col)
        for (int row = 7; row <= 9; ++row)
            if (!(row == 8 && col == 5))
                gap.activeSheet().setNumber(row, col, 1);
    gap.saveAs(added);
    const QByteArray before = fileBytes(base);
    const QString stop = stopOf([&] { MergeProfiles(base, added); });
    EXPECT_TRUE(stop.startsWith(QStringLiteral("Ошибка: Неверный формат файла профилей!"))) << stop.toStdString();
    EXPECT_TRUE(stop.contains(QStringLiteral("added.xls в ячейке E8"))) << stop.toStdString();
    EXPECT_EQ(fileBytes(base), before);

    writeProfiles(base, 0, false);
    writeProfiles(added, 0, false);
    EXPECT_EQ(stopOf([&] { MergeProfiles(base, added); }),
              QStringLiteral("Ошибка: Неверный формат файла profils1.xls: не найдена строка \"ИТОГО\""));
}

// Report folders written through the dBase layer.
QString hashOf(int id, const QString& polis)
{
    return tolvek::MD5String(QString::number(id) + QStringLiteral("340004") + polis);
}

dbf::FieldValues caseOf(int id, const QString& polis, const QString& polObl = intake::testing::kHome)
{
    dbf::FieldValues s = validStacion(id);
    setField(s, "POLIS", polis);
    setField(s, "POL_OBL", polObl);
    setField(s, "FAMILY", QStringLiteral("Пациент%1").arg(id));
    setField(s, "HASH", hashOf(id, polis));
    return s;
}

QList<int> columnOf(const QString& path, const QString& field)
{
    QList<int> out;
    const dbf::DbfTable t = dbf::DbfTable::open(path);
    for (dbf::DbfCursor c(t); !c.eof(); c.next())
        out << int(c.record().toInt(field));
    return out;
}

// An insurer's documents: register, invoice and profiles of one case each.
void writeDocuments(const QString& folder, const QString& code, double amount)
{
    writeRegister(QDir(folder).filePath(QStringLiteral("sreestr1.xls")), QStringLiteral("Страховая ") + code,
                  {QStringLiteral("Пациент")}, {amount, 10, 0, 0, 0, amount, 0, 0, 0, 0});
    writeInvoice(QDir(folder).filePath(QStringLiteral("sfakt1.xls")), 1, 10, amount, amount, amount);
    writeProfiles(QDir(folder).filePath(QStringLiteral("profils1.xls")), amount);
}

class CombinedAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        request.Folder = dir.path();
        request.HomeTerritoryCode = intake::testing::kHome;
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    QString sub(const QString& name)
    {
        const QString path = dir.file(name);
        QDir().mkpath(path);
        return path;
    }
    QString file(const QString& name) const { return dir.file(name); }

    zared::testing::TempDir dir;
    CombinedRequest request;
};

TEST_F(CombinedAssemblyTest, TablesTakeTheInsurersHomePatientsWithTheirOwnRowsInStageOrderByFieldName)
{
    FolderTables base;
    base.stacion = {caseOf(1, "2778"), caseOf(2, "2779", "5000")}; // the base is never filtered
    base.mtl = {validMtl(1), validMtl(2)};
    intake::testing::writeFolder(dir.path(), base);

    FolderTables t;
    t.stacion = {caseOf(10, "2779"), caseOf(11, "2778"), caseOf(12, "2779", "5000"), caseOf(13, "2779")};
    t.mtl = {validMtl(13, 2), validMtl(10), validMtl(13, 1), validMtl(11), validMtl(12), validMtl(99)};
    t.operat = {{{"ID", 13}, {"USLUG", "A16"}}, {{"ID", 99}}, {{"ID", 11}}};
    t.parents = {{{"ID", 10}, {"FAMILY", "Мать"}}};
    t.mtlusl = {{{"ID", 10}, {"NOM_MTL", 1}, {"USLUG", "U1"}}, {{"ID", 12}, {"NOM_MTL", 1}, {"USLUG", "U2"}}};
    const QString s2779 = sub(QStringLiteral("2779"));
    intake::testing::writeFolder(s2779, t);
    // A field the base's table lacks stands before the others: it is dropped, nothing shifts.
    {
        QList<dbf::FieldDef> fields = hospital::mtlTable().dbfStructure();
        fields.prepend(dbf::FieldDef::character("XTRA", 5));
        QFile::remove(QDir(s2779).filePath("mtl.dbf"));
        dbf::DbfTable mtl = dbf::DbfTable::create(QDir(s2779).filePath("mtl.dbf"), fields);
        for (dbf::FieldValues r : t.mtl) {
            r.prepend({"XTRA", "x"});
            mtl.append(r);
        }
    }

    MergeTables(request, QStringLiteral("2779"), QStringLiteral("2779"));

    EXPECT_EQ(columnOf(file("stacion.dbf"), "ID"), (QList<int>{1, 2, 10, 13}));
    EXPECT_EQ(columnOf(file("mtl.dbf"), "ID"), (QList<int>{1, 2, 10, 13, 13}));
    EXPECT_EQ(columnOf(file("mtl.dbf"), "NOM_MTL"), (QList<int>{1, 1, 1, 1, 2}));
    EXPECT_EQ(columnOf(file("operat.dbf"), "ID"), (QList<int>{13}));
    EXPECT_EQ(columnOf(file("parents.dbf"), "ID"), (QList<int>{10}));
    EXPECT_EQ(columnOf(file("mtlusl.dbf"), "ID"), (QList<int>{10}));
    {
        const dbf::DbfTable st = dbf::DbfTable::open(file("stacion.dbf"));
        EXPECT_EQ(st.record(2).text("FAMILY"), QStringLiteral("Пациент10"));
        EXPECT_EQ(st.record(2).toDate("OUT_STAC"), QDate(2018, 3, 10));
        const dbf::DbfTable mtl = dbf::DbfTable::open(file("mtl.dbf"));
        EXPECT_EQ(mtl.record(2).text("VR_SPEC"), QStringLiteral("27"));
    }

    // The out-of-territory part: every patient of another territory, whatever the insurer.
    const QString inog = sub(OutOfTerritorySubfolder);
    FolderTables o;
    o.stacion = {caseOf(20, "2778", "5000"), caseOf(21, "2779")};
    o.mtl = {validMtl(21), validMtl(20)};
    o.withParents = false;
    intake::testing::writeFolder(inog, o);
    MergeTables(request, OutOfTerritorySubfolder, QString());
    EXPECT_EQ(columnOf(file("stacion.dbf"), "ID"), (QList<int>{1, 2, 10, 13, 20}));
    EXPECT_EQ(columnOf(file("mtl.dbf"), "ID"), (QList<int>{1, 2, 10, 13, 13, 20}));
    EXPECT_EQ(columnOf(file("parents.dbf"), "ID"), (QList<int>{10}));
}

// An insurer's tables whose keys a hospital program wrote as text, each table its own way, are
// joined as number keys are: the insurer's home patients come over with their stays, operations,
// parents and services, the others' stay out; a key comes over as the hospital wrote it, for the
// checksum made over it. Regressions: the join compared the keys as text, so a stay whose key was
// written otherwise than its patient's was left out of the combined report; a key after zeros
// came over as its number, and the checksum made over its text no longer held.
TEST_F(CombinedAssemblyTest, KeysWrittenAsTextJoinAsTheNumbersTheyHold)
{
    using enum intake::testing::KeyShape;
    FolderTables base;
    base.stacion = {caseOf(1, "2779")};
    base.mtl = {validMtl(1)};
    intake::testing::writeFolder(dir.path(), base);
    intake::testing::writeKeysAsText(file("stacion.dbf"), Zeros);

    FolderTables t;
    t.stacion = {caseOf(10, "2779"), caseOf(11, "2778"), caseOf(12, "2779", "5000")};
    t.mtl = {validMtl(10), validMtl(11), validMtl(12)};
    t.operat = {{{"ID", 10}, {"USLUG", "A16"}}, {{"ID", 11}}};
    t.parents = {{{"ID", 10}, {"FAMILY", "Мать"}}, {{"ID", 12}}};
    t.mtlusl = {{{"ID", 10}, {"NOM_MTL", 1}, {"USLUG", "U1"}}, {{"ID", 12}, {"NOM_MTL", 1}, {"USLUG", "U2"}}};
    const QString s2779 = sub(QStringLiteral("2779"));
    intake::testing::writeFolder(s2779, t);
    for (const auto& [table, shape] : {std::pair{"stacion.dbf", Zeros}, {"mtl.dbf", Left}, {"operat.dbf", Right},
                                       {"parents.dbf", Number}, {"mtlusl.dbf", Left}})
        intake::testing::writeKeysAsText(QDir(s2779).filePath(QString::fromLatin1(table)), shape);

    MergeTables(request, QStringLiteral("2779"), QStringLiteral("2779"));

    EXPECT_EQ(columnOf(file("stacion.dbf"), "ID"), (QList<int>{1, 10}));
    const dbf::DbfTable merged = dbf::DbfTable::open(file("stacion.dbf"));
    EXPECT_EQ(merged.record(1).raw(merged.fieldIndex(QStringLiteral("ID"))), QByteArray("0000000010"));
    EXPECT_EQ(columnOf(file("mtl.dbf"), "ID"), (QList<int>{1, 10}));
    for (const char* table : {"operat.dbf", "parents.dbf", "mtlusl.dbf"})
        EXPECT_EQ(columnOf(file(QString::fromLatin1(table)), "ID"), QList<int>{10}) << table;
}

TEST_F(CombinedAssemblyTest, TwoInsurersBecomeOneSetAndTheOutOfTerritoryPartIsCopied)
{
    // The folder's own old report goes, an unrelated file stays.
    writeInvoice(file("sfakti1_ON.xls"), 1, 1, 1, 1, 1);
    QFile keep(file("notes.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    FolderTables a;
    a.stacion = {caseOf(1, "2778")};
    a.mtl = {validMtl(1)};
    const QString s2778 = sub(QStringLiteral("2778"));
    intake::testing::writeFolder(s2778, a);
    writeDocuments(s2778, QStringLiteral("2778"), 100.25);
    writeInvoice(QDir(s2778).filePath("sfakt1_TR.xls"), 1, 1, 1, 1, 1);
    QFile::copy(QDir(s2778).filePath("sfakt1.xls"), QDir(s2778).filePath("sfakt1_ON.xls"));
    QFile cost(QDir(s2778).filePath("onechcost.dat"));
    ASSERT_TRUE(cost.open(QIODevice::WriteOnly));
    cost.write("2778");
    cost.close();

    FolderTables b;
    b.stacion = {caseOf(2, "2779"), caseOf(3, "2778")};
    b.mtl = {validMtl(2), validMtl(3)};
    const QString s2779 = sub(QStringLiteral("2779"));
    intake::testing::writeFolder(s2779, b);
    writeDocuments(s2779, QStringLiteral("2779"), 0.0001);

    const QString inog = sub(OutOfTerritorySubfolder);
    FolderTables o;
    o.stacion = {caseOf(5, "2779", "5000")};
    o.mtl = {validMtl(5)};
    intake::testing::writeFolder(inog, o);
    for (const char* name : {"sreestri1.xls", "sfakti1.xls", "profilsi1.xls"})
        writeInvoice(QDir(inog).filePath(QString::fromLatin1(name)), 1, 1, 1, 1, 1);

    ASSERT_TRUE(AssembleCombinedReport(request));

    EXPECT_EQ(columnOf(file("stacion.dbf"), "ID"), (QList<int>{1, 2, 5}));
    EXPECT_EQ(columnOf(file("mtl.dbf"), "ID"), (QList<int>{1, 2, 5}));
    std::unique_ptr<xlsx::Workbook> inv = xlsx::Workbook::open(file("sfakt1.xls"));
    EXPECT_EQ(std::llround(inv->activeSheet().number(17, 8) * 10000), 1002501);
    EXPECT_EQ(inv->activeSheet().number(17, 3), 20);
    EXPECT_EQ(xlsx::Workbook::open(file("sreestr1.xls"))->activeSheet().valueText(9, 2), QStringLiteral("Страховая 2779"));
    // 2779 has no ON invoice: 2778's comes over as it was; the _TR invoice of one insurer too.
    EXPECT_EQ(fileBytes(file("sfakt1_ON.xls")), fileBytes(QDir(s2778).filePath("sfakt1_ON.xls")));
    EXPECT_TRUE(QFileInfo::exists(file("sfakt1_TR.xls")));
    EXPECT_EQ(fileBytes(file("onechcost.dat")), QByteArray("2778"));
    EXPECT_TRUE(QFileInfo::exists(file("sreestri1.xls")));
    EXPECT_FALSE(QFileInfo::exists(file("sfakti1_ON.xls"))) << "an old out-of-territory ON invoice is cleared";
    EXPECT_TRUE(QFileInfo::exists(file("notes.txt")));
}

TEST_F(CombinedAssemblyTest, StopsAndRefusals)
{
    // Only the base insurer: its set is copied as it is, its _TR invoice is not.
    {
        zared::testing::TempDir d;
        request.Folder = d.path();
        const QString s = d.file("2778");
        QDir().mkpath(s);
        FolderTables a;
        a.stacion = {caseOf(1, "2778")};
        a.mtl = {validMtl(1)};
        intake::testing::writeFolder(s, a);
        writeDocuments(s, QStringLiteral("2778"), 1);
        writeInvoice(QDir(s).filePath("sfakt1_TR.xls"), 1, 1, 1, 1, 1);
        ASSERT_TRUE(AssembleCombinedReport(request));
        EXPECT_EQ(fileBytes(d.file("sfakt1.xls")), fileBytes(QDir(s).filePath("sfakt1.xls")));
        EXPECT_FALSE(QFileInfo::exists(d.file("sfakt1_TR.xls")));

        // A file that cannot be put in place (a folder stands in its place) stops the merge, and
        // the folder keeps the files it had.
        ASSERT_TRUE(QFile::remove(d.file("profils1.xls")));
        ASSERT_TRUE(QDir().mkpath(d.file("profils1.xls")));
        const QMap<QString, QByteArray> before = folderContents(d.path());
        EXPECT_EQ(stopOf([&] { AssembleCombinedReport(request); }),
                  QStringLiteral("Ошибка объединения: Не удалось записать файл profils1.xls в папку отчёта: файлы папки "
                                 "отчёта не изменены"));
        EXPECT_EQ(folderContents(d.path()), before);
        EXPECT_TRUE(QDir(d.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).filter("combined").isEmpty());
    }
    request.Folder = dir.path();

    // No subfolder: nothing is touched.
    writeInvoice(file("sfakt1.xls"), 1, 1, 1, 1, 1);
    EXPECT_FALSE(AssembleCombinedReport(request));
    EXPECT_TRUE(QFileInfo::exists(file("sfakt1.xls")));

    // Only the out-of-territory part: refused before anything is deleted.
    FolderTables own;
    own.stacion = {caseOf(1, "2778")};
    intake::testing::writeFolder(dir.path(), own);
    const QString inog = sub(OutOfTerritorySubfolder);
    intake::testing::writeFolder(inog, own);
    sub(QStringLiteral("2778")); // empty: not complete
    const QString refused = stopOf([&] { AssembleCombinedReport(request); });
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Файл не найден: Не найдена папка страховой компании"))) << refused.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file("sfakt1.xls")));
    EXPECT_EQ(columnOf(file("stacion.dbf"), "ID"), QList<int>{1});

    // 2778 and 2779 complete, 2779 without its bed profiles: the registers and invoices are
    // merged, then the run stops; the folder keeps its own report as it was, byte for byte.
    FolderTables a;
    a.stacion = {caseOf(1, "2778")};
    a.mtl = {validMtl(1)};
    intake::testing::writeFolder(file("2778"), a);
    writeDocuments(file("2778"), QStringLiteral("2778"), 1);
    FolderTables b;
    b.stacion = {caseOf(2, "2779")};
    b.mtl = {validMtl(2)};
    const QString s2779 = sub(QStringLiteral("2779"));
    intake::testing::writeFolder(s2779, b);
    writeDocuments(s2779, QStringLiteral("2779"), 1);
    QFile::remove(QDir(s2779).filePath("profils1.xls"));
    const QMap<QString, QByteArray> before = folderContents(dir.path());
    EXPECT_EQ(stopOf([&] { AssembleCombinedReport(request); }),
              QStringLiteral("Файл не найден: Не найден файл \\2779\\profils1.xls или \\2779\\profils1.xlsx"));
    EXPECT_EQ(folderContents(dir.path()), before);
    EXPECT_EQ(xlsx::Workbook::open(file("sfakt1.xls"))->activeSheet().number(17, 3), 1);

    // A missing register of the base insurer is named with its subfolder, under both names.
    QFile::remove(file("2778/sreestr1.xls"));
    const QMap<QString, QByteArray> withoutRegister = folderContents(dir.path());
    EXPECT_EQ(stopOf([&] { AssembleCombinedReport(request); }),
              QStringLiteral("Файл не найден: Не найден файл \\2778\\sreestr1.xls или \\2778\\sreestr1.xlsx"));
    EXPECT_EQ(folderContents(dir.path()), withoutRegister);

    EXPECT_TRUE(IsTerritoryCode(QStringLiteral("3400")));
    EXPECT_FALSE(IsTerritoryCode(QStringLiteral("34' OR '1'='1")));
    EXPECT_FALSE(IsTerritoryCode(QString()));
}

// Tolvek's window of a workplace on a report database, the intakes installed, the acts
// recorded instead of shown.
class WorkplaceWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        guard_ = std::make_unique<dialogs::ScopedDialogs>(script);
        facts.host = QStringLiteral("ws-12");
        factsGuard_ = std::make_unique<os::ScopedHostFacts>(facts);
        tolvek::RunState() = tolvek::TolvekRunState{};
    }
    void TearDown() override
    {
        window.reset();
        tolvek::setBudgetIntake(nullptr);
        zared::intake::testing::UninstallTolvekServices();
        QLocale::setDefault(QLocale::system());
    }

    // The hospital's workplace, or the fund's combined-report one.
    void open(const QString& database, bool fund)
    {
        window.reset();
        window = intake::testing::OpenTolvekWindow(dir, dm, database,
                                                   QByteArray("Who_Detail=1\r\n") + (fund ? "WHO=fund\r\n" : "")
                                                       + "[Region]\r\nHomeRegionCode=" + intake::testing::kHome.toUtf8()
                                                       + "\r\n");
        tolvek::InstallIntakeDispatch();
        intake::InstallOmsIntake();
        InstallBudgetIntake();
        auto* oms = dynamic_cast<intake::OmsIntakeService*>(&tolvek::reportIntake());
        ASSERT_NE(oms, nullptr);
        oms->ShowAct = [this](const QString& path, bool) { shown << path; };
        oms->Progress = &progress;
        oms->Beep = [] {};
    }

    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    os::FixedHostFacts facts;
    tolvek::TDM dm;
    std::unique_ptr<tolvek::TfmTolvek> window;
    QStringList shown;
    intake::testing::RecordingProgress progress;

private:
    std::unique_ptr<dialogs::ScopedDialogs> guard_;
    std::unique_ptr<os::ScopedHostFacts> factsGuard_;
};

// The combined-report workplace: the button merges the folder and the compulsory intake takes it.
class CombinedWindowTest : public WorkplaceWindowTest {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        intake::testing::skipSeededNumbers(db_->connection());
        db_->connection().execute(QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) "
                                                 "values (9001, 1, 1, 1, '2000-01-01', '2100-12-31')"));
    }
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override
    {
        WorkplaceWindowTest::SetUp();
        open(db_->path(), true);
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
};

std::unique_ptr<zared::testing::TestDatabase> CombinedWindowTest::db_;

TEST_F(CombinedWindowTest, TheCombinedFolderIsTakenInByTheCompulsoryIntakeWhichWritesItsActThere)
{
    const QString folder = dir.file(QStringLiteral("report"));
    const QString s2778 = QDir(folder).filePath("2778");
    const QString s2779 = QDir(folder).filePath("2779");
    ASSERT_TRUE(QDir().mkpath(s2778));
    ASSERT_TRUE(QDir().mkpath(s2779));
    FolderTables a;
    a.stacion = {caseOf(1, "2778")};
    a.mtl = {validMtl(1)};
    intake::testing::writeFolder(s2778, a);
    writeDocuments(s2778, QStringLiteral("2778"), 1500.25);
    FolderTables b;
    b.stacion = {caseOf(2, "2779")};
    b.mtl = {validMtl(2)};
    intake::testing::writeFolder(s2779, b);
    writeDocuments(s2779, QStringLiteral("2779"), 1500.25);
    ASSERT_FALSE(window->obTolvek->isHidden());
    window->SetFolder(folder);
    window->ch_OperAnaliz->setChecked(true);
    ASSERT_TRUE(listItems(window->flb).isEmpty());

    window->obTolvek->click();

    ASSERT_EQ(shown.size(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    // The window's lists show the combined set, the act and the trace the run left.
    const QStringList listed = listItems(window->flb);
    for (const QString& name : {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("AnalizOperat.txt"),
                                QFileInfo(shown.first()).fileName()})
        EXPECT_TRUE(listed.contains(name)) << name.toStdString();
    EXPECT_EQ(QFileInfo(shown.first()).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("AnalizOperat.txt")));
    const QList<intake::SqlRow> rows = intake::DatabaseSource(db_->connection())
                                           .select(QStringLiteral("select lpu, oplat, sum_sf from reports where repn >= 1000"), {});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("LPU").toInt(), 1);
    EXPECT_EQ(rows.first().value("OPLAT").toInt(), 1);
    EXPECT_EQ(std::llround(rows.first().value("SUM_SF").toDouble() * 100), 300050) << "the merged invoice's total";
    const int cases = intake::DatabaseSource(db_->connection())
                          .select(QStringLiteral("select count(*) n from stacion where repn >= 1000"), {})
                          .first()
                          .value("N")
                          .toInt();
    EXPECT_EQ(cases, 2);
    // The intake's run state is zeroed for the next run.
    EXPECT_EQ(tolvek::RunState().RepnLocal, 0);
    EXPECT_EQ(tolvek::RunState().CurLpuId, 0);
    EXPECT_TRUE(columnOf(QDir(s2778).filePath("stacion.dbf"), "ID") == QList<int>{1}) << "subfolders are only read";
}

} // namespace

namespace {

TEST_F(CombinedWindowTest, AStopIsToldAndTheIntakeIsNotStarted)
{
    const QString folder = dir.file(QStringLiteral("stopped"));
    for (const char* code : {"2778", "2779"}) {
        const QString s = QDir(folder).filePath(QString::fromLatin1(code));
        ASSERT_TRUE(QDir().mkpath(s));
        FolderTables t;
        t.stacion = {caseOf(1, QString::fromLatin1(code))};
        t.mtl = {validMtl(1)};
        intake::testing::writeFolder(s, t);
        writeDocuments(s, QString::fromLatin1(code), 10);
    }
    QFile::remove(QDir(folder).filePath("2779/sfakt1.xls"));
    // The folder's own report of an earlier run, which a stop must leave as it was.
    FolderTables own;
    own.stacion = {caseOf(7, "2778")};
    own.mtl = {validMtl(7)};
    intake::testing::writeFolder(folder, own);
    writeDocuments(folder, QStringLiteral("2778"), 77);
    const QMap<QString, QByteArray> before = folderContents(folder);
    window->SetFolder(folder);

    window->obTolvek->click();

    // The stop comes after the registers were merged: nothing of it reaches the folder.
    EXPECT_EQ(script.messages(),
              (QList<dialogs::DialogCall>{{dialogs::DialogKind::Error, QStringLiteral("Файл не найден"),
                                           QStringLiteral("Не найден файл \\2779\\sfakt1.xls или \\2779\\sfakt1.xlsx")}}));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(progress.calls.isEmpty()) << "the intake never started";
    EXPECT_EQ(folderContents(folder), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), (QStringList{"2778", "2779"}));
}

} // namespace

namespace {

// The compulsory-insurance intake prices the kinds "ОМС", "ВМП" and "Реабилитация" only: with a
// budget folder (or a kind no intake takes) chosen, the combined report asks before it touches
// the folder. "Нет" leaves the folder as it was and starts nothing; "Да" runs as for any kind,
// and the intake prices none of the budget stages.
TEST_F(CombinedWindowTest, AKindTheCompulsoryIntakeDoesNotPriceIsAskedAboutFirst)
{
    const QString folder = dir.file(QStringLiteral("budget"));
    for (const char* code : {"2778", "2779"}) {
        const QString s = QDir(folder).filePath(QString::fromLatin1(code));
        ASSERT_TRUE(QDir().mkpath(s));
        FolderTables t;
        const int id = code[3] == '8' ? 1 : 2;
        t.stacion = {caseOf(id, QString::fromLatin1(code))};
        t.mtl = {validMtl(id)};
        setField(t.mtl.first(), "OPLAT", 2);
        intake::testing::writeFolder(s, t);
        writeDocuments(s, QString::fromLatin1(code), 1500.25);
    }
    // The folder's own report of an earlier run.
    FolderTables own;
    own.stacion = {caseOf(7, "2778")};
    own.mtl = {validMtl(7)};
    intake::testing::writeFolder(folder, own);
    writeDocuments(folder, QStringLiteral("2778"), 77);
    const QMap<QString, QByteArray> before = folderContents(folder);
    const auto question = [](const QString& kind) {
        return dialogs::DialogCall{dialogs::DialogKind::Question, QStringLiteral("Предупреждение"),
                                   QStringLiteral("Объединённый отчёт принимается как отчет ОМС и рассчитывается только по "
                                                  "видам оплаты \"ОМС\", \"ВМП\" и \"Реабилитация\": отчеты вида оплаты \"%1\" он "
                                                  "не рассчитывает, стоимость лечения будет равна 0. Объединить и принять "
                                                  "отчет по виду оплаты \"%1\"?")
                                       .arg(kind)};
    };

    for (const char* kind : {"бюджет", "платные услуги", "ДМС", "другое"}) {
        SCOPED_TRACE(kind);
        script.clear();
        window->cbVidOp->setCurrentIndex(window->cbVidOp->findText(QString::fromUtf8(kind)));
        window->SetFolder(folder);
        script.answer(dialogs::Answer::No);
        window->obTolvek->click();
        EXPECT_EQ(script.messages(), QList<dialogs::DialogCall>{question(QString::fromUtf8(kind))});
        EXPECT_EQ(folderContents(folder), before);
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_TRUE(progress.calls.isEmpty()) << "the intake started";
    }

    script.clear();
    window->cbVidOp->setCurrentIndex(1);
    window->SetFolder(folder);
    script.answer(dialogs::Answer::Yes);
    window->obTolvek->click();
    ASSERT_EQ(script.messages(dialogs::DialogKind::Question), QList<dialogs::DialogCall>{question(QStringLiteral("бюджет"))});
    EXPECT_EQ(script.pendingAnswers(), 0);
    // Combined and taken in as the compulsory insurance's report: the insurers' cases in the
    // folder's tables, its act beside them; no stage of the budget is priced.
    ASSERT_EQ(shown.size(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    EXPECT_EQ(QFileInfo(shown.first()).absolutePath(), folder);
    EXPECT_EQ(columnOf(QDir(folder).filePath("stacion.dbf"), "ID"), (QList<int>{1, 2}));
    const QStringList act = intake::testing::readActLines(shown.first());
    EXPECT_TRUE(act.contains(QStringLiteral("      Сумма по расчетам: 0.00 р."))) << act.join('\n').toStdString();
    EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from mtl where repn >= 1000 and oplat = 2")).toInt(), 2);
    EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from mtl where repn >= 1000 and ocncost > 0")).toInt(), 0);
}

} // namespace

namespace {

// A hospital forms its report with this program; the fund then takes in what it formed, the
// workbooks under the names forming saved them by.
class FormedFolderTest : public WorkplaceWindowTest {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        intake::testing::skipSeededNumbers(db_->connection());
        reportgen::FillSampleReferences(db_->connection(), reportgen::GeneratorOptions{});
    }
    static void TearDownTestSuite() { db_.reset(); }

    void open(bool fund)
    {
        WorkplaceWindowTest::open(db_->path(), fund);
        tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // A click of the user on a button of the window.
    void clickButton(QPushButton* button) const
    {
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QStringList actOf(const QString& path) const { return intake::testing::readActLines(path); }

    // What the act must not say of a report whose documents are all there and agree.
    void expectCleanAct(const QStringList& act) const
    {
        const std::string text = act.join(u'\n').toStdString();
        for (const char* fault : {"Отсутствует файл", "Не найден файл", "Неверный формат", "не сошл"})
            EXPECT_TRUE(act.filter(QString::fromUtf8(fault)).isEmpty()) << fault << "\n" << text;
        EXPECT_TRUE(act.contains(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись."))) << text;
    }

    int storedCases() const
    {
        return db_->connection().scalar(QStringLiteral("select count(*) from stacion where repn >= 1000")).toInt();
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
};

std::unique_ptr<zared::testing::TestDatabase> FormedFolderTest::db_;

} // namespace

TEST_F(FormedFolderTest, WhatFormingSavesIsTakenInAndCombinedWithoutRenaming)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 9;
    options.inogEvery = 3;
    reportgen::GenerateReport(folder, options);

    // The hospital forms its report: one part per payer, each with its .xlsx workbooks.
    open(false);
    window->SetFolder(folder);
    window->rgps->setItemIndex(1);
    clickButton(window->bbTolvek);
    ASSERT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
        << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    QHash<QString, QString> parts;
    QStringList tree;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString f = QDir(folder).relativeFilePath(it.next());
        tree << f;
        if (f.endsWith(QStringLiteral("/stacion.dbf"), Qt::CaseInsensitive))
            parts.insert(f.section(u'/', -2, -2), QDir(folder).filePath(QFileInfo(f).path()));
    }
    const std::string trace = tree.join('\n').toStdString();
    ASSERT_TRUE(parts.contains("2778") && parts.contains("2779") && parts.contains(OutOfTerritorySubfolder)) << trace;
    for (const char* name : {"Sfakt1.xlsx", "Sreestr1.xlsx", "Profils1.xlsx"})
        ASSERT_TRUE(QFileInfo::exists(QDir(parts["2778"]).filePath(QString::fromLatin1(name)))) << name << "\n" << trace;
    // The parts hold the formed workbooks only: nothing there goes by the name hospitals send.
    const QString split = QFileInfo(parts["2778"]).path();
    for (QDirIterator it(split, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        ASSERT_FALSE(it.next().endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive)) << it.filePath().toStdString();

    // An insurer's part taken in as forming left it.
    window->rgps->setItemIndex(0);
    window->SetFolder(parts["2778"]);
    shown.clear();
    const int before = storedCases();
    clickButton(window->bbTolvek);
    ASSERT_EQ(shown.size(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    expectCleanAct(actOf(shown.first()));
    EXPECT_EQ(storedCases() - before, dbf::DbfTable::open(QDir(parts["2778"]).filePath("stacion.dbf")).liveRecordCount());

    // The parts combined by the fund's workplace and taken in whole.
    const QMap<QString, QByteArray> subfolders = folderContents(split);
    open(true);
    window->SetFolder(split);
    ASSERT_FALSE(window->obTolvek->isHidden());
    shown.clear();
    const int beforeCombined = storedCases();
    clickButton(window->obTolvek);
    ASSERT_EQ(shown.size(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    expectCleanAct(actOf(shown.first()));
    EXPECT_EQ(storedCases() - beforeCombined, options.cases);
    // The combined set keeps the workbooks' own names; the parts are only read.
    for (const char* name : {"Sfakt1.xlsx", "Sreestr1.xlsx", "Profils1.xlsx", "Sfakti1.xlsx"})
        EXPECT_TRUE(QFileInfo::exists(QDir(split).filePath(QString::fromLatin1(name)))) << name;
    // The combined register: the first insurer's name where its register put it, the second's in
    // bold over its cases. Regression: that heading was read from B4 and came out empty.
    {
        const auto insurerName = [](const QString& file) {
            return xlsx::Workbook::open(file)->activeSheet().valueText(4, 1).trimmed();
        };
        const QString second = insurerName(QDir(parts["2779"]).filePath(QStringLiteral("Sreestr1.xlsx")));
        ASSERT_FALSE(second.isEmpty());
        ASSERT_NE(second, insurerName(QDir(parts["2778"]).filePath(QStringLiteral("Sreestr1.xlsx"))));
        auto combined = xlsx::Workbook::open(QDir(split).filePath(QStringLiteral("Sreestr1.xlsx")));
        xlsx::Worksheet& sheet = combined->activeSheet();
        int at = 0;
        for (int r = 8; r <= sheet.lastRow() && at == 0; ++r)
            if (sheet.valueText(r, 2).trimmed() == second)
                at = r;
        ASSERT_GT(at, 8) << "no heading of the second insurer";
        EXPECT_TRUE(sheet.style(at, 2).font.bold);
    }
    for (auto it = subfolders.cbegin(); it != subfolders.cend(); ++it)
        EXPECT_EQ(fileBytes(QDir(split).filePath(it.key())), it.value()) << it.key().toStdString();
    // The window's lists show the folder the combined report left.
    EXPECT_TRUE(listItems(window->flb).contains(QStringLiteral("stacion.dbf")));
    EXPECT_TRUE(listItems(window->flb).contains(QFileInfo(shown.first()).fileName()));
}


namespace {

const QByteArray kFundIni = "Who_Detail=1\r\nWHO=fund\r\n[Region]\r\nHomeRegionCode=" + intake::testing::kHome.toUtf8() + "\r\n";

// The fund's workplace pressing "Объединённый отчёт" on the folder of args: start folder,
// database, report folder.
ZARED_CHILD_TASK(CombinedButtonRun)
{
    QLocale::setDefault(QLocale::c());
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    os::FixedHostFacts facts;
    facts.host = QStringLiteral("ws-12");
    os::ScopedHostFacts scopedFacts(facts);
    tolvek::TDM dm;
    auto window = intake::testing::OpenTolvekWindowIn(args.value(0), dm, args.value(1), kFundIni);
    tolvek::InstallIntakeDispatch();
    intake::InstallOmsIntake();
    InstallBudgetIntake();
    auto* oms = dynamic_cast<intake::OmsIntakeService*>(&tolvek::reportIntake());
    static intake::testing::RecordingProgress progress;
    oms->ShowAct = [](const QString&, bool) {};
    oms->Progress = &progress;
    oms->Beep = [] {};
    window->SetFolder(args.value(2));
    window->obTolvek->click();
    return 0;
}

class CombinedKilledRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true); }
    static void TearDownTestSuite() { db_.reset(); }

    inline static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
};

QStringList stagingFolders(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral("combined"));
}

int topLevelFiles(const QMap<QString, QByteArray>& contents)
{
    int n = 0;
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        n += it.key().contains(u'/') ? 0 : 1;
    return n;
}

} // namespace

// Regression: a combined report killed while it put its set in place of the folder's report
// files left the folder with part of the old files and part of the new, the rest set aside in
// its hidden working folder, for good. Killed at each end of that install for real, the next
// start leaves no working folder and the folder holds the old set whole (the install had not
// set every old file aside) or the combined set whole (it had).
TEST_F(CombinedKilledRunTest, AKillInsideTheInstallIsFinishedOrPutBackAtTheNextStart)
{
    // The folder's own old report, an unrelated file, and the base insurer's part.
    const QString fixture = dir.file(QStringLiteral("fixture"));
    QDir().mkpath(fixture);
    FolderTables old;
    old.stacion = {caseOf(7, "2779")};
    old.mtl = {validMtl(7)};
    intake::testing::writeFolder(fixture, old);
    writeDocuments(fixture, QStringLiteral("old"), 7);
    QFile notes(QDir(fixture).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("keep");
    notes.close();
    const QString s2778 = QDir(fixture).filePath(QStringLiteral("2778"));
    QDir().mkpath(s2778);
    FolderTables a;
    a.stacion = {caseOf(1, "2778"), caseOf(2, "2778")};
    a.mtl = {validMtl(1), validMtl(2)};
    intake::testing::writeFolder(s2778, a);
    writeDocuments(s2778, QStringLiteral("2778"), 100.25);

    // The set an install not cut puts in place.
    const QString whole = dir.file(QStringLiteral("whole"));
    ASSERT_TRUE(tolvek::CopyFolderTree(fixture, whole, true, true));
    CombinedRequest request;
    request.Folder = whole;
    request.HomeTerritoryCode = intake::testing::kHome;
    ASSERT_TRUE(AssembleCombinedReport(request));
    const QMap<QString, QByteArray> oldSet = folderContents(fixture);
    const QMap<QString, QByteArray> newSet = folderContents(whole);
    ASSERT_NE(oldSet, newSet);
    const int aside = topLevelFiles(oldSet) - 1; // every report file; notes.txt stays
    const int in = topLevelFiles(newSet) - 1;
    ASSERT_GE(aside, 4);
    ASSERT_GE(in, 4);

    const struct {
        int at;    // the move after which the process dies
        bool done; // the combined set is in place after the next start
    } kills[] = {{1, false}, {aside, false}, {aside + 1, true}, {aside + in, true}};
    int n = 0;
    for (const auto& k : kills) {
        SCOPED_TRACE(k.at);
        const QString folder = dir.file(QStringLiteral("run%1").arg(++n));
        ASSERT_TRUE(tolvek::CopyFolderTree(fixture, folder, true, true));
        const zared::testing::ChildEnd end = zared::testing::runChildTask(
            "CombinedButtonRun", {dir.path(), db_->path(), folder}, QStringLiteral("staged.install:%1").arg(k.at));
        ASSERT_TRUE(end.killed) << end.output.constData();
        ASSERT_EQ(stagingFolders(folder).size(), 1) << "killed inside the install";

        intake::testing::StartTolvekAgain(dir.path(), db_->path(), kFundIni);

        EXPECT_TRUE(stagingFolders(folder).isEmpty());
        EXPECT_EQ(folderContents(folder), k.done ? newSet : oldSet);
    }

    // Regression: killed while it noted its working folder in the journal (the folder made, its
    // entry not yet whole), the combined report left an empty hidden working folder for good. The
    // folder is noted before it is made: the next start leaves none, and the report's own files.
    for (int pass : {1, 2}) {
        const QString at = QStringLiteral("journal.entry:%1").arg(pass);
        SCOPED_TRACE(at.toStdString());
        const QString folder = dir.file(QStringLiteral("noting%1").arg(pass));
        ASSERT_TRUE(tolvek::CopyFolderTree(fixture, folder, true, true));
        const zared::testing::ChildEnd end =
            zared::testing::runChildTask("CombinedButtonRun", {dir.path(), db_->path(), folder}, at);
        ASSERT_TRUE(end.killed) << end.output.constData();

        intake::testing::StartTolvekAgain(dir.path(), db_->path(), kFundIni);

        EXPECT_EQ(stagingFolders(folder), QStringList());
        EXPECT_EQ(folderContents(folder), oldSet);
        EXPECT_TRUE(QDir(tolvek::ActJournalFolder(dir.path()))
                        .entryList({QStringLiteral("*.work*")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
    }

    // Regression: killed inside the install, its folder out of reach at the next start (renamed
    // away, a drive not yet mounted), the install's entry was set aside for good: back in place,
    // the folder lacked the tables the install had set aside in its working folder. The entry
    // now waits for its folder, as a dead run's act does, and the start after it is back finishes
    // the install either way.
    for (const auto& k : {kills[0], kills[2]}) {
        SCOPED_TRACE(k.at);
        const QString folder = dir.file(QStringLiteral("away%1").arg(k.at));
        const QString away = folder + QStringLiteral("-renamed");
        ASSERT_TRUE(tolvek::CopyFolderTree(fixture, folder, true, true));
        const zared::testing::ChildEnd end = zared::testing::runChildTask(
            "CombinedButtonRun", {dir.path(), db_->path(), folder}, QStringLiteral("staged.install:%1").arg(k.at));
        ASSERT_TRUE(end.killed) << end.output.constData();
        ASSERT_TRUE(QDir().rename(folder, away));

        intake::testing::StartTolvekAgain(dir.path(), db_->path(), kFundIni);
        ASSERT_EQ(stagingFolders(away).size(), 1) << "nothing done while the folder is away";
        ASSERT_TRUE(QDir().rename(away, folder));
        intake::testing::StartTolvekAgain(dir.path(), db_->path(), kFundIni);

        EXPECT_TRUE(stagingFolders(folder).isEmpty());
        EXPECT_EQ(folderContents(folder), k.done ? newSet : oldSet);
        EXPECT_TRUE(QDir(tolvek::ActJournalFolder(dir.path())).entryList({QStringLiteral("*.work*")}, QDir::Files).isEmpty());
    }
}

namespace {

// The IDs of the live records of the table `file` of `folder` (a table of the folder's own only).
QSet<int> idsIn(const QString& folder, const QString& file)
{
    QSet<int> ids;
    const os::FolderHandle handle = os::FolderHandle::open(folder);
    if (!handle.isOpen() || !handle.entry(file).isFile())
        return ids;
    const dbf::DbfTable table = dbf::DbfTable::openAt(handle, file);
    for (int r = 0; r < table.recordCount(); ++r)
        if (!table.isDeleted(r))
            ids << int(table.record(r).toInt(QStringLiteral("ID")));
    return ids;
}

// Another program of the account that writes the report folder: it waits for the combined
// report's working folder ".combined-*" to appear and then, again and again, moves a table the set
// is built of aside, puts a link to another hospital's table of that name in its place for
// `holdUs`, and moves the table back over the link; it stops once the install begins (or the
// folder goes).
class StagedTableSwapper {
public:
    StagedTableSwapper(const QString& report, const QString& outside, const QString& table, int holdUs)
        : holdUs_(holdUs), thread_([this, report, outside, table] { run(report, outside, table); })
    {
    }
    ~StagedTableSwapper() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long swaps() const { return swaps_.load(); }

private:
    void run(const QString& report, const QString& outside, const QString& table)
    {
        QString staging;
        while (!stop_ && staging.isEmpty()) {
            for (const QFileInfo& fi : QDir(report).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
                if (fi.fileName().startsWith(QStringLiteral(".combined-")) && !fi.isSymLink())
                    staging = fi.filePath();
        }
        if (staging.isEmpty())
            return;
        const QByteArray mark = QFile::encodeName(staging + QStringLiteral("/.all-set-aside"));
        const QByteArray name = QFile::encodeName(staging + u'/' + table);
        const QByteArray aside = name + ".aside";
        const QByteArray target = QFile::encodeName(outside + u'/' + table);
        struct stat st {};
        while (!stop_) {
            if (::lstat(QFile::encodeName(staging).constData(), &st) != 0 || ::lstat(mark.constData(), &st) == 0)
                return;
            if (::rename(name.constData(), aside.constData()) != 0)
                continue;
            ::symlink(target.constData(), name.constData());
            ::usleep(holdUs_);
            ::rename(aside.constData(), name.constData()); // over the link
            ++swaps_;
            ::usleep(holdUs_);
        }
    }

    const int holdUs_;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

} // namespace

// Regression: the combined report looked each table of the set up in its working folder and then
// opened it again by its path to append the other insurer's cases: a link put under the table's
// name in between (another hospital's table) was appended to (181 of 5,370 tries). The table
// looked up is the one appended to, at the working folder's descriptor: the other hospital's
// tables stay as they were and none of their cases comes into this report, whether the merge goes
// on or stops naming what it met.
TEST(CombinedTablesSwapped, ATableSwappedForALinkWhileItIsAppendedToIsNeverFollowed)
{
    zared::testing::TempDir dir, other;
    const QString outside = other.path();
    FolderTables theirs;
    theirs.stacion = {caseOf(900, "2779"), caseOf(901, "2779")};
    theirs.mtl = {validMtl(900), validMtl(901)};
    intake::testing::writeFolder(outside, theirs);
    const QMap<QString, QByteArray> before = zared::testing::treeSnapshot(outside);
    const QSet<int> theirIds = {900, 901};

    const struct {
        const char* table;
        int holdUs;
    } cases[] = {{"stacion.dbf", 100}, {"stacion.dbf", 400}, {"stacion.dbf", 1500},
                 {"mtl.dbf", 100},     {"mtl.dbf", 400},     {"mtl.dbf", 1500}};
    long swaps = 0;
    int n = 0, merged = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.holdUs));
        for (int attempt = 0; attempt < 12; ++attempt) {
            const QString folder = dir.file(QStringLiteral("run%1").arg(++n));
            for (const auto& [code, ids] : {std::pair{QStringLiteral("2778"), QList<int>{1, 2}},
                                            std::pair{QStringLiteral("2779"), QList<int>{10, 11, 12}}}) {
                const QString part = QDir(folder).filePath(code);
                QDir().mkpath(part);
                FolderTables t;
                for (const int id : ids) {
                    t.stacion.append(caseOf(id, code));
                    t.mtl.append(validMtl(id));
                }
                intake::testing::writeFolder(part, t);
                writeDocuments(part, code, 100.25);
            }
            CombinedRequest request;
            request.Folder = folder;
            request.HomeTerritoryCode = intake::testing::kHome;
            StagedTableSwapper swapper(folder, outside, QString::fromLatin1(c.table), c.holdUs);
            try {
                if (AssembleCombinedReport(request))
                    ++merged;
            } catch (const CombineStop&) {
                // The table was not there, or a link stood under its name: the merge stops.
            }
            swapper.stop();
            swaps += swapper.swaps();

            ASSERT_EQ(zared::testing::treeSnapshot(outside), before) << "run " << n;
            for (const char* table : {"stacion.dbf", "mtl.dbf"})
                EXPECT_TRUE((idsIn(folder, QString::fromLatin1(table)) & theirIds).isEmpty())
                    << "another hospital's cases came into " << table << " of run " << n;
        }
    }
    EXPECT_GT(swaps, 0);
    RecordProperty("merged", merged);
}
