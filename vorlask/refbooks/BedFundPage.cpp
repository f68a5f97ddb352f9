#include "BedFundPage.h"

#include "CommonU.h"
#include "DbfLoad.h"
#include "FormMESWorkU.h"
#include "PageWidgets.h"
#include "RefBookKinds.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/QueryTableModel.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include "common/DateEdits.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include <stdexcept>
#include <vector>

namespace zared::vorlask {

namespace {

const QString kInfo = QStringLiteral("Информация");

struct KindFile {
    KoikiKind kind;
    const char* filter; // also the dialog's caption
};
const KindFile kFiles[] = {
    {KoikiKind::City, "Городские койки (koikig.dbf)"},
    {KoikiKind::Rural, "Сельские койки (koikis.dbf)"},
    {KoikiKind::Hospital, "Госпитальные койки (koikih.dbf)"},
};

const char* const kCostFields[] = {"KL_YR", "GOR_YR", "RA_YR"};

} // namespace

QString KoikiParamSuffix(KoikiKind kind)
{
    switch (kind) {
    case KoikiKind::City: return QStringLiteral("G");
    case KoikiKind::Hospital: return QStringLiteral("H");
    case KoikiKind::Rural: break;
    }
    return QString();
}

QList<std::pair<QString, QString>> KoikiFileToParams(KoikiKind kind)
{
    QList<std::pair<QString, QString>> out;
    const QString suffix = KoikiParamSuffix(kind);
    for (const char* f : kCostFields)
        out.append({QString::fromLatin1(f), QStringLiteral("P_") + QString::fromLatin1(f) + suffix});
    for (const char* f : kCostFields)
        out.append({QString::fromLatin1(f) + QLatin1Char('B'), QStringLiteral("P_") + QString::fromLatin1(f) + suffix + QStringLiteral("_B")});
    return out;
}

DatedBookTexts koikiBookTexts()
{
    DatedBookTexts t;
    t.bookName = QStringLiteral("koiki.dbf");
    t.startRequired = QStringLiteral("Дата начала действия \"koiki.dbf\" должна быть задана обязательно");
    t.periodTaken = QStringLiteral("Программа определила что на данный период уже существуют \"koiki.dbf\", проверьте "
                                   "корректность дат или воспользуйтесь удалением \"koiki.dbf\" на дату");
    t.closeQuestion = QStringLiteral(
        "Программа обнаружила \"koiki.dbf\" с открытой датой окончания. Предлагается закрыть данные \"koiki\" датой на 1 "
        "день меньше чем загружаемые. В противном случае новые \"koiki.dbf\" не будут загружены. Закрыть старые "
        "\"koiki.dbf\" датой ");
    t.closed = QStringLiteral("\"koiki.dbf\" были успешно закрыты, теперь можно загрузить новые \"koiki.dbf\"");
    t.closeUndone = QStringLiteral("Новые \"koiki.dbf\" не загружены, прежние \"koiki.dbf\" остаются действующими");
    t.closeFailed = QStringLiteral("Программе не удалось закрыть \"koiki.dbf\". Операция отменена");
    t.eraseDateInvalid = QStringLiteral("Дата задана не верно. Операция отменена");
    t.eraseQuestion = QStringLiteral("Вы уверены что хотите удалить все \"koiki.dbf\", действующие на дату ");
    t.eraseAllQuestion = QStringLiteral(
        "Вы уверены что хотите удалить все \"koiki.dbf\", удалять все \"koiki.dbf\" следует в редких случаях, после "
        "удаления придется всё \"koiki.dbf\" зугружать заново. Удалить \"koiki.dbf\"?");
    return t;
}

BedFund::BedFund(db::Connection& connection) : connection_(connection) {}

DatedBook::Outcome BedFund::load(const QDate& from, const QDate& to, bool city, bool rural, bool hospital)
{
    DatedBook book = this->book();
    const bool ticked[] = {city, rural, hospital};
    // One row holds the costs of every kind of hospital. An open load closes the open rows;
    // the kinds it does not load keep their costs in the new period: they are carried from
    // the rows it closes into the rows from its start.
    QList<int> carried;
    if (!to.isValid() && !(city && rural && hospital)) {
        db::Query open(connection_, QStringLiteral("select ID from KOIKI where DATETO is null"));
        for (open.open(); !open.eof(); open.next())
            carried << open.field(0).asInt();
    }
    const DatedBook::Outcome outcome = book.load(from, to, [&](const QDate& f, const QDate& t) {
        // Every file chosen and checked before the first record is stored.
        std::vector<std::pair<KoikiKind, std::unique_ptr<DbfSource>>> sources;
        QList<ExpectedField> fields{{"TIP", 'N', true}, {"TIP_STAC", 'N', true}, {"VOZR", 'C', true}};
        for (const char* c : {"KL_YR", "GOR_YR", "RA_YR", "KL_YRB", "GOR_YRB", "RA_YRB"})
            fields.append({c, 'N', false});
        for (const KindFile& k : kFiles) {
            if (!ticked[int(k.kind)])
                continue;
            const QString path = dialogs::dialogs().openFile(QString::fromUtf8(k.filter), QString(), QString::fromUtf8(k.filter));
            if (path.isEmpty())
                return false;
            auto src = std::make_unique<DbfSource>();
            if (!src->open(path, fields,
                           QStringLiteral("Ошибка открытия \"koiki.dbf\" одного из выбранных уровней (городской, сельский)")))
                return false;
            sources.emplace_back(k.kind, std::move(src));
        }
        int total = 0, done = 0;
        for (const auto& s : sources)
            total += s.second->table().recordCount();

        // The procedure's parameters in its order: the compulsory-insurance costs of the rural,
        // city and госпиталь kinds, then their budget costs.
        QStringList params{QStringLiteral("P_TIP_KOIKI"), QStringLiteral("P_TIP_STAC"), QStringLiteral("P_VOZR")};
        for (int budget = 0; budget < 2; ++budget)
            for (KoikiKind k : {KoikiKind::Rural, KoikiKind::City, KoikiKind::Hospital})
                for (const auto& p : KoikiFileToParams(k).mid(budget * 3, 3))
                    params << p.second;
        params << QStringLiteral("P_DATEFROM") << QStringLiteral("P_DATETO");
        QStringList placeholders;
        for (const QString& p : params)
            placeholders << QLatin1Char(':') + p;
        db::Query iu(connection_, QStringLiteral("execute procedure KOIKI_IU (") + placeholders.join(QStringLiteral(", "))
                                      + QLatin1Char(')'));
        for (const auto& [kind, src] : sources) {
            const auto mapping = KoikiFileToParams(kind);
            for (dbf::DbfCursor c(src->table()); !c.eof(); c.next()) {
                const dbf::DbfRecord& r = c.record();
                for (const QString& p : params)
                    iu.setParam(p, QVariant());
                iu.setParam(QStringLiteral("P_TIP_KOIKI"), r.toInt(QStringLiteral("TIP")));
                iu.setParam(QStringLiteral("P_TIP_STAC"), r.toInt(QStringLiteral("TIP_STAC")));
                iu.setParam(QStringLiteral("P_VOZR"), r.text(QStringLiteral("VOZR")).trimmed());
                for (const auto& [field, param] : mapping)
                    iu.setParam(param, DbfMoney(r, field));
                iu.setParam(QStringLiteral("P_DATEFROM"), f);
                iu.setParam(QStringLiteral("P_DATETO"), t.isValid() ? QVariant(t) : QVariant());
                try {
                    iu.exec();
                } catch (const db::DbError& e) {
                    const auto fieldOf = [&](const QString& param) {
                        for (const auto& [field, p] : mapping)
                            if (p == param)
                                return field;
                        return param == u"P_TIP_KOIKI" ? QStringLiteral("TIP") : param.mid(2);
                    };
                    throw std::runtime_error((QStringLiteral("Не возможно добавить койку в таблицу KOIKI. Операция отменена\n")
                                              + DbfWriteFailure(src->table().path(), r.recordNumber(), e, fieldOf))
                                                 .toStdString());
                }
                LoadStep(++done, total);
            }
        }
        if (!carried.isEmpty()) {
            QStringList kept; // the parameters of the kinds not loaded
            for (KoikiKind k : {KoikiKind::City, KoikiKind::Rural, KoikiKind::Hospital})
                if (!ticked[int(k)])
                    for (const auto& p : KoikiFileToParams(k))
                        kept << p.second;
            db::Query old(connection_, QStringLiteral("select * from KOIKI where ID = :id and DATETO = :closed"));
            for (int id : carried) {
                old.setParam(QStringLiteral("id"), id);
                old.setParam(QStringLiteral("closed"), f.addDays(-1));
                old.open();
                if (old.isEmpty())
                    continue;
                bool any = false;
                for (const QString& p : params)
                    iu.setParam(p, QVariant());
                for (const QString& p : kept) {
                    const db::Field v = old.fieldByName(p.mid(2));
                    if (v.isNull())
                        iu.setParam(p, QVariant());
                    else
                        iu.setKopecks(p, v.asKopecks());
                    any = any || !v.isNull();
                }
                if (!any)
                    continue;
                iu.setParam(QStringLiteral("P_TIP_KOIKI"), old.fieldByName(QStringLiteral("TIP_KOIKI")).value());
                iu.setParam(QStringLiteral("P_TIP_STAC"), old.fieldByName(QStringLiteral("TIP_STAC")).value());
                iu.setParam(QStringLiteral("P_VOZR"), old.fieldByName(QStringLiteral("VOZR")).asString());
                iu.setParam(QStringLiteral("P_DATEFROM"), f);
                iu.setParam(QStringLiteral("P_DATETO"), QVariant());
                iu.exec();
            }
        }
        // The books that follow the bed costs, in the same unit of work.
        connection_.execute(QStringLiteral("execute procedure fill_koiki(:pdb, :pde)"),
                            {{QStringLiteral("pdb"), f}, {QStringLiteral("pde"), t.isValid() ? QVariant(t) : QVariant()}});
        connection_.execute(QStringLiteral("execute procedure set_plan2month"));
        return true;
    });
    if (outcome == DatedBook::Outcome::Loaded) {
        QApplication::beep();
        dialogs::dialogs().information(kInfo, QStringLiteral("\"koiki.dbf\" были успешно добавлены в базу"));
    }
    return outcome;
}

DatedBook BedFund::book()
{
    DatedBook book(connection_, QStringLiteral("KOIKI"), koikiBookTexts());
    // The bed-day prices the stage viewers read are made from these rows (fill_koiki, one
    // KOIKI14 row per KOIKI row and period): they go with them.
    book.setEraseDerived([this](const QDate& date) {
        QString sql = QStringLiteral("delete from KOIKI14 p where exists (select 1 from KOIKI k where k.TIP_KOIKI = p.TIP_KOIKI"
                                     " and k.TIP_STAC = p.TS and k.VOZR = p.VOZR and k.DATEFROM = p.DATEFROM");
        QVariantMap params;
        if (date.isValid()) {
            sql += QStringLiteral(" and k.DATEFROM <= :d and (k.DATETO >= :d or k.DATETO is null)");
            params.insert(QStringLiteral("d"), date);
        }
        connection_.execute(sql + u')', params);
    });
    return book;
}

int BedFund::eraseOnDate(const QDate& date, const QString& typed) { return book().eraseOnDate(date, typed); }

int BedFund::eraseAll() { return book().eraseAll(); }

// ---- filter ---------------------------------------------------------------------------------------

void KoikiFilter::setLookup(int profile, int tipStac)
{
    if (profile == 0 || tipStac == 0)
        return;
    profile_ = profile;
    tipStac_ = tipStac;
}

db::SqlFragment KoikiFilter::fragment() const
{
    QStringList parts;
    if (date_.isValid())
        parts << QStringLiteral("k.DATEFROM <= :kd and (k.DATETO >= :kd or k.DATETO is null)");
    if (profile_ && tipStac_)
        parts << QStringLiteral("k.TIP_STAC = :kts and k.TIP_KOIKI = :kprf");
    if (parts.isEmpty())
        return db::SqlFragment::neutral();
    db::SqlFragment out(parts.join(QStringLiteral(" and ")));
    if (date_.isValid())
        out.bind(QStringLiteral("kd"), date_);
    if (profile_ && tipStac_) {
        out.bind(QStringLiteral("kts"), tipStac_);
        out.bind(QStringLiteral("kprf"), profile_);
    }
    return out;
}

// ---- page -----------------------------------------------------------------------------------------

namespace {

// The nine cost columns: госпиталь, city, rural, each clinical, city, district.
const char* const kGridCosts[][2] = {
    {"KL_YRH", "кл. ур. гос., р."}, {"GOR_YRH", "гор. ур. гос., р."}, {"RA_YRH", "рай. ур. гос., р."},
    {"KL_YRG", "кл. ур. г, р"},     {"GOR_YRG", "гор. ур. г, р"},     {"RA_YRG", "рай. ур. г, р"},
    {"KL_YR", "кл. ур. , р"},       {"GOR_YR", "гор. ур., р"},        {"RA_YR", "рай. ур., р"},
};

} // namespace

TKoikiPage::TKoikiPage(db::Connection& connection, QWidget* parent)
    : QWidget(parent), connection_(connection), fund_(connection)
{
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Профиль койки:"), this));
    DBLCTP = new QComboBox(this);
    top->addWidget(DBLCTP, 1);
    top->addWidget(new QLabel(QStringLiteral("тип стационара"), this));
    DBLCTS = new QComboBox(this);
    top->addWidget(DBLCTS);
    top->addWidget(new QLabel(QStringLiteral("Дата актуальности"), this));
    DEKoiki = MakeDateEdit(this);
    top->addWidget(DEKoiki);
    rbKOMS = new QRadioButton(QStringLiteral("ОМС"), this);
    rbKBud = new QRadioButton(QStringLiteral("Бюджет"), this);
    rbKOMS->setChecked(true);
    top->addWidget(rbKOMS);
    top->addWidget(rbKBud);
    l->addLayout(top);

    RxDBGrid4 = MakeGrid(this, model_);
    model_->setColumnTitle(QStringLiteral("PRFNAME"), QStringLiteral("Профиль койки"));
    model_->setColumnTitle(QStringLiteral("VOZR"), QStringLiteral("Возр."));
    model_->setColumnTitle(QStringLiteral("TSNAME"), QStringLiteral("Тип стационара"));
    for (const auto& c : kGridCosts) {
        model_->setColumnTitle(QString::fromLatin1(c[0]), QString::fromUtf8(c[1]));
        model_->setColumnTitle(QString::fromLatin1(c[0]) + QStringLiteral("_B"), QString::fromUtf8(c[1]));
        model_->setColumnDecimals(QString::fromLatin1(c[0]), 2);
        model_->setColumnDecimals(QString::fromLatin1(c[0]) + QStringLiteral("_B"), 2);
    }
    model_->setColumnTitle(QStringLiteral("DATEFROM"), QStringLiteral("Дата нач."));
    model_->setColumnTitle(QStringLiteral("DATETO"), QStringLiteral("Дата оконч."));
    l->addWidget(RxDBGrid4, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Уровень загружаемых \"koiki.dbf\""), this));
    CB4 = new QCheckBox(QStringLiteral("город"), this);
    CB5 = new QCheckBox(QStringLiteral("село"), this);
    CB6 = new QCheckBox(QStringLiteral("госпиталь"), this);
    bottom->addWidget(CB4);
    bottom->addWidget(CB5);
    bottom->addWidget(CB6);
    PBKOIKI = new QProgressBar(this);
    PBKOIKI->setValue(0);
    bottom->addWidget(PBKOIKI, 1);
    SBLoadKoiki = new QPushButton(QStringLiteral("Обновить \"koiki.dbf\""), this);
    SBEraseKoiki = new QPushButton(QStringLiteral("Удалить \"koiki.dbf\""), this);
    bottom->addWidget(SBLoadKoiki);
    bottom->addWidget(SBEraseKoiki);
    l->addLayout(bottom);

    query_ = std::make_unique<db::Query>(
        connection_, QStringLiteral("select k.*, p.NAME as PRFNAME, s.NAME as TSNAME from KOIKI k"
                                    " left join PROFIL p on p.TIP_PROF = k.TIP_KOIKI"
                                    " left join STACIONAR s on s.ID = k.TIP_STAC"
                                    " where %filter order by k.TIP_KOIKI, k.TIP_STAC, k.VOZR, k.DATEFROM"));

    connect(SBLoadKoiki, &QPushButton::clicked, this, [this] { SBLoadKoikiClick(); });
    connect(SBEraseKoiki, &QPushButton::clicked, this, [this] { SBEraseKoikiClick(); });
    connect(rbKOMS, &QRadioButton::clicked, this, [this] { rbKOMSClick(); });
    connect(rbKBud, &QRadioButton::clicked, this, [this] { rbKBudClick(); });
    connect(DBLCTP, &QComboBox::currentIndexChanged, this, [this] { DBLCTPChange(); });
    connect(DBLCTS, &QComboBox::currentIndexChanged, this, [this] { DBLCTPChange(); });
    OnEnterKey(DEKoiki, [this] { DEKoikiKeyPress(); }, true);
}

