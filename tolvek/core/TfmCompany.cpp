/*
 * Turns the operator's choice of insurer into a piece of SQL. The radio group's index goes through
 * ConditionFor when the button is clicked, and the result waits in Condition for the caller to
 * read once the dialog has closed. Closing it any other way leaves Condition unchanged.
 */
#include "TfmCompany.h"

#include "TfmTolvek.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zared::tolvek {

TfmCompany::TfmCompany(const QString& homeRegionCode, QWidget* parent)
    : QDialog(parent), homeRegionCode_(homeRegionCode)
{
    setWindowTitle(QStringLiteral("Выбор страховой компании"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Выберите страховую компанию, по пациентам которой формируется отчет"), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    CompanyGroup = new RadioGroup(QStringLiteral("Список страховых компаний"),
                                  {QStringLiteral("Все (для ЛПУ)"), QStringLiteral("ТФОМС (иногородние и незастрахованные)"),
                                   QStringLiteral("СМО 2779"), QStringLiteral("СМО 2778")},
                                  1, this);
    // With an item ticked from the start, itemIndex() does not return -1.
    CompanyGroup->setItemIndex(0);
    layout->addWidget(CompanyGroup);
    CloseMe = new QPushButton(QStringLiteral("Ok"), this);
    layout->addWidget(CloseMe, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(CloseMe, &QPushButton::clicked, this, [this] { CloseMeClick(); });
}

QString TfmCompany::ConditionFor(int item, const QString& homeRegionCode)
{
    // Fixed codes only; the region code is a number of the settings, written as digits.
    QString region;
    // Only digits reach the SQL text, as the code stands there unquoted: " 45;" becomes 45 and
    // gives "s.pol_obl<>45".
    for (const QChar c : homeRegionCode)
        if (c.isDigit())
            region += c;
    // The cases follow the order of the items in the constructor. Each text starts with " and", so
    // it must be appended to an existing where clause that knows the alias s.
    switch (item) {
    case 1:
        return region.isEmpty() ? QStringLiteral(" and (s.polis is null)")
                                : QStringLiteral(" and (s.polis is null or s.pol_obl<>%1)").arg(region);
    case 2: return QStringLiteral(" and (s.polis = '2779')");
    case 3: return QStringLiteral(" and (s.polis = '2778')");
    default: return QString();
    }
}

void TfmCompany::CloseMeClick()
{
    Condition = ConditionFor(CompanyGroup->itemIndex(), homeRegionCode_);
    accept();
}

} // namespace zared::tolvek
