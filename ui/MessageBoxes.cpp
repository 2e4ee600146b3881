#include "ui/MessageBoxes.h"

#include "ui/ErrorDisplay.h"

#include <QMessageBox>
#include <QPushButton>

namespace velmar {

namespace {
void ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& message)
{
    // No parent: the box is application-modal, so every window of the program
    // is blocked while it is open, and it opens centred on the screen.
    QMessageBox box(icon, caption, message, QMessageBox::Ok);
    // Some desktop themes label the button "&OK".
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}
}  // namespace

void ShowInformationBox(const QString& message)
{
    ShowBox(QMessageBox::Information, QStringLiteral("Information"), message);
}

void ShowErrorBox(const QString& message)
{
    ShowBox(QMessageBox::Critical, ApplicationTitle(), message);
}

}  // namespace velmar
