/*
 * Asks for the sample year in a small dialog: the constructor shows the initial year, and the
 * button handler checks the typed text, stores the year and sets AnketConfirmed before accepting.
 */
#include "uAnket.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zared::vorlask {

TfmAnket::TfmAnket(int year, QWidget* parent)
    : QDialog(parent)
    , AnketYear(year)
{
    setWindowTitle(QStringLiteral("Заполнение таблицы для анкетирования"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Год выборки:"), this));
    edtYear = new QLineEdit(this);
    layout->addWidget(edtYear);
    auto* fill = new QPushButton(QStringLiteral("Заполнить"), this);
    layout->addWidget(fill);
    connect(fill, &QPushButton::clicked, this, [this] { btn1Click(); });
    FormActivate();
}

void TfmAnket::FormActivate()
{
    edtYear->setText(QString::number(AnketYear));
}

void TfmAnket::btn1Click()
{
    bool ok = false;
    const int year = edtYear->text().trimmed().toInt(&ok);
    // Zero and 32767 still pass; -1, 40000 or "20x6" clears the edit, leaving AnketYear and
    // AnketConfirmed as they were.
    if (!ok || year < 0 || year > 32767) {
        edtYear->clear();
        return;
    }
    AnketYear = year;
    AnketConfirmed = true;
    accept();
}

} // namespace zared::vorlask
