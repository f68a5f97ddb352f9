/*
 * Collects the mnemonics of a window's visible controls and reports those that clash or are
 * absent. AcceleratorsOf() walks the widget tree once per kind of control, and
 * SharedAccelerators() groups its result by key. ControlsWithoutAccelerator() makes its own walk,
 * as it needs the controls the first one leaves out.
 */
#include "Accelerators.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QTabBar>
#include <QWidget>

namespace zared::testing {

namespace {

// A text as it reads: its marks taken out, "&&" left as one "&".
QString plain(const QString& text)
{
    QString out;
    // A mark is skipped and the character after it kept, so "&Save" gives "Save" and "A && B"
    // gives "A & B". A lone "&" at the very end stays.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out.simplified();
}

// The first test leaves out controls of child dialogs, which are windows of their own.
// isVisibleTo() also works while the window itself is not shown.
bool shown(QWidget* control, QWidget* window)
{
    return control->window() == window && control->isVisibleTo(window);
}

void add(QList<Accelerator>& out, const QString& text, QWidget* control)
{
    // The key is empty when the text marks no letter, and such a control is not listed.
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty())
        out.push_back({key[0].toCombined(), plain(text), control});
}

} // namespace

QList<Accelerator> AcceleratorsOf(QWidget* window)
{
    QList<Accelerator> out;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (shown(b, window))
            add(out, b->text(), b);
    for (QLabel* l : window->findChildren<QLabel*>())
        if (shown(l, window) && l->buddy())
            add(out, l->text(), l);
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        if (shown(g, window) && g->isCheckable())
            add(out, g->title(), g);
    // A bar gives one entry for each visible tab, all pointing to the same widget.
    for (QTabBar* bar : window->findChildren<QTabBar*>())
        if (shown(bar, window))
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isTabVisible(i))
                    add(out, bar->tabText(i), bar);
    return out;
}

QStringList SharedAccelerators(QWidget* window)
{
    // The map sorts by key, so the report's order does not depend on the order of the widgets.
    QMap<int, QStringList> owners;
    for (const Accelerator& a : AcceleratorsOf(window))
        owners[a.key] << QStringLiteral("\"%1\"").arg(a.text);
    QStringList out;
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        if (it.value().size() > 1)
            out << QKeySequence(it.key()).toString(QKeySequence::NativeText) + QStringLiteral(": ")
                       + it.value().join(QStringLiteral(", "));
    return out;
}

QStringList ControlsWithoutAccelerator(QWidget* window)
{
    QStringList out;
    // Buttons without text, such as those with only an icon, are not reported.
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (shown(b, window) && !plain(b->text()).isEmpty() && QKeySequence::mnemonic(b->text()).isEmpty())
            out << QStringLiteral("\"%1\"").arg(plain(b->text()));
    for (QLabel* l : window->findChildren<QLabel*>())
        if (shown(l, window) && l->buddy() && QKeySequence::mnemonic(l->text()).isEmpty())
            out << QStringLiteral("\"%1\"").arg(plain(l->text()));
    return out;
}

} // namespace zared::testing
