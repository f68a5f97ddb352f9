/*
 * Walks an application's windows as a user would and collects what goes wrong as failure texts.
 * Each step of walkWindow and walkMenu runs through act, which watches for top-level windows the
 * step brings up; handleNewWindows checks these, walks them through walkWindow in turn and closes
 * them, so the walk is recursive. Requests to the dialogs service are answered without showing a
 * window and are recorded under the path of the running step. Visit counts, depth, the list of
 * windows under way and the set of steps taken keep the recursion finite. An application-wide
 * event filter notes how windows were placed when shown, which the on-screen check relies on.
 */
#include "WindowWalker.h"

#include "common/WindowPlacement.h"
#include "platform/testing/Accelerators.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>
#include <cstdio>
#include <exception>

namespace zared::smoke {

using dialogs::Answer;
using dialogs::Buttons;
using dialogs::DialogKind;

// ---- the dialogs service ----------------------------------------------------------------

void SmokeDialogs::keep(DialogKind kind, const QString& caption, const QString& text)
{
    // The path in where is the one act set for the running step, so a record can be traced to the
    // click that raised it.
    shown_.append({kind, caption, text, where});
}

QString SmokeDialogs::summary() const
{
    QStringList lines;
    for (const Shown& s : shown_)
        lines << QStringLiteral("[%1] %2: %3").arg(s.where, s.caption, s.text);
    return lines.join(QLatin1Char('\n'));
}

// Returns an empty string for an acceptable text, otherwise the reason from the first check that
// fails. The order matters for the wording: a text with no Russian at all is reported as such
// before its foreign words are looked for.
QString SmokeDialogs::faultOf(const QString& caption, const QString& text)
{
    // Ё and ё lie outside the Unicode ranges А-Я and а-я, so they are listed separately.
    static const QRegularExpression russian(QStringLiteral("[А-Яа-яЁё]"));
    if (!text.contains(russian))
        return QStringLiteral("no Russian text");
    // A missing caption is accepted; a missing text is not, since it fails the check above.
    if (!caption.isEmpty() && !caption.contains(russian))
        return QStringLiteral("caption not in Russian");
    // The engine's, the driver's and the C++ library's own words.
    static const char* const foreign[] = {
        "SQL",        "Column unknown", "Token unknown", "Table unknown", "Exception",      "exception",
        "violation",  "Unsuccessful",   "unsuccessful",  "deadlock",      "Arithmetic",     "overflow",
        "conversion", "isc_",           "gds",           "std::",         "basic_string",   "Unable",
        "Cannot",     "cannot",         "failed",        "Failed",        "not found",      "Unknown",
        "unknown",    "invalid",        "Invalid",       "Error",         "error:",         "null",
        "NULL",       "QIBASE",         "Qt",            "what()",        "lock conflict",  "Dynamic",
    };
    // This is a case-sensitive substring search over the whole text, quoted parts included, which
    // is why several words are listed in both spellings.
    for (const char* w : foreign)
        if (text.contains(QLatin1String(w)))
            return QStringLiteral("foreign words \"%1\"").arg(QLatin1String(w));
    // An English phrase: two Latin words in a row, outside a path or a file name.
    static const QRegularExpression english(QStringLiteral("(?<![/\\\\.\\w])[A-Za-z]{2,}[ ,]+[A-Za-z]{3,}(?![\\w/\\\\.])"));
    // A name in quotes (a setting, a file, a caption) is the system's own.
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"|«[^»]*»"));
    // Quoted names are cut from a copy. «Файл "annual report" сохранён» passes, while the same
    // words without the quotes are reported as English "annual report".
    const QRegularExpressionMatch m = english.match(QString(text).remove(quoted));
    if (m.hasMatch())
        return QStringLiteral("English \"%1\"").arg(m.captured());
    return QString();
}

void SmokeDialogs::message(DialogKind kind, const QString& caption, const QString& text)
{
    keep(kind, caption, text);
}

// Declines whatever is asked: No for a Yes/No question, Cancel for the other button sets. The
// Answer passed in is ignored, so a question that proposes Yes is still declined.
Answer SmokeDialogs::question(const QString& caption, const QString& text, Buttons buttons, Answer, dialogs::QuestionIcon)
{
    keep(DialogKind::Question, caption, text);
    return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
}

// Returns nullopt rather than an empty text, so the caller can tell a cancelled input from one
// left blank.
std::optional<QString> SmokeDialogs::inputText(const QString& caption, const QString& prompt, const QString&)
{
    keep(DialogKind::InputText, caption, prompt);
    return std::nullopt;
}

// Behaves like a cancelled chooser: the request is recorded and the caller gets an empty path.
QString SmokeDialogs::openFile(const QString& caption, const QString&, const QString&)
{
    keep(DialogKind::OpenFile, caption, QStringLiteral("(выбор файла)"));
    return QString();
}

