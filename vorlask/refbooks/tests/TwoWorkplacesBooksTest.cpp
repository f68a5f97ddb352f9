// Two workplaces of the fund on one server database, each with its own attachment: what one
// posts in a reference book is never undone by the other, an edit of a row deleted meanwhile is
// told, and a dated book loaded on one is refused to the other at once.

#include "LicenceBook.h"
#include "MesPages.h"
#include "RecordForm.h"
#include "RefBooksU.h"

#include "CommonU.h"
#include "common/tests/TypeKeys.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;

namespace {

class TwoWorkplacesBooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZARED_REQUIRE_TEST_SERVER(server);
        params_ = server.sysdba(server.fromTemplate(QStringLiteral("two-wp-books"), QStringLiteral("report"), true));
        a_.open(params_);
        b_.open(params_);
        WorkYear = 2018;
        TipStac = 1;
        CurOplat = 1;
    }
    void TearDown() override { LicenseEditor = false; }

    // What the user types into a field of a record form: the old text replaced.
    static void type(RecordForm* form, const QString& field, const QString& text)
    {
        auto* edit = form->findChild<QLineEdit*>(field);
        ASSERT_NE(edit, nullptr) << field.toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        typeKeys(edit, text);
    }
    QString stored(const QString& sql) { return b_.scalar(sql).toString(); }

    db::ConnectionParams params_;
    db::Connection a_, b_;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
};

} // namespace

TEST_F(TwoWorkplacesBooksTest, AHospitalEditedOnBothIsNeverUndoneAndOneDeletedMeanwhileIsTold)
{
    a_.execute("insert into LPU (ID, NAME, FNAME, GL_VR) values (801, 'Больница 801', 'ГБУЗ Больница 801', 'Иванов И. И.')");
    a_.execute("insert into LPU (ID, NAME, FNAME) values (802, 'Больница 802', 'ГБУЗ Больница 802')");
    LicenseEditor = true;
    ChosenHospital hospital{801, QStringLiteral("Больница 801")};
    TRefBooksForm onA(a_, [&] { return hospital; });
    TRefBooksForm onB(b_, [&] { return hospital; });
    ASSERT_TRUE(onA.Prepare(6, QString(), QDate(), 0));
    ASSERT_TRUE(onB.Prepare(6, QString(), QDate(), 0));

    // B changes the full name and writes; A, still showing the old one, changes it too.
    type(onB.form("LPU"), "FNAME", QStringLiteral("ГБУЗ Областная больница 801"));
    onB.SBSave->click();
    ASSERT_TRUE(dlg.messages().isEmpty()) << dlg.messages().first().text.toStdString();
    type(onA.form("LPU"), "FNAME", QStringLiteral("Больница номер 801"));
    onA.SBSave->click();
    ASSERT_EQ(dlg.texts(DialogKind::Error).size(), 1);
    EXPECT_EQ(dlg.texts(DialogKind::Error).first(),
              QStringLiteral("Запись изменена на другом рабочем месте, пока вы ее редактировали:\n"
                             "«Полн. назв. ЛПУ»: было «ГБУЗ Больница 801», теперь «ГБУЗ Областная больница 801»\n"
                             "Ваши изменения не записаны. Показаны данные, как они записаны сейчас."));
    EXPECT_EQ(stored("select FNAME from LPU where ID = 801"), QStringLiteral("ГБУЗ Областная больница 801"));
    EXPECT_EQ(onA.form("LPU")->value("FNAME").toString(), QStringLiteral("ГБУЗ Областная больница 801"))
        << "the page shows the row as stored";

    // A changes another field of the row: B's name stays, A's change is written.
    dlg.clear();
    type(onA.form("LPU"), "GL_VR", QStringLiteral("Петров П. П."));
    onA.SBSave->click();
    EXPECT_TRUE(dlg.messages().isEmpty());
    EXPECT_EQ(stored("select FNAME || ' | ' || GL_VR from LPU where ID = 801"),
              QStringLiteral("ГБУЗ Областная больница 801 | Петров П. П."));

    // A edits hospital 802 while B deletes it: A is told the hospital is gone, nothing comes back.
    hospital = {802, QStringLiteral("Больница 802")};
    ASSERT_TRUE(onA.Prepare(6, QString(), QDate(), 0));
    ASSERT_TRUE(onB.Prepare(6, QString(), QDate(), 0));
    dlg.clear();
    dlg.answer(Answer::Yes);
    onB.SBErase->click();
    ASSERT_EQ(stored("select count(*) from LPU where ID = 802"), QStringLiteral("0"));
    type(onA.form("LPU"), "GL_VR", QStringLiteral("Сидоров С. С."));
    onA.SBSave->click();
    EXPECT_EQ(dlg.texts(DialogKind::Error),
              QStringList{QStringLiteral("ЛПУ 802 нет в справочнике ЛПУ: оно удалено на другом рабочем месте. Ничего не записано.")});
    EXPECT_EQ(stored("select count(*) from LPU where ID = 802"), QStringLiteral("0"));
    EXPECT_EQ(stored("select GL_VR from LPU where ID = 801"), QStringLiteral("Петров П. П."));
}