TKoikiPage::~TKoikiPage() = default;

void TKoikiPage::fillLookups()
{
    auto fill = [this](QComboBox* box, const QString& sql) {
        const QSignalBlocker block(box);
        const QVariant keep = box->currentData();
        box->clear();
        box->addItem(QString(), 0);
        db::Query q(connection_, sql);
        for (q.open(); !q.eof(); q.next())
            box->addItem(q.field(1).asString(), q.field(0).asInt());
        const int at = box->findData(keep);
        box->setCurrentIndex(at < 0 ? 0 : at);
    };
    fill(DBLCTP, QStringLiteral("select TIP_PROF, NAME from PROFIL order by NAME"));
    fill(DBLCTS, QStringLiteral("select ID, NAME from STACIONAR order by ID"));
}

void TKoikiPage::applyColumns()
{
    QStringList cols{QStringLiteral("PRFNAME"), QStringLiteral("VOZR"), QStringLiteral("TSNAME")};
    for (const auto& c : kGridCosts)
        cols << CostColumnField(QString::fromLatin1(c[0]), budgetColumns_ ? 2 : 1, QStringLiteral("_B"));
    cols << QStringLiteral("DATEFROM") << QStringLiteral("DATETO");
    model_->setColumns(cols);
}

void TKoikiPage::reload()
{
    query_->setMacro(QStringLiteral("filter"), filter_.fragment());
    LoadGrid(*query_, model_, RxDBGrid4);
}

