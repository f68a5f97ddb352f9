// The command table's visibility rules and the enabled state of its items.

#include "MainMenuU.h"
#include "VorlaskServices.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace zared::vorlask;

namespace {

// Every item whose own rule is not "always", and the items under such submenus.
QStringList ruledItems()
{
    QStringList names;
    for (const MenuItemDef& d : MenuTable()) {
        // Only the item's own rule is tested, not its parent's, so an Always item is left out of
        // the names wherever it sits in the menus.
        if (d.rule != Rule::Always)
            names << QString::fromLatin1(d.name);
    }
    return names;
}

// Asks VisibleItems for each of the four top menus and keeps just the names ruledItems() returned.
// An item with the rule Always therefore cannot change the result, and adding one to the table
// leaves the expected rows below valid. Names come out menu by menu, so callers must not rely on
// their order.
QStringList visibleRuled(const MenuContext& ctx)
{
    const QStringList ruled = ruledItems();
    QStringList visible;
    for (const char* menu : {"MainMenu", "PMOtherPrg", "PMRefBook", "PMAnaliz"}) {
        for (const QString& n : VisibleItems(QString::fromLatin1(menu), ctx)) {
            if (ruled.contains(n))
                visible << n;
        }
    }
    return visible;
}

// Builds the inputs of the visibility rules. The defaults describe a reachable server with neither
// GVV nor the gate keys on, so a row spells out only what departs from that. ServerAdmin is not a
// parameter: a test that needs it sets it on the result.
MenuContext ctx(bool auth, const char* user, int year, int oplat, bool server = true, bool gvv = false,
                bool keys = false)
{
    MenuContext c;
    c.AuthMode = auth;
    c.CurUserName = QString::fromUtf8(user);
    c.WorkYear = year;
    c.CurOplat = oplat;
    c.ServerOK = server;
    c.GVV = gvv;
    c.GateKeys = keys;
    return c;
}

} // namespace

TEST(MenuVisibility, OneRowPerWorkingState)
{
    // The full set for 2018 with CurOplat 1, shared by the rows that add account-dependent items
    // to it. The row without the server repeats the list by hand because N161 and N23081 drop out
    // there.
    const QStringList y2018oms = {"N75", "N73", "N89", "N70", "N1461", "N1381", "N59", "N161", "N171", "N91",
                                  "N23081", "N79"};
    struct Row {
        const char* what;
        MenuContext context;
        QStringList visible;
    };
    // Rows are best read in pairs that differ in one input. Turning AuthMode on adds N60 for
    // "ivanov" but N64, N66 and N72 for " sysdba ", which also shows that case and outer spaces in
    // the name do not matter. Losing the server then takes away N66, N72, N161 and N23081, leaving
    // 11 of the administrator's 15 names.
    const Row rows[] = {
        {"no logins, 2018, ОМС", ctx(false, "SYSDBA", 2018, 1), y2018oms},
        {"user of the domain", ctx(true, "ivanov", 2018, 1), QStringList{"N60"} + y2018oms},
        {"administrator, any spelling", ctx(true, " sysdba ", 2018, 1), QStringList{"N64", "N66", "N72"} + y2018oms},
        {"administrator without the server",
         ctx(true, "SYSDBA", 2018, 1, false),
         {"N64", "N75", "N73", "N89", "N70", "N1461", "N1381", "N59", "N171", "N91", "N79"}},
        {"2009", ctx(false, "SYSDBA", 2009, 1), {"N1381"}},
        {"2010", ctx(false, "SYSDBA", 2010, 1), {"N68", "N151", "N70", "N1381", "N161"}},
        {"2011", ctx(false, "SYSDBA", 2011, 1), {"N75", "N73", "N70", "N1381", "N59", "N161", "N171", "N23081", "N79"}},
        {"2012", ctx(false, "SYSDBA", 2012, 1), y2018oms},
        {"budget", ctx(false, "SYSDBA", 2018, 2), {"N73", "N89"}},
        {"high-tech", ctx(false, "SYSDBA", 2018, 6), {"N73", "N89"}},
        {"rehabilitation", ctx(false, "SYSDBA", 2018, 7), {"N73", "N89"}},
        {"hospital of war veterans", ctx(false, "SYSDBA", 2018, 2, true, true), {"N73", "N89", "N49"}},
        {"gate keys, administrator", ctx(true, "SYSDBA", 2018, 2, true, false, true), {"N64", "N66", "N72", "N73", "N89", "N19", "N107"}},
        {"gate keys, another user", ctx(true, "petrov", 2018, 2, true, false, true), {"N60", "N73", "N89", "N19", "N107"}},
    };
    for (const Row& r : rows) {
        QStringList expected = r.visible;
        QStringList got = visibleRuled(r.context);
        // Both lists are sorted because a row states which items are visible, not where they
        // stand. They stay lists rather than sets, so an item returned twice still fails.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << r.what << ": " << got.join(' ').toStdString();
    }
}

