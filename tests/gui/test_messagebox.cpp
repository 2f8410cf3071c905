// Message boxes: texts and names of the buttons, the parent's looks by name,
// and what the static functions return.
#include "messagebox.h"
#include "qstringprint.h"
#include "screenshots.h"

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The button rules as the windows hold them (only what the test needs).
const char* const kButtonRules =
    "QWidget { background: #323232; color: white; }"
    "QPushButton#LOAD, QPushButton#CLOSE { color: #CCFFFFFF; border: 1px inset #323232; border-radius: 14px;"
    " background-color: #CC4fcd7f; min-height: 22px; padding: 2px 28px; margin: 1px 4px; }"
    "QPushButton#NO, QPushButton#CANCEL { color: #CCFFFFFF; border: 1px inset #CCFFFFFF; border-radius: 14px;"
    " background-color: #00000000; min-height: 22px; padding: 2px 28px; margin: 1px 4px; }";

// The grab renders the button with its style sheet even though the box is never shown. At single
// resolution column 10 lies past the 4 px margin and 1 px border, and well before the text, which
// starts behind 28 px of padding at about column 33. At double resolution it is unit 5, still just
// inside the face.
QColor faceOf(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    // Beside the text, inside the rounded face.
    return image.pixelColor(10, image.height() / 2);
}

// The filled look is #4fcd7f at alpha 0xCC (80 %) over the grey #323232, so a pixel comes out near
// (73, 174, 112) and passes all three limits. The outline look has a transparent face and shows
// the grey (50, 50, 50), which fails on green. A change of colours in kButtonRules has to keep
// both results.
bool isGreen(const QColor& colour)
{
    return colour.green() > 150 && colour.red() < 120 && colour.blue() < 150;
}

// The constructor takes three slots of button, text and object name, then the default button, the
// parent, the window-modal flag and the window flags. The rules select by object name, so the look
// depends on the name a slot ends up with and on the parent whose style sheet the box inherits.
TEST(MessageBox, AButtonNamedCloseTakesTheParentsFilledLook)
{
    QWidget parent;
    parent.setStyleSheet(QString::fromLatin1(kButtonRules));
    MessageBox box(QStringLiteral("quendal"), QStringLiteral("The file could not be saved."), QMessageBox::Critical,
                   QMessageBox::Close, QStringLiteral("CLOSE"), QString(), 0, QString(), QString(), 0, QString(),
                   QString(), 0, &parent, true, Qt::Dialog);
    // The cast gives null both for a missing button and for one that is no QPushButton, so the
    // assertion has to come before the first use.
    auto* close = qobject_cast<QPushButton*>(box.box()->button(QMessageBox::Close));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("CLOSE"));
    EXPECT_EQ(close->objectName(), QStringLiteral("CLOSE")) << "an empty name takes the text";
    EXPECT_EQ(box.box()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(isGreen(faceOf(close)));
    // The box was never shown, so it is brought to its layout's size before its picture is taken.
    box.box()->adjustSize();
    box.box()->grab().save(screenshotPath(QStringLiteral("messagebox-close.png")));

    // Without a parent nothing styles it.
    MessageBox plain(QStringLiteral("quendal"), QStringLiteral("text"), QMessageBox::Critical, QMessageBox::Close,
                     QStringLiteral("CLOSE"), QString(), 0, QString(), QString(), 0, QString(), QString(), 0,
                     nullptr, false, Qt::Dialog);
    EXPECT_FALSE(isGreen(faceOf(plain.box()->button(QMessageBox::Close))));
    EXPECT_NE(plain.box()->windowModality(), Qt::WindowModal) << "the toolkit's own modality";
}

// Text, name and standard button are independent of each other here: the Yes button carries the
// name "NO" and the No button the name "LOAD". Buttons are therefore looked up by their standard
// value, and the look follows the name alone.
TEST(MessageBox, SlotsNamesAndTheDefaultButton)
{
    QWidget parent;
    parent.setStyleSheet(QString::fromLatin1(kButtonRules));
    // The quit confirmation: "YES" in the outline look, "NO" in the filled one.
    MessageBox quit(QStringLiteral("quendal"), QStringLiteral("Quit while saving?"), QMessageBox::Warning,
                    QMessageBox::Yes, QStringLiteral("YES"), QStringLiteral("NO"), QMessageBox::No,
                    QStringLiteral("NO"), QStringLiteral("LOAD"), 0, QStringLiteral("ignored"), QString(),
                    QMessageBox::No, &parent, false, Qt::Dialog);
    auto* yes = qobject_cast<QPushButton*>(quit.box()->button(QMessageBox::Yes));
    auto* no = qobject_cast<QPushButton*>(quit.box()->button(QMessageBox::No));
    ASSERT_TRUE(yes && no);
    EXPECT_EQ(yes->objectName(), QStringLiteral("NO"));
    EXPECT_EQ(no->objectName(), QStringLiteral("LOAD"));
    // The default is given as a button value, not as a slot number: QMessageBox::No picks the
    // second slot.
    EXPECT_TRUE(no->isDefault());
    EXPECT_FALSE(yes->isDefault());
    EXPECT_FALSE(isGreen(faceOf(yes)));
    EXPECT_TRUE(isGreen(faceOf(no)));
    EXPECT_EQ(quit.box()->buttons().size(), 2) << "a slot of value 0 adds no button";

    // An empty text keeps the toolkit's text and gives no name; a default
    // that is not among the buttons is ignored.
    MessageBox bare(QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Information, QMessageBox::Close, QString(),
                    QStringLiteral("CLOSE"), 0, QString(), QString(), 0, QString(), QString(), QMessageBox::Yes,
                    &parent, false, Qt::Dialog);
    auto* close = qobject_cast<QPushButton*>(bare.box()->button(QMessageBox::Close));
    ASSERT_NE(close, nullptr);
    EXPECT_NE(close->text(), QString());
    EXPECT_EQ(close->objectName(), QString());
    EXPECT_FALSE(close->isDefault());
    EXPECT_EQ(MessageBox().exec(), 0) << "a holder without a box";
}