QString SmokeDialogs::chooseFolder(const QString& caption, const QString&)
{
    keep(DialogKind::ChooseFolder, caption, QStringLiteral("(выбор папки)"));
    return QString();
}

// Unlike the other choosers this one gives a usable path, so the caller's saving code can go on.
// The proposed folder is dropped and the file goes to outputFolder; the counter keeps two
// proposals of one name apart. With saved_ at 0, a proposal of "C:\Отчёты\март.xls" becomes
// "1-март.xls" there.
QString SmokeDialogs::saveFile(const QString& caption, const QString& proposed, const QString&)
{
    keep(DialogKind::SaveFile, caption, QStringLiteral("(сохранение файла)"));
    // QFileInfo takes a backslash for a separator only on Windows, so the slashes are turned
    // first. A proposal that is empty or ends in a slash has no file name and gets "file" below.
    QString name = QFileInfo(QString(proposed).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (name.isEmpty())
        name = QStringLiteral("file");
    return QDir(outputFolder).filePath(QString::number(++saved_) + QLatin1Char('-') + name);
}

// ---- the walk ------------------------------------------------------------------------------

namespace {

// A window reached more often than this has been walked enough (the same window on another
// page or report type is still walked up to this count).
constexpr int MaxVisitsPerWindow = 120;
// Counts windows walked inside one another: walkWindow turns back when this many walks are already
// under way.
constexpr int MaxDepth = 7;
// Values a combo box or spin box is moved through at most.
constexpr int MaxValues = 24;

// Drops the mnemonic marks and folds white space, so "&Печать " is matched and shown as "Печать".
// The text is taken by value, so the caller's own stays as it was.
QString plain(QString text)
{
    return text.remove(QLatin1Char('&')).simplified();
}

// Buttons that end the window: pressed last. The arrows of a viewer end it as well when the
// next record belongs to another window (a stage of services after a treatment stage).
bool closesWindow(const QAbstractButton* b)
{
    // Buttons placed directly in a button box count as closing whatever their captions say.
    if (qobject_cast<QDialogButtonBox*>(b->parentWidget()))
        return true;
    // Only captions made up wholly of angle brackets match, such as "<<" or ">".
    static const QRegularExpression arrows(QStringLiteral("^[<>]+$"));
    if (arrows.match(plain(b->text())).hasMatch())
        return true;
    // The word must open the caption and end there: "Закрыть окно" matches, "Данные" does not,
    // although it begins with "да". The Unicode option is needed for \b: without it Cyrillic
    // letters are not word characters, and no boundary would be found after a Russian word at the
    // end of a caption.
    static const QRegularExpression closing(
        QStringLiteral("^(ок|ok|отмена|закрыть|выход|готово|применить|сохранить|выбрать|да|нет|cancel|close)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return closing.match(plain(b->text())).hasMatch();
}

// Keys the windows answer beside their buttons.
struct WindowKeys {
    // Compared with the result of classOf, so it must be the full name with its namespaces.
    const char* className;
    QList<QPair<int, Qt::KeyboardModifiers>> keys;
};
const QList<WindowKeys>& windowKeys()
{
    static const QList<WindowKeys> table = {
        {"zared::vorlask::TFormReestr",
         {{Qt::Key_F1, Qt::NoModifier},
          {Qt::Key_F2, Qt::NoModifier},
          {Qt::Key_F3, Qt::NoModifier},
          {Qt::Key_Exclam, Qt::ShiftModifier},
          {Qt::Key_At, Qt::ShiftModifier},
          {Qt::Key_NumberSign, Qt::ShiftModifier},
          {Qt::Key_Dollar, Qt::ShiftModifier},
          {Qt::Key_Percent, Qt::ShiftModifier},
          {Qt::Key_AsciiCircum, Qt::ShiftModifier},
          {Qt::Key_Ampersand, Qt::ShiftModifier},
          {Qt::Key_Asterisk, Qt::ShiftModifier},
          {Qt::Key_Z, Qt::NoModifier}}},
        {"zared::vorlask::TStatCardForm", {{Qt::Key_Space, Qt::NoModifier}, {Qt::Key_2, Qt::NoModifier}, {Qt::Key_1, Qt::NoModifier}}},
        {"zared::vorlask::TFormMTL", {{Qt::Key_2, Qt::NoModifier}, {Qt::Key_1, Qt::NoModifier}}},
    };
    return table;
}

// Lists the values a control is moved through. A range of up to 24 values is given whole; a wider
// one is sampled in even steps with its maximum added. For 0 to 100 with 5 current the step is 100
// / 22 = 4, which gives 0, 4, 8 and so on to 96, then 100, then 5.
QList<int> valuesOf(int min, int max, int current)
{
    QList<int> v;
    // The difference is taken in 64 bits, because a spin box may span the whole int range, which
    // an int cannot hold.
    if (qint64(max) - min < MaxValues) {
        for (int i = min; i <= max; ++i)
            v << i;
    } else {
        const qint64 step = (qint64(max) - min) / (MaxValues - 2);
        for (qint64 i = min; i < max; i += step)
            v << int(i);
        v << max;
    }
    // The current value comes last, so a control taken through the list ends on it.
    v << current;
    return v;
}

} // namespace

// The state of one running act call. It lives on that call's stack, and frames_ holds its address
// only while the call runs. The QPointers turn null when a window is destroyed, so a later window
// at the same address is not taken for a known one.
struct WindowWalker::Frame {
    QString path;
    // Windows that are not news to the action: those visible before it, and those handleNewWindows
    // has already picked up.
    QList<QPointer<QWidget>> known;
    // The windows this action opened and walked; one shown again is walked again.
    QList<QPointer<QWidget>> walked;
    // Set while handleNewWindows runs. The walk spins the event loop, so the frame's timer would
    // otherwise enter the handler again.
    bool busy = false;
    bool knows(QWidget* w) const
    {
        return std::any_of(known.begin(), known.end(), [w](const QPointer<QWidget>& p) { return p.data() == w; });
    }
};

// ---- the windows' places -------------------------------------------------------------------

namespace {
// Names of dynamic properties, kept on the window itself so that the notes vanish together with
// it.
const char* const kNotedShown = "smokeShown";
const char* const kFrameRequest = "smokeFrameRequest";
const char* const kCentredByQt = "smokeCentredByQt";
} // namespace

// Sees the events of every object in the application's main thread before their receivers do. It
// only takes notes; the base class's answer lets the event go on to the window.
bool ShowingsNoted::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow()) {
            // Only a position set before the first showing goes to the window manager as the
            // frame's; a later one is the client rectangle's.
            const bool first = !w->property(kNotedShown).toBool();
            // Qt sets WA_Moved when a window is given a position, so at this point it tells
            // whether anybody placed the window before it was shown.
            const bool moved = w->testAttribute(Qt::WA_Moved);
            w->setProperty(kNotedShown, true);
            // Setting an invalid QVariant removes the property, so a note from the first showing
            // does not outlive a second one.
            w->setProperty(kFrameRequest, first && moved ? QVariant(w->geometry()) : QVariant());
            // A dialog nobody placed is centred by Qt as it is shown (unless the placement did it),
            // its frame's corner put where the frame it reckons with fits the screen.
            w->setProperty(kCentredByQt, !moved && qobject_cast<QDialog*>(w) != nullptr);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Reckons the outer frame from the client rectangle in one of two ways. Were the margins 4 left,
// 30 top, 4 right and 4 bottom, a client of 200x50 at 100,100 would give a frame of 208x84, either
// at 100,100 when the position was meant for the frame's corner, or at 96,70 when it was the
// client's.
QRect ShowingsNoted::frameOf(const QWidget& window)
{
    const QRect client = window.geometry();
    const QVariant request = window.property(kFrameRequest);
    // Qt's centring leaves the window "not moved"; the placement's moves it.
    const bool centredByQt = window.property(kCentredByQt).toBool() && !window.testAttribute(Qt::WA_Moved);
    // The noted request counts only while the geometry still equals it; a window moved or resized
    // since then is reckoned from its client rectangle.
    if ((request.isValid() && request.toRect() == client) || centredByQt)
        return QRect(client.topLeft(), client.size().grownBy(AssumedFrameMargins));
    return client.marginsAdded(AssumedFrameMargins);
}

// The application object must exist already. Windows shown before this point carry no notes, so
// frameOf adds the margins around their client rectangle.
WindowWalker::WindowWalker(SmokeDialogs& dialogs) : dialogs_(dialogs)
{
    qApp->installEventFilter(&showings_);
}

// The filter is taken off through the application object, which must therefore outlive the walker.
WindowWalker::~WindowWalker()
{
    qApp->removeEventFilter(&showings_);
}

void WindowWalker::checkOnScreen(const QWidget& window, const QString& path)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    // A maximized or full-screen window gets its place from the window manager, so its reckoned
    // frame would say nothing about the placement code.
    if (!screen || window.isMaximized() || window.isFullScreen())
        return;
    // The available area leaves out task bars and panels. The whole frame must lie within it, so a
    // title bar partly under a panel is a failure too.
    const QRect area = screen->availableGeometry();
    const QRect frame = ShowingsNoted::frameOf(window);
    if (!area.contains(frame))
        failures_ << path
                + QStringLiteral(": the window stands off its screen: frame %1,%2 %3x%4 on the screen's %5,%6 %7x%8")
                      .arg(frame.x())
                      .arg(frame.y())
                      .arg(frame.width())
                      .arg(frame.height())
                      .arg(area.x())
                      .arg(area.y())
                      .arg(area.width())
                      .arg(area.height());
}

void WindowWalker::checkFocus(const QWidget& window, const QString& path)
{
    // Judged once the window is active, as the user's keys find it.
    QApplication::processEvents();
    // A window that did not become active is not judged, since the focus then rightly belongs
    // elsewhere.
    if (QApplication::activeWindow() != &window)
        return;
    const QList<QWidget*> controls = window.findChildren<QWidget*>();
    // A window with no visible, enabled control that Tab can reach has nothing to give the keys
    // to, so it cannot fail the check.
    const bool takesKeys = std::any_of(controls.begin(), controls.end(), [&window](const QWidget* c) {
        return c->window() == &window && c->isVisible() && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus);
    });
    const QWidget* focus = QApplication::focusWidget();
    if (!takesKeys || (focus && focus->window() == &window && focus->isVisible()))
        return;
    const QString holder = focus ? classOf(focus) + QStringLiteral(" of ") + classOf(focus->window()) : QStringLiteral("nothing");
    failures_ << path + QStringLiteral(": the keys reach no control of the window: the focus is on ") + holder;
}

// The object must not be null, as typeid would throw on it. The names come out fully qualified,
// and visits_, classes_ and the table of window keys all depend on that form.
QString WindowWalker::classOf(const QObject* o)
{
    // The dynamic type, also of windows declared without their own meta-object.
    const char* mangled = typeid(*o).name();
    // __cxa_demangle allocates its result with malloc, hence the free below, which also accepts
    // null. If demangling fails, the mangled name is used.
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

// Builds one link of a path: a button named okButton with the caption "&OK" becomes okButton "OK".
// An object without a name goes by its class. Paths are also the keys of taken_, so changing this
// format changes which steps count as the same.
QString WindowWalker::nameOf(const QObject* o)
{
    const auto* w = qobject_cast<const QWidget*>(o);
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(o))
        text = plain(b->text());
    else if (w && w->isWindow())
        text = w->windowTitle();
    QString name = o->objectName();
    if (name.isEmpty())
        name = classOf(o);
    return text.isEmpty() ? name : name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

// The forbidden stems are looked for anywhere in the caption: "Удалить" and "Выход" are refused,
// "Добавить/Удалить строки" is let through by the second pattern. A button without a caption may
// be pressed.
bool WindowWalker::mayPress(const QString& caption)
{
    // Deleting and ending the program are left alone.
    static const QRegularExpression forbidden(QStringLiteral("удал|уничтож|стере|выход"),
                                              QRegularExpression::CaseInsensitiveOption
                                                  | QRegularExpression::UseUnicodePropertiesOption);
    // "Добавить/Удалить ..." opens a window whose own deleting buttons are left alone.
    static const QRegularExpression opensEditor(QStringLiteral("^добавить/"), QRegularExpression::CaseInsensitiveOption
                                                    | QRegularExpression::UseUnicodePropertiesOption);
    const QString text = plain(caption);
    return !forbidden.match(text).hasMatch() || opensEditor.match(text).hasMatch();
}

// A hidden window counts as gone just like a destroyed one, which is how the walk notices that a
// step closed it.
bool WindowWalker::stillThere(const QPointer<QWidget>& window) const
{
    return window && window->isVisible();
}

// Adds to the buttons spared earlier; walkWindow passes over them whichever window they are in.
// The first argument is not used.
void WindowWalker::spare(QWidget*, const QList<QAbstractButton*>& buttons)
{
    for (QAbstractButton* b : buttons)
        spared_ << b;
}

// Passes false for once, so the press happens even while a window is being walked again, and it
// leaves no mark in taken_.
void WindowWalker::press(QAbstractButton* button, const QString& path)
{
    QPointer<QAbstractButton> b(button);
    act(
        path,
        [b] {
            if (b)
                b->click();
        },
        false);
}

// Starts a walk at a window the caller has already shown; a hidden one would be given up after its
// first step. The window is not closed afterwards and its focus is not checked, unlike the windows
// found by handleNewWindows.
void WindowWalker::explore(QWidget* window, const QString& path)
{
    checkOnScreen(*window, path);
    walkWindow(window, path);
}

// With a null keep every visible top-level window is closed, apart from the desktop.
void WindowWalker::closeLeftovers(QWidget* keep)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != keep && w->isVisible() && w->windowType() != Qt::Desktop)
            w->close();
    }
    QApplication::processEvents();
}

