#pragma once

#include "platform/RecordingCanvas.h"
#include "ui/Application.h"
#include "ui/TarvoCong.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

class QAction;
class QMenu;

// Readable values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace velmar::test {

VelmarApplication& App();

// What a message box showed.
struct SeenMessage {
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    Qt::TextFormat Format = Qt::AutoText;
    int Width = 0;  // of the box as shown
};

// Whether a box of `width` leaves a title bar room for all of `caption`:
// the caption in a bold title font beside three title-bar buttons.
bool RoomForCaption(int width, const QString& caption);

// One answer to one modal dialog; it must close the dialog. Problems are
// added to the list (an ASSERT inside a timer would only leave the timer).
using ModalStep = std::function<void(QWidget* modal, QStringList& problems)>;

// Answers the modal dialogs in the order they open, by looking at
// QApplication::activeModalWidget() every 10 ms, also inside a run's and a
// dialog's own event processing. A dialog is answered once it is the active
// window, as a user could only answer it then: its activation, and with it
// the focus, may trail its showing on a loaded machine. A dialog beyond the
// script, or one still inactive after `activation`, is a problem; the dialog
// is then rejected so that the test cannot hang. Whether every step came is
// the test's to check (Done).
class ModalScript {
public:
    explicit ModalScript(std::vector<ModalStep> steps, std::chrono::milliseconds activation = std::chrono::seconds(60));
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    bool Done() const noexcept { return Next == Steps.size(); }
    const QStringList& Problems() const noexcept { return Faults; }

private:
    void Poll();

    std::vector<ModalStep> Steps;
    std::size_t Next = 0;
    QStringList Faults;
    QTimer Timer;
    // Since the dialog now open was first seen, while it is not yet active.
    QElapsedTimer Waiting;
    QWidget* Waited = nullptr;
    std::chrono::milliseconds Activation;
    bool InStep = false;
};

// SaveDialog1: types `path` into the file name field, with the focus in it
// as when a user types there, and accepts. What the dialog offered (its
// folder and file name) goes to the optional outputs.
ModalStep SaveAs(const QString& path, QString* offeredFolder = nullptr, QString* offeredName = nullptr);
ModalStep CancelSave();
// A message box: records it and clicks its first button.
ModalStep ClickOk(std::vector<SeenMessage>& seen);
// Runs `check` on the open dialog; it must close the dialog itself.
ModalStep Inspect(std::function<void(QWidget*, QStringList&)> check);

// Runs `action` once, the first time `condition` holds, checking every 10 ms.
class WhenTrue {
public:
    WhenTrue(std::function<bool()> condition, std::function<void()> action);
    bool Fired() const noexcept { return Done; }

private:
    std::function<bool()> Condition;
    std::function<void()> Action;
    QTimer Timer;
    bool Done = false;
};

// Opens `menu` from the menu bar and clicks `item`, as a user would.
void ChooseMenuItem(TForm1& form, QMenu& menu, QAction& item);

// A click that goes through the window system's path, so that a modal
// dialog blocks it (the QWidget overload of QTest::mouseClick does not).
void ClickThroughWindow(QWidget& control);

QByteArray ReadFile(const QString& path);
QByteArray Fixture(const char* name);
QList<QByteArray> Lines(const QByteArray& bytes);  // split at CR LF, which must end every line

// A folder shared with the child processes of death tests: the child runs
// the test again, so it must find the folder the parent made.
QString SharedFolder();

// The real start-up's windows, shown and active, with the print job going to
// a recording canvas.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The panel's text.
    QString Panel(int panel) const;
    // The k panel as a number (0 when empty).
    int PanelK() const;
    QString Path(const char* name) const;

    // The test's own folder, made at the first Path (a death test's child,
    // which ends without unwinding, uses SharedFolder and leaves none behind).
    const QTemporaryDir& Dir() const;

    TForm1* Form = nullptr;
    CanvasRecording Recording;

private:
    mutable std::unique_ptr<QTemporaryDir> OwnDir;
};

}  // namespace velmar::test