void TKoikiPage::Open(const QString& key, const QDate& onDate, int code)
{
    fillLookups();
    if (CurOplat == 1 || CurOplat == 2) {
        budgetColumns_ = CurOplat == 2;
        (budgetColumns_ ? rbKBud : rbKOMS)->setChecked(true);
    }
    applyColumns();
    if (onDate.isValid())
        DEKoiki->setDate(onDate);
    filter_.setDate(TFormMESWork::DateOf(DEKoiki));
    bool ok = false;
    const int profile = key.trimmed().toInt(&ok);
    if (ok && code) {
        const QSignalBlocker b1(DBLCTP), b2(DBLCTS);
        DBLCTP->setCurrentIndex(std::max(0, DBLCTP->findData(profile)));
        DBLCTS->setCurrentIndex(std::max(0, DBLCTS->findData(code)));
        filter_.setLookup(profile, code);
    }
    reload();
}

void TKoikiPage::DBLCTPChange()
{
    const int profile = DBLCTP->currentData().toInt();
    const int ts = DBLCTS->currentData().toInt();
    if (!profile || !ts)
        return; // one choice alone leaves the filter as it was
    filter_.setDate(TFormMESWork::DateOf(DEKoiki));
    filter_.setLookup(profile, ts);
    reload();
}

