#include "FormMESWorkU.h"

#include "PageWidgets.h"

#include "common/DateEdits.h"
#include "common/PageTabs.h"
#include "platform/db/ColumnCheck.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zared::vorlask {

namespace {

QWidget* page(QTabWidget* tabs, const QString& caption)
{
    auto* w = new QWidget(tabs);
    tabs->addTab(w, caption);
    return w;
}

} // namespace

QDate TFormMESWork::DateOf(const DateBox* edit)
{
    return edit->date();
}

void TFormMESWork::ClearDate(DateBox* edit) { edit->clear(); }

TFormMESWork::TFormMESWork(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Работа со справочниками"));
    auto* layout = new QVBoxLayout(this);
    PageControlMES = new QTabWidget(this);
    layout->addWidget(PageControlMES);

    {
        auto* p = page(PageControlMES, QStringLiteral("Удаление МЭСов"));
        auto* g = new QGridLayout(p);
        LabelEraseMES = new QLabel(QStringLiteral("Удалить МЭСы действующие на дату"), p);
        DEEraseMES = MakeDateEdit(p);
        CBEraseMES = new QCheckBox(QStringLiteral("Удалить все МЭСы"), p);
        CBEraseMES->setEnabled(false);
        g->addWidget(LabelEraseMES, 0, 0);
        g->addWidget(DEEraseMES, 0, 1);
        g->addWidget(CBEraseMES, 1, 0, 1, 2);
        connect(CBEraseMES, &QCheckBox::toggled, this, &TFormMESWork::CBEraseMESClick);
    }
    auto periodPage = [this](const QString& caption, const QString& label, DateBox*& from, DateBox*& to,
                             const QString& note) {
        auto* p = page(PageControlMES, caption);
        auto* g = new QGridLayout(p);
        auto* heading = new QLabel(label, p);
        g->addWidget(heading, 0, 0, 1, 4);
        from = MakeDateEdit(p);
        to = MakeDateEdit(p);
        // The boxes are labelled as a refusal names them.
        g->addWidget(new QLabel(QStringLiteral("Действуют с"), p), 1, 0);
        g->addWidget(from, 1, 1);
        g->addWidget(new QLabel(QStringLiteral("Действуют по"), p), 1, 2);
        g->addWidget(to, 1, 3);
        auto* n = new QLabel(note, p);
        if (!LabelLoadMES) {
            LabelLoadMES = heading;
            LabelLoadNote = n;
        }
        n->setWordWrap(true);
        g->addWidget(n, 2, 0, 1, 4);
    };
    periodPage(QStringLiteral("Обновление МЭСов"), QStringLiteral("Загрузить МЭСы, действующие в период"), DEFrom, DETo,
               QStringLiteral("* Для загрузки МЭСов с открытой датой не заполняйте дату окончания срока действия МЭС"));
    {
        auto* p = page(PageControlMES, QStringLiteral("Удаление \"koiki.dbf\""));
        auto* g = new QGridLayout(p);
        DEEraseKoiki = MakeDateEdit(p);
        CBEraseKoiki = new QCheckBox(QStringLiteral("Удалить все \"koiki.dbf\""), p);
        CBEraseKoiki->setEnabled(false);
        g->addWidget(new QLabel(QStringLiteral("Удалить \"koiki.dbf\" действующие на дату"), p), 0, 0);
        g->addWidget(DEEraseKoiki, 0, 1);
        g->addWidget(CBEraseKoiki, 1, 0, 1, 2);
        connect(CBEraseKoiki, &QCheckBox::toggled, this, &TFormMESWork::CBEraseKoikiClick);
    }
    periodPage(QStringLiteral("Обновление \"koiki.dbf\""), QStringLiteral("Загрузить \"koiki.dbf\", действующие в период"),
               DEFromKoiki, DEToKoiki,
               QStringLiteral("* Для загрузки с открытой датой не заполняйте дату окончания срока действия"));
    {
        auto* p = page(PageControlMES, QStringLiteral("Обновление реестра ветеранов ВОВ"));
        auto* g = new QGridLayout(p);
        g->addWidget(new QLabel(QStringLiteral("Загрузить справочник ветеранов ВОВ,\nдействующий с даты:"), p), 0, 0);
        dtVOV = MakeDateEdit(p);
        dtVOV->setCaption(QStringLiteral("Справочник ветеранов действует с даты"));
        g->addWidget(dtVOV, 1, 0);
    }

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Выполнить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // A date of the page shown that does not read is refused by its name; the dialog stays.
        try {
            for (const DateBox* d : PageControlMES->currentWidget()->findChildren<DateBox*>())
                if (d->isEnabled())
                    CheckDateBoxes({d});
        } catch (const db::ColumnValueError& e) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
            return;
        }
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TFormMESWork::CBEraseMESClick() { DEEraseMES->setEnabled(!CBEraseMES->isChecked()); }
void TFormMESWork::CBEraseKoikiClick() { DEEraseKoiki->setEnabled(!CBEraseKoiki->isChecked()); }

void TFormMESWork::PreparePage(int page)
{
    for (int i = 0; i < PageControlMES->count(); ++i)
        PageControlMES->setTabVisible(i, i == page);
    ShowPageTabs(*PageControlMES, false);
    PageControlMES->setCurrentIndex(page);
}

int TFormMESWork::EnterToFormMES(int page)
{
    PreparePage(page);
    return exec();
}

} // namespace zared::vorlask
