#include "Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zared::dialogs;

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(DialogsTest, ScriptedAnswersAreUsedInOrderAndEveryCallIsRecorded)
{
    ScriptedDialogs script;
    script.answer(Answer::Yes).inputAnswer(u("2017")).fileAnswer(u("/srv/stac.gdb")).answer(Answer::Cancel)
        .cancelInput().fileAnswer(QString()).folderAnswer(u("/srv/отчёты"));
    ScopedDialogs scope(script);

    dialogs().error(u("Ошибка"), u("Не найден файл /opt/tolvek"));
    EXPECT_EQ(dialogs().question(u("Подтверждение"), u("Удалить отчёт?")), Answer::Yes);
    EXPECT_EQ(dialogs().inputText(u("Анкета"), u("Год выборки")), std::optional<QString>(u("2017")));
    EXPECT_EQ(dialogs().openFile(u("Открыть"), u("/srv")), u("/srv/stac.gdb"));
    dialogs().information(u("Информация"), u("Готово"));
    EXPECT_EQ(dialogs().question(u("Вопрос"), u("Сохранить?"), Buttons::YesNoCancel), Answer::Cancel);
    EXPECT_EQ(dialogs().inputText(u("Анкета"), u("Год выборки")), std::nullopt);
    EXPECT_TRUE(dialogs().openFile(u("Открыть")).isEmpty());
    EXPECT_EQ(dialogs().chooseFolder(u("Папка")), u("/srv/отчёты"));
    dialogs().warning(u("Внимание"), u("Месяц закрыт"));

    EXPECT_EQ(script.pendingAnswers(), 0);
    EXPECT_EQ(script.messages().size(), 10);
    EXPECT_EQ(script.messages().first(),
              (DialogCall{DialogKind::Error, u("Ошибка"), u("Не найден файл /opt/tolvek")}));
    EXPECT_EQ(script.messages().last(), (DialogCall{DialogKind::Warning, u("Внимание"), u("Месяц закрыт")}));
    EXPECT_EQ(script.texts(DialogKind::Question), QStringList({u("Удалить отчёт?"), u("Сохранить?")}));
    EXPECT_EQ(script.messages(DialogKind::Information),
              QList<DialogCall>({{DialogKind::Information, u("Информация"), u("Готово")}}));
}

TEST(DialogsTest, AFileToWriteIsAnsweredByItsOwnScriptAndRecordsTheProposedName)
{
    ScriptedDialogs script;
    script.saveAnswer(u("/srv/праздники.dbf")).saveAnswer(QString()).fileAnswer(u("/srv/holiday.dbf"));
    ScopedDialogs scope(script);
    EXPECT_EQ(dialogs().saveFile(u("Выгрузить праздники"), u("holiday.dbf"), u("Файл праздников (*.dbf)")),
              u("/srv/праздники.dbf"));
    EXPECT_TRUE(dialogs().saveFile(u("Выгрузить праздники"), u("holiday.dbf")).isEmpty());
    // A save is no open: the queued file choice does not answer it.
    EXPECT_THROW(dialogs().saveFile(u("Выгрузить"), u("drugs.dbf")), UnscriptedDialog);
    EXPECT_EQ(script.messages(DialogKind::SaveFile).first(),
              (DialogCall{DialogKind::SaveFile, u("Выгрузить праздники"), u("holiday.dbf")}));
}

TEST(DialogsTest, UnplannedOrMismatchedDialogsFailLoudly)
{
    struct Case {
        const char* what;
        void (*prepare)(ScriptedDialogs&);
        void (*show)(Dialogs&);
    } cases[] = {
        {"question without an answer", [](ScriptedDialogs&) {},
         [](Dialogs& d) { d.question(u("Вопрос"), u("Удалить?")); }},
        {"input answered as a question", [](ScriptedDialogs& s) { s.answer(Answer::Yes); },
         [](Dialogs& d) { d.inputText(u("Ввод"), u("Год")); }},
        {"cancel to a yes/no question", [](ScriptedDialogs& s) { s.answer(Answer::Cancel); },
         [](Dialogs& d) { d.question(u("Вопрос"), u("Удалить?"), Buttons::YesNo); }},
        {"file choice without an answer", [](ScriptedDialogs&) {},
         [](Dialogs& d) { d.openFile(u("Открыть")); }},
    };
    for (const Case& c : cases) {
        ScriptedDialogs script;
        c.prepare(script);
        EXPECT_THROW(c.show(script), UnscriptedDialog) << c.what;
        EXPECT_EQ(script.messages().size(), 1) << c.what;  // the failed call is still on record
    }
}

TEST(DialogsTest, HeadlessDefaultRecordsMessagesAndRefusesQuestions)
{
    ASSERT_EQ(QGuiApplication::platformName(), u("offscreen"));
    Dialogs& d = dialogs();
    EXPECT_EQ(dynamic_cast<WidgetDialogs*>(&d), nullptr);
    d.information(u("Информация"), u("headless"));
    auto* recorder = dynamic_cast<ScriptedDialogs*>(&d);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->texts(DialogKind::Information).last(), u("headless"));
    EXPECT_THROW(d.question(u("Вопрос"), u("Продолжить?")), UnscriptedDialog);

    ScriptedDialogs script;
    {
        ScopedDialogs scope(script);
        EXPECT_EQ(&dialogs(), &script);
    }
    EXPECT_EQ(&dialogs(), &d);
}

