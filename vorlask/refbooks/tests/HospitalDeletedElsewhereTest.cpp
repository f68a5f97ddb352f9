// A hospital deleted on one workplace while another still shows it in its reference books, on the
// suite's server, each workplace with its own attachments to the report and acts databases: every
// editor of the hospital's rows refuses by name and stores nothing, so that no row names a
// hospital the book no longer holds (a hospital added later under the code would inherit it),
// and every row of the other hospitals stays as it was. A row that outlived the deletion and
// still names the hospital is refused for the hospital too, not written; it can only be deleted.

#include "HospitalRows.h"
#include "LeftRowsPanel.h"
#include "LicenceBook.h"
#include "OrgBooks.h"
#include "PlanBook.h"
#include "PlanPages.h"
#include "RecordForm.h"
#include "RefBooksU.h"
#include "SmallBookPages.h"
#include "SmallBooks.h"
#include "uDM.h"
#include "uNewRef.h"

#include "CommonU.h"
#include "ReportEvents.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/RowEdit.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "common/tests/TypeKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;

namespace {

// The tables whose rows belong to a hospital, with the column that names it; LPU itself first.
const QList<std::pair<const char*, const char*>> kHospitalTables = {
    {"LPU", "ID"},           {"PASS_LPU", "LPU_CODE"}, {"PASS_POL", "LPU_CODE"}, {"HOLIDAY_EXCEPT", "LPU_CODE"},
    {"BRANCH", "ID_LPU"},    {"BRANCHPR", "ID_LPU"},   {"PLANINDEX", "LPU"},     {"PLAN_KOEK", "LPU"},
    {"PISTAC", "LPU"},       {"TRAINING_COST", "LPU"}, {"ONECH_COST", "LPU"},    {"AVL_MODERN", "LPU"},
};

// What a workplace's editor had read of the hospital before the deletion.
struct Shown {
    int plan = 0;
    int month = 0;
    int bedPeriod = 0;
    int licence = 0;
    int exception = 0;
    int department = 0;
    int departmentBeds = 0;
    int generalFigures = 0;
};

class HospitalDeletedElsewhere : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZARED_REQUIRE_TEST_SERVER(server);
        const QString report = server.fromTemplate(QStringLiteral("lpu-gone-report"), QStringLiteral("report"), true);
        const QString acts = server.fromTemplate(QStringLiteral("lpu-gone-acts"), QStringLiteral("acts"), false);
        for (db::Connection* c : {&a_, &b_})
            c->open(server.sysdba(report));
        for (db::Connection* c : {&aActs_, &bActs_})
            c->open(server.sysdba(acts));
        WorkYear = 2018;
        TipStac = 1;
        CurOplat = 1;
        LicenseEditor = true;
        ComputerName = QStringLiteral("WS-A");
        QFile journal(journalDir_.file(QStringLiteral("LicenseGJ.txt")));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.close();
        LicenseJournalDir = journalDir_.path();
        other_ = seed(901);
    }
    void TearDown() override
    {
        LicenseEditor = false;
        LicenseJournalDir.clear();
    }

    // A hospital with a row in every book of hospitals.
    Shown seed(int lpu)
    {
        db::Connection& c = b_;
        const QVariantMap l{{QStringLiteral("l"), lpu}};
        c.execute(QStringLiteral("insert into LPU (ID, NAME, FNAME, UROV) values (:l, 'Больница ' || :l, 'ГБУЗ Больница ' || :l, 'Г')"), l);
        Shown s;
        s.licence = c.scalar(QStringLiteral("select next value for GEN_PASS_LPU_ID from rdb$database")).toInt();
        c.execute(QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE, VOZRAST, DATE_BEG, DATE_END, MZ) "
                                 "values (:id, :l, 1, 1, 'В', '2018-01-01', '2018-12-31', 1)"),
                  {{QStringLiteral("id"), s.licence}, {QStringLiteral("l"), lpu}});
        c.execute(QStringLiteral("insert into PASS_POL (ID, LPU_CODE, SPEZ_CODE, UROV, VOZRAST, DATE_BEG, DATE_END, MZ) "
                                 "values (next value for GEN_PASS_POL_ID, :l, '001', 'Г', 'В', '2018-01-01', '2018-12-31', 1)"),
                  l);
        s.exception = c.scalar(QStringLiteral("select next value for GEN_HOLIDAY_EXCEPT_ID from rdb$database")).toInt();
        c.execute(QStringLiteral("insert into HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE) values (:e, :l, '2018-03-08', 1)"),
                  {{QStringLiteral("e"), s.exception}, {QStringLiteral("l"), lpu}});
        s.department = c.scalar(QStringLiteral("select next value for GEN_BRANCH_ID from rdb$database")).toInt();
        c.execute(QStringLiteral("insert into BRANCH (ID, ID_TIP, BR_NAME, ID_LPU) values (:b, 1, 'Терапевтическое', :l)"),
                  {{QStringLiteral("b"), s.department}, {QStringLiteral("l"), lpu}});
        s.departmentBeds = c.scalar(QStringLiteral("select next value for GEN_BRANCHPR_ID from rdb$database")).toInt();
        c.execute(QStringLiteral("insert into BRANCHPR (ID, ID_LPU, ID_BRANCH, ID_PRF, BED_ALL) values (:p, :l, :b, 1, 20)"),
                  {{QStringLiteral("p"), s.departmentBeds}, {QStringLiteral("b"), s.department}, {QStringLiteral("l"), lpu}});
        s.plan = c.scalar(QStringLiteral("select next value for GEN_PLANINDEX_ID from rdb$database")).toInt();
        c.execute(QStringLiteral("insert into PLANINDEX (ID, LPU, OPLAT, TS, PROFILE, NSZ, YEARS, YEARMIDBED, RY) "
                                 "values (:p, :l, 1, 1, 1, 0, 2018, 50, 1200)"),
                  {{QStringLiteral("p"), s.plan}, {QStringLiteral("l"), lpu}});
        c.execute(QStringLiteral("execute procedure upd_month (:p)"), {{QStringLiteral("p"), s.plan}});
        s.month = c.scalar(QStringLiteral("select ID from PLAN2MONTH where PLAN_IDX = :p and N_MONTH = 1"), {{QStringLiteral("p"), s.plan}})
                      .toInt();
        c.execute(QStringLiteral("insert into PLAN_DIV (PLAN2MONTH_ID, V_RY, D_RY) values (:m, 60, 40)"), {{QStringLiteral("m"), s.month}});
        s.bedPeriod = c.scalar(QStringLiteral("select next value for GEN_PLAN_KOEK_ID from rdb$database")).toInt();
        c.execute(QStringLiteral("insert into PLAN_KOEK (ID, LPU, TS, PROFIL, KOLVO, DATEBEG) values (:k, :l, 1, 1, 30, '2018-01-01')"),
                  {{QStringLiteral("k"), s.bedPeriod}, {QStringLiteral("l"), lpu}});
        s.generalFigures = c.scalar(QStringLiteral("select next value for GEN_PISTAC_ID from rdb$database")).toInt();
        c.execute(QStringLiteral("insert into PISTAC (ID, LPU, TS, MEDFIO) values (:g, :l, 1, 'Петров П. П.')"),
                  {{QStringLiteral("g"), s.generalFigures}, {QStringLiteral("l"), lpu}});
        c.execute(QStringLiteral("insert into TRAINING_COST (ID, LPU, DATEFROM, COST) "
                                 "values (next value for GEN_TRAINING_COST_ID, :l, '2018-01-01', 100)"),
                  l);
        c.execute(QStringLiteral("insert into ONECH_COST (LPU, TIP_STAC, DATEFROM, DATETO, COST) "
                                 "values (:l, 1, '2018-01-01', '2018-12-31', 200)"),
                  l);
        return s;
    }

    // Every row of the hospitals' books and of the plans' months and splits, column by column.
    QString snapshot()
    {
        QStringList rows;
        QStringList tables;
        for (const auto& [table, column] : kHospitalTables)
            tables << QString::fromLatin1(table);
        tables << QStringLiteral("PLAN2MONTH") << QStringLiteral("PLAN_DIV");
        // The federal codes of the registers and what the registers brought under them.
        tables << QStringLiteral("LPU_MCOD") << QStringLiteral("VRACHI") << QStringLiteral("DEPARTAMENT")
               << QStringLiteral("PROFILE_LIST") << QStringLiteral("XML_FILES") << QStringLiteral("REPORTS");
        for (const QString& table : tables) {
            db::Query q(b_, QStringLiteral("select * from %1").arg(table));
            for (q.open(); !q.eof(); q.next()) {
                QStringList row{table};
                for (const QString& f : q.fieldNames())
                    row << f + u'=' + (q.fieldByName(f).isNull() ? QStringLiteral("NULL") : q.fieldByName(f).asString());
                rows << row.join(u' ');
            }
        }
        std::sort(rows.begin(), rows.end());
        return rows.join(u'\n');
    }

    // The rows of every book that name hospital `lpu`.
    int rowsOf(int lpu)
    {
        int n = 0;
        for (const auto& [table, column] : kHospitalTables)
            n += b_.scalar(QStringLiteral("select count(*) from %1 where %2 = :l").arg(QLatin1String(table), QLatin1String(column)),
                           {{QStringLiteral("l"), lpu}})
                     .toInt();
        return n;
    }

    // The deletion of hospital `lpu` on workplace B, as its reference books make it.
    void deleteOnB(int lpu)
    {
        dialogs::ScriptedDialogs onB;
        dialogs::ScopedDialogs scoped(onB);
        onB.answer(Answer::Yes);
        ReportEvents events(b_, &bActs_, true);
        ASSERT_TRUE(OrgBooks(b_).deleteHospital(lpu, events)) << onB.texts(DialogKind::Error).join('\n').toStdString();
    }

    // Hospital `lpu` deleted as an earlier version deleted it: its rows of every book but the
    // territorial programme's list stay behind under its code.
    void deletedLeavingItsRows(int lpu)
    {
        QList<std::pair<const char*, const char*>> books = kHospitalTables;
        books.removeFirst(); // LPU itself
        const auto move = [&](int from, int to) {
            for (const auto& [table, column] : books)
                b_.execute(QStringLiteral("update %1 set %2 = :to where %2 = :from").arg(QLatin1String(table), QLatin1String(column)),
                           {{QStringLiteral("from"), from}, {QStringLiteral("to"), to}});
        };
        move(lpu, -lpu);
        deleteOnB(lpu);
        move(-lpu, lpu);
    }

    // The licence journal as its bytes read, lines apart, each line's time masked ("<time>").
    QStringList journalLines(const QString& folder)
    {
        QFile f(QDir(folder).filePath(QStringLiteral("LicenseGJ.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no journal>")};
        QStringDecoder decode("windows-1251");
        QString text = decode(f.readAll());
        QStringList lines = text.split(QStringLiteral("\r\n"));
        static const QRegularExpression stamp(QStringLiteral("^(\\|[^|]*\\|)\\d\\d\\.\\d\\d\\.\\d{4},\\d\\d:\\d\\d:\\d\\d(\\|)"));
        for (QString& line : lines)
            line.replace(stamp, QStringLiteral("\\1<time>\\2"));
        return lines;
    }

    // Adds a hospital under `code` on the requisites page of `books`, as the user types it.
    static void addOnPage(TRefBooksForm& books, const QString& code, const QString& name)
    {
        ASSERT_TRUE(books.Prepare(6, QString(), QDate(), 0));
        QTest::mouseClick(books.SBAdd, Qt::LeftButton);
        for (const auto& [field, typed] : {std::pair{"ID", code}, std::pair{"NAME", name}}) {
            auto* box = books.form(QStringLiteral("LPU"))->findChild<QLineEdit*>(QString::fromLatin1(field));
            ASSERT_NE(box, nullptr) << field;
            box->setFocus();
            typeKeys(box, typed);
        }
        QTest::mouseClick(books.SBSave, Qt::LeftButton);
    }

    // The months of modernisation of code `lpu`, each with its mark ("3:1" ticked), in order.
    QString modernMonths(int lpu)
    {
        return b_.scalar(QStringLiteral("select list(MONTHS || ':' || MODERN, ',') from (select * from AVL_MODERN "
                                        "where LPU = :l order by MONTHS)"),
                         {{QStringLiteral("l"), lpu}})
            .toString();
    }

    db::Connection a_{db::StatementPath::Direct}, aActs_{db::StatementPath::Direct};
    db::Connection b_{db::StatementPath::Direct}, bActs_{db::StatementPath::Direct};
    TempDir journalDir_;
    TempDir files_;
    Shown other_; // hospital 901, which stays
};

