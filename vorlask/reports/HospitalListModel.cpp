/*
 * Feeds the report windows from the program's global state and shows them its hospital list.
 * ProgramReportContext gathers the working state, connections and settings into the context of a
 * run and calls ProgramHospitals for the rows the list query has read. MarkedHospitalModel keeps
 * only references to the rows and marks, so both lists must outlive it, and a change to them
 * reaches the views through resetRows or repaint. ToggleMark edits the marks without telling the
 * model.
 */
#include "HospitalListModel.h"

#include "CommonU.h"
#include "WxDBaseU.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/ShowWorkbook.h"

#include "platform/db/Query.h"

#include <QColor>

namespace zared::vorlask {

QList<ReportHospital> ProgramHospitals()
{
    QList<ReportHospital> hospitals;
    if (!WxDBase || !WxDBase->LPUSQL)
        return hospitals;
    if (const auto rows = WxDBase->LPUSQL->resultSet()) {
        const int id = rows->indexOf(QStringLiteral("ID"));
        const int name = rows->indexOf(QStringLiteral("NAME"));
        // The list of a database older than its columns reads them as none.
        const int group = rows->indexOf(QStringLiteral("LPU_GRPS"));
        const int oldGroup = rows->indexOf(QStringLiteral("OLD_GRPS"));
        const int rural = rows->indexOf(QStringLiteral("LPU_SELO"));
        // A column the query lacks has index -1 and gives 0, so without LPU_SELO no hospital
        // counts as rural.
        const auto number = [](const QVector<QVariant>& row, int column) { return column < 0 ? 0 : row.value(column).toInt(); };
        for (const auto& row : rows->rows)
            hospitals << ReportHospital{row.value(id).toInt(), row.value(name).toString(), number(row, group),
                                        number(row, oldGroup), number(row, rural) == 1};
    }
    return hospitals;
}

ReportContext ProgramReportContext()
{
    ReportContext ctx;
    ctx.workYear = WorkYear;
    ctx.tipStac = TipStac;
    ctx.payKind = 1;
    ctx.dbVersion = DBVersion;
    // Without the data module the hospital list, connections and settings keep the defaults of
    // ReportContext.
    if (WxDBase) {
        ctx.hospitalList = WxDBase->LpuListShowsAll() ? HospitalList::All : HospitalList::WithBeds;
        if (WxDBase->LPUSQL)
            ctx.listedHospitals = ProgramHospitals();
        ctx.report = &WxDBase->MainSDB;
        ctx.acts = &WxDBase->con1;
        ctx.settings = WxDBase->Settings.get();
    }
    ctx.dialogs = &dialogs::dialogs();
    ctx.templateDir = TemplateDir;
    ctx.openSaved = !xlsx::isHeadless();
    return ctx;
}

MarkedHospitalModel::MarkedHospitalModel(const QList<ReportHospital>& rows, const QStringList& marked, QObject* parent)
    : QAbstractTableModel(parent)
    , rows_(rows)
    , marked_(marked)
{
}

int MarkedHospitalModel::rowCount(const QModelIndex& p) const
{
    // A valid parent is a cell, and the cells of a table have no children.
    return p.isValid() ? 0 : int(rows_.size());
}

int MarkedHospitalModel::columnCount(const QModelIndex& p) const
{
    return p.isValid() ? 0 : 2;
}

QVariant MarkedHospitalModel::data(const QModelIndex& i, int role) const
{
    const ReportHospital& h = rows_[i.row()];
    if (role == Qt::DisplayRole)
        return i.column() == 0 ? QVariant(h.id) : QVariant(h.name);
    // Marks are compared as decimal texts, the form ToggleMark stores.
    const bool marked = marked_.contains(QString::number(h.id));
    if (marked && role == Qt::BackgroundRole)
        return QColor(0x80, 0x80, 0x80);
    if (marked && role == Qt::ForegroundRole)
        return QColor(Qt::white);
    return {};
}

QVariant MarkedHospitalModel::headerData(int s, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
        return s == 0 ? QStringLiteral("Код ЛПУ") : QStringLiteral("Наименование ЛПУ");
    return {};
}

int MarkedHospitalModel::rowOf(int id) const
{
    for (int r = 0; r < rows_.size(); ++r)
        if (rows_[r].id == id)
            return r;
    return -1;
}

void MarkedHospitalModel::resetRows(const std::function<void()>& change)
{
    beginResetModel();
    // The list must change between the two calls: views drop their indexes and reread the rows
    // around it.
    change();
    endResetModel();
}

void MarkedHospitalModel::repaint()
{
    // An empty list has no corner cells to report. The number of rows must not have changed here;
    // that needs resetRows.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 1));
}

void ToggleMark(QStringList& marked, int id)
{
    const QString key = QString::number(id);
    if (marked.contains(key)) {
        marked.removeAll(key);
        return;
    }
    marked << key;
    // The order is that of texts, not numbers: adding 100 to 12 and 7 gives 100, 12, 7.
    marked.sort();
}

} // namespace zared::vorlask