namespace {

// A level file of standards with one record per code.
void levelFile(const QString& path, const QList<int>& codes)
{
    QList<dbf::FieldDef> fields{dbf::FieldDef::numeric("KOD", 8), dbf::FieldDef::character("NOZOLOG", 100),
                                dbf::FieldDef::numeric("SROK", 3), dbf::FieldDef::numeric("KURACIA", 3)};
    const QStringList costs{"COSTG", "COSTS", "COSTH", "COSTGI", "COSTSI", "COSTHI", "COSTGB", "COSTSB", "COSTHB"};
    for (const QString& c : costs)
        fields << dbf::FieldDef::numeric(c, 12, 2);
    auto t = dbf::DbfTable::create(path, fields);
    for (int kod : codes) {
        QList<std::pair<QString, QVariant>> values{{"KOD", kod}, {"NOZOLOG", QStringLiteral("A00")}, {"SROK", 10}, {"KURACIA", 2}};
        for (const QString& c : costs)
            values.append({c, 100});
        t.append(values);
    }
}

// The dialogs of workplace A: when A chooses its file, in the middle of its load, workplace B
// starts a load of the same book.
class ChoosingWhileBLoads : public dialogs::ScriptedDialogs {
public:
    std::function<void()> whileChoosing;
    QString openFile(const QString& caption, const QString& folder, const QString& filter) override
    {
        if (auto run = std::exchange(whileChoosing, {}))
            run();
        return ScriptedDialogs::openFile(caption, folder, filter);
    }
};

} // namespace