TEST(MenuVisibility, HiddenSubmenuHidesItsItems)
{
    const MenuContext c = ctx(false, "SYSDBA", 2018, 1);
    const QStringList main = VisibleItems("MainMenu", c);
    // Compared unsorted and unfiltered, unlike the rows above: this pins the order of the main
    // menu and includes items of every rule.
    EXPECT_EQ(main, (QStringList{"N75", "N76", "N90", "N104", "N105"}));
    const QStringList ref = VisibleItems("PMRefBook", c);
    EXPECT_FALSE(ref.contains("N16"));
    // The same context with GateKeys on brings N16 back, so its absence above comes from the keys
    // and not from the year or payment kind.
    EXPECT_TRUE(VisibleItems("PMRefBook", ctx(false, "SYSDBA", 2018, 1, true, false, true)).contains("N16"));
    EXPECT_EQ(VisibleItems("PMOtherPrg", c), (QStringList{"N12", "N13"}));
}

TEST(CommandTable, TagsPagesAndKindsAsTheMenusSay)
{
    // Report items carry their type as the tag, every other item 0.
    QSet<int> tags;
    for (const MenuItemDef& d : MenuTable()) {
        if (d.act == Act::Report)
            tags.insert(d.tag);
        else
            EXPECT_EQ(d.tag, 0) << d.name;
    }
    // Together with the loop for 20 to 41 this makes 46 distinct tags. The comparison is between
    // sets: a missing or unknown tag fails, while two report items sharing one tag would pass.
    QSet<int> expected = {1, 2, 11, 12, 13, 14, 15, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 77, 78, 79, 80, 81, 128, 129};
    for (int t = 20; t <= 41; ++t)
        expected.insert(t);
    EXPECT_EQ(tags, expected);

    // Nineteen pages, each opened by exactly one item.
    QList<int> pages;
    // Pages are gathered in a list, not a set, so duplicates count: if two items opened page 3,
    // the sorted list would hold 3 twice and differ from 0 to 18.
    for (const MenuItemDef& d : MenuTable()) {
        if (d.act == Act::Page)
            pages << d.arg;
    }
    std::sort(pages.begin(), pages.end());
    QList<int> all;
    for (int p = 0; p < 19; ++p)
        all << p;
    EXPECT_EQ(pages, all);
    EXPECT_EQ(AnalysisPage("N113"), 16);
    // An item that opens no page gives nullopt rather than a number, since 0 is itself a valid
    // page.
    EXPECT_EQ(AnalysisPage("N01"), std::nullopt);

    // Names are unique and every parent exists.
    QSet<QString> names;
    // FindMenuItem looks items up by name alone, so a repeated name would make the lookup
    // ambiguous. The check comes before the insert, otherwise each name would find itself.
    for (const MenuItemDef& d : MenuTable()) {
        EXPECT_FALSE(names.contains(QString::fromLatin1(d.name))) << d.name;
        names.insert(QString::fromLatin1(d.name));
        const QString parent = QString::fromLatin1(d.parent);
        const QStringList roots = {"MainMenu", "PMOtherPrg", "PMRefBook", "PMAnaliz"};
        // The four top menus are not rows of the table, so they are accepted by name; any other
        // parent has to be an item itself.
        EXPECT_TRUE(FindMenuItem(parent) || roots.contains(parent)) << d.name;
    }
    // Captions are compared character by character, including the space after the closing quote in
    // that of N59.
    EXPECT_EQ(QString::fromUtf8(FindMenuItem("N108")->caption), QStringLiteral("Исправоение кода источника"));
    EXPECT_EQ(QString::fromUtf8(FindMenuItem("N93")->caption), QStringLiteral("однокональное финансирование"));
    EXPECT_EQ(QString::fromUtf8(FindMenuItem("N59")->caption), QStringLiteral("Выгрузка в файл \"Ввод данных\" "));
    EXPECT_EQ(FindMenuItem("N5")->arg, 5);
    EXPECT_EQ(FindMenuItem("N45")->arg, 23);
}

