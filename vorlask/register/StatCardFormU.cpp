#include "StatCardFormU.h"

#include "FormMTLU.h"
#include "RegisterModel.h"

#include "CommonU.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/print/BandPrinter.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace zared::vorlask {

QString CardDecoding(const QString& field, const QVariant& v)
{
    const int c = v.isNull() ? -1 : int(std::llround(v.toDouble()));
    auto pick = [c](std::initializer_list<const char*> names, const QString& otherwise = QString()) {
        int i = 1;
        for (const char* n : names) {
            if (i++ == c)
                return QString::fromUtf8(n);
        }
        return otherwise;
    };
    const QString f = field.toUpper();
    if (f == QLatin1String("IPOL"))
        return pick({"муж.", "жен."}, QStringLiteral("?"));
    if (f == QLatin1String("GS"))
        return pick({"город", "село"}, QStringLiteral("?"));
    if (f == QLatin1String("INTOXIC"))
        return pick({"алкогольного", "наркотического", "алког. и наркот."});
    if (f == QLatin1String("FIRST1"))
        return pick({"первично", "повторно", "по экстренным показаниям", "в плановом порядке"});
    if (f == QLatin1String("DIS_TIME"))
        return pick({"в первые 6 часов", "в теч. 7-24 часов", "позднее 24-х часов"});
    if (f == QLatin1String("SISHOD_LECE1"))
        return pick({"выписан", "в т.ч. в дневной стационар", "в круглосуточный стационар", "переведён в другой стационар",
                     "уход (самовольный или с разрешения)", "переведён на амбулаторное лечение", "переведен в другое отделение",
                     "продолжает лечение в отделении", "смерть"});
    if (f == QLatin1String("SRES_LECHEN1"))
        return pick({"выздоровление", "улучшение", "без перемен", "ухудшение", "здоров", "смерть"});
    if (f == QLatin1String("BL1_POVOD1"))
        return pick({"по болезни", "по уходу", "по карантину и бактерионосительству", "в связи с сан/кур лечением",
                     "по беременности и родам"});
    if (f == QLatin1String("BL1_POL1"))
        return pick({"муж.", "жен."});
    if (f == QLatin1String("RW_RESULT1") || f == QLatin1String("AIDS_RESULT1"))
        return c == 2 ? QStringLiteral("обследован") : c == 3 ? QStringLiteral("не обследован") : QString();
    if (f == QLatin1String("APP_ENDOK1") || f == QLatin1String("APP_LASER1") || f == QLatin1String("APP_KRIOG1"))
        return c == 0 ? QStringLiteral("не исп.") : c == 1 ? QStringLiteral("испол.") : QString();
    return QString();
}

QString Fio2(const QString& family, const QString& name, const QString& father)
{
    return family.trimmed() + QLatin1Char(' ') + name.trimmed().left(1) + QLatin1Char('.') + father.trimmed().left(1)
        + QLatin1Char('.');
}

bool SickLeaveShown(const QVariant& bl1Start)
{
    const QDate d = bl1Start.toDate();
    return d.isValid() && d != QDate(1899, 12, 30);
}

QString BedDayField(int curOplat)
{
    return curOplat == 2 ? QStringLiteral("KDF") : QStringLiteral("KDMTL");
}

int CardUpdateNumber(const QString& dbVersion)
{
    bool ok = false;
    const int n = dbVersion.right(7).toInt(&ok);
    return ok ? n : 300;
}

namespace {

// The decoded fields and the code each reads.
const QList<QPair<QString, QString>>& decoded()
{
    static const QList<QPair<QString, QString>> list{
        {"IPOL", "POL"}, {"GS", "G_S"}, {"INTOXIC", "INTOXICAT"}, {"FIRST1", "FIRST"}, {"DIS_TIME", "DISE_TIME"},
        {"SISHOD_LECE1", "SISHOD_LECE"}, {"SRES_LECHEN1", "SRES_LECHEN"}, {"BL1_POVOD1", "BL1_POVOD"},
        {"BL1_POL1", "BL1_POL"}, {"RW_RESULT1", "RW_RESULT"}, {"AIDS_RESULT1", "AIDS_RESULT"}};
    return list;
}

} // namespace