TEST_F(TwoWorkplacesBooksTest, ASecondLoadOfADatedBookIsToldAtOnceNamingTheBook)
{
    a_.execute("delete from MES");
    a_.execute("insert into MES (KOD, DATEFROM, COSTTOWNG) values ('7001', '2018-01-01', 50)");
    zared::testing::TempDir dir;
    levelFile(dir.file("st_mesg.dbf"), {7001, 7002});

    ChoosingWhileBLoads onA;
    dialogs::ScopedDialogs scopedA(onA);
    DatedBook::Outcome outcomeB = DatedBook::Outcome::Loaded;
    bool toldAtOnce = false;
    std::thread loadOnB;
    onA.whileChoosing = [&] {
        // B works in its own thread, with its own attachment, as another workstation would; were
        // it to wait on A's rows, A would be kept from finishing its load until B gave up.
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        loadOnB = std::thread([&, done = std::move(done)]() mutable {
            db::Connection b;
            b.open(params_);
            outcomeB = MesBooks(b).loadMes(QDate(2018, 2, 1), QDate(), true, false, false);
            done.set_value();
        });
        toldAtOnce = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    };
    // A answers the question about the open rows and chooses the city file; B would answer the
    // same question after it.
    onA.answer(Answer::Yes).fileAnswer(dir.file("st_mesg.dbf")).answer(Answer::Yes);
    const DatedBook::Outcome outcomeA = MesBooks(a_).loadMes(QDate(2018, 1, 2), QDate(), true, false, false);
    if (loadOnB.joinable())
        loadOnB.join();

    EXPECT_TRUE(toldAtOnce) << "the second load waited on the first";
    EXPECT_EQ(outcomeB, DatedBook::Outcome::Refused);
    EXPECT_EQ(outcomeA, DatedBook::Outcome::Loaded);
    EXPECT_TRUE(onA.texts(DialogKind::Warning)
                    .contains(QStringLiteral("Справочник \"МЭС\" сейчас загружается или удаляется на другом рабочем месте. "
                                             "Дождитесь окончания этой работы и повторите.")))
        << onA.texts(DialogKind::Warning).join('\n').toStdString();
    // A's load stands whole, B's left nothing: the old row closed the day before, the new ones open.
    EXPECT_EQ(stored("select list(KOD || ':' || DATEFROM || ':' || coalesce(DATETO, '-'), ' ') from "
                     "(select KOD, DATEFROM, DATETO from MES order by DATEFROM, KOD)"),
              QStringLiteral("7001:2018-01-01:2018-01-01 7001:2018-01-02:- 7002:2018-01-02:-"));

    // Once A is done, B loads.
    onA.clear();
    onA.answer(Answer::Yes).fileAnswer(dir.file("st_mesg.dbf"));
    EXPECT_EQ(MesBooks(b_).loadMes(QDate(2018, 2, 1), QDate(), true, false, false), DatedBook::Outcome::Loaded)
        << onA.texts(DialogKind::Error).join('\n').toStdString();
}

// The hospital's page writes its three forms in one unit of work: when a later form's value is
// refused, nothing is written, and once the user mends it the next save writes every change of
// the page, the first form's included.
TEST_F(TwoWorkplacesBooksTest, AHospitalSaveRefusedOnOneFieldWritesEveryChangeOnceMended)
{
    a_.execute("insert into LPU (ID, NAME, GL_VR, DIR) values (801, 'Больница 801', 'Иванов И. И.', '/reports/801')");
    LicenseEditor = true;
    ChosenHospital hospital{801, QStringLiteral("Больница 801")};
    TRefBooksForm page(a_, [&] { return hospital; });
    ASSERT_TRUE(page.Prepare(6, QString(), QDate(), 0));

    type(page.form("LPU"), "GL_VR", QStringLiteral("Петров П. П."));
    type(page.form("LPUDIR"), "DIR", QStringLiteral("/reports/") + QString(60, u'д')); // longer than its column
    page.SBSave->click();
    ASSERT_EQ(dlg.texts(DialogKind::Error).size(), 1);
    EXPECT_EQ(stored("select GL_VR || ' | ' || DIR from LPU where ID = 801"), QStringLiteral("Иванов И. И. | /reports/801"))
        << "a refused save writes nothing";

    dlg.clear();
    type(page.form("LPUDIR"), "DIR", QStringLiteral("/reports/801-new"));
    page.SBSave->click();
    EXPECT_TRUE(dlg.messages().isEmpty()) << dlg.messages().value(0).text.toStdString();
    EXPECT_EQ(stored("select GL_VR || ' | ' || DIR from LPU where ID = 801"), QStringLiteral("Петров П. П. | /reports/801-new"));
}

