#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <stdexcept>

namespace zared::dialogs {

enum class DialogKind { Information, Warning, Error, Question, InputText, OpenFile, ChooseFolder, SaveFile };
enum class Buttons { YesNo, YesNoCancel, OkCancel };
enum class Answer { Yes, No, Cancel, Ok };
// The sign a question shows: the question mark, or the warning sign of a question whose "yes"
// changes or deletes what was there.
enum class QuestionIcon { Question, Warning };

// One dialog shown (or that would have been shown): for questions and inputs the
// text is the question or the prompt; for file choices the text is the start folder.
struct DialogCall {
    DialogKind kind;
    QString caption;
    QString text;
    // A question's sign.
    QuestionIcon icon = QuestionIcon::Question;
    bool operator==(const DialogCall&) const = default;
};

// Every message box and modal choice of the programs goes through this service.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual void message(DialogKind kind, const QString& caption, const QString& text) = 0;
    void information(const QString& caption, const QString& text) { message(DialogKind::Information, caption, text); }
    void warning(const QString& caption, const QString& text) { message(DialogKind::Warning, caption, text); }
    void error(const QString& caption, const QString& text) { message(DialogKind::Error, caption, text); }

    // A question with the given buttons; defaultAnswer is the button Enter presses.
    virtual Answer question(const QString& caption, const QString& text, Buttons buttons = Buttons::YesNo,
                            Answer defaultAnswer = Answer::Yes, QuestionIcon icon = QuestionIcon::Question) = 0;
    // A line of text; nullopt when the user cancels.
    virtual std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                             const QString& initial = QString()) = 0;
    // An existing file to open; empty when the user cancels. filter as "Таблицы (*.dbf)".
    virtual QString openFile(const QString& caption, const QString& folder = QString(),
                             const QString& filter = QString()) = 0;
    // An existing folder; empty when the user cancels.
    virtual QString chooseFolder(const QString& caption, const QString& folder = QString()) = 0;
    // A file to write, `proposed` the name or path offered; empty when the user cancels. An
    // existing file comes back only once the user agreed to replace it.
    virtual QString saveFile(const QString& caption, const QString& proposed = QString(),
                             const QString& filter = QString()) = 0;
};

// The service in force: the installed override, else real windows in a GUI session
// or the recording service (no answers: questions fail) on a headless platform.
Dialogs& dialogs();
// Installs an override (not owned); nullptr returns to the default.
void setDialogs(Dialogs* service);

// Installs an override for its lifetime and restores the previous one.
class ScopedDialogs {
public:
    explicit ScopedDialogs(Dialogs& service);
    ~ScopedDialogs();
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    Dialogs* previous_;
};

// Real message boxes and dialogs over the active window.
class WidgetDialogs : public Dialogs {
public:
    void message(DialogKind kind, const QString& caption, const QString& text) override;
    Answer question(const QString& caption, const QString& text, Buttons buttons, Answer defaultAnswer,
                    QuestionIcon icon = QuestionIcon::Question) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt, const QString& initial) override;
    QString openFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseFolder(const QString& caption, const QString& folder) override;
    QString saveFile(const QString& caption, const QString& proposed, const QString& filter) override;
};

// A dialog came up that the script did not expect (or expected otherwise).
class UnscriptedDialog : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Records every call and answers from a script, one queued answer per question,
// input or file choice, in order. A call without a fitting answer throws
// UnscriptedDialog, so a test sees a dialog it did not plan for.
class ScriptedDialogs : public Dialogs {
public:
    // Queue answers.
    ScriptedDialogs& answer(Answer a);
    ScriptedDialogs& inputAnswer(const QString& text);
    ScriptedDialogs& cancelInput();
    ScriptedDialogs& fileAnswer(const QString& path);  // empty: cancelled
    ScriptedDialogs& folderAnswer(const QString& path);  // empty: cancelled
    ScriptedDialogs& saveAnswer(const QString& path);    // empty: cancelled

    // Every call so far, in order.
    const QList<DialogCall>& messages() const { return calls_; }
    // The calls of one kind, in order.
    QList<DialogCall> messages(DialogKind kind) const;
    // The texts of the calls of one kind, in order.
    QStringList texts(DialogKind kind) const;
    // Answers queued but not yet used.
    int pendingAnswers() const { return int(script_.size()); }
    void clear();

    void message(DialogKind kind, const QString& caption, const QString& text) override;
    Answer question(const QString& caption, const QString& text, Buttons buttons = Buttons::YesNo,
                    Answer defaultAnswer = Answer::Yes, QuestionIcon icon = QuestionIcon::Question) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial = QString()) override;
    QString openFile(const QString& caption, const QString& folder = QString(),
                     const QString& filter = QString()) override;
    QString chooseFolder(const QString& caption, const QString& folder = QString()) override;
    // Recorded with the proposed name as its text.
    QString saveFile(const QString& caption, const QString& proposed = QString(),
                     const QString& filter = QString()) override;

private:
    struct Scripted {
        DialogKind kind;
        Answer answer = Answer::Ok;
        std::optional<QString> text;
    };
    Scripted take(const DialogCall& call);

    QList<DialogCall> calls_;
    std::deque<Scripted> script_;
};

} // namespace zared::dialogs
