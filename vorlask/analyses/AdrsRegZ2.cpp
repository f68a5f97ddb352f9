/*
 * Counts the treatment stages and bed-days of the residents of one district, or of districts 1 to
 * 23, and writes them by bed profile, split between the district's own hospital and the others.
 * readDistricts fetches the figures of the districts asked for in one query, and readDistrict
 * picks each district's share from those rows in memory. The run writes one block of rows per
 * district and adds to a total per column, from which the summary rows at the top are filled last.
 * The district number serves as an index into the table, so validate has to come before run.
 */
#include "AdrsRegZ2.h"

#include "CommonU.h"
#include "HospitalListModel.h"
#include "ReportSheet.h"
#include "VorlaskServices.h"
#include "WindowRun.h"

#include "common/ExcelBordersU.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <QSet>

#include <cmath>
#include <map>
#include <vector>

namespace zared::vorlask {

namespace {

// The region's districts as the registration addresses spell them; the settings may replace
// any of them.
const char* const kDistricts[25][3] = {
    {"Алексеевский", "АЛЕКСЕЕВСКИЙ", "АЛЕКСЕЕВСКИЙ Р-Н"},
    {"Березовский", "БЕРЕЗОВСКИЙ", "БЕРЁЗОВСКИЙ"},
    {"Велигорский", "ВЕЛИГОРСКИЙ", nullptr},
    {"Горнозаводский", "ГОРНОЗАВОДСКИЙ", nullptr},
    {"Дубравный", "ДУБРАВНЫЙ", nullptr},
    {"Еловский", "ЕЛОВСКИЙ", "ЁЛОВСКИЙ"},
    {"Жуковский", "ЖУКОВСКИЙ", nullptr},
    {"Заречный", "ЗАРЕЧНЫЙ", "ЗАРЕЧЕНСКИЙ"},
    {"Ивановский", "ИВАНОВСКИЙ", nullptr},
    {"Калиновский", "КАЛИНОВСКИЙ", nullptr},
    {"Лесной", "ЛЕСНОЙ", nullptr},
    {"Мирный", "МИРНЫЙ", nullptr},
    {"Новосельский", "НОВОСЕЛЬСКИЙ", nullptr},
    {"Озерный", "ОЗЕРНЫЙ", "ОЗЁРНЫЙ"},
    {"Первомайский", "ПЕРВОМАЙСКИЙ", nullptr},
    {"Речной", "РЕЧНОЙ", nullptr},
    {"Сосновский", "СОСНОВСКИЙ", nullptr},
    {"Тихий", "ТИХИЙ", nullptr},
    {"Узловой", "УЗЛОВОЙ", nullptr},
    {"Федоровский", "ФЕДОРОВСКИЙ", "ФЁДОРОВСКИЙ"},
    {"Холмский", "ХОЛМСКИЙ", nullptr},
    {"Чистопольский", "ЧИСТОПОЛЬСКИЙ", nullptr},
    {"Широковский", "ШИРОКОВСКИЙ", nullptr},
    {"Тальмерский", "ТАЛЬМЕРСКИЙ", nullptr},
    {"г. Тальмерск", "ТАЛЬМЕРСК", "Г. ТАЛЬМЕРСК"},
};

// The captions of a block, written below the district's name in this order. The run places its
// figures by fixed offsets from the name row, 2 and 3 for the stages, 4 and 5 for the bed-days, so
// a caption moved here needs its offset moved too. The first caption gets no figure from the run.
const char* const kBlockLabels[] = {"Население района", "Пролечено населения района в ЛПУ района",
                                    "Пролечено населения района в других ЛПУ", "Количество к\\д по ЛПУ района",
                                    "Количество к\\д по другим ЛПУ области"};

// Column 2 holds the totals and columns 3 to 32 the single profiles. DistrictProfileColumn must
// stay within this limit, or the summary rows would miss a column.
constexpr int kLastColumn = 32; // AF

// Per profile: stages and bed-days.
using ProfileFigures = std::map<int, std::pair<qint64, qint64>>;

// The stages and bed-days of the period by district spelling (as the database upper-cases and
// trims it), hospital and profile: read once for all the districts asked for, each district's
// figures taken from it (a query per district and hospital side read the year 46 times).
struct DistrictRow {
    QString spelling;
    // A report without a hospital belongs to neither side. The number alone would have to put it
    // on one of them, so readDistrict tests this flag first.
    bool lpuNull = false;
    int lpu = 0;
    int profile = 0;
    qint64 stages = 0, days = 0;
};

// A string as the database compares it: trailing blanks do not count.
QString PaddedKey(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ')
        --n;
    return s.left(n);
}

// One row comes back per spelling, hospital and profile, so a district with two spellings can have
// two rows for the same hospital and profile; readDistrict adds them up. Reports count whole: one
// that begins before the first day or ends after the last is left out, even if it overlaps the
// period.
std::vector<DistrictRow> readDistricts(ReportRun& run, const QList<District>& districts)
{
    // A spelling shared by two districts enters the list once, and readDistrict later finds its
    // rows for both of them.
    QVariantList spellings;
    for (const District& d : districts)
        for (const QString& s : d.spellings)
            if (!spellings.contains(s))
                spellings << s;
    // Each stage with its own bed-days: a case of several stages adds each stage's days once.
    // Only the profiles of the book count; the stages are counted before the book is looked
    // at (a look-up per stage), once per profile code.
    db::Query q(run.report(), QStringLiteral(
        "select x.RAI, x.LPU, x.PR, x.K_MTL, x.K_KD from (select upper(trim(s.RAION)) as RAI, r.LPU, m.PR_OMS as PR,"
        " cast(count(m.PR_OMS) as integer) as K_MTL, sum(coalesce(m.KD, 0)) as K_KD"
        " from STACION s join MTL m on m.ID_ILL = s.ID_ILL"
        " join REPORTS r on r.REPN = s.REPN"
        " where r.INOGOR = '0' and r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = :oplat and m.OPLAT = :oplat2"
        " and m.PR_OMS not in (11, 20, 22, 23) and r.TIP_STAC = 1"
        " and r.DATE_BEG >= :db and r.DATE_END <= :de and upper(trim(s.RAION)) in %spellings"
        " group by 1, 2, 3) x where exists (select 1 from PROFIL p where p.TIP_PROF = x.PR)"));
    // The payment kind is asked of the report and of the stage, so a stage paid another way inside
    // a matching report does not count.
    q.setParam(QStringLiteral("oplat"), run.context().payKind);
    q.setParam(QStringLiteral("oplat2"), run.context().payKind);
    q.setParam(QStringLiteral("db"), run.dateBeg());
    q.setParam(QStringLiteral("de"), run.dateEnd());
    // The list is a fragment because its length changes with the run: district 3 has one built-in
    // spelling, district 1 has two.
    q.setMacro(QStringLiteral("spellings"), db::SqlFragment::inList(spellings));
    std::vector<DistrictRow> out;
    for (q.open(); !q.eof(); q.next()) {
        DistrictRow r;
        // QString takes trailing blanks into account, so they are cut here and in readDistrict
        // alike; a row the query matched is then found again in memory.
        r.spelling = PaddedKey(q.fieldByName(QStringLiteral("RAI")).asString());
        r.lpuNull = q.fieldByName(QStringLiteral("LPU")).isNull();
        r.lpu = q.fieldByName(QStringLiteral("LPU")).asInt();
        r.profile = q.fieldByName(QStringLiteral("PR")).asInt();
        r.stages = q.fieldByName(QStringLiteral("K_MTL")).asInt64();
        r.days = q.fieldByName(QStringLiteral("K_KD")).asInt64();
        out.push_back(r);
    }
    return out;
}

// A district's figures by profile: its own hospital's (the hospital numbered as the district)
// or the other hospitals'.
ProfileFigures readDistrict(const std::vector<DistrictRow>& rows, const District& d, bool own)
{
    QSet<QString> spellings;
    for (const QString& s : d.spellings)
        spellings.insert(PaddedKey(s));
    ProfileFigures out;
    for (const DistrictRow& r : rows) {
        // With own set, the rows of the hospital numbered as the district pass; without it, those
        // of all other hospitals. For district 3 a row of hospital 3 goes to the first call and a
        // row of hospital 7 to the second, so no row counts on both sides.
        if (r.lpuNull || (r.lpu == d.number) != own || !spellings.contains(r.spelling))
            continue;
        // A profile seen for the first time starts at zero. Rows of 4 stages with 30 days and 1
        // stage with 6 days make 5 stages and 36 days.
        auto& f = out[r.profile];
        f.first += r.stages;
        f.second += r.days;
    }
    return out;
}

} // namespace

// Entry n - 1 of the result is district n, and both the run and the dialog rely on that order.
// Without settings, or with an empty key, the built-in row stands.
QList<District> DistrictTable(const ini::IniFile* settings)
{
    QList<District> out;
    for (int n = 1; n <= 25; ++n) {
        District d;
        d.number = n;
        const auto& def = kDistricts[n - 1];
        // The word for a district is added to the built-in names 1 to 24; the last entry is a
        // city. A name from the settings is taken as written.
        d.name = n == 25 ? QString::fromUtf8(def[0]) : QString::fromUtf8(def[0]) + QStringLiteral(" район");
        for (int k = 1; k < 3; ++k)
            if (def[k])
                d.spellings << QString::fromUtf8(def[k]);
        const QString custom = settings
            ? settings->readString(QStringLiteral("Districts"), QString::number(n), QString()).trimmed()
            : QString();
        if (!custom.isEmpty()) {
            // The settings replace the name and the spellings together: "Имя|ПЕРВОЕ| |второе"
            // gives the name Имя and the spellings ПЕРВОЕ and ВТОРОЕ, the blank part being
            // dropped. A value without a bar leaves the district with no spelling, so no address
            // matches it. Capitals are needed because the query compares upper-cased addresses.
            const QStringList parts = custom.split(QLatin1Char('|'));
            d.name = parts.first().trimmed();
            d.spellings.clear();
            for (int k = 1; k < parts.size(); ++k)
                if (!parts[k].trimmed().isEmpty())
                    d.spellings << parts[k].trimmed().toUpper();
        }
        out << d;
    }
    return out;
}

// The gaps 11, 20, 22 and 23 are the profiles the query of readDistricts excludes, and each gap
// shifts the offset: 10 goes to column 12, 12 to 13, 24 to 22. A profile that gives 0 is counted
// by the run in column 2 alone.
int DistrictProfileColumn(int profile)
{
    if (profile >= 1 && profile <= 10)
        return profile + 2;
    if (profile >= 12 && profile <= 19)
        return profile + 1;
    if (profile == 21)
        return 21;
    if (profile >= 24 && profile <= 34)
        return profile - 2;
    return 0;
}

void DistrictAnalysisJob::validate(const ReportInputs& in) const
{
    // Both ends must be real months before their order is compared, so an unset month, sent as 0,
    // gets the message about choosing a period. Equal months pass and mean a single month.
    if (in.monthFrom < 1 || in.monthFrom > 12 || in.monthTo < 1 || in.monthTo > 12)
        throw ReportInputError(QStringLiteral("Выберите период формирования данных"));
    if (in.monthTo < in.monthFrom)
        throw ReportInputError(QStringLiteral("Проверьте порядок заданных месяцев"));
    // The run uses lpu - 1 as an index into the 25 districts, and this range keeps it inside the
    // table. With all districts asked for, the number is not looked at.
    if (!in.allLpu && (in.lpu < 1 || in.lpu > 25))
        throw ReportInputError(QStringLiteral("Выберите район из списка (1..25)"));
}

void DistrictAnalysisJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const QString path = xlsx::templatePath(run.context().templateDir, QStringLiteral("t27.xlt"));
    // A missing template ends the run with a message and no workbook, before any query is made.
    if (!QFile::exists(path)) {
        run.message(QStringLiteral("Не найден файл ") + path);
        return;
    }
    const QList<District> table = DistrictTable(run.context().settings);
    auto book = run.openTemplate(QStringLiteral("t27.xlt"));
    xlsx::Worksheet& s = book->sheet(1);