TEST_F(TwoWorkplacesBooksTest, ALicenceEditedOnBothKeepsBothChangesAndTellsTheSecondOfTheSameField)
{
    a_.execute("insert into LPU (ID, NAME) values (801, 'Больница 801')");
    LicenseEditor = true;
    LicenceRow row;
    row.lpuCode = 801;
    row.profCode = 15;
    row.tipStac = 1;
    row.dateBeg = QDate(2024, 1, 1);
    row.dateEnd = QDate(2024, 12, 31);
    row.mz = 1;
    row.vozrast = QStringLiteral("В");
    LicenceBook onA(a_, 801), onB(b_, 801);
    ASSERT_TRUE(onA.post(false, row, std::nullopt, QDateTime::currentDateTime()));
    const int id = row.id.toInt();

    // A moves the end, B the age group, each from what its editor read: both stand.
    auto edit = [](LicenceBook& book, int id, const std::function<void(LicenceRow&)>& change) {
        const std::optional<LicenceRow> before = book.read(false, id);
        LicenceRow edited = *before;
        change(edited);
        return std::make_pair(before, edited);
    };
    auto [readA, editedA] = edit(onA, id, [](LicenceRow& r) { r.dateEnd = QDate(2025, 6, 30); });
    auto [readB, editedB] = edit(onB, id, [](LicenceRow& r) { r.vozrast = QStringLiteral("Д"); });
    ASSERT_TRUE(onA.post(false, editedA, readA, QDateTime::currentDateTime()));
    ASSERT_TRUE(onB.post(false, editedB, readB, QDateTime::currentDateTime()));
    EXPECT_EQ(stored(QStringLiteral("select DATE_END || ' ' || VOZRAST from PASS_LPU where ID = %1").arg(id)), "2025-06-30 Д");

    // Both move the end: the later is refused, naming what the earlier made of it.
    auto [readA2, editedA2] = edit(onA, id, [](LicenceRow& r) { r.dateEnd = QDate(2025, 3, 31); });
    auto [readB2, editedB2] = edit(onB, id, [](LicenceRow& r) { r.dateEnd = QDate(2025, 9, 30); });
    ASSERT_TRUE(onA.post(false, editedA2, readA2, QDateTime::currentDateTime()));
    EXPECT_FALSE(onB.post(false, editedB2, readB2, QDateTime::currentDateTime()));
    EXPECT_EQ(dlg.texts(DialogKind::Error),
              QStringList{"Запись изменена на другом рабочем месте, пока вы ее редактировали:\n"
                          "«По»: было «30.06.2025», теперь «31.03.2025»\n"
                          "Ваши изменения не записаны. Показаны данные, как они записаны сейчас."});
    EXPECT_EQ(stored(QStringLiteral("select DATE_END || ' ' || VOZRAST from PASS_LPU where ID = %1").arg(id)), "2025-03-31 Д");
}

TEST_F(TwoWorkplacesBooksTest, ALicenceDeletedWhileAnotherWorkplaceHoldsItIsRefusedNamingTheLicence)
{
    a_.execute("insert into LPU (ID, NAME) values (802, 'Больница 802')");
    LicenseEditor = true;
    LicenceRow row;
    row.lpuCode = 802;
    row.profCode = 15;
    row.tipStac = 1;
    row.dateBeg = QDate(2024, 1, 1);
    row.dateEnd = QDate(2024, 12, 31);
    row.mz = 1;
    row.vozrast = QStringLiteral("В");
    ASSERT_TRUE(LicenceBook(a_, 802).post(false, row, std::nullopt, QDateTime::currentDateTime()))
        << dlg.texts(DialogKind::Error).join('\n').toStdString();
    const int id = row.id.toInt();
    // The workplace's connection, which waits for a held row no longer than the layer allows.
    db::Connection workplace(db::StatementPath::Direct);
    workplace.open(params_);
    {
        db::Transaction held(b_);
        b_.execute(QStringLiteral("update PASS_LPU set MZ = MZ where ID = %1").arg(id));
        EXPECT_FALSE(LicenceBook(workplace, 802).remove(false, id, QDateTime::currentDateTime()));
        held.rollback();
    }
    EXPECT_EQ(dlg.texts(DialogKind::Error),
              QStringList{QStringLiteral("Запись занята другим пользователем: лицензия %1 ЛПУ 802. Изменение не выполнено; "
                                         "повторите операцию через несколько секунд.")
                              .arg(id)});
    EXPECT_EQ(stored(QStringLiteral("select count(*) from PASS_LPU where ID = %1").arg(id)), "1");
}
