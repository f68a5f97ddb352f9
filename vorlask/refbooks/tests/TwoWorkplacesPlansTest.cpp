// Two workplaces of the fund on one hospital's plans, each with its own attachment to the report
// database on the suite's server, editing the same plan month, plan row or bed period in the
// forms of the plan pages: each writes only what its user changed, over what its form read;
// changes of different fields are both kept, a field changed by the other meanwhile is refused
// naming what it was and what it is now, and a row deleted meanwhile is said to be gone.

#include "PlanBook.h"
#include "RecordForm.h"

#include "CommonU.h"

#include "platform/db/Connection.h"
#include "platform/db/RowEdit.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace zared;
using namespace zared::vorlask;

namespace {

// One kind of plan row and how its page edits, stores and loses it.
struct PlanRowKind {
    const char* name;
    const char* table;
    QList<RecordField> fields;
    // The row as the fixture makes it; returns its key.
    std::function<int(db::Connection&)> make;
    std::function<void(db::Connection&, int id, const db::RowEdit&)> store;
    // Another workplace's deletion of the row.
    std::function<void(db::Connection&, int id)> remove;
    const char* fieldA;   // A changes this field
    const char* typedA;
    const char* fieldB;   // B that one, then both `fieldA`
    const char* typedB;
    const char* bothKept; // "fieldA | fieldB" as stored after both
    const char* typedB2;  // B's value of fieldA, refused
    const char* refusal;  // what B is told
};

class TwoWorkplacesPlans : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZARED_REQUIRE_TEST_SERVER(server);
        WorkYear = 2012;
        const db::ConnectionParams params =
            server.sysdba(server.fromTemplate(QStringLiteral("two-wp-plans"), QStringLiteral("report"), true));
        a.open(params);
        b.open(params);
        a.execute("insert into LPU (ID, NAME) values (301, 'Больница 301')");
        a.execute("update or insert into PROFIL (TIP_PROF, NAME) values (71, 'Терапия') matching (TIP_PROF)");
    }
    void TearDown() override { WorkYear = 0; }

    // The form of the page, read from the row, with `field` typed over.
    static std::unique_ptr<RecordForm> edited(db::Connection& c, const PlanRowKind& k, int id, const char* field,
                                              const char* typed)
    {
        auto form = std::make_unique<RecordForm>(c, k.fields, 2);
        form->bindTable(QString::fromLatin1(k.table));
        EXPECT_TRUE(form->loadRow(QString::fromLatin1(k.table), QStringLiteral("ID"), id));
        auto* box = form->findChild<QLineEdit*>(QString::fromLatin1(field));
        EXPECT_NE(box, nullptr) << field;
        if (box) {
            box->selectAll();
            QTest::keyClicks(box, QString::fromLatin1(typed));
        }
        return form;
    }
    QString stored(const PlanRowKind& k, int id)
    {
        return a.scalar(QStringLiteral("select cast(%1 as varchar(20)) || ' | ' || cast(%2 as varchar(20)) from %3 where ID = :id")
                            .arg(QLatin1String(k.fieldA), QLatin1String(k.fieldB), QLatin1String(k.table)),
                        {{"id", id}})
            .toString();
    }

    db::Connection a, b;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
};

int planRow(db::Connection& c)
{
    c.execute("insert into PLANINDEX (LPU, OPLAT, TS, PROFILE, NSZ, RY, PG_RY, SUM_RY, YEARMIDBED, LONGTIMEILL, YEARS) "
              "values (301, 1, 1, 71, 0, 120, 12, 12000, 50, 7.3, 2012)");
    const int id = c.scalar("select max(ID) from PLANINDEX").toInt();
    c.execute("execute procedure upd_month (:id)", {{"id", id}});
    return id;
}

const QString kChanged = QStringLiteral("Запись изменена на другом рабочем месте, пока вы ее редактировали:\n%1\n"
                                        "Ваши изменения не записаны. Показаны данные, как они записаны сейчас.");

} // namespace