// A licence row of hospital 902 as the licence page of A fills it.
LicenceRow newLicence(bool polyclinic)
{
    LicenceRow r;
    r.lpuCode = 902;
    r.dateBeg = QDate(2019, 1, 1);
    r.dateEnd = QDate(2019, 12, 31);
    r.mz = 1;
    r.vozrast = QStringLiteral("В");
    if (polyclinic) {
        r.spezCode = QStringLiteral("002");
        r.urov = QStringLiteral("Г");
    } else {
        r.profCode = 2;
        r.tipStac = 1;
    }
    return r;
}

db::RowEdit oneColumn(const char* column, const QVariant& read, const QVariant& wanted)
{
    db::RowEdit e;
    e.columns.append({QString::fromLatin1(column), QString::fromLatin1(column), read, wanted});
    return e;
}

} // namespace

TEST_F(HospitalDeletedElsewhere, EveryEditorOfItsRowsRefusesByNameAndStoresNothing)
{
    const QString gone = QStringLiteral("ЛПУ 902 нет в справочнике ЛПУ: оно удалено на другом рабочем месте. Ничего не записано.");
    // A file's code: the load cannot tell a deleted hospital from a code the book never had.
    const QString goneOfFile = QStringLiteral("ЛПУ с кодом 902 нет в справочнике ЛПУ: код неизвестен или ЛПУ удалено. Ничего не записано.");
    const QString rowGone = QStringLiteral("Запись удалена на другом рабочем месте, пока вы ее редактировали. Ваши изменения не записаны.");
    // What workplace A keeps open, read while the hospital stood.
    std::unique_ptr<TPlanStacPage> generalFigures;
    std::optional<LicenceRow> licenceRead;
    std::unique_ptr<RecordForm> department;
    std::unique_ptr<TRefBooksForm> books;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TfmNewRef> modern;
    // The department's row as its dialog reads it.
    const auto departmentForm = [&](const char* table, const char* field, const char* caption, RecordField::Kind kind, int id) {
        department = std::make_unique<RecordForm>(
            a_, QList<RecordField>{{QString::fromLatin1(field), QString::fromUtf8(caption), kind}}, 1);
        ASSERT_TRUE(department->loadRow(QString::fromLatin1(table), QStringLiteral("ID"), id));
    };
    // The exception as the list of exceptions shows it.
    const auto exceptionRead = [](int lpu) {
        return QVariantMap{{QStringLiteral("LPU_CODE"), lpu},
                           {QStringLiteral("EXCEPT_DAY"), QDate(2018, 3, 8)},
                           {QStringLiteral("DAY_TYPE"), 1}};
    };
    const struct Case {
        const char* editor;
        // Done on A while the hospital stands (the page opened, a file written by A's unload).
        std::function<void(const Shown&)> before;
        // The write on A after B deleted the hospital, with the answers to its questions.
        std::function<void(const Shown&)> write;
        QList<Answer> answers;
        QString told;
        // Rows of the hospital that outlive its deletion (the table and its column of the
        // hospital): a row that still names the deleted hospital is refused for the hospital,
        // not because it is gone.
        QList<std::pair<const char*, const char*>> left;
    } cases[] = {
        {"a new bed period", {},
         [&](const Shown&) {
             PlanBook(a_).storeNewBedPeriod(902, 1, 1, {{"KOLVO", 35}, {"DATEBEG", QDateTime(QDate(2018, 6, 1), QTime())}},
                                            QDateTime(QDate(2018, 6, 2), QTime(9, 0)));
         },
         {}, gone},
        {"a bed period changed, gone with the hospital", {},
         [&](const Shown& s) { PlanBook(a_).storeBedPeriod(s.bedPeriod, oneColumn("KOLVO", 30, 32)); }, {}, rowGone},
        {"a bed period changed that still names the hospital", {},
         [&](const Shown& s) { PlanBook(a_).storeBedPeriod(s.bedPeriod, oneColumn("KOLVO", 30, 32)); }, {}, gone,
         {{"PLAN_KOEK", "LPU"}}},
        {"a new licence, with its journal line", {},
         [&](const Shown&) {
             LicenceRow r = newLicence(false);
             LicenceBook(a_, 902).post(false, r, std::nullopt, QDateTime(QDate(2018, 6, 2), QTime(9, 0)));
         },
         {}, gone},
        {"a new polyclinic licence", {},
         [&](const Shown&) {
             LicenceRow r = newLicence(true);
             LicenceBook(a_, 902).post(true, r, std::nullopt, QDateTime(QDate(2018, 6, 2), QTime(9, 0)));
         },
         {}, gone},
        {"a licence changed", [&](const Shown& s) { licenceRead = LicenceBook(a_, 902).read(false, s.licence); },
         [&](const Shown&) {
             LicenceRow r = *licenceRead;
             r.dateEnd = QDate(2019, 6, 30);
             LicenceBook(a_, 902).post(false, r, licenceRead, QDateTime(QDate(2018, 6, 2), QTime(9, 0)));
         },
         {}, gone},
        {"the licences loaded from the file A unloaded",
         [&](const Shown&) {
             dialogs::ScriptedDialogs quiet;
             dialogs::ScopedDialogs scoped(quiet);
             ASSERT_TRUE(LicenceBook(a_, 902).unloadHospital(files_.file(QStringLiteral("license.dbf")), false, QDate()));
         },
         [&](const Shown&) { LicenceBook(a_, 902).loadHospital(files_.file(QStringLiteral("license.dbf"))); }, {},
         QStringLiteral("Ошибка добавления лицензий в базу: ") + gone},
        {"the budget part of the licences removed", {}, [&](const Shown&) { LicenceBook(a_, 902).removeBudget(false); },
         {Answer::Yes}, gone},
        {"a new plan row", {},
         [&](const Shown&) {
             PlanBook(a_).storePlanRow(QVariant(), db::RowEdit::ofNewRow({{"PROFILE", 2}, {"YEARMIDBED", 10}}),
                                       {902, 1, 1, 2018, false});
         },
         {}, gone},
        {"a month of a plan row changed, gone with the hospital", {},
         [&](const Shown& s) { PlanBook(a_).storeMonth(s.month, oneColumn("RY_M", 100, 120)); }, {}, rowGone},
        {"a month of a plan row changed, the plan row still naming the hospital", {},
         [&](const Shown& s) { PlanBook(a_).storeMonth(s.month, oneColumn("RY_M", 100, 120)); }, {}, gone,
         {{"PLANINDEX", "LPU"}}},
        {"the general figures of the hospital",
         [&](const Shown&) {
             generalFigures = std::make_unique<TPlanStacPage>(a_);
             generalFigures->Open(902, 1);
             generalFigures->form->setValue(QStringLiteral("MEDFIO"), QStringLiteral("Сидоров С. С."));
             generalFigures->form->setModified(true);
         },
         [&](const Shown&) { generalFigures->StoreOnClose(); }, {},
         QStringLiteral("Плановые показатели по стационару не записаны\n") + gone},
        {"the departments loaded",
         [&](const Shown&) {
             auto o = dbf::DbfTable::create(files_.file(QStringLiteral("otdel.dbf")),
                                            {dbf::FieldDef::numeric("TIP", 5), dbf::FieldDef::character("NAME", 60)});
             o.append({{"TIP", 1}, {"NAME", QStringLiteral("Хирургическое")}});
             auto n = dbf::DbfTable::create(files_.file(QStringLiteral("nastr.dbf")),
                                            {dbf::FieldDef::numeric("ID_OTDEL", 5), dbf::FieldDef::numeric("ID_KOIKI", 5)});
             n.append({{"ID_OTDEL", 1}, {"ID_KOIKI", 2}});
         },
         [&](const Shown&) { OrgBooks(a_).loadBranches(902, files_.path(), QDate(2018, 6, 2)); }, {Answer::Yes},
         QStringLiteral("Невозможно загрузить отделения ЛПУ\n") + gone},
        {"a new calendar exception", {},
         [&](const Shown&) { SmallBooks(a_).addHolidayException(902, QDate(2018, 5, 9), QStringLiteral("выходной день")); },
         {}, QStringLiteral("Исключение не записано\n") + gone},
        {"a calendar exception changed", {},
         [&](const Shown& s) {
             SmallBooks(a_).changeHolidayException(s.exception, exceptionRead(902), 902, QDate(2018, 3, 9),
                                                   QStringLiteral("рабочий день"));
         },
         {}, QStringLiteral("Исключение не записано\n") + gone},
        {"a calendar exception of another hospital moved to it", {},
         [&](const Shown&) {
             SmallBooks(a_).changeHolidayException(other_.exception, exceptionRead(901), 902, QDate(2018, 3, 8),
                                                   QStringLiteral("рабочий день"));
         },
         {}, QStringLiteral("Исключение не записано\n") + gone},
        {"a department's name that still names the hospital",
         [&](const Shown& s) { departmentForm("BRANCH", "BR_NAME", "Наименование", RecordField::Text, s.department); },
         [&](const Shown& s) {
             department->setValue(QStringLiteral("BR_NAME"), QStringLiteral("Хирургическое"));
             department->save(QStringLiteral("BRANCH"), QStringLiteral("ID"), s.department, false);
         },
         {}, gone, {{"BRANCH", "ID_LPU"}}},
        {"a department's beds that still name the hospital",
         [&](const Shown& s) { departmentForm("BRANCHPR", "BED_ALL", "Коек всего", RecordField::Number, s.departmentBeds); },
         [&](const Shown& s) {
             department->setValue(QStringLiteral("BED_ALL"), 25);
             department->save(QStringLiteral("BRANCHPR"), QStringLiteral("ID"), s.departmentBeds, false);
         },
         {}, gone, {{"BRANCHPR", "ID_LPU"}}},
        {"the requisites of the hospital",
         [&](const Shown&) {
             books = std::make_unique<TRefBooksForm>(a_, [] { return ChosenHospital{902, QStringLiteral("Больница 902")}; });
             ASSERT_TRUE(books->Prepare(6, QString(), QDate(), 0));
         },
         [&](const Shown&) {
             books->form(QStringLiteral("LPU"))
                 ->setValue(QStringLiteral("FNAME"), QStringLiteral("ГБУЗ Больница 902 имени Петрова"));
             books->form(QStringLiteral("LPU"))->setModified(true);
             books->SBSaveClick();
         },
         {}, gone},
        {"the modernisation flags of the hospital",
         [&](const Shown&) {
             dm = std::make_unique<TDM>(a_);
             modern = std::make_unique<TfmNewRef>(*dm, [] { return 902; });
             modern->Enter2NewRef(3, QStringLiteral("Модернизация"));
             ASSERT_EQ(modern->DBGridEh4->rowCount(), 12);
         },
         [&](const Shown&) {
             modern->DBGridEh4->item(2, 3)->setCheckState(Qt::Checked);
             modern->btSaveClick();
         },
         {}, gone},
        {"the retraining costs of both hospitals loaded",
         [&](const Shown&) {
             auto t = dbf::DbfTable::create(files_.file(QStringLiteral("training.dbf")),
                                            {dbf::FieldDef::numeric("LPU", 4), dbf::FieldDef::numeric("COST", 12, 2),
                                             dbf::FieldDef::date("DATEFROM"), dbf::FieldDef::date("DATETO")});
             for (int lpu : {901, 902})
                 t.append({{"LPU", lpu}, {"COST", 150}, {"DATEFROM", QDate(2019, 1, 1)}});
         },
         [&](const Shown&) { ModernBooks(a_).loadTraining(files_.file(QStringLiteral("training.dbf"))); }, {}, goneOfFile},
        {"the single-channel costs of both hospitals loaded",
         [&](const Shown&) {
             auto t = dbf::DbfTable::create(files_.file(QStringLiteral("onech_cost.dbf")),
                                            {dbf::FieldDef::numeric("LPU", 4), dbf::FieldDef::numeric("TIP_STAC", 2),
                                             dbf::FieldDef::numeric("COST", 12, 2)});
             for (int lpu : {901, 902})
                 t.append({{"LPU", lpu}, {"TIP_STAC", 1}, {"COST", 250}});
         },
         [&](const Shown&) {
             ModernBooks(a_).loadOnech(QDate(2019, 1, 1), QDate(), files_.file(QStringLiteral("onech_cost.dbf")));
         },
         {}, goneOfFile},
        {"the general figures loaded from the file A exported",
         [&](const Shown&) {
             dialogs::ScriptedDialogs quiet;
             dialogs::ScopedDialogs scoped(quiet);
             ASSERT_TRUE(PlanBook(a_).exportPistac(files_.path())) << quiet.texts(DialogKind::Error).join('\n').toStdString();
         },
         [&](const Shown&) { PlanBook(a_).importPistac(files_.file(QStringLiteral("PlanCommon.dbf"))); }, {}, goneOfFile},
        {"the plans loaded from the files A exported",
         [&](const Shown&) {
             dialogs::ScriptedDialogs quiet;
             dialogs::ScopedDialogs scoped(quiet);
             ASSERT_TRUE(PlanBook(a_).exportPlans(files_.path())) << quiet.texts(DialogKind::Error).join('\n').toStdString();
         },
         [&](const Shown&) { PlanBook(a_).importPlans(files_.path(), 2018); }, {}, goneOfFile},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.editor);
        const Shown shown = seed(902);
        if (k.before)
            k.before(shown);
        // What outlives the deletion stands aside under a code of no hospital meanwhile.
        const auto moveLeft = [&](int from, int to) {
            for (const auto& [table, column] : k.left)
                b_.execute(QStringLiteral("update %1 set %2 = :to where %2 = :from").arg(QLatin1String(table), QLatin1String(column)),
                           {{QStringLiteral("from"), from}, {QStringLiteral("to"), to}});
        };
        moveLeft(902, -902);
        deleteOnB(902);
        ASSERT_EQ(rowsOf(902), 0) << "the deletion leaves no row of the hospital";
        moveLeft(-902, 902);
        const int leftRows = rowsOf(902);
        ASSERT_EQ(leftRows > 0, !k.left.isEmpty());
        const QString stood = snapshot();

        dialogs::ScriptedDialogs onA;
        dialogs::ScopedDialogs scoped(onA);
        for (Answer a : k.answers)
            onA.answer(a);
        QStringList told;
        try {
            k.write(shown);
        } catch (const std::exception& e) {
            told << dialogs::failureText(e);
        }
        told << onA.texts(DialogKind::Error);
        EXPECT_EQ(told.join('\n').toStdString(), k.told.toStdString());
        EXPECT_EQ(rowsOf(902), leftRows) << "nothing more names the deleted hospital";
        EXPECT_EQ(snapshot().toStdString(), stood.toStdString()) << "every other row as it was";
        // What is left of the hospital goes, so that the next case starts from none.
        for (const auto& [table, column] : k.left)
            b_.execute(QStringLiteral("delete from %1 where %2 = 902").arg(QLatin1String(table), QLatin1String(column)));
        generalFigures.reset();
        department.reset();
        books.reset();
        modern.reset();
        dm.reset();
    }
    // No licence journal line for what was not stored.
    EXPECT_EQ(QFileInfo(journalDir_.file(QStringLiteral("LicenseGJ.txt"))).size(), 0);
}

