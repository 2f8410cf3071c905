/*
 * A timer polls for the active modal message box and keeps firing inside the event loop that a
 * blocking box runs, so one object records and then dismisses box after box.
 */
#include "boxhand.h"
#include "screenshots.h"

#include <QAbstractButton>
#include <QApplication>

BoxHand::BoxHand(const QString& buttonText, const QString& pictureName)
    : m_buttonText(buttonText)
    , m_pictureName(pictureName)
{
    connect(&m_timer, &QTimer::timeout, this, &BoxHand::look);
    m_timer.start(20);
}

void BoxHand::look()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    Seen now;
    now.title = box->windowTitle();
    now.text = box->text();
    now.icon = box->icon();
    now.modality = box->windowModality();
    QAbstractButton* wanted = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        now.buttonTexts << button->text();
        now.buttonNames << button->objectName();
        // The face beside the text: the filled look is green.
        const QColor face = button->grab().toImage().pixelColor(10, button->height() / 2);
        // Green needs low red too: (40, 180, 90) counts, while white (255, 255, 255) fails on its
        // red.
        now.greenButton = now.greenButton || (face.green() > 150 && face.red() < 120);
        if (button->text() == m_buttonText)
            wanted = button;
    }
    // Tested before the append below, so only the first box is pictured.
    if (seen.isEmpty() && !m_pictureName.isEmpty())
        box->grab().save(screenshotPath(m_pictureName));
    seen << now;
    if (wanted)
        wanted->click();
    else
        box->reject();
}
