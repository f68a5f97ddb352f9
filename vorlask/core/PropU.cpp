/*
 * Lets the user edit two folders and hands them to the data module when accepted. Showing the
 * dialog copies the current folders into the edits, the "..." buttons replace an edit's text with
 * the folder of a chosen file, and only btn2Click writes back to TWxDBase. Cancelling therefore
 * leaves the module untouched.
 */
#include "PropU.h"

#include "WxDBaseU.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace zared::vorlask {

QString folderWithSeparator(const QString& fileName)
{
    // lastIndexOf gives -1 for a missing separator, so the larger index is the last separator of
    // either kind. For "C:\data\polis.dbf" it is 7, and the first 8 characters, "C:\data\", are
    // returned.
    const qsizetype cut = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : fileName.left(cut + 1);
}

TfmProp::TfmProp(TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , data_(data)
{
    setObjectName(QStringLiteral("fmProp"));
    // The menu item's caption, not the form's name.
    setWindowTitle(QStringLiteral("Настройки программы"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Путь к базе \"Медикорта\""), this), 0, 0, 1, 2);
    lbledt1 = new QLineEdit(this);
    btn1 = new QPushButton(QStringLiteral("..."), this);
    grid->addWidget(lbledt1, 1, 0);
    grid->addWidget(btn1, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Путь к POLIS.DBF"), this), 2, 0, 1, 2);
    lbledt2 = new QLineEdit(this);
    btn4 = new QPushButton(QStringLiteral("..."), this);
    grid->addWidget(lbledt2, 3, 0);
    grid->addWidget(btn4, 3, 1);
    btn2 = new QPushButton(QStringLiteral("Принять"), this);
    btn3 = new QPushButton(QStringLiteral("Отмена"), this);
    grid->addWidget(btn2, 4, 0);
    grid->addWidget(btn3, 4, 1);
    connect(btn1, &QPushButton::clicked, this, &TfmProp::btn1Click);
    connect(btn4, &QPushButton::clicked, this, &TfmProp::btn4Click);
    connect(btn2, &QPushButton::clicked, this, &TfmProp::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmProp::showEvent(QShowEvent* event)
{
    // The edits are filled before the base class handles the event, and again at each showing, so
    // text left from a cancelled session is dropped.
    FormActivate();
    QDialog::showEvent(event);
}

void TfmProp::FormActivate()
{
    lbledt1->setText(data_.StacionarDir);
    lbledt2->setText(data_.PolisFolder);
}

// The user picks a file, but only its folder goes into the edit. An empty result from the file
// dialog leaves the edit as it was.
void TfmProp::chooseInto(QLineEdit* edit)
{
    const QString file = dialogs::dialogs().openFile(windowTitle(), edit->text());
    if (!file.isEmpty())
        edit->setText(folderWithSeparator(file));
}

void TfmProp::btn1Click()
{
    chooseInto(lbledt1);
}

void TfmProp::btn4Click()
{
    chooseInto(lbledt2);
}

void TfmProp::btn2Click()
{
    // A folder the settings file would not give back as typed (blanks at its ends, quotes around
    // it) is not taken: it would be written and read as another folder.
    for (const auto& [edit, key] : {std::pair{lbledt1, QStringLiteral("StacionarPath")}, std::pair{lbledt2, QStringLiteral("PolPath")}})
        if (const QString why = ini::IniFile::unwritable(QStringLiteral("Params"), key, edit->text()); !why.isEmpty()) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                     QStringLiteral("Путь \"%1\" не сохранить в настройках: %2. Исправьте его.")
                                         .arg(edit->text(), why));
            // Both edits are checked before anything is stored, so a refusal of the second does
            // not leave the first one changed; the dialog stays open for correction.
            return;
        }
    // The comparison is exact, so even a difference in letter case or a trailing separator counts
    // as a change. The flag is raised only then, and this dialog never resets it.
    if (lbledt1->text() != data_.StacionarDir) {
        data_.StacionarPathChanged = true;
        data_.StacionarDir = lbledt1->text();
    }
    // The register is not reopened: the new folder counts from the next start.
    if (lbledt2->text() != data_.PolisFolder) {
        data_.PolPathChanged = true;
        data_.PolisFolder = lbledt2->text();
    }
    accept();
}

} // namespace zared::vorlask