// Rows an earlier version's deletion of hospital 902 left behind are reached in their own windows,
// listed apart under the hospital's code, and can be deleted there, and only deleted: a change is
// refused naming the code, without blaming another workplace. A hospital added later under the
// code takes over none of what is left. Every other row stays as it was.
TEST_F(HospitalDeletedElsewhere, RowsLeftByADeletedHospitalAreDeletedInTheirWindowsAndANewHospitalTakesNone)
{
    const Shown s = seed(902);
    // An earlier version's deletion kept these.
    const QList<std::pair<const char*, const char*>> left = {
        {"PASS_LPU", "LPU_CODE"}, {"PASS_POL", "LPU_CODE"}, {"PLANINDEX", "LPU"}, {"HOLIDAY_EXCEPT", "LPU_CODE"},
        {"PLAN_KOEK", "LPU"}, {"PISTAC", "LPU"}, {"AVL_MODERN", "LPU"}, {"BRANCH", "ID_LPU"}, {"BRANCHPR", "ID_LPU"}};
    // Its twelve months of modernisation, one of them ticked.
    b_.execute(QStringLiteral("update AVL_MODERN set MODERN = 1 where LPU = 902 and MONTHS = 3"));
    const auto moveLeft = [&](int from, int to) {
        for (const auto& [table, column] : left)
            b_.execute(QStringLiteral("update %1 set %2 = :to where %2 = :from").arg(QLatin1String(table), QLatin1String(column)),
                       {{QStringLiteral("from"), from}, {QStringLiteral("to"), to}});
    };
    moveLeft(902, -902);
    deleteOnB(902);
    moveLeft(-902, 902);
    ASSERT_EQ(rowsOf(902), 20);
    // Its federal codes with what its registers brought under them (one code it shared with
    // hospital 901), bed profiles whose department is not there any more, and the months of
    // modernisation of another deleted hospital, one of them ticked. Hospital 901's report has an
    // invoice under 902's own code: it stays with the report.
    for (const char* sql : {
             "insert into LPU_MCOD (LPU_ID, MCOD) values (901, '349022')",
             "insert into VRACHI (EMP_ID, MCOD, SURNAME) values (9022, '349022', 'Петров')",
             "insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, DATE_END, SEE1, SEE2) "
             "values (90101, 901, 1, 1, '0', '2018-03-01', '2018-03-31', 1, 1)",
             "insert into XML_FILES (REPN, LPU_MCOD, SMO_MCOD, NUM) values (90101, '349020', '34002', 1)",
             "insert into LPU_MCOD (LPU_ID, MCOD, NAME) values (902, '349020', 'Больница 902')",
             "insert into LPU_MCOD (LPU_ID, MCOD) values (902, '349022')",
             "insert into VRACHI (EMP_ID, MCOD, SURNAME) values (9020, '349020', 'Сидоров')",
             "insert into DEPARTAMENT (DEP_CODE, MCOD, NAME) values ('D9020', '349020', 'Терапия')",
             "insert into PROFILE_LIST (PROFILE, DEP_CODE) values (5, 'D9020')",
             "insert into XML_FILES (REPN, LPU_MCOD, SMO_MCOD, NUM) values (90201, '349020', '34002', 3)",
             "insert into BRANCHPR (ID, ID_LPU, ID_BRANCH, ID_PRF, BED_ALL) "
             "values (next value for GEN_BRANCHPR_ID, 902, next value for GEN_BRANCH_ID, 2, 15)",
         })
        b_.execute(QString::fromUtf8(sql));
    for (int month = 1; month <= 12; ++month)
        b_.execute(QStringLiteral("insert into AVL_MODERN (LPU, MONTHS, MODERN) values (904, :m, :t)"),
                   {{QStringLiteral("m"), month}, {QStringLiteral("t"), month == 5 ? 1 : 0}});
    // Everything but the rows deleted below, with the plan's months and their split.
    const QRegularExpression deleted(QStringLiteral("^(PASS_LPU ID=%1|HOLIDAY_EXCEPT ID=%2|PLANINDEX ID=%3|PISTAC ID=%5|"
                                                    "PLAN_KOEK ID=%6) |"
                                                    "^PLAN2MONTH .*PLAN_IDX=%3( |$)|^PLAN_DIV .*PLAN2MONTH_ID=%4( |$)|"
                                                    "^(BRANCH|BRANCHPR) .* ID_LPU=902( |$)|^AVL_MODERN .* LPU=904( |$)|"
                                                    "^LPU_MCOD LPU_ID=902 |^VRACHI .* MCOD=349020( |$)|"
                                                    "^(DEPARTAMENT|PROFILE_LIST) .*DEP_CODE=D9020( |$)|^XML_FILES REPN=90201 ")
                                         .arg(s.licence)
                                         .arg(s.exception)
                                         .arg(s.plan)
                                         .arg(s.month)
                                         .arg(s.generalFigures)
                                         .arg(s.bedPeriod));
    const auto others = [&] {
        QStringList rows = snapshot().split(u'\n');
        rows.removeIf([&](const QString& row) { return deleted.match(row).hasMatch(); });
        return rows.join(u'\n');
    };
    const QString stood = others();
    const QString leftText = QStringLiteral("ЛПУ 902 нет в справочнике ЛПУ: эта запись осталась от удаленного ЛПУ, ее можно "
                                            "только удалить. Ничего не записано.");

    // Workplace A's reference books, on hospital 901 of its list, on a laptop's screen, and its
    // modernisation books.
    TRefBooksForm books(a_, [] { return ChosenHospital{901, QStringLiteral("Больница 901")}; });
    books.show();
    TDM dm(a_);
    std::unique_ptr<TfmNewRef> modern;
    const auto button = [&](QWidget* page, const char* name) {
        auto* b = page->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    };
    const auto onScreen = [&](QWidget* w) {
        books.FormShow(QRect(0, 0, 1366, 768));
        QApplication::processEvents();
        EXPECT_TRUE(w->isVisible() && w->isEnabled()) << w->metaObject()->className();
        const QRect inWindow(w->mapTo(&books, QPoint(0, 0)), w->size());
        EXPECT_TRUE(books.rect().contains(inWindow)) << "within the window";
        EXPECT_LE(books.frameGeometry().bottom(), 768) << "the window within the screen";
    };
    const struct Case {
        const char* book;
        std::function<void()> open;           // the window opened on the book
        std::function<void()> listApart;      // the rows left listed apart
        std::function<QString()> shownName;   // how the current row names its hospital
        std::function<void()> change;         // a change of the row, as the window offers it
        QString refused;
        std::function<void()> remove;         // its deletion
        QString rows;                         // the number of rows the deletion removes
        int lpu = 902;                        // the code the rows are left under
        QStringList asked = {};               // the questions before the deletion, each answered yes
    } cases[] = {
        {"licences",
         [&] { ASSERT_TRUE(books.Prepare(1, QString(), QDate(), 0)); },
         [&] {
             ASSERT_FALSE(books.cbLeftLic->isHidden());
             EXPECT_EQ(books.cbLeftLic->text(), QStringLiteral("Лицензии ЛПУ, которых нет в справочнике (1): только удаление"));
             EXPECT_EQ(books.grid(QStringLiteral("PASS_LPU")).model->rowCount(), 1) << "hospital 901's own licence";
             QTest::mouseClick(books.cbLeftLic, Qt::LeftButton);
             ASSERT_EQ(books.grid(QStringLiteral("PASS_LPU")).model->rowCount(), 1);
             books.grid(QStringLiteral("PASS_LPU")).view->selectRow(0);
             EXPECT_FALSE(button(books.cbLeftLic->parentWidget(), "addLicence")->isEnabled());
             EXPECT_FALSE(button(books.cbLeftLic->parentWidget(), "editLicence")->isEnabled());
             EXPECT_FALSE(books.SBLoadLic->isEnabled());
             EXPECT_FALSE(books.sbDelBud->isEnabled());
         },
         [&] { return books.grid(QStringLiteral("PASS_LPU")).current(QStringLiteral("LPU_NAME")).toString(); },
         [&] {
             // A double click on the row, as the editor opens.
             QTableView* v = books.grid(QStringLiteral("PASS_LPU")).view;
             const QPoint cell = v->visualRect(v->model()->index(0, 1)).center();
             QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell);
             QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cell);
         },
         leftText,
         [&] { QTest::mouseClick(button(books.cbLeftLic->parentWidget(), "deleteLicence"), Qt::LeftButton); },
         QStringLiteral("select count(*) from PASS_LPU where ID = %1").arg(s.licence)},
        {"plans",
         [&] { ASSERT_TRUE(books.Prepare(10, QString(), QDate(), 0)); },
         [&] {
             TPlanProfilePage* page = books.TabSheet10;
             ASSERT_FALSE(page->cbLeft->isHidden());
             QTest::mouseClick(page->cbLeft, Qt::LeftButton);
             ASSERT_EQ(page->planModel()->rowCount(), 1);
             EXPECT_FALSE(page->btAdd->isEnabled());
             EXPECT_FALSE(page->btEdit->isEnabled());
             EXPECT_TRUE(page->btDelete->isEnabled());
         },
         [&] { return books.TabSheet10->planModel()->rawValue(0, QStringLiteral("PRFNAME")).toString(); },
         [&] {
             QTableView* v = books.TabSheet10->grPlan;
             const QPoint cell = v->visualRect(books.TabSheet10->planModel()->index(0, 1)).center();
             QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell);
             QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cell);
         },
         leftText,
         [&] { QTest::mouseClick(books.TabSheet10->btDelete, Qt::LeftButton); },
         QStringLiteral("select count(*) from PLANINDEX where ID = %1").arg(s.plan)},
        {"calendar exceptions",
         [&] {
             ASSERT_TRUE(books.Prepare(15, QString(), QDate(), 0));
             QTest::mouseClick(books.TabSheet16->btHoliday, Qt::LeftButton);
         },
         [&] {
             // After the book's hospitals' exceptions.
             PageGrid& g = books.TabSheet16->HOL_EXCEPT;
             ASSERT_EQ(g.model->rowCount(), 2);
             EXPECT_EQ(g.model->rawValue(0, QStringLiteral("LPU_CODE")).toInt(), 901);
             g.view->setCurrentIndex(g.model->index(1, 0));
         },
         [&] { return books.TabSheet16->HOL_EXCEPT.current(QStringLiteral("LPUNAME")).toString(); },
         [&] { QTest::mouseClick(button(books.TabSheet16, "editException"), Qt::LeftButton); },
         QStringLiteral("Исключение не записано\n") + leftText,
         [&] { QTest::mouseClick(button(books.TabSheet16, "deleteException"), Qt::LeftButton); },
         QStringLiteral("select count(*) from HOLIDAY_EXCEPT where ID = %1").arg(s.exception)},
        {"general figures",
         [&] { ASSERT_TRUE(books.Prepare(11, QString(), QDate(), 0)); },
         [&] {
             TPlanStacPage* page = books.TabSheet11;
             ASSERT_TRUE(page->cbLeft->isVisible());
             EXPECT_EQ(page->cbLeft->text(),
                       QStringLiteral("Плановые показатели по стационару ЛПУ, которых нет в справочнике (1): только удаление"));
             EXPECT_TRUE(page->form->isVisible()) << "hospital 901's own figures";
             QTest::mouseClick(page->cbLeft, Qt::LeftButton);
             ASSERT_EQ(page->leftModel()->rowCount(), 1);
             EXPECT_FALSE(page->form->isVisible()) << "nothing of the row to change";
             EXPECT_EQ(page->leftModel()->rawValue(0, QStringLiteral("MEDFIO")).toString().trimmed(),
                       QStringLiteral("Петров П. П."));
             onScreen(page->btDeleteLeft);
         },
         [&] { return books.TabSheet11->leftModel()->rawValue(0, QStringLiteral("LPUNAME")).toString(); },
         [&] {
             // A double click on the row changes nothing.
             QTableView* v = books.TabSheet11->grLeft;
             const QPoint cell = v->visualRect(v->model()->index(0, 2)).center();
             QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cell);
         },
         QString(),
         [&] { QTest::mouseClick(books.TabSheet11->btDeleteLeft, Qt::LeftButton); },
         QStringLiteral("select count(*) from PISTAC where ID = %1").arg(s.generalFigures)},
        {"bed periods",
         [&] { ASSERT_TRUE(books.Prepare(30, QString(), QDate(), 0)); },
         [&] {
             TBedPlanPage* page = books.TabSheet30;
             ASSERT_TRUE(page->cbLeft->isVisible());
             EXPECT_EQ(page->cbLeft->text(), QStringLiteral("Периоды плана коек ЛПУ, которых нет в справочнике (1): только удаление"));
             EXPECT_EQ(page->periodModel()->rowCount(), 1) << "hospital 901's own period";
             EXPECT_FALSE(page->btDeletePeriod->isVisible());
             QTest::mouseClick(page->cbLeft, Qt::LeftButton);
             ASSERT_EQ(page->periodModel()->rowCount(), 1);
             EXPECT_FALSE(page->grPlanBed->isVisible());
             EXPECT_FALSE(page->btNewPeriod->isVisible());
             EXPECT_FALSE(page->btEditPeriod->isVisible());
             EXPECT_EQ(page->periodModel()->rawValue(0, QStringLiteral("KOLVO")).toInt(), 30);
             onScreen(page->btDeletePeriod);
         },
         [&] { return books.TabSheet30->periodModel()->rawValue(0, QStringLiteral("LEFTNAME")).toString(); },
         [&] {
             QTableView* v = books.TabSheet30->grPlanBedDetail;
             const QPoint cell = v->visualRect(books.TabSheet30->periodModel()->index(0, 1)).center();
             QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell);
             QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cell);
         },
         leftText,
         [&] { QTest::mouseClick(books.TabSheet30->btDeletePeriod, Qt::LeftButton); },
         QStringLiteral("select count(*) from PLAN_KOEK where ID = %1").arg(s.bedPeriod)},
        {"departments",
         [&] { ASSERT_TRUE(books.Prepare(2, QString(), QDate(), 0)); },
         [&] {
             LeftRowsPanel* left = books.leftBranches;
             ASSERT_TRUE(left->box()->isVisible());
             EXPECT_EQ(left->box()->text(), QStringLiteral("Отделения ЛПУ, которых нет в справочнике (2): только удаление"));
             EXPECT_EQ(books.grid(QStringLiteral("Branch")).model->rowCount(), 1) << "hospital 901's own department";
             QTest::mouseClick(left->box(), Qt::LeftButton);
             ASSERT_EQ(left->model()->rowCount(), 2);
             EXPECT_FALSE(books.grid(QStringLiteral("Branch")).view->isVisible()) << "nothing of the rows to change";
             EXPECT_FALSE(books.grid(QStringLiteral("BranchPr")).view->isVisible());
             EXPECT_FALSE(books.SBLoad->isVisible());
             // The department with its beds, then the profiles whose department is not there.
             const auto shown = [&](int row) {
                 return QStringLiteral("%1|%2|%3|%4")
                     .arg(left->model()->rawValue(row, QStringLiteral("LPUNAME")).toString(),
                          left->model()->rawValue(row, QStringLiteral("BR_NAME")).toString().trimmed(),
                          left->model()->rawValue(row, QStringLiteral("PROFILES")).toString(),
                          left->model()->rawValue(row, QStringLiteral("BEDS")).toString())
                     .toStdString();
             };
             EXPECT_EQ(shown(0), "ЛПУ 902 (нет в справочнике)|Терапевтическое|1|20");
             EXPECT_EQ(shown(1), "ЛПУ 902 (нет в справочнике)|профили коек без отделения|1|15");
             onScreen(left->deleteButton());
         },
         [&] { return books.leftBranches->current(QStringLiteral("LPUNAME")).toString(); },
         [&] {
             QTableView* v = books.leftBranches->grid();
             QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(0, 2)).center());
         },
         QString(),
         [&] {
             for (int i = 0; i < 2; ++i)
                 QTest::mouseClick(books.leftBranches->deleteButton(), Qt::LeftButton);
         },
         QStringLiteral("select (select count(*) from BRANCH where ID_LPU = 902) + (select count(*) from BRANCHPR where ID_LPU = 902) "
                        "from rdb$database"),
         902,
         {QStringLiteral("Удалить отделение 1 «Терапевтическое» ЛПУ 902 (нет в справочнике) и его профили коек: 1?"),
          QStringLiteral("Удалить профили коек ЛПУ 902 (нет в справочнике), отделения которых нет: 1?")}},
        {"federal codes",
         [&] { ASSERT_TRUE(books.Prepare(6, QString(), QDate(), 0)); },
         [&] {
             LeftRowsPanel* left = books.leftFederalCodes;
             ASSERT_TRUE(left->box()->isVisible());
             EXPECT_EQ(left->box()->text(), QStringLiteral("Коды ЛПУ, которых нет в справочнике (1): только удаление"));
             EXPECT_TRUE(books.form(QStringLiteral("LPU"))->isVisible()) << "hospital 901's requisites";
             QTest::mouseClick(left->box(), Qt::LeftButton);
             ASSERT_EQ(left->model()->rowCount(), 1);
             EXPECT_FALSE(books.form(QStringLiteral("LPU"))->isVisible()) << "nothing of the rows to change";
             EXPECT_FALSE(books.SBAdd->isVisible());
             EXPECT_FALSE(books.SBErase->isVisible());
             // What goes with the codes: what lies under the code 902 alone held, not under the
             // one it shared with 901, nor the invoice of 901's report.
             QStringList shown;
             for (const char* f : {"MCODS", "DOCTORS", "DEPARTMENTS", "PROFILES", "INVOICES"})
                 shown << left->model()->rawValue(0, QString::fromLatin1(f)).toString();
             EXPECT_EQ(shown.join('|').toStdString(), "349020, 349022|1|1|1|1");
             onScreen(left->deleteButton());
         },
         [&] { return books.leftFederalCodes->current(QStringLiteral("LPUNAME")).toString(); },
         [&] {
             QTableView* v = books.leftFederalCodes->grid();
             QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(0, 1)).center());
         },
         QString(),
         [&] { QTest::mouseClick(books.leftFederalCodes->deleteButton(), Qt::LeftButton); },
         QStringLiteral("select (select count(*) from LPU_MCOD where LPU_ID = 902) + (select count(*) from VRACHI where MCOD = "
                        "'349020') + (select count(*) from DEPARTAMENT where MCOD = '349020') + (select count(*) from "
                        "PROFILE_LIST where DEP_CODE = 'D9020') + (select count(*) from XML_FILES where REPN = 90201) "
                        "from rdb$database"),
         902,
         {QStringLiteral("Удалить коды ЛПУ 902 (нет в справочнике) (349020, 349022) и то, что реестры внесли под кодами только "
                         "этого ЛПУ: врачей: 1, отделений: 1, профилей отделений: 1, счетов пакетов XML: 1?")}},
        {"months of modernisation",
         [&] {
             modern = std::make_unique<TfmNewRef>(dm, [] { return 901; });
             modern->show();
             modern->Enter2NewRef(3, QStringLiteral("Модернизация"));
         },
         [&] {
             LeftRowsPanel* left = modern->leftModern;
             ASSERT_TRUE(left->box()->isVisible());
             EXPECT_EQ(left->box()->text(),
                       QStringLiteral("Модернизация по месяцам ЛПУ, которых нет в справочнике (2): только удаление"));
             EXPECT_EQ(modern->DBGridEh4->rowCount(), 12) << "hospital 901's own months";
             QTest::mouseClick(left->box(), Qt::LeftButton);
             ASSERT_EQ(left->model()->rowCount(), 2);
             EXPECT_FALSE(modern->DBGridEh4->isVisible()) << "nothing of the rows to change";
             EXPECT_FALSE(modern->btSave->isVisible());
             for (int row : {0, 1})
                 EXPECT_EQ(QStringLiteral("%1: %2, %3")
                               .arg(left->model()->rawValue(row, QStringLiteral("LPU")).toString(),
                                    left->model()->rawValue(row, QStringLiteral("MONTHS_LEFT")).toString(),
                                    left->model()->rawValue(row, QStringLiteral("TICKED")).toString())
                               .toStdString(),
                           row == 0 ? "902: 12, 1" : "904: 12, 1");
             // Hospital 904's, chosen by a click.
             QTableView* v = left->grid();
             QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(1, 0)).center());
             QApplication::processEvents();
             QPushButton* del = left->deleteButton();
             EXPECT_TRUE(del->isVisible() && del->isEnabled());
             EXPECT_TRUE(modern->rect().contains(QRect(del->mapTo(modern.get(), QPoint(0, 0)), del->size()))) << "within the window";
             EXPECT_LE(modern->frameGeometry().height(), 768) << "the window within the screen";
         },
         [&] { return modern->leftModern->current(QStringLiteral("LPUNAME")).toString(); },
         [&] {
             QTableView* v = modern->leftModern->grid();
             QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(1, 1)).center());
         },
         QString(),
         [&] { QTest::mouseClick(modern->leftModern->deleteButton(), Qt::LeftButton); },
         QStringLiteral("select count(*) from AVL_MODERN where LPU = 904"),
         904,
         {QStringLiteral("Удалить модернизацию по месяцам ЛПУ 904 (нет в справочнике): месяцев: 12, из них с отметками: 1?")}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.book);
        dialogs::ScriptedDialogs onA;
        dialogs::ScopedDialogs scoped(onA);
        const auto rows = [&] { return b_.scalar(k.rows).toInt(); };
        k.open();
        k.listApart();
        EXPECT_TRUE(k.shownName().startsWith(QStringLiteral("ЛПУ %1 (нет в справочнике)").arg(k.lpu))) << k.shownName().toStdString();
        const int planted = rows();
        ASSERT_GT(planted, 0);
        // An editor opened in place of the refusal would wait for the user: it is closed.
        QTimer::singleShot(0, [] {
            if (QWidget* editor = QApplication::activeModalWidget())
                editor->close();
        });
        k.change();
        QApplication::processEvents();
        EXPECT_EQ(onA.texts(DialogKind::Error).join('\n').toStdString(), k.refused.toStdString());
        EXPECT_EQ(rows(), planted) << "refused, the rows stay";
        onA.clear();
        for (qsizetype i = 0; i < std::max<qsizetype>(1, k.asked.size()); ++i)
            onA.answer(Answer::Yes);
        k.remove();
        EXPECT_EQ(onA.texts(DialogKind::Error).join('\n').toStdString(), "");
        if (!k.asked.isEmpty())
            EXPECT_EQ(onA.texts(DialogKind::Question).join('\n').toStdString(), k.asked.join('\n').toStdString());
        EXPECT_EQ(rows(), 0);
    }
    EXPECT_EQ(b_.scalar(QStringLiteral("select count(*) from PLAN2MONTH where PLAN_IDX = :p"), {{QStringLiteral("p"), s.plan}})
                  .toInt(),
              0);
    EXPECT_EQ(others().toStdString(), stood.toStdString()) << "every other row as it was";
    // Nothing of the licences, general figures and bed periods is left to list apart: the pages
    // show the hospital's own again.
    ASSERT_TRUE(books.Prepare(1, QString(), QDate(), 0));
    EXPECT_TRUE(books.cbLeftLic->isHidden());
    EXPECT_FALSE(books.cbLeftLic->isChecked());
    ASSERT_TRUE(books.Prepare(11, QString(), QDate(), 0));
    EXPECT_TRUE(books.TabSheet11->cbLeft->isHidden());
    EXPECT_TRUE(books.TabSheet11->form->isVisible());
    ASSERT_TRUE(books.Prepare(30, QString(), QDate(), 0));
    EXPECT_TRUE(books.TabSheet30->cbLeft->isHidden());
    EXPECT_TRUE(books.TabSheet30->grPlanBed->isVisible());
    EXPECT_TRUE(books.TabSheet30->btNewPeriod->isVisible());
    ASSERT_TRUE(books.Prepare(2, QString(), QDate(), 0));
    EXPECT_TRUE(books.leftBranches->box()->isHidden());
    EXPECT_TRUE(books.grid(QStringLiteral("Branch")).view->isVisible());
    EXPECT_TRUE(books.SBLoad->isVisible());
    ASSERT_TRUE(books.Prepare(6, QString(), QDate(), 0));
    EXPECT_TRUE(books.leftFederalCodes->box()->isHidden());
    EXPECT_TRUE(books.form(QStringLiteral("LPU"))->isVisible());
    EXPECT_TRUE(books.SBAdd->isVisible());
    // Of the months only those of hospital 902 are left.
    modern->Enter2NewRef(3, QStringLiteral("Модернизация"));
    ASSERT_EQ(modern->leftModern->model()->rowCount(), 1);
    EXPECT_EQ(modern->leftModern->model()->rawValue(0, QStringLiteral("LPU")).toInt(), 902);
    modern.reset();

    // A new hospital under code 902, added in the requisites of the window: told what is still
    // left under the code (a polyclinic licence, the months of modernisation), it
    // takes over none of it. The report of the territorial programme keeps its row for the code:
    // the economists' list of the report's rows, which may name a code before the book has it, is
    // no hospital's own.
    b_.execute(QStringLiteral("insert into SORT_LPU_TPGG (NUM, LPU_NAME, LPU_ID) values (7, 'Больница на Озерной', 902)"));
    {
        dialogs::ScriptedDialogs onA;
        dialogs::ScopedDialogs scoped(onA);
        onA.answer(Answer::Yes);
        ASSERT_TRUE(books.Prepare(6, QString(), QDate(), 0));
        QTest::mouseClick(books.SBAdd, Qt::LeftButton);
        for (const auto& [field, typed] : {std::pair{"ID", QStringLiteral("902")}, std::pair{"NAME", QStringLiteral("Новая больница 902")}}) {
            auto* box = books.form(QStringLiteral("LPU"))->findChild<QLineEdit*>(QString::fromLatin1(field));
            ASSERT_NE(box, nullptr) << field;
            box->setFocus();
            typeKeys(box, typed);
        }
        QTest::mouseClick(books.SBSave, Qt::LeftButton);
        EXPECT_EQ(onA.texts(DialogKind::Error).join('\n').toStdString(), "");
        EXPECT_EQ(onA.texts(DialogKind::Question).join('\n').toStdString(),
                  "Под кодом 902 в справочниках остались записи удаленного ЛПУ (лицензии поликлиники: 1, "
                  "модернизация по месяцам: 12). "
                  "Новое ЛПУ их не получит: они будут удалены. Записать новое ЛПУ под этим кодом?");
    }
    EXPECT_EQ(b_.scalar(QStringLiteral("select trim(NAME) from LPU where ID = 902")).toString(), QStringLiteral("Новая больница 902"));
    // The hospital's own row and the twelve months of modernisation the book makes with every new
    // hospital, none of them ticked: nothing of what was left.
    EXPECT_EQ(rowsOf(902), 13);
    EXPECT_EQ(b_.scalar(QStringLiteral("select list(MONTHS || ':' || (MODERN + FEDDOP + MODERN_KVT + FEDDOP_KVT + MODERN_PLM + "
                                       "FEDDOP_PLM + MODERN_INGOR + FEDDOP_INGOR), ',') from (select * from AVL_MODERN "
                                       "where LPU = 902 order by MONTHS)"))
                  .toString()
                  .toStdString(),
              "1:0,2:0,3:0,4:0,5:0,6:0,7:0,8:0,9:0,10:0,11:0,12:0");
    EXPECT_EQ(b_.scalar(QStringLiteral("select NUM || ':' || LPU_NAME from SORT_LPU_TPGG where LPU_ID = 902")).toString(),
              QStringLiteral("7:Больница на Озерной"))
        << "the report's row for the code stays";
    TRefBooksForm newOne(a_, [] { return ChosenHospital{902, QStringLiteral("Новая больница 902")}; });
    ASSERT_TRUE(newOne.Prepare(18, QString(), QDate(), 0));
    EXPECT_EQ(newOne.grid(QStringLiteral("PASS_POL")).model->rowCount(), 0);
    EXPECT_TRUE(newOne.cbLeftPol->isHidden());
}