TEST(DialogsTest, WidgetQuestionMapsTheClickedButton)
{
    struct Case {
        Buttons buttons;
        const char* click;  // nullptr: close with Esc
        Answer expected;
    } cases[] = {
        {Buttons::YesNo, "Да", Answer::Yes},
        {Buttons::YesNo, "Нет", Answer::No},
        {Buttons::YesNoCancel, "Отмена", Answer::Cancel},
        {Buttons::OkCancel, "OK", Answer::Ok},
        {Buttons::YesNoCancel, nullptr, Answer::Cancel},
    };
    WidgetDialogs widgets;
    for (const Case& c : cases) {
        QStringList labels;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* b : box->buttons())
                labels << b->text();
            if (!c.click) {
                box->reject();
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == u(c.click))
                    b->click();
        });
        EXPECT_EQ(widgets.question(u("Вопрос"), u("Продолжить?"), c.buttons, Answer::Yes), c.expected)
            << (c.click ? c.click : "Esc");
        if (c.click)
            EXPECT_TRUE(labels.contains(u(c.click))) << labels.join(u(",")).toStdString();
    }
}

// A box shown while a window that stays on top (the progress window) is open must come above
// it, or its OK cannot be reached.
TEST(DialogsTest, WidgetBoxesStayAboveWindowsThatStayOnTop)
{
    WidgetDialogs widgets;
    QList<bool> onTop;
    auto answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        onTop << box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        box->buttons().first()->click();
    };
    QTimer::singleShot(0, answer);
    widgets.message(DialogKind::Warning, u("Информация"), u("Не определена территория страхования!"));
    QTimer::singleShot(0, answer);
    widgets.question(u("Вопрос"), u("Продолжить?"), Buttons::YesNo, Answer::Yes);
    EXPECT_EQ(onTop, (QList<bool>{true, true}));
}

TEST(DialogsTest, MessageBoxesShowTheIconOfTheirKindWithOkOnly)
{
    const struct Case {
        DialogKind kind;
        QMessageBox::Icon icon;
    } cases[] = {
        {DialogKind::Information, QMessageBox::Information},
        {DialogKind::Warning, QMessageBox::Warning},
        {DialogKind::Error, QMessageBox::Critical},
        {DialogKind::Question, QMessageBox::Question},
    };
    WidgetDialogs widgets;
    for (const Case& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList labels;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                labels << b->text();
            box->accept();
        });
        widgets.message(c.kind, u("Tolvek.exe"), u("Не найден ни одной больной"));
        EXPECT_EQ(icon, c.icon) << int(c.kind);
        EXPECT_EQ(labels, QStringList{u("OK")}) << int(c.kind);
    }
}

// A window that goes by itself while a box is up (the start's splash screen, the progress
// window of a run) takes no box with it: the box stays until the user answers it.
TEST(DialogsTest, ABoxOutlivesASplashOrProgressWindowThatGoesWhileItIsUp)
{
    for (const Qt::WindowType type : {Qt::SplashScreen, Qt::Tool}) {
        SCOPED_TRACE(int(type));
        auto* passing = new QWidget(nullptr, type);
        passing->show();
        passing->activateWindow();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), passing);
        QString shownAfter;
        QTimer::singleShot(0, [&] {
            delete passing;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr) << "the box went with the window";
                shownAfter = box->text();
                box->buttons().first()->click();
            });
        });
        WidgetDialogs().message(DialogKind::Information, u("Информация"), u("Работа программы была прервана."));
        EXPECT_EQ(shownAfter, u("Работа программы была прервана."));
    }
}

// A question shows the question mark, or the warning sign when its "yes" closes or deletes what
// stands; the scripted service keeps which.
TEST(DialogsTest, AQuestionShowsTheSignItIsAskedWith)
{
    const struct Case {
        QuestionIcon asked;
        QMessageBox::Icon shown;
    } cases[] = {{QuestionIcon::Question, QMessageBox::Question}, {QuestionIcon::Warning, QMessageBox::Warning}};
    WidgetDialogs widgets;
    for (const Case& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            icon = box->icon();
            box->reject();
        });
        EXPECT_EQ(widgets.question(u("Подтверждение"), u("Удалить?"), Buttons::YesNo, Answer::Yes, c.asked), Answer::No);
        EXPECT_EQ(icon, c.shown);

        ScriptedDialogs script;
        script.answer(Answer::Yes);
        script.question(u("Подтверждение"), u("Удалить?"), Buttons::YesNo, Answer::Yes, c.asked);
        EXPECT_EQ(script.messages().last(), (DialogCall{DialogKind::Question, u("Подтверждение"), u("Удалить?"), c.asked}));
    }
}
