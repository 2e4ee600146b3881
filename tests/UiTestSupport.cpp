#include "UiTestSupport.h"

#include "ui/PanelStatusBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QWindow>

namespace velmar::test {

VelmarApplication& App()
{
    return *static_cast<VelmarApplication*>(QCoreApplication::instance());
}

namespace {
QString Describe(QWidget* modal)
{
    QString text = QString::fromLatin1(modal->metaObject()->className()) + u' ' + modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        text += QStringLiteral(": ") + box->text();
    return text;
}

void Reject(QWidget* modal)
{
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}
}  // namespace

ModalScript::ModalScript(std::vector<ModalStep> steps, std::chrono::milliseconds activation)
    : Steps(std::move(steps)), Activation(activation)
{
    QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
    Timer.start(10);
}

ModalScript::~ModalScript() = default;

void ModalScript::Poll()
{
    if (InStep)
        return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        Waited = nullptr;
        return;
    }
    if (!modal->isActiveWindow()) {
        if (modal != Waited) {
            Waited = modal;
            Waiting.start();
        }
        if (Waiting.elapsed() <= Activation.count())
            return;
        Faults << QStringLiteral("never active: ") + Describe(modal);
        Reject(modal);
        return;
    }
    Waited = nullptr;
    InStep = true;
    if (Done()) {
        Faults << QStringLiteral("unexpected dialog: ") + Describe(modal);
        Reject(modal);
    } else {
        Steps[Next++](modal, Faults);
        // A step that failed to close its dialog must not leave the test waiting.
        if (QApplication::activeModalWidget() == modal && modal->isVisible()) {
            Faults << QStringLiteral("step %1 left its dialog open: ").arg(Next) + Describe(modal);
            Reject(modal);
        }
    }
    InStep = false;
}

ModalStep SaveAs(const QString& path, QString* offeredFolder, QString* offeredName)
{
    return [=](QWidget* modal, QStringList& problems) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* name = dialog != nullptr ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (name == nullptr) {
            problems << QStringLiteral("expected the save dialog, got ") + Describe(modal);
            Reject(modal);
            return;
        }
        if (offeredFolder != nullptr)
            *offeredFolder = dialog->directory().absolutePath();
        if (offeredName != nullptr)
            *offeredName = name->text();
        // Typed text replaces the selection of the file list only in a field
        // with the focus; without it the dialog would still save to the file
        // it offered.
        name->setFocus(Qt::MouseFocusReason);
        if (!name->hasFocus())
            problems << QStringLiteral("the file name field cannot take the focus");
        name->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    };
}

ModalStep CancelSave()
{
    return [](QWidget* modal, QStringList& problems) {
        if (qobject_cast<QFileDialog*>(modal) == nullptr)
            problems << QStringLiteral("expected the save dialog, got ") + Describe(modal);
        Reject(modal);
    };
}

ModalStep ClickOk(std::vector<SeenMessage>& seen)
{
    return [&seen](QWidget* modal, QStringList& problems) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            problems << QStringLiteral("expected a message box, got ") + Describe(modal);
            Reject(modal);
            return;
        }
        SeenMessage message{box->windowTitle(), box->text(), box->icon(), {}, box->textFormat(), box->width()};
        for (QAbstractButton* button : box->buttons())
            message.Buttons << button->text();
        seen.push_back(message);
        if (!box->buttons().isEmpty())
            QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    };
}

bool RoomForCaption(int width, const QString& caption)
{
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int button = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return width >= QFontMetrics(titleFont).horizontalAdvance(caption) + 3 * button;
}

ModalStep Inspect(std::function<void(QWidget*, QStringList&)> check)
{
    return [check = std::move(check)](QWidget* modal, QStringList& problems) { check(modal, problems); };
}

WhenTrue::WhenTrue(std::function<bool()> condition, std::function<void()> action)
    : Condition(std::move(condition)), Action(std::move(action))
{
    QObject::connect(&Timer, &QTimer::timeout, [this] {
        if (Done || !Condition())
            return;
        Done = true;
        Timer.stop();
        Action();
    });
    Timer.start(10);
}

void ChooseMenuItem(TForm1& form, QMenu& menu, QAction& item)
{
    QMenuBar* bar = form.MainMenu1;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu.menuAction()).center());
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(&item).center());
}

void ClickThroughWindow(QWidget& control)
{
    QWidget* window = control.window();
    const QPoint where = control.mapTo(window, control.rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, where);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Fixture(const char* name)
{
    return ReadFile(QStringLiteral(VELMAR_TEST_DATA "/") + QString::fromLatin1(name));
}

QList<QByteArray> Lines(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

QString SharedFolder()
{
    static const char* const Variable = "VELMAR_UI_TEST_FOLDER";
    // Only the parent makes it; it goes when the parent ends.
    static std::unique_ptr<QTemporaryDir> own;
    if (qEnvironmentVariableIsEmpty(Variable)) {
        own = std::make_unique<QTemporaryDir>();
        qputenv(Variable, own->path().toLocal8Bit());
    }
    return qEnvironmentVariable(Variable);
}

void MainWindowTest::SetUp()
{
    App().CreateForms();
    Form = App().Form1();
    ASSERT_NE(Form, nullptr);
    Form->ReportPrinter1.SetCanvasFactory(RecordingCanvas::Factory(Recording));
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
}

void MainWindowTest::TearDown()
{
    App().DestroyForms();
}

QString MainWindowTest::Panel(int panel) const
{
    return Form->StatusBar1->PanelText(panel);
}

int MainWindowTest::PanelK() const
{
    return Panel(0).toInt();
}

const QTemporaryDir& MainWindowTest::Dir() const
{
    if (!OwnDir) {
        OwnDir = std::make_unique<QTemporaryDir>();
        EXPECT_TRUE(OwnDir->isValid());
    }
    return *OwnDir;
}

QString MainWindowTest::Path(const char* name) const
{
    return Dir().filePath(QString::fromLatin1(name));
}

}  // namespace velmar::test