// A hospital of the book given, in its requisites, a code under which a deleted hospital left rows
// takes over none of them, as a new hospital does; a code under which reports are left is refused.
TEST_F(HospitalDeletedElsewhere, AHospitalGivenACodeLeftByADeletedOneTakesNoneOfItsRows)
{
    b_.execute(QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE, VOZRAST, DATE_BEG, DATE_END, MZ) "
                              "values (next value for GEN_PASS_LPU_ID, 902, 1, 3, 'В', '2017-01-01', '2017-12-31', 1)"));
    b_.execute(QStringLiteral("insert into HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE) "
                              "values (next value for GEN_HOLIDAY_EXCEPT_ID, 902, '2017-05-02', 1)"));
    b_.execute(QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, DATE_END, SEE1, SEE2) "
                              "values (90301, 903, 1, 1, '0', '2017-03-01', '2017-03-31', 1, 1)"));
    TRefBooksForm books(a_, [] { return ChosenHospital{901, QStringLiteral("Больница 901")}; });
    books.show();
    const struct Case {
        const char* code;
        std::string refused;
        std::string asked;
        int standsUnder; // the hospital's code after the save
    } cases[] = {
        {"903", "Под кодом 903 в базе остались отчеты удаленного ЛПУ (1): ЛПУ получило бы их. Укажите другой код ЛПУ.", "",
         901},
        {"902", "",
         "Под кодом 902 в справочниках остались записи удаленного ЛПУ (лицензии ЛПУ: 1, исключения календаря: 1). ЛПУ их не "
         "получит: они будут удалены. Записать ЛПУ под этим кодом?",
         902},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        dialogs::ScriptedDialogs onA;
        dialogs::ScopedDialogs scoped(onA);
        onA.answer(Answer::Yes);
        ASSERT_TRUE(books.Prepare(6, QString(), QDate(), 0));
        auto* box = books.form(QStringLiteral("LPU"))->findChild<QLineEdit*>(QStringLiteral("ID"));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        box->selectAll();
        typeKeys(box, QString::fromLatin1(k.code));
        QTest::mouseClick(books.SBSave, Qt::LeftButton);
        EXPECT_EQ(onA.texts(DialogKind::Error).join('\n').toStdString(), k.refused);
        EXPECT_EQ(onA.texts(DialogKind::Question).join('\n').toStdString(), k.asked);
        EXPECT_EQ(b_.scalar(QStringLiteral("select list(ID) from LPU where ID in (901, 902, 903)")).toString().toStdString(),
                  std::to_string(k.standsUnder));
    }
    EXPECT_EQ(b_.scalar(QStringLiteral("select count(*) from PASS_LPU where LPU_CODE = 902")).toInt()
                  + b_.scalar(QStringLiteral("select count(*) from HOLIDAY_EXCEPT where LPU_CODE = 902")).toInt(),
              0)
        << "nothing of what was left";
    EXPECT_EQ(b_.scalar(QStringLiteral("select count(*) from REPORTS where REPN = 90301 and LPU = 903")).toInt(), 1);
}

