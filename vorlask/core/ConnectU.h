#pragma once

#include <QDialog>

class QLabel;

namespace zared::vorlask {

// Connection splash: shown while the program connects to its database.
class TfmConnect : public QDialog {
    Q_OBJECT
public:
    explicit TfmConnect(QWidget* parent = nullptr);

    // Shows the splash and paints it at once.
    void showAndPaint();

    QLabel* Label1 = nullptr; // "Подключение..."
    QLabel* Label2 = nullptr; // "Пожалуйста, подождите"
    QLabel* Image1 = nullptr;
};

} // namespace zared::vorlask
