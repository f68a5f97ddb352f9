// The modernisation books as a user reaches them: "Справочники" pressed on the main window, the
// book's item clicked in its menu, the book's page alone in its window; a book loaded from its
// dBase file (or a flag ticked and saved) is read back from the database and shown in the grid,
// and the load is told to have come through once the grid shows it and the progress is back at 0.

#include "uNewRef.h"

#include "../../core/tests/StartFixture.h"
#include "FirstColumn.h"
#include "FormMESWorkU.h"
#include "MainFormU.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"
#include "uDM.h"

#include "common/DateEdits.h"
#include "platform/db/Connection.h"
#include "platform/db/QueryTableModel.h"
#include "platform/dbf/DbfTable.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QApplication>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TempDir;
using zared::testing::TestDatabase;
using zared::vorlask::testing::StartFixture;

namespace {

// Runs `step` on the first shown window of type W that `find` gives, polling the event loop (the
// window is opened inside a handler that waits for it). A window the step leaves open is
// closed, so that no test waits on it.
template <class W>
void whenShown(std::function<QWidget*()> find, std::function<void(W&)> step)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, find, step] {
        auto* w = qobject_cast<W*>(find());
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        step(*w);
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
            d->reject();
        else if (w->isVisible())
            w->hide();
    });
    timer->start();
}

// The dialogs service of the test, which also looks at the window as each notice comes.
class WatchedDialogs : public dialogs::ScriptedDialogs {
public:
    std::function<void(const QString& text)> onInformation;
    void message(dialogs::DialogKind kind, const QString& caption, const QString& text) override
    {
        if (kind == dialogs::DialogKind::Information && onInformation)
            onInformation(text);
        ScriptedDialogs::message(kind, caption, text);
    }
};

QPushButton* buttonCaptioned(QWidget& window, const QString& text)
{
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->isVisible() && b->text().remove(u'&') == text)
            return b;
    return nullptr;
}

class NewRefMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = TestDatabase::create(QStringLiteral("report"), true).release(); }
    static void TearDownTestSuite() { delete db; }

    void SetUp() override
    {
        uninstallAllServices();
        fixture.oneDatabase(db->path(), 2018);
        ASSERT_EQ(form.FormCreate(fixture.env()).outcome, StartResult::Outcome::Connected);
        dm = std::make_unique<TDM>(form.data()->MainSDB);
        InstallNewRef(*dm, [this] { return form.CurrentLpu(); });
        form.UpdateCommands();
        form.show();
        QApplication::processEvents();
    }
    void TearDown() override { uninstallAllServices(); }

    // Presses "Справочники", clicks the item captioned `caption` in its menu and hands the
    // window it opens to `onWindow`.
    void openFromMenu(const QString& caption, std::function<void(TfmNewRef&)> onWindow)
    {
        bool clicked = false;
        whenShown<QMenu>([] { return QApplication::activePopupWidget(); }, [&](QMenu& menu) {
            for (QAction* a : menu.actions())
                if (a->text() == caption && a->isVisible() && a->isEnabled()) {
                    whenShown<TfmNewRef>([] { return QApplication::activeModalWidget(); }, onWindow);
                    clicked = true;
                    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(a).center());
                    return;
                }
        });
        QTest::mouseClick(form.BitBtn4, Qt::LeftButton);
        EXPECT_TRUE(clicked) << "no item \"" << caption.toStdString() << "\" in the menu";
    }

    QStringList column(const QString& sql) const { return FirstColumn(form.data()->MainSDB, sql); }

    os::FixedHostFacts host;
    os::ScopedHostFacts scopedHost{host};
    static TestDatabase* db;
    StartFixture fixture;
    TMainForm form;
    std::unique_ptr<TDM> dm;
    TempDir files;
};

TestDatabase* NewRefMenuTest::db = nullptr;

} // namespace