// The counts include visits that walkWindow turned away at its limits, because it counts before it
// checks them.
QString WindowWalker::summary() const
{
    QStringList lines;
    for (auto it = visits_.begin(); it != visits_.end(); ++it)
        lines << QStringLiteral("  %1 × %2").arg(it.key()).arg(it.value());
    lines.sort();
    return QStringLiteral("Windows walked:\n") + lines.join(QLatin1Char('\n'));
}

// Takes one step and deals with all the windows it brings up. A modal window blocks inside
// action(), so the timer handles it from the window's own event loop; a window shown without
// blocking is handled after action() returns. With once false the step is neither looked up in
// taken_ nor entered there.
void WindowWalker::act(const QString& what, const std::function<void()>& action, bool once)
{
    // A window walked again takes only the steps its earlier walk did not take.
    if (once && !repeating_.empty() && repeating_.back() && taken_.contains(what))
        return;
    // Entered before the action runs, so a step that throws also counts as taken.
    if (once)
        taken_.insert(what);
    Frame frame;
    frame.path = what;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            frame.known << w;
    // Steps nest, since a walked window takes steps of its own. The timer acts only for the frame
    // on top, so a new window is credited to the innermost step.
    frames_.push_back(&frame);
    // A modal window the action opens runs its own event loop: the timer walks it from there.
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this, &frame] {
        if (!frames_.empty() && frames_.back() == &frame && !frame.busy)
            handleNewWindows(frame);
    });
    timer.start();
    // Kept and put back at the end, so that the outer step's path applies again once a nested step
    // is over.
    const QString before = dialogs_.where;
    dialogs_.where = what;
    // ZARED_SMOKE_TRACE=1 prints each action before it is taken (to find a crash).
    static const bool trace = qEnvironmentVariableIntValue("ZARED_SMOKE_TRACE") == 1;
    if (trace)
        std::fprintf(stderr, "smoke: %s\n", qUtf8Printable(what));
    // Exceptions stop here; one that got past would skip the pop below and leave frames_ pointing
    // at a dead frame.
    try {
        action();
    } catch (const std::exception& e) {
        if (exceptionHandler)
            exceptionHandler(e);
        else
            failures_ << what + QStringLiteral(": an exception left the handler: ") + QString::fromUtf8(e.what());
    } catch (...) {
        failures_ << what + QStringLiteral(": an exception left the handler");
    }
    QApplication::processEvents();
    // Windows shown without blocking.
    if (!frame.busy)
        handleNewWindows(frame);
    timer.stop();
    frames_.pop_back();
    dialogs_.where = before;
}

