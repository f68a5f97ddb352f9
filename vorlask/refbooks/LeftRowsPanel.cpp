/*
 * Builds a check box, a grid and a delete button on a page and keeps them in step with what one
 * SQL statement returns. Toggling the box and deleting a row both end in reopen(), which reads the
 * rows and then decides what is visible: the page's own widgets or the list. The box's checked
 * state is the one record of which of the two is shown. The texts, the statement and the deletion
 * itself come from the Kind given at construction.
 */
#include "LeftRowsPanel.h"

#include "PageWidgets.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/QueryTableModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

namespace zared::vorlask {

LeftRowsPanel::LeftRowsPanel(db::Connection& connection, Kind kind, QWidget* page)
    : QObject(page), connection_(connection), kind_(std::move(kind))
{
    panel_ = new QWidget(page);
    auto* l = new QVBoxLayout(panel_);
    l->setContentsMargins(0, 0, 0, 0);
    grid_ = MakeGrid(panel_, model_);
    QStringList names;
    for (const auto& [field, title] : kind_.columns) {
        names << field;
        model_->setColumnTitle(field, title);
    }
    model_->setColumns(names);
    l->addWidget(grid_, 1);
    auto* buttons = new QHBoxLayout;
    delete_ = new QPushButton(QStringLiteral("Удалить"), panel_);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    l->addLayout(buttons);
    panel_->hide();
    // Shown only while such rows are there.
    box_ = new QCheckBox(page);
    box_->hide();
    // One query object serves each reading: reopen() opens it, loads the model and closes it, so
    // no cursor stays open in between.
    list_ = std::make_unique<db::Query>(connection_, kind_.listSql);
    connect(box_, &QCheckBox::toggled, this, [this] { reopen(); });
    connect(delete_, &QPushButton::clicked, this, [this] { deleteCurrent(); });
}

LeftRowsPanel::~LeftRowsPanel() = default;

bool LeftRowsPanel::listed() const { return box_->isChecked(); }

QVariant LeftRowsPanel::current(const QString& field) const
{
    if (!grid_->currentIndex().isValid())
        return QVariant();
    return model_->rawValue(grid_->currentIndex().row(), field);
}

void LeftRowsPanel::reopen()
{
    // Read anew at every opening of the page and after every deletion: what the database holds now.
    const QVariant keep = current(kind_.keyField);
    // The key was taken before this point because loading replaces the rows it is read from.
    list_->open();
    model_->load(*list_);
    list_->close();
    const int left = model_->rowCount();
    {
        // Clearing the box would emit toggled and call reopen() from within itself. It is cleared
        // when no row is left, so that listed() below gives false and the page's own content comes
        // back.
        const QSignalBlocker quiet(box_);
        if (left == 0)
            box_->setChecked(false);
        box_->setText(kind_.boxText.arg(left));
        box_->setVisible(left > 0);
    }
    const bool rows = listed();
    for (QWidget* w : own_)
        w->setVisible(!rows);
    panel_->setVisible(rows);
    if (rows) {
        FitColumnsToValues(grid_);
        int row = 0;
        // A key that is not found again, as after its deletion, leaves row 0 current.
        for (int r = 0; keep.isValid() && r < left; ++r)
            if (model_->rawValue(r, kind_.keyField) == keep)
                row = r;
        grid_->setCurrentIndex(model_->index(row, 0));
    }
    delete_->setEnabled(rows && left > 0);
    if (shown)
        shown(rows);
}

void LeftRowsPanel::deleteCurrent()
{
    if (!listed() || current(kind_.keyField).isNull())
        return;
    if (dialogs::dialogs().question(QStringLiteral("Подтверждение"), kind_.question(*this)) != dialogs::Answer::Yes)
        return;
    try {
        kind_.remove(*this);
    } catch (const db::DbError& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
    }
    // Read again after a refusal too, since the rows may have changed meanwhile.
    reopen();
}

} // namespace zared::vorlask
