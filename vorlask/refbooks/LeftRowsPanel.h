#pragma once

// The rows of one kind that hospitals the book no longer holds left behind (an earlier version's
// deletion of a hospital kept them), listed apart on the page that shows that kind, each under
// its hospital's code ("ЛПУ 902 (нет в справочнике)"), for deletion only. A check box, shown only
// while there are such rows, puts their list with its "Удалить" in place of the page's own
// content; every deletion asks first. Every page with such rows lists them this one way.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>

class QCheckBox;
class QPushButton;
class QTableView;
class QWidget;

namespace zared::db {
class Connection;
class Query;
class QueryTableModel;
}

namespace zared::vorlask {

class LeftRowsPanel : public QObject {
public:
    struct Kind {
        // The box's text, %1 the number of rows listed: "Отделения ЛПУ, которых нет в справочнике
        // (%1): только удаление".
        QString boxText;
        // Every row left, with LPU (the hospital's code), LPUNAME (how the list names it) and the
        // fields of `columns`, in the order listed.
        QString listSql;
        // The field that tells a row from the others (the current row stays current when read again).
        QString keyField;
        QList<std::pair<QString, QString>> columns;
        // The question before the current row is deleted.
        std::function<QString(const LeftRowsPanel&)> question;
        // Deletes the current row in a unit of work of its own, only while its hospital is still
        // not in the book.
        std::function<void(const LeftRowsPanel&)> remove;
    };

    // The box and the list are made on `page`; the page places box() and panel() in its layout.
    LeftRowsPanel(db::Connection& connection, Kind kind, QWidget* page);
    ~LeftRowsPanel() override;

    // The page's own content, hidden while the rows left are listed.
    void setOwn(QList<QWidget*> own) { own_ = std::move(own); }
    // Told after every reading whether the rows left are listed (the page sets its own commands).
    std::function<void(bool listed)> shown;

    QCheckBox* box() const { return box_; }
    QWidget* panel() const { return panel_; }
    QTableView* grid() const { return grid_; }
    QPushButton* deleteButton() const { return delete_; }
    db::QueryTableModel* model() const { return model_; }
    bool listed() const;
    // The value of `field` on the current row of the list (null when none).
    QVariant current(const QString& field) const;

    // Reads again whether such rows are there (the box shown only then) and, while they are
    // listed, the rows.
    void reopen();
    // Asks, then deletes the current row and reads the list again.
    void deleteCurrent();

private:
    db::Connection& connection_;
    Kind kind_;
    QCheckBox* box_ = nullptr;
    QWidget* panel_ = nullptr;
    QTableView* grid_ = nullptr;
    QPushButton* delete_ = nullptr;
    db::QueryTableModel* model_ = nullptr;
    std::unique_ptr<db::Query> list_;
    QList<QWidget*> own_;
};

} // namespace zared::vorlask
