#pragma once

// Walks a window as a curious user would: every tab and page, every check box, radio button,
// combo box and spin box, the first row of every grid, the keys the window answers, every
// button and menu command but those that delete or end the program. A window that an action
// opens (modal or not) is walked in its turn and closed again; each window it meets must stand
// wholly on its screen, frame and title bar included, and one that an action opens must hold the
// keyboard focus on a control of its own, and no two of its controls may share an Alt key. What
// fails is collected, not thrown, so one walk reports every fault it meets. With
// ZARED_SMOKE_SHOTS naming a folder, a picture of each window is kept there as the walk first
// meets it.

#include "platform/dialogs/Dialogs.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;

namespace zared::smoke {

// The dialogs service of the walk: every message kept with the way it was reached; questions
// answered with the button that changes nothing ("Нет", "Отмена"), inputs and file choices
// cancelled, files to write put into the test's output folder.
class SmokeDialogs : public dialogs::Dialogs {
public:
    struct Shown {
        dialogs::DialogKind kind;
        QString caption;
        QString text;
        QString where;
    };

    QString outputFolder;
    // The action being taken, kept with each message.
    QString where;

    const QList<Shown>& shown() const { return shown_; }
    // Every message so far, one a line, for failure output.
    QString summary() const;
    // What is wrong with a message the user reads (empty: nothing): no Russian text, English
    // sentences, or the words of the database engine and of the C++ library.
    static QString faultOf(const QString& caption, const QString& text);

    void message(dialogs::DialogKind kind, const QString& caption, const QString& text) override;
    dialogs::Answer question(const QString& caption, const QString& text, dialogs::Buttons buttons,
                             dialogs::Answer defaultAnswer, dialogs::QuestionIcon icon) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt, const QString& initial) override;
    QString openFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseFolder(const QString& caption, const QString& folder) override;
    QString saveFile(const QString& caption, const QString& proposed, const QString& filter) override;

private:
    void keep(dialogs::DialogKind kind, const QString& caption, const QString& text);
    QList<Shown> shown_;
    int saved_ = 0;
};

// Where each window asked to be put as it is shown, noted ahead of the placement the programs
// install (so installed after it): a position set before a window's first showing is its frame's,
// as the window manager reads it.
class ShowingsNoted : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The frame a window manager gives the window as it stands: at the position it asked for at its
    // first showing when that still stands, or where Qt centred a dialog nobody placed, else around
    // its client rectangle; with the decoration the placement allows for.
    static QRect frameOf(const QWidget& window);
};

class WindowWalker {
public:
    explicit WindowWalker(SmokeDialogs& dialogs);
    ~WindowWalker();

    // Walks a window that is shown.
    void explore(QWidget* window, const QString& path);
    // Presses one button as the user does, walking and closing what it opens.
    void press(QAbstractButton* button, const QString& path);
    // Buttons of a window the walk must leave alone (the main windows' "Выход", "Закрыть").
    void spare(QWidget* window, const QList<QAbstractButton*>& buttons);
    // Closes every window but `keep` that is still shown.
    void closeLeftovers(QWidget* keep);

    // Where an exception out of a handler goes; none: it is a failure of the walk (a program
    // without a top-level handler ends on it).
    std::function<void(const std::exception&)> exceptionHandler;
    // Called for each window walked after its boxes were moved through their values and before
    // its buttons are pressed: what a user does there before pressing them (choosing the report
    // folder again that the choices of month and hospital cleared). `path` names the window.
    std::function<void(QWidget* window, const QString& path)> beforeButtons;

    const QStringList& failures() const { return failures_; }
    // Class names of the windows walked.
    const QSet<QString>& windowClasses() const { return classes_; }
    // The titles of the windows walked: one window class serves several books, each under its own
    // title.
    const QSet<QString>& windowTitles() const { return titles_; }
    // The windows walked, with how often, for the test's output.
    QString summary() const;

private:
    struct Frame;
    // Runs one action; walks and closes the windows it opens. `once`: an action of the walk
    // itself, taken only the first time its path comes up.
    void act(const QString& what, const std::function<void()>& action, bool once = true);
    void handleNewWindows(Frame& frame);
    void walkWindow(QWidget* window, const QString& path);
    // A window shown wholly inside the available geometry of its screen, with its frame.
    void checkOnScreen(const QWidget& window, const QString& path);
    // A window opened by an action holds the keyboard focus on a control of its own.
    void checkFocus(const QWidget& window, const QString& path);
    void walkMenu(QMenu* menu, const QString& path, QWidget* window, int depth, QSet<const QMenu*>* walked);
    bool reveal(QWidget* control);
    bool stillThere(const QPointer<QWidget>& window) const;
    static QString nameOf(const QObject* o);
    static QString classOf(const QObject* o);
    static bool mayPress(const QString& caption);

    SmokeDialogs& dialogs_;
    ShowingsNoted showings_;
    std::vector<Frame*> frames_;
    QList<QPointer<QWidget>> walking_;
    QList<QPointer<QAbstractButton>> spared_;
    QStringList failures_;
    QSet<QString> classes_;
    QSet<QString> titles_;
    QHash<QString, int> visits_;
    // The steps taken, by path, and for each window being walked whether it is shown again.
    QSet<QString> taken_;
    std::vector<bool> repeating_;
    int depth_ = 0;
};

} // namespace zared::smoke