// A file that names codes the book never had: the load stores nothing and says the codes are not
// in the book, without claiming another workplace deleted them; with two codes the reason stays.
TEST_F(HospitalDeletedElsewhere, AFilesCodesTheBookNeverHadAreNotToldAsDeleted)
{
    const struct Case {
        QList<int> codes;
        QString told;
    } cases[] = {
        {{901, 555}, QStringLiteral("ЛПУ с кодом 555 нет в справочнике ЛПУ: код неизвестен или ЛПУ удалено. Ничего не записано.")},
        {{555, 901, 556},
         QStringLiteral("ЛПУ с кодами 555, 556 нет в справочнике ЛПУ: коды неизвестны или ЛПУ удалены. Ничего не записано.")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.told.toStdString());
        const QString path = files_.file(QStringLiteral("onech_cost.dbf"));
        QFile::remove(path);
        {
            auto t = dbf::DbfTable::create(path, {dbf::FieldDef::numeric("LPU", 4), dbf::FieldDef::numeric("TIP_STAC", 2),
                                                  dbf::FieldDef::numeric("COST", 12, 2)});
            for (int lpu : k.codes)
                t.append({{"LPU", lpu}, {"TIP_STAC", 1}, {"COST", 250}});
        }
        const QString stood = snapshot();
        dialogs::ScriptedDialogs onA;
        dialogs::ScopedDialogs scoped(onA);
        ModernBooks(a_).loadOnech(QDate(2019, 1, 1), QDate(), path);
        EXPECT_EQ(onA.texts(DialogKind::Error).join('\n').toStdString(), k.told.toStdString());
        EXPECT_EQ(snapshot().toStdString(), stood.toStdString()) << "nothing stored";
    }
}