void WindowWalker::handleNewWindows(Frame& frame)
{
    frame.busy = true;
    // The list of windows is fetched anew on every pass, because walking one window may open or
    // destroy others.
    for (;;) {
        QWidget* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || frame.knows(w))
                continue;
            // A window that an outer step is still walking may have been hidden and shown again;
            // walking it inside itself would repeat the work.
            if (std::any_of(walking_.begin(), walking_.end(), [w](const QPointer<QWidget>& p) { return p.data() == w; }))
                continue;
            found = w;
            break;
        }
        if (!found)
            break;
        // Noted before its kind is looked at, so the windows skipped below are not found again on
        // the next pass.
        frame.known << found;
        const Qt::WindowType type = found->windowType();
        if (type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
            continue;
        if (qobject_cast<QMenu*>(found) || type == Qt::Popup) {
            // A menu that an action popped up and waits on: closed unused.
            found->hide();
            continue;
        }
        if (auto* box = qobject_cast<QMessageBox*>(found)) {
            failures_ << frame.path + QStringLiteral(": a message box outside the dialogs service: ") + box->text();
            // Ends the box's own event loop, so the action waiting on it can go on.
            box->done(QMessageBox::Cancel);
            continue;
        }
        // Qt's own dialogs are not ours to walk; a progress dialog belongs to the run behind it.
        if (qobject_cast<QProgressDialog*>(found))
            continue;
        if (qobject_cast<QFileDialog*>(found) || qobject_cast<QPrintDialog*>(found)
            || qobject_cast<QPrintPreviewDialog*>(found) || qobject_cast<QPageSetupDialog*>(found)
            || qobject_cast<QColorDialog*>(found) || qobject_cast<QFontDialog*>(found)
            || qobject_cast<QInputDialog*>(found)) {
            // Rejecting lets code blocked in exec() continue as after a cancel. The cast holds
            // because every class tested above derives from QDialog.
            static_cast<QDialog*>(found)->reject();
            continue;
        }
        QPointer<QWidget> window(found);
        const bool again = std::any_of(frame.walked.begin(), frame.walked.end(),
                                       [found](const QPointer<QWidget>& p) { return p.data() == found; });
        frame.walked << window;
        // Kept as a stack, because windows opened during this walk have their own answer to
        // whether they are being repeated. act reads the last entry.
        repeating_.push_back(again);
        checkOnScreen(*found, frame.path + QStringLiteral(" > ") + nameOf(found));
        checkFocus(*found, frame.path + QStringLiteral(" > ") + nameOf(found));
        walkWindow(found, frame.path + QStringLiteral(" > ") + nameOf(found));
        repeating_.pop_back();
        // The walk may have closed the window already. If not, a dialog is rejected and another
        // window closed, which also frees an action that waits on it.
        if (window && window->isVisible()) {
            if (auto* d = qobject_cast<QDialog*>(window.data()))
                d->reject();
            else
                window->close();
            QApplication::processEvents();
            // Some windows refuse to close. One left visible would be found again by this loop
            // without end, because it is taken out of known just below.
            if (window && window->isVisible())
                window->hide();
        }
        // A window shown again later in this action (a stage viewer that the next stage's viewer
        // hands back to) is walked again for the steps its first walk did not take.
        if (window)
            frame.known.removeAll(window);
    }
    frame.busy = false;
}

