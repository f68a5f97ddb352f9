#pragma once

#include <QLabel>
#include <QWidget>

namespace zared::tolvek {

// The connection splash shown while the data module and the main window connect.
class TfmConnect : public QWidget {
    Q_OBJECT
public:
    explicit TfmConnect(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr; // "Подключение..."
    QLabel* Label2 = nullptr; // "Пожалуйста, подождите"
};

} // namespace zared::tolvek