// A hospital added under a code an earlier version's deletion left rows under clears them all in
// the one unit of its save: every book's rows, the federal codes with the doctors, departments,
// their bed profiles and the package invoices the registers brought under a code only the deleted
// hospital held, and each bed-profile licence with its "DELETE" line in the licence journal, as
// the licence page writes it. Without the licence editor's right, or with a journal that cannot
// be written, nothing is written at all. Every other owner's row stays byte for byte: hospital
// 901's, what lies under a code 901 shares with the deleted one, and the invoice of 901's report
// filed under the deleted hospital's code.
TEST_F(HospitalDeletedElsewhere, AHospitalAddedUnderALeftCodeClearsItWithTheLicenceJournalAndLeavesNothingUnderItsCodes)
{
    for (const char* sql : {
             "insert into LPU_MCOD (LPU_ID, MCOD) values (901, '349010')",
             "insert into LPU_MCOD (LPU_ID, MCOD) values (901, '349022')",
             "insert into VRACHI (EMP_ID, MCOD, SURNAME) values (9010, '349010', 'Иванов')",
             "insert into VRACHI (EMP_ID, MCOD, SURNAME) values (9022, '349022', 'Петров')",
             "insert into DEPARTAMENT (DEP_CODE, MCOD, NAME) values ('D9022', '349022', 'Хирургия')",
             "insert into PROFILE_LIST (PROFILE, DEP_CODE) values (5, 'D9022')",
             "insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, DATE_END, SEE1, SEE2) "
             "values (90101, 901, 1, 1, '0', '2018-03-01', '2018-03-31', 1, 1)",
             "insert into XML_FILES (REPN, LPU_MCOD, SMO_MCOD, NUM) values (90101, '349020', '34002', 1)",
             "insert into XML_FILES (REPN, LPU_MCOD, SMO_MCOD, NUM) values (90100, '349022', '34002', 2)",
         })
        b_.execute(QString::fromUtf8(sql));
    const QString stood = snapshot();
    // Hospital 902 with two bed-profile licences, deleted by an earlier version that left its
    // rows of every book, its federal codes and what its registers brought under its own one.
    seed(902);
    b_.execute(QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE, VOZRAST, DATE_BEG, DATE_END, MZ) "
                              "values (next value for GEN_PASS_LPU_ID, 902, 4, 12, 'Д', '2017-02-01', '2019-01-31', 1)"));
    deletedLeavingItsRows(902);
    for (const char* sql : {
             "insert into LPU_MCOD (LPU_ID, MCOD) values (902, '349020')",
             "insert into LPU_MCOD (LPU_ID, MCOD) values (902, '349022')",
             "insert into VRACHI (EMP_ID, MCOD, SURNAME) values (9020, '349020', 'Сидоров')",
             "insert into DEPARTAMENT (DEP_CODE, MCOD, NAME) values ('D9020', '349020', 'Терапия')",
             "insert into PROFILE_LIST (PROFILE, DEP_CODE) values (5, 'D9020')",
             "insert into XML_FILES (REPN, LPU_MCOD, SMO_MCOD, NUM) values (90201, '349020', '34002', 3)",
         })
        b_.execute(QString::fromUtf8(sql));
    // Under the code and its own federal code: what no window and no deletion reaches once the
    // codes are gone.
    const auto underTheCodes = [&] {
        QStringList found;
        for (const auto& [table, where] : {
                 std::pair{"LPU", "ID = 902"}, std::pair{"PASS_LPU", "LPU_CODE = 902"}, std::pair{"PASS_POL", "LPU_CODE = 902"},
                 std::pair{"HOLIDAY_EXCEPT", "LPU_CODE = 902"}, std::pair{"BRANCH", "ID_LPU = 902"},
                 std::pair{"BRANCHPR", "ID_LPU = 902"}, std::pair{"PLANINDEX", "LPU = 902"}, std::pair{"PLAN_KOEK", "LPU = 902"},
                 std::pair{"PISTAC", "LPU = 902"}, std::pair{"TRAINING_COST", "LPU = 902"}, std::pair{"ONECH_COST", "LPU = 902"},
                 std::pair{"AVL_MODERN", "LPU = 902"}, std::pair{"LPU_MCOD", "LPU_ID = 902 or MCOD = '349020'"},
                 std::pair{"VRACHI", "MCOD = '349020'"}, std::pair{"DEPARTAMENT", "MCOD = '349020'"},
                 std::pair{"PROFILE_LIST", "DEP_CODE = 'D9020'"}, std::pair{"XML_FILES", "REPN = 90201"}}) {
            const int n = b_.scalar(QStringLiteral("select count(*) from %1 where %2").arg(QLatin1String(table), QLatin1String(where)))
                              .toInt();
            if (n > 0)
                found << QStringLiteral("%1: %2").arg(QLatin1String(table)).arg(n);
        }
        return found.join(QStringLiteral(", ")).toStdString();
    };
    ASSERT_EQ(underTheCodes(), "PASS_LPU: 2, PASS_POL: 1, HOLIDAY_EXCEPT: 1, BRANCH: 1, BRANCHPR: 1, PLANINDEX: 1, PLAN_KOEK: 1, "
                               "PISTAC: 1, TRAINING_COST: 1, ONECH_COST: 1, AVL_MODERN: 12, LPU_MCOD: 2, VRACHI: 1, "
                               "DEPARTAMENT: 1, PROFILE_LIST: 1, XML_FILES: 1");
    QFile journal(journalDir_.file(QStringLiteral("LicenseGJ.txt")));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("|    WS-B|01.03.2018,09:00:00|INSERT|  -|\r\n");
    journal.close();
    const QStringList earlier = journalLines(journalDir_.path());
    const QString left = snapshot();
    // A folder in place of the journal: the journal cannot take a line.
    TempDir noJournal;
    ASSERT_TRUE(QDir(noJournal.path()).mkdir(QStringLiteral("LicenseGJ.txt")));

    TRefBooksForm books(a_, [] { return ChosenHospital{901, QStringLiteral("Больница 901")}; });
    books.show();
    const QString asked = QStringLiteral(
        "Под кодом 902 в справочниках остались записи удаленного ЛПУ (лицензии ЛПУ: 2, лицензии поликлиники: 1, плановые "
        "показатели по профилям: 1, плановые показатели по стационару: 1, план коек: 1, исключения календаря: 1, отделения: 1, "
        "профили коек отделений: 1, тарифы на переподготовку: 1, одноканальное финансирование: 1, модернизация по месяцам: 12, "
        "коды ЛПУ: 2, врачи по кодам ЛПУ: 1, отделения по кодам ЛПУ: 1, профили отделений по кодам ЛПУ: 1, счета пакетов XML "
        "по кодам ЛПУ: 1).");
    const struct Case {
        const char* who;
        bool editor;
        QString journalDir;
        QString asked;   // the question, when it comes
        QString refused; // the refusal's start, when it comes
    } cases[] = {
        {"without the licence editor's right", false, journalDir_.path(), QString(),
         asked.left(asked.size() - 1) + QStringLiteral(". Среди них лицензии: удалить их может только редактор лицензий. "
                                                       "Недостаточно прав для выполнения операции. Ничего не записано.")},
        {"with a journal that cannot be written", true, noJournal.path(),
         asked + QStringLiteral(" Новое ЛПУ их не получит: они будут удалены. Записать новое ЛПУ под этим кодом?"),
         QStringLiteral("Не возможно записать данные о ЛПУ.\nНе удалось записать журнал лицензий: ")},
        {"a licence editor", true, journalDir_.path(),
         asked + QStringLiteral(" Новое ЛПУ их не получит: они будут удалены. Записать новое ЛПУ под этим кодом?"), QString()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.who);
        LicenseEditor = k.editor;
        LicenseJournalDir = k.journalDir;
        dialogs::ScriptedDialogs onA;
        dialogs::ScopedDialogs scoped(onA);
        onA.answer(Answer::Yes);
        addOnPage(books, QStringLiteral("902"), QStringLiteral("Новая больница 902"));
        EXPECT_EQ(onA.texts(DialogKind::Question).join('\n').toStdString(), k.asked.toStdString());
        const QString error = onA.texts(DialogKind::Error).join('\n');
        if (!k.refused.isEmpty()) {
            EXPECT_TRUE(error.startsWith(k.refused)) << error.toStdString();
            EXPECT_EQ(snapshot().toStdString(), left.toStdString()) << "nothing written";
            EXPECT_EQ(journalLines(journalDir_.path()), earlier);
            continue;
        }
        EXPECT_EQ(error.toStdString(), "");
    }
    // The new hospital with its twelve unticked months of modernisation, nothing else under the
    // codes; the journal has a line for each licence that went, as the licence page writes it.
    EXPECT_EQ(underTheCodes(), "LPU: 1, AVL_MODERN: 12");
    EXPECT_EQ(modernMonths(902), QStringLiteral("1:0,2:0,3:0,4:0,5:0,6:0,7:0,8:0,9:0,10:0,11:0,12:0"));
    const QString none = QStringLiteral("  -|   -|   -|   -|         -|         -| -|");
    EXPECT_EQ(journalLines(journalDir_.path()),
              QStringList({earlier.first(),
                           QStringLiteral("|    WS-A|<time>|DELETE|902|   1|   В|01.01.2018|31.12.2018| 1|") + none,
                           QStringLiteral("|    WS-A|<time>|DELETE|902|  12|   Д|01.02.2017|31.01.2019| 4|") + none, QString()}));
    // Every other owner's row as it was.
    QStringList now = snapshot().split(u'\n');
    now.removeIf([](const QString& row) {
        return row.startsWith(QLatin1String("LPU ID=902 "))
            || (row.startsWith(QLatin1String("AVL_MODERN ")) && row.contains(QLatin1String(" LPU=902 ")));
    });
    EXPECT_EQ(now.join(u'\n').toStdString(), stood.toStdString());
}

