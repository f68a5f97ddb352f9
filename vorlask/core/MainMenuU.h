#pragma once

// The command table of the main window: every item of its main menu and of the drop-down
// menus of its buttons, in menu order, with its caption, parent, tag, page, visibility rule and
// the command it runs. The menus are built from this table, the visibility is one pure function
// of the working state, and tests read the same table.
//
// An item of a later subsystem joins the menus by a row here bound to its service slot
// (VorlaskServices.h); nothing else of the main window changes.

#include "VorlaskServices.h"

#include "platform/os/HostFacts.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace zared::vorlask {

// When an item is visible.
enum class Rule {
    Always,
    UserMenu,             // AuthMode and the user is not the administrator
    AdminMenu,            // AuthMode and the user is the administrator
    ServerOK,
    InvoiceMenu,          // WorkYear after 2010 and CurOplat 1 (fixed at the first showing)
    YearAfter2010,
    YearAfter2011,
    Year2010,
    MaintenanceGate,      // the gate's keys are in force when the menu opens
    Oplat1From2008,
    Oplat1From2010,
    Oplat1From2011,
    Oplat1From2012,
    Oplat1From2010Server,
    Oplat1From2011Server,
    GVV,                  // [Ext] GVV = 1
};

// What an item does.
enum class Act {
    Submenu,
    Separator,
    Report,          // the report window with the item's tag
    Page,            // the analysis window on the item's page
    RefBook,         // Enter2RefBook with the item's kind
    NewRef,          // TfmNewRef on a page with a caption
    Window,          // a window or tool of the Command slots
    InvoiceRegister, // arg 1: unattached population only
    UserMenu,
    AdminSection,    // arg: page of pcAdmin
    Settings,
    StartProgram,    // arg 0: the intake program, 1: the report-state program
};

struct MenuItemDef {
    const char* name;     // component name
    const char* caption;  // as the user reads it (the insurers' items: until named from COMPANY)
    const char* parent;   // the menu ("MainMenu", "PMOtherPrg", "PMRefBook", "PMAnaliz") or submenu
    Act act;
    int tag = 0;          // report type, 0 for every other item
    int arg = -1;         // page (Page, NewRef, AdminSection), kind (RefBook), variant
    Rule rule = Rule::Always;
    Command command = Command::ProfileRegister; // the slot of an Act::Window item
    const char* extra = nullptr;                // TfmNewRef's caption
};

// The whole table in menu order.
std::span<const MenuItemDef> MenuTable();
// One row by component name; null when there is none.
const MenuItemDef* FindMenuItem(const QString& name);
// The page of PCAnaliz an item opens; nullopt for items without a page.
std::optional<int> AnalysisPage(const QString& name);

// What the visibility rules read.
struct MenuContext {
    bool AuthMode = false;
    QString CurUserName;
    int WorkYear = 0;
    int CurOplat = 0;
    bool ServerOK = false;
    bool GVV = false;
    // The gate's keys are in force (modifier held, toggle on).
    bool GateKeys = false;
    // The main connection's server user is the administrator.
    bool ServerAdmin = false;
};

// The user counts as the administrator: CurUserName trimmed and in upper case is "SYSDBA".
bool IsAdministrator(const QString& userName);
bool RuleHolds(Rule rule, const MenuContext& ctx);
// The item's own rule (a submenu's rule hides its items with it).
bool ItemVisible(const MenuItemDef& item, const MenuContext& ctx);
// The menu an item belongs to at the top ("MainMenu", "PMOtherPrg", "PMRefBook", "PMAnaliz").
QString RootMenu(const MenuItemDef& item);
// The names of the items of one menu (with every level below it) that are visible, their
// submenus visible too, in menu order.
QStringList VisibleItems(const QString& menu, const MenuContext& ctx);

// Enabled: the item's provider is installed (and offers its page, report type or kind); the
// gate's items also need the administrator's server account. Submenus, separators, the
// settings and the external programs are always enabled.
bool ItemEnabled(const MenuItemDef& item, const MenuContext& ctx);
// Why an item is disabled (its tooltip); empty when enabled.
QString DisabledReason(const MenuItemDef& item, const MenuContext& ctx);
// The insurer code of the items of "Реквизиты СМО" (captioned with the insurer's name from
// COMPANY at run time); empty for every other item.
QString InsurerCode(const MenuItemDef& item);

// ---- The maintenance gate's keys -------------------------------------------------------------

struct GateKeys {
    os::ModifierKey modifier = os::ModifierKey::Ctrl;
    os::ToggleKey toggle = os::ToggleKey::CapsLock;
    bool operator==(const GateKeys&) const = default;
};
// Reads "Ctrl+CapsLock" and the like (case-insensitive); a text it cannot read gives the default.
GateKeys ParseGateKeys(const QString& text);

} // namespace zared::vorlask
