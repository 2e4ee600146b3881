#include "UiTestSupport.h"

#include "ui/TarvoAbout.h"

#include "platform/Version.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdlib>

namespace velmar::test {
namespace {

class AboutBoxTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        About = App().AboutBox();
        ASSERT_NE(About, nullptr);
    }

    TAboutBox* About = nullptr;
};

TEST_F(AboutBoxTest, HoldsItsPanelLabelsAndButton)
{
    EXPECT_EQ(About->windowTitle(), QStringLiteral("About Velmar"));
    EXPECT_FALSE(About->isVisible());
    const FormScale& s = Form->Scale();
    EXPECT_EQ(About->size(), QSize(s(367), s(262)));
    EXPECT_EQ(About->minimumSize(), About->maximumSize()) << "the box is not resizable";
    const Qt::WindowFlags flags = About->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    EXPECT_EQ(About->Panel1->geometry(), s.Rect(10, 10, 346, 198));
    EXPECT_EQ(About->Panel1->frameShadow(), QFrame::Sunken);
    struct Row {
        QLabel* Label;
        int Left, Top, Width;
        QString Text;
    };
    const Row rows[] = {
        {About->ProductName, 108, 20, 196, QStringLiteral("Velmar - Cogurences k*2^n-1")},
        {About->Version, 108, 49, 66, QStringLiteral("Version ") + QLatin1String(VelmarVersion)},
        {About->Copyright, 10, 98, 137, {}},
        {About->Comments, 10, 128, 284, QStringLiteral("Compute # of k-values with factors > a given limit")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label->objectName().toStdString());
        EXPECT_EQ(row.Label->parentWidget(), About->Panel1);
        EXPECT_EQ(row.Label->pos(), QPoint(s(row.Left), s(row.Top)));
        EXPECT_GE(row.Label->width(), s(row.Width));
        if (!row.Text.isEmpty()) {
            EXPECT_EQ(row.Label->text(), row.Text);
        }
    }
    EXPECT_FALSE(About->Copyright->text().isEmpty());
    // The comment wraps within its width rather than running past it.
    EXPECT_TRUE(About->Comments->wordWrap());
    EXPECT_EQ(About->Comments->width(), s(284));
    EXPECT_GE(About->Comments->height(), About->Comments->heightForWidth(s(284)));

    EXPECT_EQ(About->Image2->geometry(), s.Rect(0, 0, 41, 41));
    EXPECT_EQ(About->Image2->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(About->Image2->pixmap().toImage(), Form->Image2->pixmap().toImage());

    EXPECT_EQ(About->OKButton->text(), QStringLiteral("OK"));
    EXPECT_EQ(About->OKButton->geometry(), s.Rect(137, 222, 92, 30));
    EXPECT_TRUE(About->OKButton->isDefault());
}

enum class Answer { OkButton, Enter, CloseBox, EscapeThenOk };

struct CloseCase {
    const char* Name;
    Answer How;
    int Result;
};

void PrintTo(const CloseCase& row, std::ostream* out)
{
    *out << row.Name;
}

class AboutCloseTest : public AboutBoxTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AboutCloseTest, ClosesWithItsResult)
{
    const CloseCase& row = GetParam();
    bool focusOnOk = false;
    bool openAfterEscape = false;
    ModalScript script({Inspect([&](QWidget* modal, QStringList& problems) {
        if (modal != About) {
            problems << QStringLiteral("expected the About box");
            modal->close();
            return;
        }
        // The script answers the box once it is active, so its focus is in place.
        focusOnOk = QApplication::focusWidget() == About->OKButton;
        QWindow* window = About->windowHandle();
        switch (row.How) {
        case Answer::OkButton:
            QTest::mouseClick(About->OKButton, Qt::LeftButton);
            break;
        case Answer::Enter:
            QTest::keyClick(window, Qt::Key_Return);
            break;
        case Answer::CloseBox:
            About->close();
            break;
        case Answer::EscapeThenOk:
            QTest::keyClick(window, Qt::Key_Escape);
            QTest::qWait(50);
            openAfterEscape = About->isVisible();
            QTest::mouseClick(About->OKButton, Qt::LeftButton);
            break;
        }
    })});
    const int result = About->exec();

    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Problems().isEmpty()) << script.Problems().join(u'\n').toStdString();
    EXPECT_TRUE(focusOnOk);
    EXPECT_EQ(result, row.Result);
    EXPECT_FALSE(About->isVisible());
    if (row.How == Answer::EscapeThenOk) {
        EXPECT_TRUE(openAfterEscape) << "Escape closed the box";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutCloseTest,
                         ::testing::Values(CloseCase{"OkButton", Answer::OkButton, 1},
                                           CloseCase{"Enter", Answer::Enter, 1},
                                           CloseCase{"CloseBox", Answer::CloseBox, 0},
                                           CloseCase{"EscapeDoesNothing", Answer::EscapeThenOk, 1}),
                         [](const ::testing::TestParamInfo<CloseCase>& param) {
                             return std::string(param.param.Name);
                         });

TEST_F(AboutBoxTest, OpensCentredThenWhereItWasLeftAndBlocksTheMainWindow)
{
    const QPoint moved(40, 50);
    QPoint firstPlace;
    QPoint secondPlace;
    bool blocked = false;
    ModalScript script({Inspect([&](QWidget* modal, QStringList&) {
                            firstPlace = modal->frameGeometry().center();
                            blocked = QApplication::activeModalWidget() == About;
                            // The blocked main window ignores this; a nested save
                            // dialog would be a problem of the script.
                            ClickThroughWindow(*Form->BnTextfil);
                            modal->move(moved);
                            QTest::mouseClick(About->OKButton, Qt::LeftButton);
                        }),
                        Inspect([&](QWidget* modal, QStringList&) {
                            secondPlace = modal->pos();
                            QTest::mouseClick(About->OKButton, Qt::LeftButton);
                        })});
    ChooseMenuItem(*Form, *Form->Exit1, *Form->About1);
    ChooseMenuItem(*Form, *Form->Exit1, *Form->About1);

    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Problems().isEmpty()) << script.Problems().join(u'\n').toStdString();
    EXPECT_TRUE(blocked);
    const QPoint screenCentre = About->screen()->availableGeometry().center();
    EXPECT_LE(std::abs(firstPlace.x() - screenCentre.x()), 2);
    EXPECT_LE(std::abs(firstPlace.y() - screenCentre.y()), 2);
    EXPECT_EQ(secondPlace, moved);
    EXPECT_FALSE(About->isVisible());
    EXPECT_EQ(Panel(1), QStringLiteral("Idle!"));
}

}  // namespace
}  // namespace velmar::test
