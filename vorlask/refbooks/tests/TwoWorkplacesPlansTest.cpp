// Two workplaces of the fund on one hospital's plans, each with its own attachment to the report
// database on the suite's server with the engine's own lock settings, editing the same plan
// month, plan row or bed period in the forms of the plan pages: each writes only what its user
// changed, over what its form read; changes of different fields are both kept, a field changed
// by the other meanwhile is refused naming what it was and what it is now, and a row deleted
// meanwhile is said to be gone. Two months of one plan row stored at once by two workplaces,
// each its own process, both count in the plan's year.

#include "PlanBook.h"
#include "PlanPages.h"
#include "RecordForm.h"
#include "RefBooksU.h"

#include "CommonU.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/RowEdit.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <thread>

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

// The plan's year as stored, and as its months add up: bed days, hospitalisations and money of
// the four levels.
QString yearAndMonths(db::Connection& c, int plan)
{
    const QString year = c.scalar("select RY || ' ' || SY || ' ' || GY || ' ' || KY || ' ' || PG_RY || ' ' || PG_SY || ' ' || "
                                  "PG_GY || ' ' || PG_KY || ' ' || SUM_RY || ' ' || SUM_SY || ' ' || SUM_GY || ' ' || SUM_KY "
                                  "from PLANINDEX where ID = :p",
                                  {{"p", plan}})
                             .toString();
    // The year keeps whole bed days of its months.
    const QString months = c.scalar("select cast(sum(RY_M) as integer) || ' ' || cast(sum(SY_M) as integer) || ' ' || "
                                    "cast(sum(GY_M) as integer) || ' ' || cast(sum(KY_M) as integer) || ' ' || "
                                    "sum(PGR_M) || ' ' || sum(PGS_M) || ' ' || sum(PGG_M) || ' ' || sum(PGK_M) || ' ' || "
                                    "sum(SUM_R) || ' ' || sum(SUM_S) || ' ' || sum(SUM_G) || ' ' || sum(SUM_K) "
                                    "from PLAN2MONTH where PLAN_IDX = :p",
                                    {{"p", plan}})
                               .toString();
    return QStringLiteral("year %1, months %2").arg(year, months);
}

bool yearIsItsMonths(db::Connection& c, int plan)
{
    const QStringList both = yearAndMonths(c, plan).split(QStringLiteral(", months "));
    return both.size() == 2 && both[0] == QStringLiteral("year ") + both[1];
}

// Two workplaces meet at a gate: each leaves its mark in the folder and waits (a minute at
// most) for the other's.
bool meet(const QString& folder, const QString& gate, const QString& me, const QString& other)
{
    QFile mark(QDir(folder).filePath(gate + QLatin1Char('.') + me));
    if (!mark.open(QIODevice::WriteOnly))
        return false;
    mark.close();
    return zared::testing::waitForFile(QDir(folder).filePath(gate + QLatin1Char('.') + other));
}

// The figures workplace `month` types in round `round`: hospitalisations, bed days and money of
// РУ.
struct MonthFigures {
    QString pgr, ry, sum;
    // As monthText reads it back: the money with its two decimals.
    QString stored() const { return pgr + QLatin1Char(' ') + ry + QLatin1Char(' ') + sum + QLatin1Char('0'); }
};
QString monthText(db::Connection& c, int plan, int month)
{
    return c.scalar("select PGR_M || ' ' || cast(RY_M as integer) || ' ' || SUM_R from PLAN2MONTH where PLAN_IDX = :p and N_MONTH = :m",
                    {{"p", plan}, {"m", month}})
        .toString();
}
MonthFigures figuresOf(int month, int round)
{
    const int n = month * 100 + round;
    return {QString::number(n), QString::number(n * 10), QString::number(n) + QStringLiteral(".5")};
}

