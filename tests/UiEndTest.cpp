#include "UiTestSupport.h"

#include "ui/PanelStatusBar.h"
#include "ui/TarvoAbout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace velmar::test {
namespace {

// Close and Exit end the process at once, so each is watched from outside:
// the death test's child runs the window and the parent reads what it left.

constexpr int FullRunLines = 49850;  // 301 to 99999

// How the end is chosen: a control, or a signal from outside.
enum class Ending { CloseButton, ExitItem, AltC, Terminate, HangUp };

void Raise(int signal)
{
    kill(getpid(), signal);
    // The end comes through the event loop; a signal nobody acts on
    // returns here and the test carries on to its own exit code.
    QTest::qWait(10000);
}

void ChooseEnd(TForm1& form, Ending how)
{
    switch (how) {
    case Ending::CloseButton:
        QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
        break;
    case Ending::ExitItem:
        ChooseMenuItem(form, *form.Exit1, *form.Exit2);
        break;
    case Ending::AltC: {
        // The mnemonic clicks after the button has shown itself pressed; the
        // click ends the program, so a button let up again ended nothing.
        bool released = false;
        const QMetaObject::Connection watch =
            QObject::connect(form.BitBtn2, &QPushButton::released, [&released] { released = true; });
        QTest::keyClick(form.windowHandle(), Qt::Key_C, Qt::AltModifier);
        (void)QTest::qWaitFor([&released] { return released; }, 60000);
        QObject::disconnect(watch);
        break;
    }
    case Ending::Terminate:
        Raise(SIGTERM);
        break;
    case Ending::HangUp:
        Raise(SIGHUP);
        break;
    }
}

// Every line of a text-file run, whole.
void ExpectWholeLines(const QByteArray& bytes, bool withMark)
{
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.endsWith("\r\n")) << "the file ends inside a line";
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    const QRegularExpression line(
        withMark ? QStringLiteral("^K = +\\d+   Remain +\\d+  of   399  = +\\d+\\.\\d %( {5}[-+]+)?$")
                 : QStringLiteral("^K = +\\d+   Remain +\\d+  of   399  = +\\d+\\.\\d %$"));
    for (const QByteArray& text : Lines(bytes))
        ASSERT_TRUE(line.match(QString::fromLatin1(text)).hasMatch()) << text.toStdString();
}

class ImmediateEndTest : public MainWindowTest {
protected:
    QString SharedPath(const char* name) const { return QDir(SharedFolder()).filePath(QString::fromLatin1(name)); }
};

const char* NameOf(Ending how);

class SummaryEndTest : public ImmediateEndTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(SummaryEndTest, FlushesTheFileAndExitsWithZero)
{
    const QString path = SharedPath(NameOf(GetParam())) + QStringLiteral("-summary.txt");
    EXPECT_EXIT(
        {
            Form->HiK->setText(QStringLiteral("99999"));
            ModalScript script({SaveAs(path)});
            WhenTrue midRun([&] { return PanelK() >= 5001; }, [&] { ChooseEnd(*Form, GetParam()); });
            QTest::mouseClick(Form->BnTextfil, Qt::LeftButton);
            std::exit(3);  // the run came to its end: the end did not end the program
        },
        ::testing::ExitedWithCode(0), "");
    const QByteArray bytes = ReadFile(path);
    ExpectWholeLines(bytes, true);
    const QList<QByteArray> lines = Lines(bytes);
    EXPECT_GE(lines.size(), 2351);
    EXPECT_LT(lines.size(), FullRunLines);
    EXPECT_EQ(lines.mid(0, 350), Lines(Fixture("summary-301-999-399.txt")));
}