// A hospital given another code in its requisites keeps its months of modernisation, its ticked
// month with them, under the new code: over a code a deleted hospital left months under (those go)
// as to a code no one had. Nothing of them stays under the old code.
TEST_F(HospitalDeletedElsewhere, AHospitalGivenAnotherCodeKeepsItsMonthsOfModernisation)
{
    seed(902);
    b_.execute(QStringLiteral("update AVL_MODERN set MODERN = 1 where LPU = 902 and MONTHS = 5"));
    deletedLeavingItsRows(902);
    b_.execute(QStringLiteral("update AVL_MODERN set MODERN = 1 where LPU = 901 and MONTHS = 3"));
    const QString ticked = QStringLiteral("1:0,2:0,3:1,4:0,5:0,6:0,7:0,8:0,9:0,10:0,11:0,12:0");
    ASSERT_EQ(modernMonths(901), ticked);
    ChosenHospital chosen{901, QStringLiteral("Больница 901")};
    TRefBooksForm books(a_, [&] { return chosen; });
    books.show();
    const struct Case {
        const char* code;
        int from;
        bool asked;
    } cases[] = {{"902", 901, true}, {"904", 902, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        dialogs::ScriptedDialogs onA;
        dialogs::ScopedDialogs scoped(onA);
        onA.answer(Answer::Yes);
        ASSERT_TRUE(books.Prepare(6, QString(), QDate(), 0));
        auto* box = books.form(QStringLiteral("LPU"))->findChild<QLineEdit*>(QStringLiteral("ID"));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        box->selectAll();
        typeKeys(box, QString::fromLatin1(k.code));
        QTest::mouseClick(books.SBSave, Qt::LeftButton);
        EXPECT_EQ(onA.texts(DialogKind::Error).join('\n').toStdString(), "");
        EXPECT_EQ(onA.texts(DialogKind::Question).size(), k.asked ? 1 : 0);
        const int to = QString::fromLatin1(k.code).toInt();
        ASSERT_EQ(b_.scalar(QStringLiteral("select count(*) from LPU where ID = :l"), {{QStringLiteral("l"), to}}).toInt(), 1);
        EXPECT_EQ(modernMonths(to), ticked) << "the hospital's own months";
        EXPECT_EQ(modernMonths(k.from), QString()) << "nothing left under the old code";
        chosen = {to, QStringLiteral("Больница 901")};
    }
}

// A row listed apart goes only while its hospital is still not in the book: where another
// workplace added a hospital under the code after the list was read, a deletion from the list
// takes none of that hospital's rows (its twelve months of modernisation, the federal code its
// registers brought since), and the list, read again, no longer offers anything.
TEST_F(HospitalDeletedElsewhere, ADeletionFromAStaleListLeavesAHospitalAddedUnderTheCodeMeanwhileItsRows)
{
    seed(902);
    deletedLeavingItsRows(902);
    b_.execute(QStringLiteral("insert into LPU_MCOD (LPU_ID, MCOD) values (902, '349020')"));
    TRefBooksForm books(a_, [] { return ChosenHospital{901, QStringLiteral("Больница 901")}; });
    books.show();
    TDM dm(a_);
    TfmNewRef modern(dm, [] { return 901; });
    modern.show();
    const struct Case {
        const char* kind;
        std::function<LeftRowsPanel*()> open; // the page that lists the kind
    } cases[] = {
        {"months of modernisation",
         [&] {
             modern.Enter2NewRef(3, QStringLiteral("Модернизация"));
             return modern.leftModern;
         }},
        {"federal codes",
         [&] {
             EXPECT_TRUE(books.Prepare(6, QString(), QDate(), 0));
             return books.leftFederalCodes;
         }},
    };
    // Workplace A lists what hospital 902 left.
    QList<LeftRowsPanel*> lists;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        LeftRowsPanel* left = k.open();
        QTest::mouseClick(left->box(), Qt::LeftButton);
        ASSERT_EQ(left->model()->rowCount(), 1);
        ASSERT_EQ(left->current(QStringLiteral("LPU")).toInt(), 902);
        lists << left;
    }
    // Workplace B adds hospital 902, which clears what was left, and its registers bring a code.
    {
        dialogs::ScriptedDialogs onB;
        dialogs::ScopedDialogs scoped(onB);
        onB.answer(Answer::Yes);
        TRefBooksForm booksOnB(b_, [] { return ChosenHospital{901, QStringLiteral("Больница 901")}; });
        booksOnB.show();
        addOnPage(booksOnB, QStringLiteral("902"), QStringLiteral("Новая больница 902"));
        ASSERT_EQ(onB.texts(DialogKind::Error).join('\n').toStdString(), "");
    }
    b_.execute(QStringLiteral("insert into LPU_MCOD (LPU_ID, MCOD) values (902, '349029')"));
    b_.execute(QStringLiteral("insert into VRACHI (EMP_ID, MCOD, SURNAME) values (9029, '349029', 'Орлов')"));
    const QString stood = snapshot();
    ASSERT_EQ(modernMonths(902), QStringLiteral("1:0,2:0,3:0,4:0,5:0,6:0,7:0,8:0,9:0,10:0,11:0,12:0"));
    for (qsizetype i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(cases[i].kind);
        dialogs::ScriptedDialogs onA;
        dialogs::ScopedDialogs scoped(onA);
        onA.answer(Answer::Yes);
        QTest::mouseClick(lists[i]->deleteButton(), Qt::LeftButton);
        EXPECT_EQ(onA.texts(DialogKind::Error).join('\n').toStdString(), "");
        EXPECT_EQ(onA.texts(DialogKind::Question).size(), 1);
        EXPECT_TRUE(lists[i]->box()->isHidden()) << "nothing left to list";
    }
    EXPECT_EQ(snapshot().toStdString(), stood.toStdString()) << "the new hospital's rows as they were";
}