namespace {

// Stands in for the report windows where only availability is asked. The test picks the offered
// types through the set; Create can return null because no command is run here, only its state is
// read.
struct OfferingReports : IReportWindows {
    QSet<int> types;
    bool OffersReport(int t) const override { return types.contains(t); }
    std::unique_ptr<IReportWindow> Create(QWidget*) override { return nullptr; }
};
// The set of pages is the only part that answers anything; the other members are empty because the
// interface requires them.
struct OfferingPages : IAnalysisWindow {
    QSet<int> pages;
    bool OffersPage(int p) const override { return pages.contains(p); }
    void SetCB7Visible(bool) override {}
    void SetGroupBox1Height(int) override {}
    void HidePageTabs() override {}
    void ShowPageTab(int) override {}
    void SetPaymentBoxes(const QString&, const QString&, bool) override {}
    void ShowSampleType() override {}
    void ShowModal() override {}
};
struct OfferingBooks : IRefBooks {
    QSet<int> kinds;
    bool OffersKind(int k) const override { return kinds.contains(k); }
    void Enter2RefBook(int, const QString&, const QDate&, int) override {}
};
// Commands have no "offers" question to answer: having an object installed for the command is what
// enables it, so an empty Run is enough.
struct NoWindow : IWindowCommand {
    void Run(TMainForm&) override {}
};

QStringList enabledCommands(const MenuContext& c)
{
    QStringList names;
    for (const MenuItemDef& d : MenuTable()) {
        // Submenus and separators run nothing themselves, so their state is not part of the
        // result. The remaining names keep the table's order, which the expected lists below
        // follow.
        if (d.act == Act::Submenu || d.act == Act::Separator)
            continue;
        if (ItemEnabled(d, c))
            names << QString::fromLatin1(d.name);
    }
    return names;
}

} // namespace

TEST(CommandState, EnabledExactlyWhenTheProviderIsInstalled)
{
    // Installed services outlive a single test, so whatever an earlier one left behind has to go
    // before the "nothing installed" state can be checked.
    uninstallAllServices();
    MenuContext c = ctx(false, "SYSDBA", 2018, 1);
    // Set so that the administrator requirement does not hide the effect of installing a provider;
    // it is withdrawn again at the end to test that requirement alone.
    c.ServerAdmin = true;
    // Nothing installed: only the settings and the two external programs.
    EXPECT_EQ(enabledCommands(c), (QStringList{"N105", "N12", "N13"}));
    const MenuItemDef& n01 = *FindMenuItem("N01");
    // The reason starts with the item's caption, followed by the explanation that it is not
    // implemented yet.
    EXPECT_EQ(DisabledReason(n01, c), QStringLiteral("Объёмы и затраты (ЭКОН 0): в этой версии программы ещё не реализовано"));
    EXPECT_EQ(DisabledReason(*FindMenuItem("N38"), c),
              QStringLiteral("Выборка для анализа МЗ по адресу регистрации застрахованного (ОМС 9): в этой версии "
                             "программы ещё не реализовано"));

    auto reports = std::make_unique<OfferingReports>();
    // The offered numbers are filled in before installation, because the install call takes over
    // the unique_ptr and leaves the local one null.
    reports->types = {24, 37};
    installReportWindows(std::move(reports));
    auto pages = std::make_unique<OfferingPages>();
    pages->pages = {0};
    installAnalysisWindow(std::move(pages));
    auto books = std::make_unique<OfferingBooks>();
    books->kinds = {1, 14, 23};
    installRefBooks(std::move(books));
    installCommand(Command::AddressAnalysis, std::make_unique<NoWindow>());
    installCommand(Command::UpdateScripts, std::make_unique<NoWindow>());
    // Eight commands join the three that need no provider. Everything else stays disabled although
    // a provider of its kind may be installed, because that provider does not offer its number.
    EXPECT_EQ(enabledCommands(c),
              (QStringList{"N105", "N12", "N13", "N1", "N45", "N18", "N16", "N01", "N110", "N1461", "N38"}));

    // The gate's commands are the server administrator's: installed, but not for another account.
    c.ServerAdmin = false;
    EXPECT_FALSE(ItemEnabled(*FindMenuItem("N16"), c));
    // With the provider in place the reason changes from "not implemented" to one naming the
    // administrator, so the user learns which condition is unmet.
    EXPECT_TRUE(DisabledReason(*FindMenuItem("N16"), c).contains("администратору"));
    EXPECT_FALSE(ItemEnabled(*FindMenuItem("N18"), c));
    uninstallAllServices();
}

TEST(MaintenanceGate, KeysFromTheSetting)
{
    using zared::os::ModifierKey;
    using zared::os::ToggleKey;
    struct Case {
        const char* text;
        GateKeys keys;
    };
    // A valid setting is a modifier, a plus sign and a toggle key, in any letter case and with
    // spaces around either part. The last four texts give default GateKeys: empty, no toggle key,
    // an unknown modifier, and a second modifier where the toggle belongs. A half-understood
    // setting such as "Ctrl" keeps nothing of its valid part.
    const Case cases[] = {
        {"Ctrl+CapsLock", {ModifierKey::Ctrl, ToggleKey::CapsLock}},
        {" shift + numlock ", {ModifierKey::Shift, ToggleKey::NumLock}},
        {"ALT+ScrollLock", {ModifierKey::Alt, ToggleKey::ScrollLock}},
        {"", {}},
        {"Ctrl", {}},
        {"Win+CapsLock", {}},
        {"Ctrl+Shift", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseGateKeys(QString::fromLatin1(c.text)), c.keys) << c.text;
}