TStatCardForm::TStatCardForm(TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , data_(data)
{
    setObjectName(QStringLiteral("StatCardForm"));
    setWindowTitle(QStringLiteral("Карта выбывшего из стационара"));
    resize(820, 680);
    auto* lay = new QVBoxLayout(this);
    auto* head = new QLabel(QStringLiteral("СТАТИСТИЧЕСКАЯ КАРТА ВЫБЫВШЕГО ИЗ СТАЦИОНАРА"));
    head->setAlignment(Qt::AlignCenter);
    QFont f = head->font();
    f.setBold(true);
    head->setFont(f);
    lay->addWidget(head);
    auto* stac = new QHBoxLayout;
    stac->addWidget(new QLabel(QStringLiteral("Тип стационара:")));
    LabelSTAC = new QLabel;
    stac->addWidget(LabelSTAC, 1);
    lay->addLayout(stac);
    TabbedNotebook1 = new QTabWidget;
    auto* page1 = new QWidget;
    auto* f1 = new QFormLayout(page1);
    auto* page2 = new QWidget;
    auto* f2 = new QFormLayout(page2);
    TabbedNotebook1->addTab(page1, QStringLiteral("Лист 1"));
    TabbedNotebook1->addTab(page2, QStringLiteral("Лист 2"));
    // A sheet is longer than a laptop screen: the sheets scroll between the heading and the
    // buttons.
    CardScroll = new QScrollArea;
    CardScroll->setWidgetResizable(true);
    CardScroll->setFrameShape(QFrame::NoFrame);
    CardScroll->setWidget(TabbedNotebook1);
    lay->addWidget(CardScroll, 1);
    auto box = [this](QFormLayout* form, const QString& caption, const QStringList& fields) {
        auto* row = new QHBoxLayout;
        QLineEdit* first = nullptr;
        for (const QString& field : fields) {
            auto* e = new QLineEdit;
            e->setReadOnly(true);
            row->addWidget(e);
            boxes_.append({e, field});
            if (!first)
                first = e;
        }
        form->addRow(caption, row);
        return first;
    };
    box(f1, QStringLiteral("1. Код пациента:"), {"NOMIB"});
    box(f1, QStringLiteral("2. Ф.И.О.:"), {"FIO2"});
    box(f1, QStringLiteral("3. Пол:"), {"IPOL"});
    box(f1, QStringLiteral("4. Дата рождения:"), {"DR"});
    box(f1, QStringLiteral("5. Документ, удостов. личность: название, серия, номер:"), {"DOKUM_NAME", "D_SERIA", "D_NOMBER"});
    box(f1, QStringLiteral("6. Адрес: регистрация по месту жительства:"), {"PUNCT", "STRIT", "HOUSE", "COURP", "FLAT"});
    box(f1, QStringLiteral("7. Код территории проживания:"), {"OBL", "GS"});
    box(f1, QStringLiteral("8. Страховой полис (серия, номер):"), {"SERIA", "NUMBER"});
    f1->addRow(QStringLiteral("9. Вид оплаты:"), new QLabel);
    box(f1, QStringLiteral("10. Социальный статус:"), {"SOCIUM_NAME"});
    box(f1, QStringLiteral("11. Категория льготности:"), {"KATEGOR_NAME"});
    box(f1, QStringLiteral("12. Кем направлен:"), {"NAPRAVLEN_NAME"});
    f1->addRow(QStringLiteral("13. Кем доставлен:"), new QLabel);
    box(f1, QStringLiteral("14. Диагноз направившего учреждения:"), {"NAPR_DIAG", "NAPR_DIAG_NAME"});
    box(f1, QStringLiteral("15. Диагноз приемного отделения:"), {"STAC_DIAG_NAME"});
    box(f1, QStringLiteral("16. Доставлен в состоянии опьянения:"), {"INTOXIC"});
    box(f1, QStringLiteral("17. Госпитализирован по поводу данного заболевания в текущем году:"), {"FIRST1"});
    box(f1, QStringLiteral("18. Доставлен в стационар от начала заболевания (получения травмы):"), {"DIS_TIME"});
    box(f1, QStringLiteral("19. Травма:"), {"TRAVM_NAME"});
    box(f1, QStringLiteral("20. Дата поступления в приемное отделение:"), {"IN_STAC", "IN_STAC_T"});
    box(f1, QStringLiteral("21. Название отделения:"), {"BR_NAME"});
    box(f1, QStringLiteral("22. Дата выписки(смерти):"), {"OUT_STAC", "OUT_STAC_T"});
    edKD = box(f1, QStringLiteral("23. Продолжительность госпитализации (койко-дней):"), {"KD"});
    box(f1, QStringLiteral("24. Исход госпитализации:"), {"SISHOD_LECE1"});
    box(f1, QStringLiteral("24.1. Результат госпитализации:"), {"SRES_LECHEN1"});
    EditStart = box(f1, QStringLiteral("25. Листок нетрудоспособности: открыт / закрыт:"), {"BL1_START", "BL1_END"});
    EditEnd = boxes_.last().first;
    box(f1, QStringLiteral("25.1. Выдан по поводу / полных лет / пол:"), {"BL1_POVOD1", "BL1_VOZR", "BL1_POL1"});

    tbcOper = new QTabBar;
    tbcOper->addTab(QStringLiteral("Операция 1"));
    f2->addRow(QStringLiteral("27. Хирургические операции:"), tbcOper);
    auto opBox = [&](const QString& caption) {
        auto* e = new QLineEdit;
        e->setReadOnly(true);
        f2->addRow(caption, e);
        return e;
    };
    opDate = opBox(QStringLiteral("Дата"));
    opTime = opBox(QStringLiteral("Час"));
    opFio = opBox(QStringLiteral("Код хирурга"));
    opCode = opBox(QStringLiteral("Код"));
    opName = opBox(QStringLiteral("Наименование операции"));
    opAnest = opBox(QStringLiteral("Анестезия"));
    opEndok = opBox(QStringLiteral("Эндокринологическая"));
    opKriog = opBox(QStringLiteral("Криогенная"));
    opLaser = opBox(QStringLiteral("Лазерная"));
    box(f2, QStringLiteral("28. Обследован: RW1 / AIDS2"), {"RW_RESULT1", "AIDS_RESULT1"});
    box(f2, QStringLiteral("29. Основной, заболевание (Код МКБ):"), {"STAC_DIAGS", "STAC_DIAG_NAME"});
    box(f2, QStringLiteral("Осложнение"), {"COMP1", "COMP1_NAME"});
    box(f2, QString(), {"COMP2", "COMP2_NAME"});
    box(f2, QString(), {"COMP3", "COMP3_NAME"});
    box(f2, QStringLiteral("Сопутствующее заболевание"), {"ACCOMP1", "ACCOMP1_NAME"});
    box(f2, QString(), {"ACCOMP2", "ACCOMP2_NAME"});
    box(f2, QString(), {"ACCOMP3", "ACCOMP3_NAME"});
    for (const char* caption : {"30. Основная причина (в случае смерти)", "31. Дефекты догоспитального этапа"}) {
        auto* e = new QLineEdit;
        e->setEnabled(false);
        f2->addRow(QString::fromUtf8(caption), e);
    }
    box(f2, QStringLiteral("ФИО лечащего врача"), {"VR_FIO"});
    box(f2, QStringLiteral("Дата заполнения"), {"DZ"});

    auto* buttons = new QHBoxLayout;
    ButtonMTL = new QPushButton(QStringLiteral(" >> Просмотр МТЛ << "));
    ButtonMTL->setEnabled(false);
    Button1 = new QPushButton(QStringLiteral("Печать"));
    Button2 = new QPushButton(QStringLiteral("Закрыть"));
    buttons->addWidget(ButtonMTL);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    lay->addLayout(buttons);
    connect(ButtonMTL, &QPushButton::clicked, this, [this] { ButtonMTLClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(1); });
    connect(tbcOper, &QTabBar::currentChanged, this, [this](int i) { showOperation(i); });
    connect(TabbedNotebook1, &QTabWidget::currentChanged, this, [this] { updateSickLeave(); });
}

TStatCardForm::~TStatCardForm() = default;

void TStatCardForm::Prepare(int idIll, int repn, int lpu, const QString& stacName, bool hasStages)
{
    ButtonMTL->setEnabled(hasStages);
    lpu_ = lpu;
    StatSQL = std::make_unique<db::Query>(data_.MainSDB, QStringLiteral(
        "select s.*, v.name as v_name, v.surname, v.patr_name, so.socium_name, k.name as kategor_name,\n"
        "  t.name as travm_name, d.name as dokum_name, nz0.naim as napr_diag_name, nz1.naim as stac_diag_name,\n"
        "  nz2.naim as comp1_name, nz3.naim as comp2_name, nz4.naim as comp3_name,\n"
        "  nz5.naim as accomp1_name, nz6.naim as accomp2_name, nz7.naim as accomp3_name,\n"
        "  np.naim as napravlen_name, b.br_name, y.yesorno\n"
        "from stacion s\n"
        "  join reports r on r.repn = s.repn\n"
        "  join mtl m on m.id_ill = s.id_ill and m.nom_mtl = s.mtlcnt\n"
        "  left join vrachi v on v.emp_id = iif(trim(m.iddokt) similar to '[0-9]{1,9}', cast(trim(m.iddokt) as integer), null)\n"
        "  left join socium2 so on so.socium_code = s.socium\n"
        "  left join kategor k on k.mykey = s.kategor\n"
        "  left join nozolog nz0 on nz0.code = s.napr_diag\n"
        "  left join nozolog nz1 on nz1.code = s.stac_diags\n"
        "  left join nozolog nz2 on nz2.code = s.comp1\n"
        "  left join nozolog nz3 on nz3.code = s.comp2\n"
        "  left join nozolog nz4 on nz4.code = s.comp3\n"
        "  left join nozolog nz5 on nz5.code = s.accomp1\n"
        "  left join nozolog nz6 on nz6.code = s.accomp2\n"
        "  left join nozolog nz7 on nz7.code = s.accomp3\n"
        "  left join travm t on t.mykey = s.travma\n"
        "  left join dokum d on d.mykey = s.dokument\n"
        "  left join branch b on b.id_tip = s.otdelenie and b.id_lpu = :p_lpu\n"
        "  left join napravlen np on np.kod = s.napravlen\n"
        "  left join yesno y on y.mykey = s.vov\n"
        "where s.id_ill = :p_id_ill and s.repn = :p_repn"));
    StatSQL->setParam(QStringLiteral("p_id_ill"), idIll);
    StatSQL->setParam(QStringLiteral("p_repn"), repn);
    StatSQL->setParam(QStringLiteral("p_lpu"), lpu);
    StatSQL->open();
    const bool services = CardUpdateNumber(DBVersion) >= 300;
    Oper = std::make_unique<db::Query>(data_.MainSDB, services
        ? QStringLiteral("select o.date_oper, o.time_oper, o.fio, o.app_endok, o.app_laser, o.app_kriog, o.uslug as code,\n"
                         "  (select first 1 u.name from spr_uslug u where trim(u.uslug) = trim(o.uslug)\n"
                         "     and o.date_oper between u.date_beg and coalesce(u.date_end, o.date_oper)) as op_name,\n"
                         "  an.name as anest_name\n"
                         "from operat o left join anest an on an.id = o.anaesthes\n"
                         "where o.id_ill = :id_ill order by o.id")
        : QStringLiteral("select o.date_oper, o.time_oper, o.fio, o.app_endok, o.app_laser, o.app_kriog, l.id as code,\n"
                         "  l.name as op_name, an.name as anest_name\n"
                         "from operat o left join lst_oper l on cast(l.id as varchar(20)) = o.oper\n"
                         "  left join anest an on an.id = o.anaesthes\n"
                         "where o.id_ill = :id_ill order by o.id"));
    Oper->setParam(QStringLiteral("id_ill"), idIll);
    Oper->open();
    LabelSTAC->setText(stacName);
    fill();
}

QString TStatCardForm::Field(const QString& name) const
{
    if (!StatSQL || StatSQL->isEmpty())
        return QString();
    const QString n = name.toUpper();
    for (const auto& d : decoded())
        if (d.first == n)
            return CardDecoding(d.first, StatSQL->fieldByName(d.second).value());
    if (n == QLatin1String("FIO2"))
        return Fio2(StatSQL->fieldByName(QStringLiteral("FAMILY")).asString(), StatSQL->fieldByName(QStringLiteral("NAME")).asString(),
                    StatSQL->fieldByName(QStringLiteral("FATHER")).asString());
    if (n == QLatin1String("KD"))
        return StatSQL->fieldByName(BedDayField(CurOplat)).asString();
    if (n == QLatin1String("VR_FIO"))
        return vrFio(WorkYear, StatSQL->fieldByName(QStringLiteral("SURNAME")).asString(),
                     StatSQL->fieldByName(QStringLiteral("V_NAME")).asString(),
                     StatSQL->fieldByName(QStringLiteral("PATR_NAME")).asString(),
                     StatSQL->fieldByName(QStringLiteral("FIO")).asString().trimmed());
    const QVariant v = StatSQL->fieldByName(n).value();
    // The card's dates are days; the time of admission and discharge has boxes of its own.
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    return StatSQL->fieldByName(n).asString().trimmed();
}

void TStatCardForm::fill()
{
    for (const auto& b : boxes_)
        b.first->setText(Field(b.second));
    while (tbcOper->count() > 1)
        tbcOper->removeTab(tbcOper->count() - 1);
    for (int i = 2; i <= OperationCount(); ++i)
        tbcOper->addTab(QStringLiteral("Операция %1").arg(i));
    tbcOper->setCurrentIndex(0);
    showOperation(0);
    updateSickLeave();
}

int TStatCardForm::OperationCount() const
{
    return Oper && Oper->isOpen() ? Oper->recordCount() : 0;
}

void TStatCardForm::SelectOperation(int index)
{
    tbcOper->setCurrentIndex(index);
    showOperation(index);
}

void TStatCardForm::showOperation(int index)
{
    QLineEdit* boxes[] = {opDate, opTime, opFio, opCode, opName, opAnest, opEndok, opKriog, opLaser};
    for (QLineEdit* e : boxes)
        e->clear();
    if (index < 0 || index >= OperationCount())
        return;
    Oper->first();
    for (int i = 0; i < index; ++i)
        Oper->next();
    auto f = [this](const char* n) { return Oper->fieldByName(QString::fromLatin1(n)); };
    opDate->setText(f("DATE_OPER").asString());
    opTime->setText(f("TIME_OPER").asString().trimmed());
    opFio->setText(f("FIO").asString().trimmed());
    opCode->setText(f("CODE").asString().trimmed());
    opName->setText(f("OP_NAME").asString().trimmed());
    opAnest->setText(f("ANEST_NAME").asString().trimmed());
    opEndok->setText(CardDecoding(QStringLiteral("APP_ENDOK1"), f("APP_ENDOK").value()));
    opKriog->setText(CardDecoding(QStringLiteral("APP_KRIOG1"), f("APP_KRIOG").value()));
    opLaser->setText(CardDecoding(QStringLiteral("APP_LASER1"), f("APP_LASER").value()));
}

void TStatCardForm::updateSickLeave()
{
    const bool shown = TabbedNotebook1->currentIndex() == 0 && StatSQL && !StatSQL->isEmpty()
        && SickLeaveShown(StatSQL->fieldByName(QStringLiteral("BL1_START")).value());
    EditStart->setVisible(shown);
    EditEnd->setVisible(shown);
}

int TStatCardForm::ShowModal()
{
    return exec();
}

void TStatCardForm::Button1Click(print::BandPrinter* printer)
{
    print::BandPrinter own(QStringLiteral("СТАТИСТИЧЕСКАЯ КАРТА ВЫБЫВШЕГО ИЗ СТАЦИОНАРА"));
    print::BandPrinter& p = printer ? *printer : own;
    p.setTitle(QStringLiteral("СТАТИСТИЧЕСКАЯ КАРТА ВЫБЫВШЕГО ИЗ СТАЦИОНАРА"));
    p.setColumns({{QStringLiteral("Форма №066/у-02"), 2.0}, {QString(), 3.0}});
    p.addRow({QStringLiteral("Тип стационара:"), LabelSTAC->text()});
    p.addRow({QStringLiteral("№ медицинской карты"), Field(QStringLiteral("NOMIB"))});
    const bool sick = StatSQL && !StatSQL->isEmpty() && SickLeaveShown(StatSQL->fieldByName(QStringLiteral("BL1_START")).value());
    // The card's items in the form's order, as the window shows them.
    QFormLayout* pages[] = {qobject_cast<QFormLayout*>(TabbedNotebook1->widget(0)->layout()),
                            qobject_cast<QFormLayout*>(TabbedNotebook1->widget(1)->layout())};
    for (const auto& b : boxes_) {
        if (!sick && (b.first == EditStart || b.first == EditEnd))
            continue;
        QString caption;
        for (QFormLayout* form : pages) {
            for (int r = 0; r < form->rowCount(); ++r) {
                QLayoutItem* field = form->itemAt(r, QFormLayout::FieldRole);
                if (field && field->layout() && field->layout()->indexOf(b.first) >= 0)
                    if (QLayoutItem* l = form->itemAt(r, QFormLayout::LabelRole); l && l->widget())
                        caption = qobject_cast<QLabel*>(l->widget()) ? qobject_cast<QLabel*>(l->widget())->text() : QString();
            }
        }
        p.addRow({caption, b.first->text()});
    }
    for (int i = 0; i < OperationCount(); ++i) {
        SelectOperation(i);
        p.addRow({QStringLiteral("27. Операция %1").arg(i + 1),
                  opDate->text() + QLatin1Char(' ') + opCode->text() + QLatin1Char(' ') + opName->text()});
    }
    p.addRow({QStringLiteral("подпись"), QStringLiteral("____________________")});
    if (!printer)
        own.preview(this);
    try {
        if (StatSQL && !StatSQL->isEmpty())
            data_.AuditPrint(2, {StatSQL->fieldByName(QStringLiteral("ID_ILL")).asInt64()});
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Печать не записана в журнал аудита: ") + QString::fromUtf8(e.what()));
    }
}

TFormMTL& TStatCardForm::StageViewer()
{
    if (!formMTL_)
        formMTL_ = new TFormMTL(data_, this);
    return *formMTL_;
}

bool TStatCardForm::PrepareStages()
{
    if (!StatSQL || StatSQL->isEmpty() || !ButtonMTL->isEnabled())
        return false;
    try {
        StageViewer().Prepare(StatSQL->fieldByName(QStringLiteral("ID_ILL")).asInt(), lpu_,
                              StatSQL->fieldByName(QStringLiteral("OUT_STAC")).asDate(), LabelSTAC->text(), LpuName,
                              Field(QStringLiteral("VR_FIO")));
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QString::fromUtf8(e.what()));
        return false;
    }
    if (StageViewer().StageCount() == 0) {
        dialogs::dialogs().information(QStringLiteral("Просмотр МТЛ"), QStringLiteral("У случая нет МТЛ этого вида оплаты"));
        return false;
    }
    return true;
}

void TStatCardForm::ButtonMTLClick()
{
    if (PrepareStages())
        StageViewer().ShowStages();
}

void TStatCardForm::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape: done(1); return;
    case Qt::Key_Space: ButtonMTLClick(); return;
    case Qt::Key_1: TabbedNotebook1->setCurrentIndex(0); return;
    case Qt::Key_2: TabbedNotebook1->setCurrentIndex(1); return;
    default: QDialog::keyPressEvent(e);
    }
}

void TStatCardForm::done(int r)
{
    while (tbcOper->count() > 1)
        tbcOper->removeTab(tbcOper->count() - 1);
    QDialog::done(r);
}

} // namespace zared::vorlask
