/*
 * Keeps the menu structure as one constant table of rows and answers from it where an item sits,
 * whether it is shown, and whether it can run. Rows point to their parent by name, so questions
 * about nesting climb from row to row through a name index until a name that is no row, which is a
 * top menu. Visibility depends only on the row and the context passed in, while the enabled state
 * also asks the service slots what is installed at that moment. Enabled answers can therefore
 * change once a service is installed, and callers have to ask again. The separate parser at the
 * end turns a settings text into the key pair of the maintenance gate.
 */
#include "MainMenuU.h"

#include <QHash>

namespace zared::vorlask {

namespace {

using A = Act;
using R = Rule;
using C = Command;

// Positional rows follow the field order name, caption, parent, act, tag, arg, rule, command,
// extra. Report rows carry their number in tag; pages, kinds and variants go in arg, so a number
// in the wrong place is looked up as 0 or -1. A parent must be another row's name or one of the
// top menus, and the chain must not form a loop, because the climbs below stop only at a name that
// is no row. Each submenu row stands before the rows it holds. A Window row has to name its
// command, since the default is a real slot, ProfileRegister.
constexpr MenuItemDef Table[] = {
    // ---- main menu -------------------------------------------------------------------------------
    {"N60", "Меню пользователя", "MainMenu", A::Submenu, 0, -1, R::UserMenu},
    {"N63", "Смена пароля", "N60", A::UserMenu},
    {"N64", "Раздел администратора", "MainMenu", A::Submenu, 0, -1, R::AdminMenu},
    {"N65", "Учетные записи пользователей", "N64", A::AdminSection, 0, 0},
    {"N66", "Текущие подключения", "N64", A::AdminSection, 0, 1, R::ServerOK},
    {"N72", "Журнал событий", "N64", A::AdminSection, 0, 2, R::ServerOK},
    {"N75", "Реестр счетов", "MainMenu", A::Submenu, 0, -1, R::InvoiceMenu},
    {"N76", "Формирование реестра счетов...", "N75", A::InvoiceRegister, 0, 0},
    {"N90", "Реестр счетов по неприкрепленному населению...", "N75", A::InvoiceRegister, 0, 1},
    {"N104", "Настройка", "MainMenu", A::Submenu},
    {"N105", "Настройки программы", "N104", A::Settings},

    // ---- "Прием отчетов" -------------------------------------------------------------------------
    {"N12", "Прием отчетов", "PMOtherPrg", A::StartProgram, 0, 0},
    {"N13", "Состояние отчетов", "PMOtherPrg", A::StartProgram, 0, 1},

    // ---- "Справочники" ---------------------------------------------------------------------------
    {"N27", "Реквизиты Велигорского ТФОМС", "PMRefBook", A::RefBook, 0, 16},
    {"N39", "Реквизиты ГУЗО", "PMRefBook", A::RefBook, 0, 19},
    {"N40", "Реквизиты СМО", "PMRefBook", A::Submenu},
    {"N42", "СМО 2778", "N40", A::RefBook, 0, 20},
    {"N43", "СМО 2779", "N40", A::RefBook, 0, 21},
    {"N73", "СМО 2989", "N40", A::RefBook, 0, 25, R::YearAfter2010},
    {"N28", "-", "PMRefBook", A::Separator},
    {"N1", "справочник лицензий", "PMRefBook", A::RefBook, 0, 1},
    {"N36", "справочник лицензий по поликлинникам", "PMRefBook", A::RefBook, 0, 18},
    {"N2", "справочник отделений", "PMRefBook", A::RefBook, 0, 2},
    {"N3", "справочник МЭСов", "PMRefBook", A::RefBook, 0, 3},
    {"N33", "справочник МЭСов реанимации", "PMRefBook", A::RefBook, 0, 17},
    {"N4", "справочник компаний", "PMRefBook", A::RefBook, 0, 4},
    {"N5", "справочник \"koiki.dbf\"", "PMRefBook", A::RefBook, 0, 5},
    {"N6", "справочник ЛПУ", "PMRefBook", A::RefBook, 0, 6},
    {"N7", "справочник профилей", "PMRefBook", A::RefBook, 0, 7},
    {"N25", "справочник праздников", "PMRefBook", A::RefBook, 0, 15},
    {"N14", "справочник соответствия профилей", "PMRefBook", A::RefBook, 0, 12},
    {"N8", "справочник территорий", "PMRefBook", A::RefBook, 0, 8},
    {"N9", "справочник нозологий", "PMRefBook", A::RefBook, 0, 9},
    {"N10", "плановые показатели (профили)", "PMRefBook", A::RefBook, 0, 10},
    {"N100", "План коек (по профилям)", "PMRefBook", A::RefBook, 0, 30},
    {"N11", "плановые показатели (общие)", "PMRefBook", A::RefBook, 0, 11},
    // The modernisation books, each on its own page of one window.
    {.name = "N78", .caption = "Федеральные стандарты", .parent = "PMRefBook", .act = A::NewRef, .arg = 0,
     .extra = "Федеральные МЭСы"},
    {.name = "N84", .caption = "Тарифы на переподготовку", .parent = "PMRefBook", .act = A::NewRef, .arg = 1,
     .extra = "Переподготовка кадров"},
    {.name = "N87", .caption = "Доп.тариф дневных стационаров", .parent = "PMRefBook", .act = A::NewRef, .arg = 2,
     .extra = "Доп.тариф дневных стационаров"},
    {.name = "N88", .caption = "Модернизация по месяцам", .parent = "PMRefBook", .act = A::NewRef, .arg = 3,
     .extra = "Модернизация"},
    {.name = "N89", .caption = "справочник КСГ", .parent = "PMRefBook", .act = A::NewRef, .arg = 4,
     .rule = R::YearAfter2011, .extra = "Справочник КСГ"},
    {"N99", "Средняя длительность", "PMRefBook", A::Window, 0, -1, R::Always, C::MidKd},
    {.name = "N93", .caption = "однокональное финансирование", .parent = "PMRefBook", .act = A::NewRef, .arg = 5,
     .extra = "Одноканальное финансирование"},
    {"N68", "реестр ветеранов ВОВ", "PMRefBook", A::RefBook, 0, 24, R::Year2010},
    {"N106", "Сброс отметок о проведении выборок", "PMRefBook", A::Window, 0, -1, R::Always, C::ClearMarks},
    {"N15", "справочники прочие", "PMRefBook", A::Submenu},
    {"N45", "справочник групп диагнозов", "N15", A::RefBook, 0, 23},
    {"N17", "операции, анастезия, осложнения", "N15", A::RefBook, 0, 13},
    {"N102", "Доп. справочник по КСГ", "N15", A::RefBook, 0, 26},
    {"N19", "администрирование базы", "PMRefBook", A::Submenu, 0, -1, R::MaintenanceGate},
    {"N18", "все справочники", "N19", A::RefBook, 0, 14},
    {"N16", "обновление базы", "N19", A::Window, 0, -1, R::Always, C::UpdateScripts},
    {"N67", "удаление лишних лпу", "N19", A::Window, 0, -1, R::Always, C::DeleteHospitals},
    {"N118", "Заполнение данных КЛАДР", "N19", A::Window, 0, -1, R::Always, C::AddressCodes},
    {"N107", "Исправление базы актов", "PMRefBook", A::Submenu, 0, -1, R::MaintenanceGate},
    {"N108", "Исправоение кода источника", "N107", A::Window, 0, -1, R::Always, C::ActsSourceCode},
    {"N114", "Проверка и исправление статуса отчётов", "N107", A::Window, 0, -1, R::Always, C::ActsReportStatus},
    {"N119", "Удалить все РеЭкспертизы!", "N107", A::Window, 0, -1, R::Always, C::DeleteReExpertises},
    {"N5141", "Исправления для соответствия базе _514", "N107", A::Window, 0, -1, R::Always, C::ActsCaseNumbers},
    {"N1211", "Проставить санкции по базе актов", "N107", A::Window, 0, -1, R::Always, C::ActsSanctionSums},
    {"btn_drugs", "Лек. препараты", "PMRefBook", A::RefBook, 0, 28},

    // ---- "Анализ реестров": Экономисты -----------------------------------------------------------
    {"N20", "Экономисты", "PMAnaliz", A::Submenu},
    {"N01", "Объёмы и затраты (ЭКОН 0)", "N20", A::Report, 24},
    {"N95", "Объёмы и затраты по стационарно-замещающей помощи (ЭКОН 0)", "N20", A::Report, 50},
    {"N110", "Исполнение плана койко-дней (ЭКОН1)", "N20", A::Page, 0, 0},
    {"N113", "Исполнение плана койко-дней по СЗП (ЭКОН 11)", "N20", A::Page, 0, 16},
    {"N98", "Общий свод по ИСПОЛНЕНИЮ ПЛАНА", "N20", A::Report, 78},
    {"N103", "Исполнение плана по КСГ", "N20", A::Report, 53},
    {"N121", "Исполнения плана по оплачиваемым услугам", "N20", A::Report, 57},
    {"N891", "Показатели медицинской помощи (ЭКОН 8, 9)", "N20", A::Page, 0, 13},
    {"N151", "Дополнительная оплата медицинской помощи при проведении УДО ветеранов ВОВ (ЭКОН 15)", "N20", A::Page,
     0, 18, R::Year2010},
    {"N70", "Дополнительная оплата при нахождении родителей в стационаре (ЭКОН 14)", "N20", A::Page, 0, 17,
     R::Oplat1From2010},
    {"N141", "Сведения о работе медицинских организаций в системе ОМС (Форма 14 - МЕД)", "N20", A::Report, 25},
    {"N1462", "Приказ ФФОМС №146", "N20", A::Submenu},
    {"N1461", "Формирование отчетной формы", "N1462", A::Report, 37, -1, R::Oplat1From2012},
    {"N92", "Формирование общего свода", "N1462", A::Report, 38},
    {"N97", "Ф-МПП", "N20", A::Report, 52},
    {"N20171", "Ф-МПП_2017", "N20", A::Report, 58},
    {"N120", "Поиск пациентов по всем базам и печать справки", "N20", A::Window, 0, -1, R::Always, C::FindPeople},
    {"N621", "Форма Ф-62", "N20", A::Report, 56},
    {"N122", "Реализация ТПГГ", "N20", A::Report, 79},
    {"N116", "Свод по доп.тарифу", "N20", A::Report, 55},
    {"N123", "Свод по ВМП", "N20", A::Report, 80},
    {"N109", "Архив", "N20", A::Submenu},
    {"N23", "Средняя длительность пребывания больного в стационаре (ЭКОН2)", "N109", A::Page, 0, 1},
    {"N3451", "Свод по стационарной помощи (ЭКОН 3, 4, 5)", "N109", A::Page, 0, 2},
    {"N61", "Свод по стационару в разрезе уровней оказания мед. помощи (ЭКОН6)", "N109", A::Page, 0, 3},
    {"N71", "Анализ структуры предъявленных счетов (ЭКОН7)", "N109", A::Page, 0, 12},
    {"N101", "Количество счетов (количество пролеченных больных ЭКОН 10)", "N109", A::Report, 21},
    {"N1381", "Приказ №138", "N109", A::Submenu, 0, -1, R::Oplat1From2008},
    {"N57", "Объемы медицинской помощи, оказанной в рамках ТП ОМС (ЭКОН 12)", "N1381", A::Report, 22},
    {"N58", "Стоимость нозологий по федеральному стандарту за законченный случай лечения (ЭКОН 13)", "N1381",
     A::Report, 23},
    {"N59", "Выгрузка в файл \"Ввод данных\" ", "N109", A::Window, 0, -1, R::Oplat1From2011, C::InputData},
    {"N161", "Анализ выполнения муниципальных заказов (ЭКОН 16)", "N109", A::Report, 26, -1, R::Oplat1From2010Server},
    {"N162", "Анализ выполнения государственного задания", "N109", A::Report, 77},
    {"N171", "Свод по гемодиализу (ЭКОН 17)", "N109", A::Report, 27, -1, R::Oplat1From2011},
    {"econ19faco", "Свод по факоэмульсификации (ЭКОН 19)", "N109", A::Report, 39},
    {"N91", "Свод по одноканальному финансированию (ЭКОН 18)", "N109", A::Report, 36, -1, R::Oplat1From2012},
    {"N94", "Свод по расчетам КСГ (ЭКОН 20)", "N109", A::Report, 40},
    {"N211", "Свод по химиотерапии (ЭКОН 21)", "N109", A::Report, 41},
    {"N96", "Свод по дополнительному финансированию за соответствие МЭС", "N109", A::Report, 51},
    {"econOKS_ONMK", "Сведения о случаях с ОКС и ОНМК", "N20", A::Window, 0, -1, R::Always, C::OksOnmk},
    {"btnECO", "Случаи ЭКО по этапам", "N20", A::Report, 59},

    // ---- Эксперты ------------------------------------------------------------------------------------
    {"N21", "Эксперты", "PMAnaliz", A::Submenu},
    {"N111", "Анализ работы стационаров по МТЛ (ЭКСП1)", "N21", A::Page, 0, 4},
    {"N24", "Анализ работы стационаров по МТЛ (свод по ЛПУ) (ЭКСП2)", "N21", A::Page, 0, 5},
    {"N32", "Анализ кодов врачебных действий по сопутствующим заболеваниям (свод по ЛПУ) (ЭКСП3)", "N21", A::Page,
     0, 11},
    {"N29", "Анализ частоты госпитализации (ЭКСП4)", "N21", A::Window, 0, -1, R::Always, C::FrequencyAnalysis},
    {"N52", "Анализ количества МТЛ (ЭКСП5)", "N21", A::Window, 0, -1, R::Always, C::StageCountAnalysis},
    {"N35", "Случаи госпитализации с перекрытием сроков (ЭКСП6)", "N21", A::Page, 0, 15},
    {"N74", "Повторные госпитализации по одному и тому же заболеванию в течение 30 дней (ЭКСП7)", "N21", A::Report,
     28},
    {"N23081", "Выборка для 230 приказа ФФОМС (ЭКСП 8)", "N21", A::Report, 29, -1, R::Oplat1From2011Server},
    {"N115", "Поиск умерших на период лечения", "N21", A::Report, 54},
    {"N117", "Заполнение таблицы для анкетирования", "N21", A::Window, 0, -1, R::Always, C::Questionnaire},
    {"N124", "Заполнение данных о лекарствах", "N21", A::Report, 81},
    {"N128", "Кол-во и стоимость абортов", "N21", A::Report, 128},
    {"btnDisp", "Прошедшие диспансеризацию взрослого населения", "N21", A::Report, 129},

    // ---- ОМС -----------------------------------------------------------------------------------------
    {"N22", "ОМС", "PMAnaliz", A::Submenu},
    {"N112", "Анализ исполнения плана к-д в разрезе профилей и по уровням мед. помощи (ОМС1)", "N22", A::Page, 0, 6},
    {"N26", "Структура и объемы деятельности стационарной помощи (по профилям) (ОМС2)", "N22", A::Page, 0, 7},
    {"N31", "Анализ длительности госпитализации (ОМС3)", "N22", A::Page, 0, 8},
    {"N41", "Анализ оборота койки в динамике по месяцам (ОМС4)", "N22", A::Page, 0, 9},
    {"N51", "Анализ среднегодовой занятости койки (ОМС5)", "N22", A::Page, 0, 10},
    {"N62", "Структура и объемы деятельности стационарной помощи (в разрезе ЛПУ) (ОМС6)", "N22", A::Page, 0, 14},
    {"N37", "Анализ случаев госпитализации (смерть) (ОМС 7)", "N22", A::Window, 0, -1, R::Always, C::DeathAnalysis},
    {"N81", "Статистика пролеченного местного населения по СМО в разрезе ЛПУ (ОМС 8)", "N22", A::Window, 0, -1,
     R::Always, C::InsurerStatistics},
    {"N38", "Выборка для анализа МЗ по адресу регистрации застрахованного (ОМС 9) ", "N22", A::Window, 0, -1,
     R::Always, C::AddressAnalysis},
    {"N921", "Анализ выполнения МЗ по ОМС для населения МО (ОМС 9.2) ", "N22", A::Window, 0, -1, R::Always,
     C::DistrictAnalysis},
    {"N54", "Анализ застрахованных по ОМС граждан (ОМС 10)", "N22", A::Report, 20},

    // ---- ГУЗО ----------------------------------------------------------------------------------------
    {"NGUZO", "ГУЗО", "PMAnaliz", A::Submenu},
    {"N47", "Анализ исполнения плана койко-дней", "NGUZO", A::Report, 1},
    {"N48", "Средняя длительность пребывания больного в стационаре", "NGUZO", A::Report, 2},

    // ---- Госпиталь ВВ ------------------------------------------------------------------------------
    {"N49", "Госпиталь ВВ", "PMAnaliz", A::Submenu, 0, -1, R::GVV},
    {"N50", "Исполнение плана койко-дней в разрезе отделений", "N49", A::Report, 11},
    {"N53", "Анализ количества операций", "N49", A::Report, 12},
    {"N55", "Количественные показатели", "N49", A::Report, 13},
    {"N56", "Количество пролеченных в разрезе уровней МЭС", "N49", A::Report, 14},
    {"N69", "Количество случаев в разрезе прфилей и кодов МЭС", "N49", A::Report, 15},

    // ---- Модернизация -------------------------------------------------------------------------------
    {"N79", "Модернизация", "PMAnaliz", A::Submenu, 0, -1, R::Oplat1From2011},
    {"N80", "Общий свод по модернизации", "N79", A::Report, 30},
    {"N210", "Общий свод по модернизации 2", "N79", A::Report, 35},
    {"N82", "Свод в разрезе групп заболеваний", "N79", A::Report, 31},
    {"N83", "Объемы и денежные средства", "N79", A::Report, 32},
    {"N85", "Свод в разрезе профилей коек", "N79", A::Report, 33},
    {"N86", "Свод по переподготовке", "N79", A::Report, 34},
};

// Name lookup over the table, built at the first call and kept for the rest of the run. Names must
// be unique: a second row with the same name would replace the first one here, though both would
// still be met when the table is walked in order.
const QHash<QString, const MenuItemDef*>& index()
{
    // A function-local static is initialised once, even if several threads make the first call
    // together.
    static const QHash<QString, const MenuItemDef*> byName = [] {
        QHash<QString, const MenuItemDef*> h;
        // The loop variable has to be a reference: the hash stores the address of the row itself,
        // which stays valid because the table has static storage. The address of a copy would
        // dangle after each pass.
        for (const MenuItemDef& d : Table)
            h.insert(QString::fromLatin1(d.name), &d);
        return h;
    }();
    return byName;
}

// Tells whether the item lies at any depth below the menu, which may be a top menu or a submenu.
// N57 climbs N1381, N109, N20, PMAnaliz, so it is under each of these four. An item is not under
// its own name.
bool underMenu(const MenuItemDef& item, const QString& menu)
{
    for (const MenuItemDef* d = &item; d;) {
        const QString parent = QString::fromLatin1(d->parent);
        // Compared before the lookup, because a top menu has no row: looking it up first would
        // give null and end the loop without a match.
        if (parent == menu)
            return true;
        // Null here means the parent was a top menu other than the one asked for, and the loop
        // ends with false.
        d = FindMenuItem(parent);
    }
    return false;
}

// Applies the rule of the item and of each submenu above it, so a hidden submenu hides its whole
// content. N57 has the rule Always, but in 2007 its parent N1381 fails Oplat1From2008, and the
// result is false.
bool visibleWithParents(const MenuItemDef& item, const MenuContext& ctx)
{
    for (const MenuItemDef* d = &item; d; d = FindMenuItem(QString::fromLatin1(d->parent))) {
        if (!ItemVisible(*d, ctx))
            return false;
    }
    return true;
}

// The gate rule stands only on the submenus N19 and N107, so their commands are recognised by
// climbing to them. The walk starts at the item itself, so the two submenus also count as under
// the gate; the caller leaves submenus out by their act.
bool underGate(const MenuItemDef& item)
{
    for (const MenuItemDef* d = &item; d; d = FindMenuItem(QString::fromLatin1(d->parent))) {
        if (d->rule == Rule::MaintenanceGate)
            return true;
    }
    return false;
}

// Whether the item's service is installed and offers it.
bool providerReady(const MenuItemDef& item)
{
    // There is no default branch, so a compiler can warn when a new Act value has no case here.
    switch (item.act) {
    case Act::Submenu:
    case Act::Separator:
    case Act::Settings:
    case Act::StartProgram:
        return true;
    case Act::Report:
        // The slot is tested before it is asked, since it is null until a report service is
        // installed. Reports are identified by tag, unlike the pages and kinds below, which use
        // arg.
        return reportWindows() && reportWindows()->OffersReport(item.tag);
    case Act::Page:
        return analysisWindow() && analysisWindow()->OffersPage(item.arg);
    case Act::RefBook:
        return refBooks() && refBooks()->OffersKind(item.arg);
    case Act::NewRef:
        return newRef() && newRef()->OffersPage(item.arg);
    case Act::Window:
        // Only the presence of the command counts here; a Window row has no page or kind to offer.
        return windowCommand(item.command) != nullptr;
    case Act::InvoiceRegister:
        return invoiceRegister() != nullptr;
    case Act::UserMenu:
    case Act::AdminSection:
        return userAdministration() != nullptr;
    }
    // Reached only by an act without a case, which then counts as not ready and leaves its item
    // disabled.
    return false;
}

} // namespace

// The span views the static table without copying it, so it and pointers to its rows stay valid
// for the whole run.
std::span<const MenuItemDef> MenuTable()
{
    return Table;
}

// The match is exact, including case. The null for an unknown name is also what ends the climbs
// through the parents, so a row named like a top menu, such as "PMAnaliz", would break them.
const MenuItemDef* FindMenuItem(const QString& name)
{
    return index().value(name, nullptr);
}

std::optional<int> AnalysisPage(const QString& name)
{
    const MenuItemDef* d = FindMenuItem(name);
    // The act is checked because arg means something else in other rows: N110 gives page 0, while
    // N1 has arg 1 as a reference book kind and must give nullopt.
    if (!d || d->act != Act::Page)
        return std::nullopt;
    return d->arg;
}

// Climbs to the highest row and returns that row's parent. For N42 the climb goes to N40, whose
// parent PMRefBook is no row, so the result is "PMRefBook". An item directly in a top menu skips
// the loop.
QString RootMenu(const MenuItemDef& item)
{
    const MenuItemDef* d = &item;
    while (const MenuItemDef* parent = FindMenuItem(QString::fromLatin1(d->parent)))
        d = parent;
    return QString::fromLatin1(d->parent);
}

bool IsAdministrator(const QString& userName)
{
    // A name such as " sysdba " matches as well. An empty name does not, so in AuthMode it gets
    // the user menu.
    return userName.trimmed().toUpper() == QLatin1String("SYSDBA");
}

// Reads nothing but its arguments, so the same context gives the same answer. A WorkYear left at 0
// fails all the rules that depend on the year.
bool RuleHolds(Rule rule, const MenuContext& c)
{
    const bool oplat1 = c.CurOplat == 1;
    switch (rule) {
    case Rule::Always: return true;
    // This rule and the next one exclude each other, so at most one of the two menus shows;
    // without AuthMode both are hidden.
    case Rule::UserMenu: return c.AuthMode && !IsAdministrator(c.CurUserName);
    case Rule::AdminMenu: return c.AuthMode && IsAdministrator(c.CurUserName);
    case Rule::ServerOK: return c.ServerOK;
    case Rule::InvoiceMenu: return c.WorkYear > 2010 && oplat1;
    // The "After" rules leave out the year they name and the "From" rules include it: 2010 fails
    // YearAfter2010 but passes Oplat1From2010 when CurOplat is 1.
    case Rule::YearAfter2010: return c.WorkYear > 2010;
    case Rule::YearAfter2011: return c.WorkYear > 2011;
    case Rule::Year2010: return c.WorkYear == 2010;
    case Rule::MaintenanceGate: return c.GateKeys;
    case Rule::Oplat1From2008: return oplat1 && c.WorkYear >= 2008;
    case Rule::Oplat1From2010: return oplat1 && c.WorkYear >= 2010;
    case Rule::Oplat1From2011: return oplat1 && c.WorkYear >= 2011;
    case Rule::Oplat1From2012: return oplat1 && c.WorkYear >= 2012;
    case Rule::Oplat1From2010Server: return oplat1 && c.WorkYear >= 2010 && c.ServerOK;
    case Rule::Oplat1From2011Server: return oplat1 && c.WorkYear >= 2011 && c.ServerOK;
    case Rule::GVV: return c.GVV;
    }
    // A rule without a case hides its item rather than showing it.
    return false;
}

bool ItemVisible(const MenuItemDef& item, const MenuContext& ctx)
{
    return RuleHolds(item.rule, ctx);
}

// Walks the table in order, which gives the menu order without sorting. The asked menu itself is
// not listed, but if it is a submenu its own rule and those above it still apply, so a hidden
// submenu gives an empty list. Separators are listed by name like other items.
QStringList VisibleItems(const QString& menu, const MenuContext& ctx)
{
    QStringList names;
    for (const MenuItemDef& d : Table) {
        if (underMenu(d, menu) && visibleWithParents(d, ctx))
            names << QString::fromLatin1(d.name);
    }
    return names;
}

// Derived from the reason text, so the enabled state and the tooltip come from the same checks. An
// item is enabled exactly when there is no reason against it.
bool ItemEnabled(const MenuItemDef& item, const MenuContext& ctx)
{
    return DisabledReason(item, ctx).isEmpty();
}

// Checks the provider first, so a gated command whose service is not installed gets the "not
// built" text even for a user without the administrator's account. Visibility plays no part here.
// With ServerAdmin false, N67 is refused with the SYSDBA text while its submenu N19 stays enabled
// and can still be opened.
QString DisabledReason(const MenuItemDef& item, const MenuContext& ctx)
{
    if (!providerReady(item))
        return NotBuiltText(QString::fromUtf8(item.caption).trimmed());
    // The gate's keys only show the maintenance commands; the server decides who runs them.
    if (underGate(item) && item.act != Act::Submenu && !ctx.ServerAdmin)
        return QString::fromUtf8(item.caption)
            + QStringLiteral(": доступно только администратору базы данных (SYSDBA)");
    return QString();
}

// Chosen by component name rather than read from the caption, because the caption is replaced by
// the insurer's name at run time. The arg of these rows is the reference book kind (20, 21, 25),
// not the insurer code. A further insurer item needs a branch here as well as a table row.
QString InsurerCode(const MenuItemDef& item)
{
    const QString name = QString::fromLatin1(item.name);
    if (name == QLatin1String("N42"))
        return QStringLiteral("2778");
    if (name == QLatin1String("N43"))
        return QStringLiteral("2779");
    if (name == QLatin1String("N73"))
        return QStringLiteral("2989");
    return QString();
}

GateKeys ParseGateKeys(const QString& text)
{
    // Starts as Ctrl and CapsLock from the member defaults, and is returned unchanged for any text
    // that cannot be read.
    GateKeys keys;
    // Lower case and the removal of spaces let " Ctrl + CapsLock " become "ctrl" and "capslock".
    // Only the space character is removed, so a tab makes the part unknown.
    const QStringList parts = text.toLower().remove(QLatin1Char(' ')).split(QLatin1Char('+'));
    // An empty text splits into one empty part and "ctrl+shift+capslock" into three; both give the
    // default.
    if (parts.size() != 2)
        return keys;
    static const QHash<QString, os::ModifierKey> modifiers = {
        {QStringLiteral("ctrl"), os::ModifierKey::Ctrl}, {QStringLiteral("shift"), os::ModifierKey::Shift},
        {QStringLiteral("alt"), os::ModifierKey::Alt}};
    static const QHash<QString, os::ToggleKey> toggles = {
        {QStringLiteral("capslock"), os::ToggleKey::CapsLock}, {QStringLiteral("numlock"), os::ToggleKey::NumLock},
        {QStringLiteral("scrolllock"), os::ToggleKey::ScrollLock}};
    // The order is fixed, modifier first, so "CapsLock+Ctrl" is not recognised. One bad part
    // rejects the whole text: "Shift+Foo" gives Ctrl and CapsLock, not Shift with the default
    // toggle.
    if (!modifiers.contains(parts[0]) || !toggles.contains(parts[1]))
        return keys;
    return {modifiers.value(parts[0]), toggles.value(parts[1])};
}

} // namespace zared::vorlask