TEST_F(NewRefMenuTest, EachBookOpensFromItsItemAndKeepsWhatItLoads)
{
    {
        auto g = dbf::DbfTable::create(files.file("group.dbf"), {dbf::FieldDef::numeric("ID", 4)});
        g.append({{"ID", 7}});
        auto f = dbf::DbfTable::create(files.file("fmes.dbf"),
                                       {dbf::FieldDef::numeric("ID", 4), dbf::FieldDef::numeric("KOD", 8),
                                        dbf::FieldDef::numeric("FFOMS_COST", 12, 2), dbf::FieldDef::numeric("ZARED_COST", 12, 2),
                                        dbf::FieldDef::character("DIAG", 30), dbf::FieldDef::numeric("KOEFF", 8, 4)});
        f.append({{"ID", 7}, {"KOD", 3101}, {"FFOMS_COST", 1500.5}, {"ZARED_COST", 700}, {"DIAG", "I21"}, {"KOEFF", 1.25}});
        auto t = dbf::DbfTable::create(files.file("training.dbf"),
                                       {dbf::FieldDef::numeric("LPU", 4), dbf::FieldDef::character("LPU_NAME", 50),
                                        dbf::FieldDef::numeric("COST", 12, 2), dbf::FieldDef::date("DATEFROM"),
                                        dbf::FieldDef::date("DATETO")});
        t.append({{"LPU", 1}, {"LPU_NAME", "Областная"}, {"COST", 250.5}, {"DATEFROM", QDate(2018, 1, 1)}});
        auto d = dbf::DbfTable::create(files.file("feddop.dbf"),
                                       {dbf::FieldDef::numeric("PROFIL", 4), dbf::FieldDef::character("NAME", 30),
                                        dbf::FieldDef::numeric("ADULT", 12, 2), dbf::FieldDef::numeric("CHILD", 12, 2),
                                        dbf::FieldDef::date("DATEFROM"), dbf::FieldDef::date("DATETO")});
        d.append({{"PROFIL", 12}, {"ADULT", 120.5}, {"CHILD", 140}, {"DATEFROM", QDate(2018, 1, 1)},
                  {"DATETO", QDate(2018, 12, 31)}});
    }
    const int hospital = form.CurrentLpu();
    ASSERT_GT(hospital, 0);
    WatchedDialogs dlg;
    dialogs::ScopedDialogs watched(dlg);

    struct Book {
        const char* item;
        int page;
        const char* caption;
        // What the user does on the page.
        std::function<void(TfmNewRef&)> work;
        // The row as the database keeps it afterwards, and as the page's grid shows it.
        QString stored;
        QStringList expected;
        const char* gridColumn;
        QString shown;
        // What says that the load came through, and the title of the file choice.
        const char* loaded;
        const char* fileCaption;
    };
    const Book books[] = {
        {"Федеральные стандарты", 0, "Федеральные МЭСы",
         [&](TfmNewRef& w) {
             dlg.fileAnswer(files.file("fmes.dbf"));
             whenShown<TFormMESWork>([] { return QApplication::activeModalWidget(); }, [](TFormMESWork& period) {
                 QTest::keyClicks(period.DEFrom, QStringLiteral("01.01.2018"));
                 QTest::mouseClick(buttonCaptioned(period, QStringLiteral("Выполнить")), Qt::LeftButton);
             });
             QTest::mouseClick(w.SBLoadMES, Qt::LeftButton);
         },
         QStringLiteral("select KOD || ':' || MGROUP || ':' || FFOMS_COST || ':' || ZARED_COST || ':' || DIAG || ':' || "
                        "KOEFF || ':' || DATEFROM || ':' || coalesce(DATETO, '-') from FMES"),
         {"3101:7:1500.50:700.00:I21:1.2500:2018-01-01:-"}, "FFOMS_COST", "1500.50", "МЭСы были успешно добавлены в базу",
         "Файлы фед.МЭСов (group.dbf; fmes.dbf)"},
        {"Тарифы на переподготовку", 1, "Переподготовка кадров",
         [&](TfmNewRef& w) {
             dlg.fileAnswer(files.file("training.dbf"));
             QTest::mouseClick(w.BitBtn3, Qt::LeftButton);
         },
         QStringLiteral("select LPU || ':' || COST || ':' || DATEFROM || ':' || coalesce(DATETO, '-') from TRAINING_COST"),
         {"1:250.50:2018-01-01:-"}, "COST", "250.50", "Справочник успешно загружен", "Файл переподготовки (training.dbf)"},
        {"Доп.тариф дневных стационаров", 2, "Доп.тариф дневных стационаров",
         [&](TfmNewRef& w) {
             dlg.fileAnswer(files.file("feddop.dbf"));
             QTest::mouseClick(w.BitBtn5, Qt::LeftButton);
         },
         QStringLiteral("select PROFIL || ':' || ADULT || ':' || CHILD || ':' || DATEFROM || ':' || DATETO from FEDDOP"),
         {"12:120.50:140.00:2018-01-01:2018-12-31"}, "CHILD", "140.00", "Справочник успешно загружен", "feddop.dbf"},
        {"Модернизация по месяцам", 3, "Модернизация",
         [](TfmNewRef& w) {
             // The flags under the insurers' names as the companies' book has them.
             QTableWidget* grid = w.DBGridEh4;
             const char* const heads[] = {"Месяц", "СМО \"Заречье-Мед\"\nКр. стационар", "СМО \"Заречье-Мед\"\nДн. стационар",
                                          "СМО \"Здоровье\"\nКр. стационар", "СМО \"Здоровье\"\nДн. стационар",
                                          "СМО \"Надёжная\"\nКр. стационар", "СМО \"Надёжная\"\nДн. стационар",
                                          "Иногородние\nКр. стационар", "Иногородние\nДн. стационар"};
             for (int c = 0; c < grid->columnCount(); ++c)
                 EXPECT_EQ(grid->horizontalHeaderItem(c)->text(), QString::fromUtf8(heads[c]));
             // March clicked, three columns to the right (insurer 2779, round-the-clock) ticked
             // with the space bar, then saved.
             EXPECT_FALSE(w.btSave->isEnabled());
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                               grid->visualItemRect(grid->item(2, 0)).center());
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(grid, Qt::Key_Right);
             QTest::keyClick(grid, Qt::Key_Space);
             EXPECT_EQ(grid->item(2, 3)->checkState(), Qt::Checked);
             EXPECT_TRUE(w.btSave->isEnabled());
             QTest::mouseClick(w.btSave, Qt::LeftButton);
             EXPECT_FALSE(w.btSave->isEnabled());
         },
         QStringLiteral("select MONTHS from AVL_MODERN where MODERN_KVT = 1 and LPU = %1").arg(hospital), {"3"}, nullptr,
         QString(), nullptr, nullptr},
    };
    for (const Book& b : books) {
        SCOPED_TRACE(b.item);
        bool seen = false;
        openFromMenu(QString::fromUtf8(b.item), [&](TfmNewRef& w) {
            seen = true;
            EXPECT_EQ(w.windowTitle(), QString::fromUtf8(b.caption));
            EXPECT_EQ(w.pcNRef->currentIndex(), b.page);
            for (int i = 0; i < w.pcNRef->count(); ++i)
                EXPECT_EQ(w.pcNRef->isTabVisible(i), i == b.page) << "tab " << i;
            int rowsWhenTold = -1, progressWhenTold = -1;
            dlg.onInformation = [&](const QString& text) {
                if (b.loaded && text == QString::fromUtf8(b.loaded)) {
                    rowsWhenTold = w.gridModel(b.page)->rowCount();
                    progressWhenTold = w.pbLoadFMes->value();
                }
            };
            b.work(w);
            dlg.onInformation = nullptr;
            if (b.loaded) {
                EXPECT_EQ(rowsWhenTold, 1) << "the load was told before the list showed it";
                EXPECT_EQ(progressWhenTold, 0) << "the load was told before the progress went back";
                const QList<dialogs::DialogCall> chosen = dlg.messages(dialogs::DialogKind::OpenFile);
                ASSERT_FALSE(chosen.isEmpty());
                EXPECT_EQ(chosen.last().caption, QString::fromUtf8(b.fileCaption));
            }
            if (b.gridColumn) {
                const db::QueryTableModel* grid = w.gridModel(b.page);
                ASSERT_EQ(grid->rowCount(), 1);
                int col = 0;
                while (col < grid->columnCount() && grid->fieldName(col) != QLatin1String(b.gridColumn))
                    ++col;
                EXPECT_EQ(grid->data(grid->index(0, col)).toString(), b.shown);
            }
        });
        EXPECT_TRUE(seen) << "the window did not open";
        EXPECT_EQ(column(b.stored), b.expected);
    }
    EXPECT_TRUE(dlg.texts(dialogs::DialogKind::Error).isEmpty()) << dlg.texts(dialogs::DialogKind::Error).join('\n').toStdString();
}