// One workplace on the plan page of hospital 301: round after round its user opens month
// args[2] of the plan row, types its figures and presses "OK" at the same moment as the other
// workplace (args[3]) does with its month; once both have stored, the year must add up to its
// months. A refusal is told only where the month was not written. Args: the database on the
// suite's server, this workplace's letter, its month, the other's letter, the gates' folder,
// the rounds.
ZARED_CHILD_TASK(StoreMonthOfThePlan)
{
    const auto server = zared::testing::TestServer::fromEnvironment(nullptr, zared::testing::ServerLocks::Engine);
    if (!server)
        return 3;
    db::Connection c;
    c.open(server->sysdba(args.value(0)));
    const QString me = args.value(1), other = args.value(3), gates = args.value(4);
    const int month = args.value(2).toInt(), rounds = args.value(5).toInt();
    WorkYear = 2012;
    TipStac = 1;
    CurOplat = 1;
    ServerOK = true;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    TRefBooksForm form(c, [] { return ChosenHospital{301, QStringLiteral("Больница 301")}; });
    if (!form.Prepare(10, QString(), QDate(), 0))
        return 4;
    TPlanProfilePage* page = form.TabSheet10;
    form.show();
    QApplication::processEvents();
    const int plan = c.scalar("select ID from PLANINDEX where LPU = 301").toInt();
    QStringList faults;
    bool met = true;
    for (int round = 1; round <= rounds && met; ++round) {
        const MonthFigures typed = figuresOf(month, round);
        const qsizetype toldBefore = dlg.texts(dialogs::DialogKind::Error).size() + dlg.texts(dialogs::DialogKind::Warning).size();
        QObject roundScope; // a form that did not open leaves no step for the next round
        QTimer::singleShot(0, &roundScope, [&] {
            auto* monthForm = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!monthForm) {
                faults << QStringLiteral("round %1: the month's form did not open").arg(round);
                met = meet(gates, QStringLiteral("typed%1").arg(round), me, other);
                return;
            }
            const std::pair<const char*, QString> boxes[] = {{"PGR_M", typed.pgr}, {"RY_M", typed.ry}, {"SUM_R", typed.sum}};
            for (const auto& [field, text] : boxes) {
                auto* box = monthForm->findChild<QLineEdit*>(QString::fromLatin1(field));
                box->setFocus();
                box->selectAll();
                QTest::keyClicks(box, text);
            }
            // Both users press "OK" together.
            met = meet(gates, QStringLiteral("typed%1").arg(round), me, other);
            auto* buttons = monthForm->findChild<QDialogButtonBox*>();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            if (monthForm->isVisible()) // refused: the user gives up the form
                QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        // The user clicks the month and double-clicks it.
        QTableView* months = page->grPlanDetail;
        const QRect cell = months->visualRect(page->monthModel()->index(month - 1, 0));
        QTest::mouseClick(months->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(months->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        const QStringList told = (dlg.texts(dialogs::DialogKind::Error) + dlg.texts(dialogs::DialogKind::Warning)).mid(toldBefore);
        const bool written = monthText(c, plan, month) == typed.stored();
        if (written && !told.isEmpty())
            faults << QStringLiteral("round %1: the month was written, yet the user was told: %2").arg(round).arg(told.join(" / "));
        if (!written && told.isEmpty())
            faults << QStringLiteral("round %1: the month was not written and nothing was told").arg(round);
        // Once both months are stored the year holds both.
        met = met && meet(gates, QStringLiteral("stored%1").arg(round), me, other);
        if (met && !yearIsItsMonths(c, plan))
            faults << QStringLiteral("round %1: %2").arg(round).arg(yearAndMonths(c, plan));
    }
    if (!met)
        faults << QStringLiteral("the other workplace did not come");
    std::fputs(faults.join('\n').toUtf8().constData(), stdout);
    return faults.isEmpty() ? 0 : 1;
}

class TwoWorkplacesPlans : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine's own lock settings: a wait of one workplace for the other is never ended
        // by the engine's look for a deadlock.
        ZARED_REQUIRE_ENGINE_LOCKS_SERVER(server);
        WorkYear = 2012;
        file_ = server.fromTemplate(QStringLiteral("two-wp-plans"), QStringLiteral("report"), true);
        const db::ConnectionParams params = server.sysdba(file_);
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

    QString file_;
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

TEST_F(TwoWorkplacesPlans, TwoMonthsOfOnePlanStoredAtOnceEachCountInTheYearAndNoneIsToldBusyOnceWritten)
{
    // Two workplaces, each its own process, on the plan page of one hospital: one stores
    // January, the other February of the same plan row, both at the same moment, round after
    // round; each checks after every round that the year holds both months.
    const int plan = planRow(a);
    zared::testing::TempDir gates;
    constexpr int rounds = 12;
    std::array<zared::testing::ChildEnd, 2> ends;
    const auto workplace = [&](int w) {
        const QStringList letters{QStringLiteral("A"), QStringLiteral("B")};
        ends[size_t(w)] = zared::testing::runChildTask(
            QStringLiteral("StoreMonthOfThePlan"),
            {file_, letters[w], QString::number(w + 1), letters[1 - w], gates.path(), QString::number(rounds)}, {}, {}, 180000);
    };
    std::thread onA(workplace, 0), onB(workplace, 1);
    onA.join();
    onB.join();
    for (const auto& end : ends)
        EXPECT_EQ(end.exitCode, 0) << end.output.constData();
    // As the last round left them: each month holds its workplace's figures, and the year both.
    for (int month : {1, 2}) {
        const MonthFigures last = figuresOf(month, rounds);
        EXPECT_EQ(monthText(a, plan, month), last.stored());
    }
    EXPECT_TRUE(yearIsItsMonths(a, plan)) << yearAndMonths(a, plan).toStdString();
}

TEST_F(TwoWorkplacesPlans, AStoreRefusedForAPlanAnotherWorkplaceHoldsNamesThePlan)
{
    // Workplace B keeps the plan row taken (a store of its that hangs) longer than A's unit may
    // wait: A's store of a month, of the row and its deletion are refused, naming the plan by its
    // hospital, year and profile, and the month, as the page tells it; nothing of A's is written.
    // A bed period B holds is named by its hospital and start.
    ZARED_REQUIRE_ENGINE_LOCKS_SERVER(server);
    db::Connection direct(db::StatementPath::Direct);
    direct.open(server.sysdba(file_));
    const int plan = planRow(a);
    const int january = a.scalar("select ID from PLAN2MONTH where PLAN_IDX = :p and N_MONTH = 1", {{"p", plan}}).toInt();
    const QString planName = QStringLiteral("плановый показатель ЛПУ «Больница 301» на 2012 год по профилю «Терапия»");
    const auto typed = [](const char* column, const QVariant& read, const QVariant& now) {
        db::RowEdit e;
        e.columns.append({QString::fromLatin1(column), QString::fromLatin1(column), read, now});
        return e;
    };
    a.execute("insert into PLAN_KOEK (LPU, TS, PROFIL, KOLVO, DATEBEG) values (301, 1, 71, 30, '2012-01-01')");
    const int bedPeriod = a.scalar("select max(ID) from PLAN_KOEK").toInt();
    const struct {
        const char* what;
        std::function<void()> store;
        QString named;
        // What B holds: the plan row, unless said.
        const char* held = "update PLANINDEX set YEARMIDBED = YEARMIDBED where ID = :p";
    } cases[] = {
        {"a month", [&] { PlanBook(direct).storeMonth(january, typed("PGR_M", QVariant(), 11)); },
         planName + QStringLiteral(", месяц «январь»")},
        {"the plan row",
         [&] {
             db::RowEdit e = typed("YEARMIDBED", 50, 55);
             e.columns.append({QStringLiteral("PROFILE"), QStringLiteral("PROFILE"), 71, 71});
             PlanBook(direct).storePlanRow(plan, e, {301, 1, 1, 2012, false});
         },
         planName},
        {"the plan row's deletion", [&] { PlanBook(direct).deletePlanRow(plan); }, planName},
        {"a bed period of the hospital",
         [&] { PlanBook(direct).storeBedPeriod(bedPeriod, typed("KOLVO", 30, 32)); },
         QStringLiteral("период плана коек ЛПУ «Больница 301» с 01.01.2012"),
         "update PLAN_KOEK set KOLVO = KOLVO where LPU = 301"},
    };
    const QString before = yearAndMonths(a, plan);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db::Transaction held(b);
        b.execute(QString::fromLatin1(c.held), QString::fromLatin1(c.held).contains(":p") ? QVariantMap{{"p", plan}} : QVariantMap{});
        QString told;
        try {
            c.store();
        } catch (const db::DbError& e) {
            told = dialogs::failureText(e);
        }
        held.rollback();
        EXPECT_EQ(told, QStringLiteral("Запись занята другим пользователем: %1. Изменение не выполнено; повторите операцию "
                                       "через несколько секунд.")
                            .arg(c.named));
        EXPECT_EQ(yearAndMonths(a, plan), before);
        EXPECT_EQ(a.scalar("select YEARMIDBED from PLANINDEX where ID = :p", {{"p", plan}}).toInt(), 50);
    }
}
