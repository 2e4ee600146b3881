#pragma once

#include <QDialog>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;

namespace velmar {

// The About box: a fixed dialog with the product's name, version, notice and
// comment. OKButton closes it with the result OK; the close box and Alt+F4
// cancel it; Escape does nothing, since the box has no cancel button. It
// opens centred on the screen the first time and afterwards where it was
// when last closed.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Comments;
    QPushButton* OKButton;
    QLabel* Image2;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::optional<QPoint> LastPlace;
};

}  // namespace velmar
