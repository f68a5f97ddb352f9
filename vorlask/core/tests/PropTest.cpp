/*
 * Drives the settings dialog without showing it and checks what it writes back to the shared
 * TWxDBase. FormActivate copies the two folders into the edit fields, btn1 and btn4 replace a
 * field with the folder of a chosen file, and btn2 accepts the fields. Accepting stores a changed
 * folder and raises its flag, or reports an error and leaves the data as it was. Scripted dialogs
 * supply the file choices and record the errors.
 */
#include "PropU.h"
#include "WxDBaseU.h"

#include "platform/dialogs/Dialogs.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

// Everything up to and including the last separator is kept, with either kind of slash. A bare
// file name has no separator and gives an empty string.
TEST(SettingsDialog, ChosenFileGivesItsFolder)
{
    EXPECT_EQ(folderWithSeparator(QStringLiteral("C:\\Base\\stac.gdb")), QStringLiteral("C:\\Base\\"));
    EXPECT_EQ(folderWithSeparator(QStringLiteral("/srv/base/stac.fdb")), QStringLiteral("/srv/base/"));
    EXPECT_EQ(folderWithSeparator(QStringLiteral("stac.fdb")), QString());
}

TEST(SettingsDialog, AcceptMarksOnlyChangedFolders)
{
    dialogs::ScriptedDialogs dlg;
    // Declared after dlg, so it is destroyed first, while the dialogs it refers to still exist.
    dialogs::ScopedDialogs scoped(dlg);
    TWxDBase data;
    data.StacionarDir = QStringLiteral("/srv/medicort/");
    data.PolisFolder = QStringLiteral("/srv/polis/");

    TfmProp form(data);
    form.FormActivate();
    EXPECT_EQ(form.lbledt1->text(), data.StacionarDir);
    EXPECT_EQ(form.lbledt2->text(), data.PolisFolder);

    // Cancelling the file choice changes nothing; a chosen file gives its folder.
    dlg.fileAnswer(QString()).fileAnswer(QStringLiteral("/data/polis2/POLIS.DBF"));
    // Answers are used up in the order they were queued: the empty one, a cancelled choice, goes
    // to btn1 and the path to btn4. Swapping the clicks would swap the results.
    form.btn1->click();
    EXPECT_EQ(form.lbledt1->text(), QStringLiteral("/srv/medicort/"));
    form.btn4->click();
    EXPECT_EQ(form.lbledt2->text(), QStringLiteral("/data/polis2/"));

    form.btn2->click();
    EXPECT_FALSE(data.StacionarPathChanged);
    EXPECT_TRUE(data.PolPathChanged);
    EXPECT_EQ(data.PolisFolder, QStringLiteral("/data/polis2/"));
    EXPECT_EQ(data.StacionarDir, QStringLiteral("/srv/medicort/"));
}

// A folder the settings file would not give back as typed is refused by name with the reason:
// written, it would have been read as another folder.
TEST(SettingsDialog, AFolderTheSettingsWouldNotGiveBackIsRefused)
{
    // A leading space, a trailing tab and enclosing quotes are each tried in both fields, six runs
    // in all.
    for (const char* typed : {" /srv/medicort/", "/srv/medicort/\t", "\"/srv/medicort/\""}) {
        SCOPED_TRACE(typed);
        for (const bool polis : {false, true}) {
            // Dialogs, data and form are new in each run, so the error count starts from zero.
            dialogs::ScriptedDialogs dlg;
            dialogs::ScopedDialogs scoped(dlg);
            TWxDBase data;
            data.StacionarDir = QStringLiteral("/srv/old/");
            data.PolisFolder = QStringLiteral("/srv/polis/");
            TfmProp form(data);
            form.FormActivate();
            (polis ? form.lbledt2 : form.lbledt1)->setText(QString::fromUtf8(typed));
            form.btn2->click();
            ASSERT_EQ(dlg.texts(dialogs::DialogKind::Error).size(), 1);
            // Only the beginning of the message is fixed, with the path exactly as typed; the
            // reason after the colon is free to change.
            EXPECT_TRUE(dlg.texts(dialogs::DialogKind::Error)[0].startsWith(
                QStringLiteral("Путь \"%1\" не сохранить в настройках: ").arg(QString::fromUtf8(typed))));
            // One bad field refuses the whole acceptance, so both flags and both folders must stay
            // untouched.
            EXPECT_FALSE(data.StacionarPathChanged);
            EXPECT_FALSE(data.PolPathChanged);
            EXPECT_EQ(data.StacionarDir, QStringLiteral("/srv/old/"));
            EXPECT_EQ(data.PolisFolder, QStringLiteral("/srv/polis/"));
        }
    }
}