TEST_F(TwoWorkplacesPlans, EachWorkplaceWritesOnlyWhatItChangedOverWhatItRead)
{
    const PlanRowKind kinds[] = {
        {"plan month", "PLAN2MONTH",
         {{"PGR_M", "План госпитализаций РУ", RecordField::Number}, {"RY_M", "к/д месяц РУ", RecordField::Number},
          {"SUM_R", "финанс.месяц, р. РУ", RecordField::Number}},
         [](db::Connection& c) {
             const int plan = planRow(c);
             c.execute("update PLAN2MONTH set PGR_M = 10, RY_M = 10, SUM_R = 1000 where PLAN_IDX = :p and N_MONTH = 1",
                       {{"p", plan}});
             return c.scalar("select ID from PLAN2MONTH where PLAN_IDX = :p and N_MONTH = 1", {{"p", plan}}).toInt();
         },
         [](db::Connection& c, int id, const db::RowEdit& e) { PlanBook(c).storeMonth(id, e); },
         // The month goes with its plan row.
         [](db::Connection& c, int id) {
             PlanBook(c).deletePlanRow(c.scalar("select PLAN_IDX from PLAN2MONTH where ID = :id", {{"id", id}}).toInt());
         },
         "PGR_M", "12", "SUM_R", "2000", "12 | 2000.00", "13",
         "«План госпитализаций РУ»: было «12», теперь «14»"},
        {"plan row", "PLANINDEX",
         {{"PROFILE", "Профиль койки", RecordField::Lookup, {}, "select TIP_PROF, NAME from PROFIL order by NAME"},
          {"YEARMIDBED", "Число средне годовых коек", RecordField::Number},
          {"LONGTIMEILL", "Средняя длительность госпитализации", RecordField::Number}},
         planRow,
         [](db::Connection& c, int id, const db::RowEdit& e) {
             PlanBook(c).storePlanRow(id, e, {301, 1, 1, 2012, false});
         },
         [](db::Connection& c, int id) { PlanBook(c).deletePlanRow(id); },
         "YEARMIDBED", "60", "LONGTIMEILL", "8", "60 | 8.000000000000000", "65",
         "«Число средне годовых коек»: было «60», теперь «14»"},
        {"bed period", "PLAN_KOEK",
         {{"KOLVO", "Всего коек", RecordField::Number}, {"DET_KOLVO", "Детских коек", RecordField::Number},
          {"DATEBEG", "Дата начала", RecordField::Date}, {"DATEEND", "Дата окончания", RecordField::Date}},
         [](db::Connection& c) {
             c.execute("insert into PLAN_KOEK (LPU, TS, PROFIL, KOLVO, DET_KOLVO, DATEBEG) values (301, 1, 71, 30, 5, "
                       "'2012-01-01')");
             return c.scalar("select max(ID) from PLAN_KOEK").toInt();
         },
         [](db::Connection& c, int id, const db::RowEdit& e) { PlanBook(c).storeBedPeriod(id, e); },
         // The hospital deleted with everything that names it.
         [](db::Connection& c, int) { c.execute("execute procedure SP_DELETELPU (301)"); },
         "KOLVO", "35", "DET_KOLVO", "6", "35 | 6", "40", "«Всего коек»: было «35», теперь «14»"},
    };
    for (const PlanRowKind& k : kinds) {
        SCOPED_TRACE(k.name);
        const int id = k.make(a);

        // Different fields on both: both stand.
        auto onA = edited(a, k, id, k.fieldA, k.typedA);
        auto onB = edited(b, k, id, k.fieldB, k.typedB);
        k.store(a, id, onA->edit());
        k.store(b, id, onB->edit());
        EXPECT_EQ(stored(k, id).toStdString(), k.bothKept);

        // The same field on both: the later is refused, naming what the earlier made of it.
        onA = edited(a, k, id, k.fieldA, "14");
        onB = edited(b, k, id, k.fieldA, k.typedB2);
        k.store(a, id, onA->edit());
        try {
            k.store(b, id, onB->edit());
            ADD_FAILURE() << "B wrote over A's change";
        } catch (const db::RowChangedError& e) {
            EXPECT_FALSE(e.gone());
            EXPECT_EQ(e.message(), kChanged.arg(QString::fromUtf8(k.refusal)));
        }
        EXPECT_TRUE(stored(k, id).startsWith(QStringLiteral("14 | "))) << stored(k, id).toStdString();

        // Deleted on B while A edits it: A is told it is gone, and nothing comes back.
        onA = edited(a, k, id, k.fieldB, "7");
        k.remove(b, id);
        try {
            k.store(a, id, onA->edit());
            ADD_FAILURE() << "a row deleted meanwhile was written";
        } catch (const db::RowChangedError& e) {
            EXPECT_TRUE(e.gone());
            EXPECT_EQ(e.message(), QStringLiteral("Запись удалена на другом рабочем месте, пока вы ее редактировали. Ваши "
                                                  "изменения не записаны."));
        }
        EXPECT_EQ(a.scalar(QStringLiteral("select count(*) from %1 where ID = :id").arg(QLatin1String(k.table)), {{"id", id}})
                      .toInt(),
                  0);
    }
}
