/*
 * Edits the folder held in TDM::StacionarDir. Each show loads the field from the data module,
 * browsing only changes the field, and accepting writes it back with PathChanged set. The settings
 * file itself is written later, when the main window closes and finds that flag.
 */
#include "TfmProp.h"

#include "RunState.h"
#include "TDM.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"

#include <QGridLayout>
#include <QHBoxLayout>

namespace zared::tolvek {

QString FolderOfFile(const QString& fileName)
{
    // Either separator counts, whichever comes last: "D:\base\a.gdb" has it at 7 and gives the
    // first 8 characters, "D:\base\". With none, both searches return -1 and the result is empty.
    const qsizetype cut = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    return fileName.left(cut + 1);
}

TfmProp::TfmProp(TDM& dm, QWidget* parent)
    : QDialog(parent), dm_(dm)
{
    setWindowTitle(QStringLiteral("Настройки программы"));
    auto* grid = new QGridLayout(this);
    lbledt1Label = new QLabel(QStringLiteral("Путь к базе \"Медикорта\""), this);
    lbledt1 = new QLineEdit(this);
    lbledt1->setMinimumWidth(320);
    lbledt1Label->setBuddy(lbledt1);
    btn1 = new QPushButton(QStringLiteral("..."), this);
    btn1->setFixedWidth(28);
    btn2 = new QPushButton(QStringLiteral("&Принять"), this);
    btn3 = new QPushButton(QStringLiteral("&Отмена"), this);
    btn2->setDefault(true);

    grid->addWidget(lbledt1Label, 0, 0, 1, 2);
    grid->addWidget(lbledt1, 1, 0);
    grid->addWidget(btn1, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn2);
    buttons->addWidget(btn3);
    grid->addLayout(buttons, 2, 0, 1, 2);

    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    connect(btn2, &QPushButton::clicked, this, [this] { btn2Click(); });
    connect(btn3, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmProp::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TfmProp::FormActivate()
{
    // Text typed earlier and then cancelled is replaced here when the dialog is shown again.
    lbledt1->setText(dm_.StacionarDir);
}

void TfmProp::btn1Click()
{
    const QString chosen = dialogs::dialogs().openFile(windowTitle(), lbledt1->text());
    // An empty name means nothing was chosen; the field keeps its text.
    if (chosen.isEmpty())
        return;
    RunState().BrowsedFolder = FolderOfFile(chosen);
    lbledt1->setText(RunState().BrowsedFolder);
}

void TfmProp::btn2Click()
{
    // Checked now because the write comes only at closing, too late for the operator to correct
    // the text. On refusal the dialog stays open.
    const QString text = lbledt1->text();
    // A folder the settings file would not give back as typed (blanks at its ends, quotes around
    // it) is not taken: it would be written and read as another folder.
    if (const QString why = ini::IniFile::unwritable(QStringLiteral("Options"), QStringLiteral("StacionarPath"), text);
        !why.isEmpty()) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Путь \"%1\" не сохранить в настройках: %2. Исправьте его.").arg(text, why));
        return;
    }
    // Accepting an unchanged folder leaves PathChanged alone, so an earlier change still gets
    // saved.
    if (text != dm_.StacionarDir) {
        dm_.PathChanged = true;
        dm_.StacionarDir = text;
    }
    accept();
}

} // namespace zared::tolvek