    db::Query obl(run.report(), QStringLiteral("select l.PPLWORK from LPU l where l.ID = 25"));
    obl.open();
    // Every column gets the same population, since each profile is measured against it. Without a
    // row for hospital 25 it is 0, and the rates further down are left out.
    const qint64 population = obl.isEmpty() ? 0 : obl.fieldByName(QStringLiteral("PPLWORK")).asInt64();
    for (int c = 2; c <= kLastColumn; ++c)
        s.setNumber(6, c, double(population));
    const double p = double(population) * 1000.0;

    const QDateTime now = run.now();
    const QString tail = QStringLiteral(", стационар круглосуточный ") + MonthName(in.monthFrom) + QStringLiteral("-")
        + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(run.context().workYear)
        + QStringLiteral(", по состоянию базы на ") + now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    QList<District> districts;
    // All districts means the first 23 entries of the table; 24 and 25 can be had only by their
    // number.
    if (in.allLpu)
        districts = table.mid(0, 23);
    else
        districts << table[in.lpu - 1];
    s.setText(4, 1, (in.allLpu ? QStringLiteral("Вся область") : districts.first().name) + tail);

    // Stages (b) and bed-days (c) of the run per column.
    std::map<int, std::pair<qint64, qint64>> run_;
    // A block takes 7 rows: the name, five captions and an empty row. The first begins at row 12,
    // the second at 19, the third at 26.
    int first = 12;
    const std::vector<DistrictRow> rows = readDistricts(run, districts);
    run.progress(0, int(districts.size()));
    int step = 0;
    for (const District& d : districts) {
        run.checkCancel();
        s.setText(first, 1, d.name);
        s.range(first, 1, first, 1).setBold(true);
        for (int k = 0; k < 5; ++k)
            s.setText(first + 1 + k, 1, QString::fromUtf8(kBlockLabels[k]));
        for (bool own : {true, false}) {
            const int countRow = first + (own ? 2 : 3);
            const int daysRow = first + (own ? 4 : 5);
            qint64 stages = 0, days = 0;
            for (const auto& [profile, f] : readDistrict(rows, d, own)) {
                // The totals are taken before the column is looked up, so a profile without a
                // column still counts in column 2, which may then exceed the sum of the other
                // columns.
                stages += f.first;
                days += f.second;
                const int col = DistrictProfileColumn(profile);
                if (col == 0)
                    continue;
                s.setNumber(countRow, col, double(f.first));
                s.setNumber(daysRow, col, double(f.second));
                run_[col].first += f.first;
                run_[col].second += f.second;
            }
            // Written even when zero: a district without care shows 0 here, while its profile
            // columns stay as the template has them.
            s.setNumber(countRow, 2, double(stages));
            s.setNumber(daysRow, 2, double(days));
            run_[2].first += stages;
            run_[2].second += days;
        }
        first += 7;
        run.progress(++step);
    }
    // The summary covers the districts of this run, own and other hospitals together; for a single
    // district it is the sum of its two sides. A column without figures keeps the template's cells
    // in rows 7 to 10.
    for (int c = 2; c <= kLastColumn; ++c) {
        const auto [b, cDays] = run_.count(c) ? run_[c] : std::pair<qint64, qint64>{0, 0};
        if (b > 0)
            s.setNumber(7, c, double(b));
        if (cDays > 0)
            s.setNumber(8, c, double(cDays));
        if (b > 0 && p > 0) {
            // With a population of 500 and 1234 stages, p is 500000 and 1234 * 1000 / p is 2.468;
            // times 100 it rounds to 247, which gives 2.47. The two factors of 1000 cancel out, so
            // the rate is the count divided by the stored population. The test of p prevents a
            // division by zero.
            s.setNumber(9, c, std::round(double(b) * 1000.0 / p * 100.0) / 100.0);
            s.setNumber(10, c, std::round(double(cDays) * 1000.0 / p * 100.0) / 100.0);
        }
    }
    SetSheetRangeBorders(s, QStringLiteral("A12"), ColumnLetters(first, kLastColumn));
    run.save(*book, QStringLiteral("t27.xlt"));
}