// Brings a control into view by climbing to its window and turning every stacked page on the way
// to the one that holds it. Returns false when a tab on the way is hidden or disabled, or when the
// control is still hidden or disabled at the end.
bool WindowWalker::reveal(QWidget* control)
{
    QWidget* window = control->window();
    for (QWidget* w = control; w && w != window; w = w->parentWidget()) {
        QWidget* parent = w->parentWidget();
        auto* stack = qobject_cast<QStackedWidget*>(parent);
        if (!stack)
            continue;
        const int page = stack->indexOf(w);
        // A tab widget keeps its pages in an inner stacked widget with the same indexes. The page
        // is changed through the tab widget so that its tab bar follows.
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
            if (!tabs->isTabVisible(page) || !tabs->isTabEnabled(page))
                return false;
            tabs->setCurrentIndex(page);
        } else {
            stack->setCurrentIndex(page);
        }
    }
    QApplication::processEvents();
    return control->isVisible() && control->isEnabled();
}

// Takes the controls in a fixed order: tabs, grids and input controls first, so that the keys,
// buttons and menus that follow have data to work on. Any step may close or destroy the window, so
// each group checks it again and returns early when it is gone.
void WindowWalker::walkWindow(QWidget* windowWidget, const QString& path)
{
    QPointer<QWidget> window(windowWidget);
    const QString cls = classOf(window);
    // ZARED_SMOKE_SHOTS=<folder> keeps a picture of each window as the walk first meets it.
    static const QString shots = qEnvironmentVariable("ZARED_SMOKE_SHOTS");
    if (!shots.isEmpty() && !classes_.contains(cls)) {
        QApplication::processEvents();
        window->grab().save(QDir(shots).filePath(QString(cls).replace(QStringLiteral("::"), QStringLiteral("_"))
                                                 + QStringLiteral(".png")));
    }
    // No two controls of a window answer one Alt key: the key would only move the focus between
    // them and press neither. Qt's own dialogs are Qt's.
    if (!classes_.contains(cls) && !cls.startsWith(QLatin1Char('Q')))
        for (const QString& shared : zared::testing::SharedAccelerators(window))
            failures_ << path + QStringLiteral(": two controls share one Alt key, ") + shared;
    // Marked only after the picture and the Alt key check, which therefore run once for each
    // class.
    classes_ << cls;
    if (++visits_[cls] > MaxVisitsPerWindow || depth_ >= MaxDepth)
        return;
    titles_ << window->windowTitle();
    walking_ << window;
    ++depth_;
    // Undoes the entry on every one of the early returns below. Null entries are cleared as well,
    // since a window destroyed during its walk leaves one behind.
    struct Leave {
        WindowWalker* w;
        QPointer<QWidget> window;
        ~Leave()
        {
            --w->depth_;
            w->walking_.removeAll(window);
            w->walking_.removeAll(QPointer<QWidget>());
        }
    } leave{this, window};
    // findChildren also descends into child windows such as dialogs owned by this one; their
    // controls belong to their own walks.
    const auto inside = [&window](QWidget* c) { return c && window && c->window() == window; };

    // Every tab and page.
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        if (!inside(tabs))
            continue;
        QPointer<QTabWidget> t(tabs);
        const int was = tabs->currentIndex();
        for (int i = 0; t && i < t->count(); ++i) {
            // The tab widget may itself sit on a page of another one, so it is brought into view
            // first.
            if (!t->isTabVisible(i) || !t->isTabEnabled(i) || !reveal(t))
                continue;
            act(path + QStringLiteral(" > tab \"") + plain(t->tabText(i)) + QLatin1Char('"'), [t, i] {
                if (t)
                    t->setCurrentIndex(i);
            });
            if (!stillThere(window))
                return;
        }
        if (t)
            t->setCurrentIndex(was);
    }
    for (QToolBox* box : window->findChildren<QToolBox*>()) {
        QPointer<QToolBox> b(box);
        for (int i = 0; b && i < b->count(); ++i)
            act(path + QStringLiteral(" > page \"") + plain(b->itemText(i)) + QLatin1Char('"'), [b, i] {
                if (b)
                    b->setCurrentIndex(i);
            });
    }

    // The first row of every grid, chosen (the buttons after act on it).
    QList<QPointer<QAbstractItemView>> views;
    // Empty grids are passed over. Header views are item views too, but have no rows to choose.
    for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
        if (!inside(v) || !v->model() || v->model()->rowCount() == 0 || qobject_cast<QHeaderView*>(v))
            continue;
        if (v->parentWidget() && qobject_cast<QComboBox*>(v->parentWidget()->parentWidget()))
            continue; // a combo box's own list
        views << v;
        QPointer<QAbstractItemView> p(v);
        act(path + QStringLiteral(" > grid ") + nameOf(v) + QStringLiteral(" row 1"), [p] {
            if (p && p->model() && p->model()->rowCount() > 0)
                p->setCurrentIndex(p->model()->index(0, 0));
        });
        if (!stillThere(window))
            return;
    }

    // Check boxes there and back again.
    for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
        QPointer<QCheckBox> b(box);
        // Two clicks bring a two-state box back to where it was. It is checked before each, as the
        // first click may hide or disable it.
        for (int twice = 0; twice < 2; ++twice) {
            if (!inside(b) || !reveal(b))
                break;
            act(path + QStringLiteral(" > ") + nameOf(b), [b] {
                if (b)
                    b->click();
            });
            if (!stillThere(window))
                return;
        }
    }

    // Every radio button, then the one first chosen again.
    for (QRadioButton* radio : window->findChildren<QRadioButton*>()) {
        QPointer<QRadioButton> r(radio);
        if (!inside(r) || !reveal(r))
            continue;
        QList<QPointer<QRadioButton>> group;
        QPointer<QRadioButton> was;
        for (QRadioButton* other : window->findChildren<QRadioButton*>())
            if (other->parentWidget() == radio->parentWidget() && other->isChecked())
                was = other;
        act(path + QStringLiteral(" > ") + nameOf(r), [r] {
            if (r)
                r->click();
        });
        if (!stillThere(window))
            return;
        // Skipped when the button pressed was the chosen one already, or when its parent held no
        // chosen button.
        if (was && was != r && reveal(was))
            act(path + QStringLiteral(" > ") + nameOf(was), [was] {
                if (was)
                    was->click();
            });
        if (!stillThere(window))
            return;
    }

    // Combo boxes through their values, as the user picks them.
    for (QComboBox* combo : window->findChildren<QComboBox*>()) {
        QPointer<QComboBox> c(combo);
        if (!inside(c) || !reveal(c) || c->count() == 0)
            continue;
        // Afterwards the box keeps its first value; a box that had none keeps the sample's
        // month, March, where it offers months, else its first item, so that the buttons
        // pressed after it have something to work on.
        int settle = c->currentIndex();
        // findText gives -1 when there is no such item, and max turns that into 0. In a list of
        // twelve months from January with nothing chosen, the box goes through 0 to 11 and ends on
        // 2.
        if (settle < 0)
            settle = std::max(0, c->findText(QStringLiteral("март"), Qt::MatchFixedString));
        for (int i : valuesOf(0, c->count() - 1, settle)) {
            // A handler may refill or disable the box between two values, so the index is checked
            // against the present count.
            if (!c || !c->isEnabled() || i >= c->count())
                break;
            act(path + QStringLiteral(" > ") + nameOf(c) + QStringLiteral(" = \"") + c->itemText(i) + QLatin1Char('"'), [c, i] {
                if (!c)
                    return;
                c->setCurrentIndex(i);
                // setCurrentIndex does not emit activated, which Qt sends only for a user's
                // choice, so handlers bound to it need the signal sent by hand.
                emit c->activated(i);
            });
            if (!stillThere(window))
                return;
        }
    }

    // Spin boxes through their range.
    for (QSpinBox* spin : window->findChildren<QSpinBox*>()) {
        QPointer<QSpinBox> s(spin);
        if (!inside(s) || !reveal(s) || s->isReadOnly())
            continue;
        for (int v : valuesOf(s->minimum(), s->maximum(), s->value())) {
            if (!s || !s->isEnabled())
                break;
            act(path + QStringLiteral(" > ") + nameOf(s) + QStringLiteral(" = ") + QString::number(v), [s, v] {
                if (!s)
                    return;
                s->setValue(v);
                // setValue alone does not emit editingFinished, which normally comes with Enter or
                // the loss of focus.
                emit s->editingFinished();
            });
            if (!stillThere(window))
                return;
        }
    }

    // The keys the window answers.
    for (const WindowKeys& k : windowKeys()) {
        if (cls != QLatin1String(k.className))
            continue;
        for (const auto& [key, mods] : k.keys) {
            if (!stillThere(window))
                return;
            QPointer<QWidget> w = window;
            // Structured bindings cannot be captured directly in C++17, hence the copies under the
            // same names.
            act(path + QStringLiteral(" > key ") + QKeySequence(key | mods).toString(), [w, key = key, mods = mods] {
                if (w)
                    QTest::keyClick(w.data(), Qt::Key(key), mods);
            });
        }
    }

    // Every grid opened on its first row, as a double click does.
    for (const QPointer<QAbstractItemView>& v : views) {
        if (!v || !reveal(v) || !v->model() || v->model()->rowCount() == 0)
            continue;
        act(path + QStringLiteral(" > grid ") + nameOf(v) + QStringLiteral(" double click"), [v] {
            if (!v || !v->model() || v->model()->rowCount() == 0)
                return;
            const QModelIndex at = v->model()->index(0, 0);
            v->setCurrentIndex(at);
            // The signal is emitted directly, so its handlers run without a mouse event having to
            // hit the cell.
            emit v->doubleClicked(at);
        });
        if (!stillThere(window))
            return;
    }

    if (beforeButtons) {
        // Runs once the input controls are settled. The spared buttons are read after it, so any
        // the hook adds are still left out.
        beforeButtons(window, path);
        if (!stillThere(window))
            return;
    }

    // Buttons, those that end the window last, then the menus.
    QSet<const QMenu*> walkedMenus;
    QList<QPointer<QAbstractButton>> buttons, closing;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!inside(b) || qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b))
            continue;
        if (qobject_cast<QTabBar*>(b->parentWidget()))
            continue; // the tab bar's scroll arrows
        if (std::any_of(spared_.begin(), spared_.end(), [b](const QPointer<QAbstractButton>& s) { return s.data() == b; }))
            continue;
        (closesWindow(b) ? closing : buttons) << b;
    }
    // A closing button pressed early would end the walk with the other buttons untried.
    buttons += closing;
    for (const QPointer<QAbstractButton>& b : buttons) {
        if (!b || !inside(b) || !reveal(b) || !mayPress(b->text()))
            continue;
        auto* tool = qobject_cast<QToolButton*>(b.data());
        QMenu* menu = tool ? tool->menu() : nullptr;
        if (auto* push = qobject_cast<QPushButton*>(b.data()); push && push->menu())
            menu = push->menu();
        // A button whose click merely opens its menu is not clicked; its items are triggered
        // through walkMenu instead. A tool button with another popup mode has an action of its own
        // beside the menu, so it gets both.
        if (!menu || (tool && tool->popupMode() != QToolButton::InstantPopup)) {
            act(path + QStringLiteral(" > ") + nameOf(b), [b] {
                if (b)
                    b->click();
            });
            if (!stillThere(window))
                return;
        }
        if (menu && b) {
            walkMenu(menu, path + QStringLiteral(" > ") + nameOf(b), window, 0, &walkedMenus);
            if (!stillThere(window))
                return;
        }
    }
    for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
        if (!inside(bar))
            continue;
        for (QAction* a : bar->actions()) {
            if (a->menu() && a->isVisible() && a->isEnabled())
                walkMenu(a->menu(), path + QStringLiteral(" > ") + plain(a->text()), window, 0, &walkedMenus);
            if (!stillThere(window))
                return;
        }
    }
    // Context menus and other menus the window keeps (those not reached above).
    QList<QPointer<QMenu>> menus;
    // Held by QPointer, since the steps of one menu may destroy another.
    for (QMenu* m : window->findChildren<QMenu*>())
        menus << m;
    for (const QPointer<QMenu>& m : menus) {
        if (!stillThere(window))
            return;
        // Menus already reached through a button or the menu bar are left out, as are those owned
        // by another window.
        if (!m || !m->parentWidget() || m->parentWidget()->window() != window || walkedMenus.contains(m))
            continue;
        if (qobject_cast<QMenuBar*>(m->parentWidget()))
            continue;
        walkMenu(m, path + QStringLiteral(" > menu ") + nameOf(m), window, 0, &walkedMenus);
    }
}

