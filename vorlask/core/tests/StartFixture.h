#pragma once

// A program folder with its settings file and a scripted start environment around it.

#include "CommonU.h"
#include "SelectYearFormU.h"
#include "WxDBaseU.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempDir.h"

#include <QFile>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace zared::vorlask::testing {

using zared::testing::TempDir;

inline void writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// A program folder with its settings file and a fake start environment around it.
struct StartFixture {
    TempDir dir;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
    registry::Registry reg = registry::Registry::atFile(dir.file("registry.ini"));
    QStringList serviceCalls;
    bool domain = false;
    // The dialog's answer: pressed "Подключиться" (with these fields) or closed.
    bool press = true;
    QString user;
    QString password;
    bool budget = false;

    StartFixture()
    {
        ResetWorkingState();
        reg.open();
    }

    TWxDBase::Environment env()
    {
        TWxDBase::Environment e;
        e.exeDir = dir.path();
        e.isDomainAuth = [this] { return domain; };
        // Shown again in the same start after a refused login, the dialog is closed: the user gives up.
        e.runLoginDialog = [this, shown = std::make_shared<bool>(false)](TSelectYearForm& f) {
            if (!press || std::exchange(*shown, true))
                return int(QDialog::Rejected);
            f.edUserName->setText(user);
            f.edPassword->setText(password);
            (budget ? f.rb2 : f.rb1)->setChecked(true);
            f.ButtonOpenClick();
            return f.result();
        };
        e.serverInfo = [this](const QString& host, const QString&, const QString&) { serviceCalls << host; };
        e.registry = &reg;
        e.today = QDate(2018, 6, 15);
        e.showSplash = false;
        return e;
    }

    void settings(const QString& text) { writeFile(dir.file("vorlask.ini"), text); }
    // Settings with one database.
    void oneDatabase(const QString& path, int year = 2018, const QString& extra = QString())
    {
        settings(QStringLiteral("[Params]\n%3\n[DataBases]\nbase%2=База %2\n[base%2]\nMainSDB=%1\nYear=%2\n")
                     .arg(path).arg(year).arg(extra));
    }
};


} // namespace zared::vorlask::testing