// Two workplaces add a hospital under the same code a deleted hospital left rows under. In turn:
// the workplace asked while the other saved finds the code taken and writes nothing. At once: it
// waits for the other's unit no longer than the layer allows and is refused the same way, writing
// nothing. Either way the rows went once, with one set of journal lines.
TEST_F(HospitalDeletedElsewhere, TwoWorkplacesAddingAHospitalUnderALeftCodeClearItOnce)
{
    // The dialogs of a workplace whose question lets the other workplace act first.
    class AskedWhileOtherSaves : public dialogs::ScriptedDialogs {
    public:
        std::function<void()> meanwhile;
        Answer question(const QString& caption, const QString& text, dialogs::Buttons buttons, Answer defaultAnswer,
                        dialogs::QuestionIcon icon) override
        {
            if (auto run = std::exchange(meanwhile, {}))
                run();
            return ScriptedDialogs::question(caption, text, buttons, defaultAnswer, icon);
        }
    };
    const QString refusedKey = QStringLiteral("Не возможно записать данные о ЛПУ. Проверьте уникальность кода ЛПУ");
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "at once" : "in turn");
        const int code = atOnce ? 903 : 902;
        seed(code);
        deletedLeavingItsRows(code);
        ASSERT_EQ(rowsOf(code), 22);
        QFile journal(journalDir_.file(QStringLiteral("LicenseGJ.txt")));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
        journal.close();
        TRefBooksForm onA(a_, [] { return ChosenHospital{901, QStringLiteral("Больница 901")}; });
        TRefBooksForm onB(b_, [] { return ChosenHospital{901, QStringLiteral("Больница 901")}; });
        onA.show();
        onB.show();
        AskedWhileOtherSaves dlgA;
        dialogs::ScopedDialogs scoped(dlgA);
        dlgA.answer(Answer::Yes).answer(Answer::Yes);
        std::optional<db::Transaction> heldOnB;
        dlgA.meanwhile = [&] {
            if (!atOnce) {
                // B's whole save, asked and answered on B.
                addOnPage(onB, QString::number(code), QStringLiteral("Больница B"));
                return;
            }
            // B's unit, as its save runs it, not yet committed.
            heldOnB.emplace(b_);
            b_.execute(QStringLiteral("insert into LPU (ID, NAME) values (:l, 'Больница B')"), {{QStringLiteral("l"), code}});
            const QStringList lines = RemoveRowsLeftUnder(b_, code, QDateTime::currentDateTime());
            GiveModernMonths(b_, code);
            WriteLicenceJournal(lines);
        };
        addOnPage(onA, QString::number(code), QStringLiteral("Больница A"));
        const QStringList errors = dlgA.texts(DialogKind::Error);
        // The code is taken, by the other workplace's unit as by its commit.
        EXPECT_EQ(errors, QStringList{refusedKey});
        if (heldOnB) {
            heldOnB->commit();
            heldOnB.reset();
        }
        EXPECT_EQ(b_.scalar(QStringLiteral("select trim(NAME) from LPU where ID = :l"), {{QStringLiteral("l"), code}}).toString(),
                  QStringLiteral("Больница B"));
        // B's hospital with its twelve months, nothing of what was left; one line per licence.
        EXPECT_EQ(rowsOf(code), 13);
        EXPECT_EQ(modernMonths(code), QStringLiteral("1:0,2:0,3:0,4:0,5:0,6:0,7:0,8:0,9:0,10:0,11:0,12:0"));
        const QStringList lines = journalLines(journalDir_.path());
        EXPECT_EQ(lines.filter(QStringLiteral("|DELETE|%1|").arg(code)).size(), 1) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    }
}
