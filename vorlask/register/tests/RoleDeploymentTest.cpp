// The deployment steps of the README on the tests' loopback server, followed as written: the
// user they make logs in with his role, lists the report history and sets a mark; a user
// without a role is refused by the program and by the database.

#include "FormHistoryU.h"

#include "vorlask/core/tests/StartFixture.h"

#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/SchemaSync.h"
#include "platform/sourcedir/SourceDir.h"
#include "platform/testing/TestDatabase.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::vorlask::testing::StartFixture;
using Outcome = zared::vorlask::StartResult::Outcome;

namespace {

// The SQL lines of the README's section on several workstations, without their ";".
QStringList readmeAccountSteps()
{
    QFile f(sourceDir() + "/README.md");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype from = text.indexOf("## Several workstations");
    const qsizetype to = text.indexOf("\n## ", from + 1);
    static const QRegularExpression sql(QStringLiteral("^\\s{4,}((create|grant)\\s.*);\\s*$"),
                                        QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString& line : text.mid(from, to < 0 ? -1 : to - from).split(u'\n')) {
        const auto m = sql.match(line);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

TEST(RoleDeployment, ReadmeStepsGiveAUserWhoWorksAndNoRoleIsRefused)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.fromTemplate("roles", "report", true);

    const QStringList steps = readmeAccountSteps();
    ASSERT_TRUE(steps.join("\n").contains("grant", Qt::CaseInsensitive)) << steps.join("\n").toStdString();
    // A name of this run in place of the README's example; the password "..." becomes a real one.
    const QString user = QStringLiteral("IVANOVA_%1").arg(QCoreApplication::applicationPid());
    const QString noRole = QStringLiteral("PETROVA_%1").arg(QCoreApplication::applicationPid());
    {
        db::Connection admin;
        admin.open(server.sysdba(file));
        for (QString step : steps) {
            step.replace(QRegularExpression("\\bIVANOVA\\b", QRegularExpression::CaseInsensitiveOption), user);
            step.replace("'...'", "'secret1'");
            SCOPED_TRACE(step.toStdString());
            admin.execute(step);
        }
        admin.execute(QStringLiteral("create user %1 password 'secret2' using plugin Srp").arg(noRole));
    }

    // The user of the README logs in with his role.
    {
        StartFixture f;
        f.domain = true;
        f.user = user;
        f.password = "secret1";
        f.oneDatabase(server.address(file), 2018);
        TWxDBase dm;
        ASSERT_EQ(dm.Start(f.env()).outcome, Outcome::Connected);
        EXPECT_TRUE(f.dlg.messages().isEmpty());
        EXPECT_EQ(dm.MainSDB.scalar("select current_role from rdb$database").toString().trimmed(), "ECONOMIST");

        // The report history of January: the seed's round-the-clock reports.
        TFormHistory form(dm, nullptr);
        HistTipStac = 1;
        form.ComboBoxM->setCurrentIndex(0);
        form.ButtonSelClick();
        ASSERT_GT(form.model->rowCount(), 0);
        EXPECT_EQ(form.LabelRALL->text(), QString::number(form.model->rowCount()));

        // The expert's mark on the first report, posted through the report's events.
        const int repn = form.model->raw(0, "REPN").toInt();
        form.SetCurrentRow(0);
        ASSERT_TRUE(form.model->setData(form.model->index(0, HistoryTableModel::columnOf("EXP")), 1, Qt::EditRole));
        ASSERT_TRUE(form.PostPending());
        for (const auto& m : f.dlg.messages())
            ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
        db::Connection admin;
        admin.open(server.sysdba(file));
        EXPECT_EQ(admin.scalar("select see3 from reports where repn = :r", {{"r", repn}}).toInt(), 1);
    }

    // A user without a role: the program refuses him, and so does the database.
    {
        StartFixture f;
        f.domain = true;
        f.user = noRole;
        f.password = "secret2";
        f.oneDatabase(server.address(file), 2018);
        TWxDBase dm;
        EXPECT_EQ(dm.Start(f.env()).outcome, Outcome::TerminateRequested);
        EXPECT_FALSE(dm.MainSDB.isOpen());
        db::Connection c;
        c.open({server.address(file), noRole, "secret2", {}});
        EXPECT_THROW(c.scalar("select count(*) from reports"), db::DbError);
        EXPECT_THROW(c.scalar("select count(*) from lpu"), db::DbError);
    }
}

} // namespace
