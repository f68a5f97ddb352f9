#include "Dialogs.h"
#include "Termination.h"

#include "FileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace zared::dialogs {

namespace {

Dialogs* overrideService = nullptr;

bool headless()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// Headless runs keep a record and echo messages to the log.
class HeadlessDialogs : public ScriptedDialogs {
public:
    void message(DialogKind kind, const QString& caption, const QString& text) override
    {
        ScriptedDialogs::message(kind, caption, text);
        qInfo().noquote() << caption << ":" << text;
    }
};

const char* kindName(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Information: return "information";
    case DialogKind::Warning: return "warning";
    case DialogKind::Error: return "error";
    case DialogKind::Question: return "question";
    case DialogKind::InputText: return "text input";
    case DialogKind::OpenFile: return "file choice";
    case DialogKind::ChooseFolder: return "folder choice";
    case DialogKind::SaveFile: return "file to write";
    }
    return "dialog";
}

bool fits(Answer a, Buttons buttons)
{
    switch (buttons) {
    case Buttons::YesNo: return a == Answer::Yes || a == Answer::No;
    case Buttons::YesNoCancel: return a == Answer::Yes || a == Answer::No || a == Answer::Cancel;
    case Buttons::OkCancel: return a == Answer::Ok || a == Answer::Cancel;
    }
    return false;
}

// The window a dialog is shown over: the dialog the user is in, else the active window when it
// is one that stays while the dialog does. A splash screen, a tool window (the progress window)
// or a popup belongs to a step that ends on its own, whatever the user does; a dialog it owned
// would close with it, unanswered, and a message box with it. Such a dialog stands on its own.
QWidget* dialogParent()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    QWidget* active = QApplication::activeWindow();
    if (!active || !active->isVisible())
        return nullptr;
    const Qt::WindowType type = active->windowType();
    return type == Qt::Window || type == Qt::Dialog ? active : nullptr;
}

} // namespace

Dialogs& dialogs()
{
    if (overrideService)
        return *overrideService;
    if (headless()) {
        static HeadlessDialogs recorder;
        return recorder;
    }
    static WidgetDialogs widgets;
    return widgets;
}

namespace {
unsigned dismissals = 0;
}

unsigned terminationDismissals()
{
    return dismissals;
}

void noteTerminationDismissal()
{
    ++dismissals;
}

void setDialogs(Dialogs* service)
{
    overrideService = service;
}

ScopedDialogs::ScopedDialogs(Dialogs& service) : previous_(overrideService)
{
    overrideService = &service;
}

ScopedDialogs::~ScopedDialogs()
{
    overrideService = previous_;
}

// ---- real windows ------------------------------------------------------------

void WidgetDialogs::message(DialogKind kind, const QString& caption, const QString& text)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    if (kind == DialogKind::Warning)
        icon = QMessageBox::Warning;
    else if (kind == DialogKind::Error)
        icon = QMessageBox::Critical;
    else if (kind == DialogKind::Question)
        icon = QMessageBox::Question; // a notice that asks the user to think it over, OK only
    QMessageBox box(icon, caption, text, QMessageBox::Ok, dialogParent());
    // Above every window of the program, the progress window (which stays on top) included:
    // a box hidden behind it could not be answered.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

Answer WidgetDialogs::question(const QString& caption, const QString& text, Buttons buttons, Answer defaultAnswer,
                               QuestionIcon icon)
{
    QMessageBox box(icon == QuestionIcon::Warning ? QMessageBox::Warning : QMessageBox::Question, caption, text,
                    QMessageBox::NoButton, dialogParent());
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    struct Choice {
        Answer answer;
        QMessageBox::StandardButton button;
        const char* label;
    };
    const Choice all[] = {{Answer::Yes, QMessageBox::Yes, "Да"},
                          {Answer::No, QMessageBox::No, "Нет"},
                          {Answer::Ok, QMessageBox::Ok, "OK"},
                          {Answer::Cancel, QMessageBox::Cancel, "Отмена"}};
    for (const Choice& c : all) {
        if (!fits(c.answer, buttons))
            continue;
        QPushButton* b = box.addButton(c.button);
        b->setText(QString::fromUtf8(c.label));
        if (c.answer == defaultAnswer)
            box.setDefaultButton(b);
    }
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const Choice& c : all)
        if (c.button == clicked && fits(c.answer, buttons))
            return c.answer;
    // closed with Esc or the title bar: the dialog's way out
    if (buttons == Buttons::YesNo)
        return Answer::No;
    return Answer::Cancel;
}