// Goes through the items without showing the menu, entering submenus with a longer path. The first
// level is depth 0 and the walk stops beyond depth 4, so five levels are reached.
void WindowWalker::walkMenu(QMenu* menuWidget, const QString& path, QWidget* windowWidget, int depth,
                            QSet<const QMenu*>* walked)
{
    QPointer<QMenu> menu(menuWidget);
    QPointer<QWidget> window(windowWidget);
    if (depth > 4 || !menu)
        return;
    // Noted before the items are taken, so walkWindow's last pass over the window's own menus
    // leaves this one out.
    if (walked)
        walked->insert(menu.data());
    // The items' visibility is decided as the menu opens.
    emit menu->aboutToShow();
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        QPointer<QAction> a(action);
        if (!menu || !stillThere(window))
            return;
        if (!a || a->isSeparator() || !a->isVisible() || !a->isEnabled())
            continue;
        const QString item = path + QStringLiteral(" > ") + plain(a->text());
        if (a->menu()) {
            walkMenu(a->menu(), item, window, depth + 1, walked);
            continue;
        }
        if (!mayPress(a->text()))
            continue;
        // Triggered directly, so no popup has to be open and no menu loop blocks the step.
        act(item, [a] {
            if (a)
                a->trigger();
        });
    }
}

} // namespace zared::smoke