// ---- The dialog ---------------------------------------------------------------------------------

TfAdrRegZ2::TfAdrRegZ2(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Анализ выполнения МЗ по ОМС"));
    setFixedSize(330, 420);
    DBGridLPU1 = new QTableWidget(this);
    DBGridLPU1->setGeometry(8, 8, 314, 250);
    DBGridLPU1->setColumnCount(1);
    DBGridLPU1->setHorizontalHeaderLabels({QStringLiteral("Район")});
    DBGridLPU1->horizontalHeader()->setStretchLastSection(true);
    DBGridLPU1->verticalHeader()->hide();
    DBGridLPU1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridLPU1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridLPU1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridLPU1->setToolTip(QStringLiteral("Список доступных для выбора ЛПУ"));
    AllLPU = new QCheckBox(QStringLiteral("все районы"), this);
    AllLPU->setGeometry(8, 264, 200, 20);
    auto* period = new QLabel(QStringLiteral("За период"), this);
    period->setGeometry(8, 292, 100, 18);
    auto* from = new QLabel(QStringLiteral("с"), this);
    from->setGeometry(8, 316, 14, 18);
    DBLCBFrom = new QComboBox(this);
    DBLCBFrom->setGeometry(24, 314, 120, 22);
    auto* to = new QLabel(QStringLiteral("по"), this);
    to->setGeometry(156, 316, 20, 18);
    DBLCBTo = new QComboBox(this);
    DBLCBTo->setGeometry(180, 314, 120, 22);
    for (QComboBox* c : {DBLCBFrom, DBLCBTo}) {
        for (int m = 1; m <= 12; ++m)
            c->addItem(MonthName(m), m);
        // No month is chosen in advance; an untouched box is sent as 0, which validate refuses.
        c->setCurrentIndex(-1);
    }
    BitBtn2 = new QPushButton(QStringLiteral("Сформировать"), this);
    BitBtn2->setGeometry(60, 380, 100, 28);
    BitBtn1 = new QPushButton(QStringLiteral("&Выход"), this);
    BitBtn1->setGeometry(170, 380, 100, 28);
    connect(BitBtn2, &QPushButton::clicked, this, &TfAdrRegZ2::BitBtn2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

// Grid row i shows district i + 1, and BitBtn2Click turns the row back into the number, so the
// rows must keep the table's order. The constructor calls this, so contextFactory has to be set
// before the dialog is created if the list is to come from it.
void TfAdrRegZ2::FormCreate()
{
    const ReportContext ctx = contextFactory ? contextFactory() : ProgramReportContext();
    districts_ = DistrictTable(ctx.settings);
    DBGridLPU1->setRowCount(int(districts_.size()));
    for (int i = 0; i < districts_.size(); ++i)
        DBGridLPU1->setItem(i, 0, new QTableWidgetItem(districts_[i].name));
    DBGridLPU1->setCurrentCell(0, 0);
}

void TfAdrRegZ2::BitBtn2Click()
{
    ReportInputs in;
    in.monthFrom = DBLCBFrom->currentIndex() < 0 ? 0 : DBLCBFrom->currentData().toInt();
    in.monthTo = DBLCBTo->currentIndex() < 0 ? 0 : DBLCBTo->currentData().toInt();
    in.allLpu = AllLPU->isChecked();
    // Without a current row this is -1 + 1 = 0, which validate refuses unless all districts are
    // ticked.
    in.lpu = DBGridLPU1->currentRow() + 1;
    // The context is made anew at each click, so the run follows CurOplat as it stands then; a
    // value that is not positive falls back to kind 1.
    ReportContext ctx = contextFactory ? contextFactory() : ProgramReportContext();
    ctx.payKind = CurOplat > 0 ? CurOplat : 1;
    DistrictAnalysisJob job;
    ReportOutput output;
    RunJobFromWindow(job, in, ctx, output);
}

void installDistrictAnalysisWindow(QWidget* mainWindow)
{
    // The dialog is made once and shown again by each command, so the months and the district
    // chosen last are still there. The main window owns it when one is given, and the handler
    // keeps a bare pointer that must not outlive it.
    auto* window = new TfAdrRegZ2(mainWindow);
    installWindowCommand(Command::DistrictAnalysis, [window](TMainForm&) {
        window->exec();
    });
}

} // namespace zared::vorlask