// A file-size limit makes the write fail with an error box; the program
// goes on and ends as the test tells it.
TEST_F(ImmediateEndTest, AFileSizeLimitGivesAnIoErrorInsteadOfEndingTheProgram)
{
    const QString path = SharedPath("limited.txt");
    constexpr rlim_t Limit = 100000;
    EXPECT_EXIT(
        {
            rlimit fileSize;
            fileSize.rlim_cur = fileSize.rlim_max = Limit;
            setrlimit(RLIMIT_FSIZE, &fileSize);
            Form->HiK->setText(QStringLiteral("99999"));
            std::vector<SeenMessage> seen;
            ModalScript script({SaveAs(path), ClickOk(seen)});
            QTest::mouseClick(Form->BnTextfil, Qt::LeftButton);
            for (const SeenMessage& message : seen)
                std::fprintf(stderr, "box: %s\n", message.Text.toLocal8Bit().constData());
            std::exit(script.Done() && script.Problems().isEmpty() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "box: I/O error 27\\.");
    // Cut back to the last whole line that fit.
    const QByteArray bytes = ReadFile(path);
    ExpectWholeLines(bytes, true);
    EXPECT_LE(bytes.size(), static_cast<qsizetype>(Limit));
    EXPECT_GT(bytes.size(), static_cast<qsizetype>(Limit) - 60);
}

TEST_F(ImmediateEndTest, ExitDuringTheLowRemainRunFlushesTheFileAndExitsWithZero)
{
    const QString path = SharedPath("exit-lowrem.txt");
    EXPECT_EXIT(
        {
            Form->HiK->setText(QStringLiteral("99999"));
            Form->Lowrem->setText(QStringLiteral("101"));
            ModalScript script({SaveAs(path)});
            WhenTrue midRun([&] { return PanelK() >= 5001; }, [&] { ChooseEnd(*Form, Ending::ExitItem); });
            QTest::mouseClick(Form->BnLowRem, Qt::LeftButton);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    const QByteArray bytes = ReadFile(path);
    ExpectWholeLines(bytes, false);
    EXPECT_LT(Lines(bytes).size(), FullRunLines);
}

// Leaves a file behind for each way its job ended, for the parent to see.
class MarkingCanvas : public RecordingCanvas {
public:
    MarkingCanvas(CanvasRecording& into, QString folder) : RecordingCanvas(into), Folder(std::move(folder)) {}

    void EndJob() override
    {
        RecordingCanvas::EndJob();
        Mark("ended");
    }
    void AbortJob() noexcept override
    {
        RecordingCanvas::AbortJob();
        Mark("aborted");
    }

private:
    void Mark(const char* name) noexcept
    {
        QFile file(QDir(Folder).filePath(QString::fromLatin1(name)));
        (void)file.open(QIODevice::WriteOnly);
    }

    QString Folder;
};

TEST_F(ImmediateEndTest, CloseDuringThePrintedListAbortsTheJob)
{
    const QString folder = SharedPath("list");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EXIT(
        {
            Form->HiK->setText(QStringLiteral("99999"));
            Form->ReportPrinter1.SetCanvasFactory([this, folder]() -> std::unique_ptr<ReportCanvas> {
                return std::make_unique<MarkingCanvas>(Recording, folder);
            });
            WhenTrue midRun([&] { return Form->ReportPrinter1.PageNumber() >= 3; },
                            [&] { ChooseEnd(*Form, Ending::CloseButton); });
            QTest::mouseClick(Form->ConguList, Qt::LeftButton);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("aborted"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("ended"))));
}

class IdleEndTest : public ImmediateEndTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(IdleEndTest, EndsAtOnceWithZero)
{
    EXPECT_EXIT(
        {
            // No question may come up; if one did, nothing would answer it.
            ChooseEnd(*Form, GetParam());
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

const char* NameOf(Ending how)
{
    switch (how) {
    case Ending::CloseButton:
        return "CloseButton";
    case Ending::ExitItem:
        return "ExitItem";
    case Ending::AltC:
        return "AltC";
    case Ending::Terminate:
        return "Terminate";
    case Ending::HangUp:
        return "HangUp";
    }
    return "";
}

void PrintTo(Ending how, std::ostream* out)
{
    *out << NameOf(how);
}

std::string ParamName(const ::testing::TestParamInfo<Ending>& param)
{
    return NameOf(param.param);
}

INSTANTIATE_TEST_SUITE_P(Idle, IdleEndTest,
                         ::testing::Values(Ending::CloseButton, Ending::ExitItem, Ending::AltC, Ending::Terminate,
                                           Ending::HangUp),
                         ParamName);
INSTANTIATE_TEST_SUITE_P(MidRun, SummaryEndTest,
                         ::testing::Values(Ending::CloseButton, Ending::Terminate, Ending::HangUp), ParamName);

// The program as main() runs it: Form1, the hidden AboutBox, the first show
// (FormShow), the event loop; the close box ends the loop and Run gives 0.
TEST(StartUpTest, RunsTheWindowsUntilTheCloseBoxAndReturnsZero)
{
    EXPECT_EXIT(
        {
            int problems = 0;
            QTimer::singleShot(0, [&] {
                TForm1* form = App().Form1();
                TAboutBox* about = App().AboutBox();
                if (form == nullptr || about == nullptr || !form->isVisible() || about->isVisible() ||
                    about->parentWidget() != form || form->Busy())
                    ++problems;
                if (form != nullptr)
                    form->close();
            });
            const int code = App().Run();
            std::exit(problems == 0 && App().Form1() == nullptr ? code : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmar::test