void TKoikiPage::DEKoikiKeyPress()
{
    QDate d;
    if (!ReadDateBox(DEKoiki, d) || !d.isValid())
        return;
    filter_.setDate(d);
    filter_.setLookup(DBLCTP->currentData().toInt(), DBLCTS->currentData().toInt());
    reload();
}

void TKoikiPage::rbKOMSClick()
{
    if (CurOplat != 1)
        CurOplat = 1;
    budgetColumns_ = false;
    applyColumns();
    reload();
}

void TKoikiPage::rbKBudClick()
{
    if (CurOplat != 2)
        CurOplat = 2;
    budgetColumns_ = true;
    applyColumns();
    reload();
}

void TKoikiPage::SBLoadKoikiClick()
{
    TFormMESWork dlg(this);
    if (dlg.EnterToFormMES(3) != QDialog::Accepted)
        return;
    const QDate from = TFormMESWork::DateOf(dlg.DEFromKoiki);
    const QDate to = TFormMESWork::DateOf(dlg.DEToKoiki);
    RunPageLoad(PBKOIKI, [&] { fund_.load(from, to, CB4->isChecked(), CB5->isChecked(), CB6->isChecked()); });
    reload();
}

void TKoikiPage::SBEraseKoikiClick()
{
    TFormMESWork dlg(this);
    if (dlg.EnterToFormMES(2) != QDialog::Accepted)
        return;
    if (dlg.CBEraseKoiki->isEnabled() && dlg.CBEraseKoiki->isChecked())
        fund_.eraseAll();
    else
        fund_.eraseOnDate(TFormMESWork::DateOf(dlg.DEEraseKoiki), dlg.DEEraseKoiki->text());
    reload();
}

} // namespace zared::vorlask
