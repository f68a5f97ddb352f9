#pragma once

// "Закрытие месяца": marks a month of the working year closed (MONTHS.CLOSEM = 1).

#include <QDialog>

class QComboBox;

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

class TFormCloseMonth : public QDialog {
    Q_OBJECT
public:
    explicit TFormCloseMonth(db::Connection& db, QWidget* parent = nullptr);
    // "Выполнить": asks, and on "Yes" closes the chosen month; the window stays open.
    void Button1Click();
    QComboBox* CBMonth = nullptr;

private:
    db::Connection& db_;
};

} // namespace zared::vorlask