std::optional<QString> WidgetDialogs::inputText(const QString& caption, const QString& prompt, const QString& initial)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(dialogParent(), caption, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

QString WidgetDialogs::openFile(const QString& caption, const QString& folder, const QString& filter)
{
    return runFileDialog(dialogParent(), FileChoice::Open, caption, folder, filter);
}

QString WidgetDialogs::chooseFolder(const QString& caption, const QString& folder)
{
    return runFileDialog(dialogParent(), FileChoice::Folder, caption, folder);
}

QString WidgetDialogs::saveFile(const QString& caption, const QString& proposed, const QString& filter)
{
    return runFileDialog(dialogParent(), FileChoice::Save, caption, proposed, filter);
}

// ---- scripted ----------------------------------------------------------------

ScriptedDialogs& ScriptedDialogs::answer(Answer a)
{
    script_.push_back({DialogKind::Question, a, std::nullopt});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::inputAnswer(const QString& text)
{
    script_.push_back({DialogKind::InputText, Answer::Ok, text});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::cancelInput()
{
    script_.push_back({DialogKind::InputText, Answer::Cancel, std::nullopt});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::fileAnswer(const QString& path)
{
    script_.push_back({DialogKind::OpenFile, Answer::Ok, path});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::folderAnswer(const QString& path)
{
    script_.push_back({DialogKind::ChooseFolder, Answer::Ok, path});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::saveAnswer(const QString& path)
{
    script_.push_back({DialogKind::SaveFile, Answer::Ok, path});
    return *this;
}

QList<DialogCall> ScriptedDialogs::messages(DialogKind kind) const
{
    QList<DialogCall> result;
    for (const DialogCall& call : calls_)
        if (call.kind == kind)
            result << call;
    return result;
}

QStringList ScriptedDialogs::texts(DialogKind kind) const
{
    QStringList result;
    for (const DialogCall& call : calls_)
        if (call.kind == kind)
            result << call.text;
    return result;
}

void ScriptedDialogs::clear()
{
    calls_.clear();
    script_.clear();
}

ScriptedDialogs::Scripted ScriptedDialogs::take(const DialogCall& call)
{
    calls_ << call;
    const QString what = QStringLiteral("%1 \"%2\": %3").arg(QLatin1String(kindName(call.kind)), call.caption, call.text);
    if (script_.empty())
        throw UnscriptedDialog(("no scripted answer for the " + what).toStdString());
    Scripted next = script_.front();
    if (next.kind != call.kind)
        throw UnscriptedDialog(
            (QStringLiteral("scripted a %1 but got the ").arg(QLatin1String(kindName(next.kind))) + what).toStdString());
    script_.pop_front();
    return next;
}

void ScriptedDialogs::message(DialogKind kind, const QString& caption, const QString& text)
{
    calls_ << DialogCall{kind, caption, text};
}

Answer ScriptedDialogs::question(const QString& caption, const QString& text, Buttons buttons, Answer, QuestionIcon icon)
{
    const Scripted s = take({DialogKind::Question, caption, text, icon});
    if (!fits(s.answer, buttons))
        throw UnscriptedDialog(("scripted answer does not fit the buttons of the question: " + text).toStdString());
    return s.answer;
}

std::optional<QString> ScriptedDialogs::inputText(const QString& caption, const QString& prompt, const QString&)
{
    return take({DialogKind::InputText, caption, prompt}).text;
}

QString ScriptedDialogs::openFile(const QString& caption, const QString& folder, const QString&)
{
    return take({DialogKind::OpenFile, caption, folder}).text.value_or(QString());
}

QString ScriptedDialogs::chooseFolder(const QString& caption, const QString& folder)
{
    return take({DialogKind::ChooseFolder, caption, folder}).text.value_or(QString());
}

QString ScriptedDialogs::saveFile(const QString& caption, const QString& proposed, const QString&)
{
    return take({DialogKind::SaveFile, caption, proposed}).text.value_or(QString());
}

} // namespace zared::dialogs