// The static functions block in the box's own event loop until it closes, so each answer has to be
// queued before the call it is meant for.
TEST(MessageBox, TheStaticFunctionsReturnTheButtonThatClosedTheBox)
{
    QWidget parent;
    parent.setStyleSheet(QString::fromLatin1(kButtonRules));
    // A zero timer fires as soon as an event loop runs, which here is the loop of the open box, so
    // the box is then the active modal widget. The button asked for must be in that box: otherwise
    // nothing is clicked and the call goes on waiting.
    const auto answer = [](QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->button(button))
                box->button(button)->click();
        });
    };
    // The default of this question is Yes, so a result of No can only come from the click.
    answer(QMessageBox::No);
    EXPECT_EQ(MessageBox::warning(&parent, QStringLiteral("quendal"), QStringLiteral("Load another file?"), false,
                                  QMessageBox::Yes, QStringLiteral("LOAD"), QString(), QMessageBox::No,
                                  QStringLiteral("CANCEL"), QString(), 0, QString(), QString(), QMessageBox::Yes),
              QMessageBox::No);
    answer(QMessageBox::Close);
    // With a single slot passed, the other slots and the default button come from the function's
    // default arguments.
    EXPECT_EQ(MessageBox::critical(&parent, QStringLiteral("quendal"), QStringLiteral("Failed."), true,
                                   QMessageBox::Close, QStringLiteral("CLOSE"), QString()),
              QMessageBox::Close);
}

// Real focus and real key events are needed here, unlike in the tests above, which read a box that
// is never shown or click its button directly.
TEST(MessageBox, BoxTakesFocusWithItsDefaultButtonSoKeysAnswerIt)
{
    QWidget parent;
    parent.setStyleSheet(QString::fromLatin1(kButtonRules));
    parent.show();
    parent.activateWindow();
    // Without an active window the application has no keyboard focus to hand to the box, so no
    // case starts before the parent is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    // One question with up to two slots, the key sent to it and the expected outcome. An empty
    // name takes the text and a button1 of 0 adds no button. The focused text and the answer can
    // differ: in "load, Escape" the focus is on "LOAD", but Escape answers No.
    struct Case
    {
        const char* what;
        int button0;
        const char* text0;
        const char* name0;
        int button1;
        const char* text1;
        const char* name1;
        int defaultButton;
        Qt::Key key;
        int answer;
        const char* focused;
    };
    // The quit question's default is its second button, and "YES" first in
    // the row: Return must keep the save going.
    const Case cases[] = {
        {"quit, Return", QMessageBox::Yes, "YES", "NO", QMessageBox::No, "NO", "LOAD", QMessageBox::No, Qt::Key_Return,
         QMessageBox::No, "NO"},
        {"quit, Escape", QMessageBox::Yes, "YES", "NO", QMessageBox::No, "NO", "LOAD", QMessageBox::No, Qt::Key_Escape,
         QMessageBox::No, "NO"},
        {"load, Return", QMessageBox::Yes, "LOAD", "", QMessageBox::No, "CANCEL", "", QMessageBox::Yes, Qt::Key_Return,
         QMessageBox::Yes, "LOAD"},
        {"load, Escape", QMessageBox::Yes, "LOAD", "", QMessageBox::No, "CANCEL", "", QMessageBox::Yes, Qt::Key_Escape,
         QMessageBox::No, "LOAD"},
        {"error, Return", QMessageBox::Close, "CLOSE", "", 0, "", "", 0, Qt::Key_Return, QMessageBox::Close, "CLOSE"},
        {"error, Escape", QMessageBox::Close, "CLOSE", "", 0, "", "", 0, Qt::Key_Escape, QMessageBox::Close, "CLOSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The timer's lambda writes these by reference. They stay alive because warning() blocks
        // within the same pass of the loop.
        QString focused;
        bool pressed = false;
        // The key goes where the keyboard's keys go: to the focused window.
        QTimer::singleShot(50, [&] {
            QWidget* box = QApplication::activeModalWidget();
            auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
            // Only a button inside the box counts. Focus left in the parent, or on no button at
            // all, is recorded as "none" and fails the comparison below.
            focused = button && button->window() == box ? button->text() : QStringLiteral("none");
            // The key is sent to the window and not to the button, so Qt itself picks the
            // receiver. Sending it straight to the button would pass even if the box had never
            // taken the focus.
            if (QWindow* window = QGuiApplication::focusWindow()) {
                QTest::keyClick(window, c.key);
                pressed = true;
            }
            // A box that is still modal after the key was not answered, and closing it lets
            // warning() return instead of hanging the run. The test for null matters because with
            // no modal widget at all both sides of the comparison are null.
            if (QApplication::activeModalWidget() == box && box)
                box->close(); // unanswered: the check below fails
        });
        // The call returns only after the timer has run and the box is closed, so pressed and
        // focused are final when they are checked.
        const int answer = MessageBox::warning(
            &parent, QStringLiteral("quendal"), QString::fromLatin1(c.what), false, c.button0,
            QString::fromLatin1(c.text0), QString::fromLatin1(c.name0), c.button1, QString::fromLatin1(c.text1),
            QString::fromLatin1(c.name1), 0, QString(), QString(), c.defaultButton);
        EXPECT_TRUE(pressed);
        EXPECT_EQ(focused, QString::fromLatin1(c.focused));
        EXPECT_EQ(answer, c.answer);
    }
}

} // namespace
