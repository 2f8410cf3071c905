#pragma once

// Answers the message boxes that open while a step runs, as a person would:
// notes what each box shows, pictures it, and clicks the button that reads
// the given text (or closes the box when none does).
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

class BoxHand : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::WindowModality modality = Qt::NonModal;
        QStringList buttonTexts;
        QStringList buttonNames;
        bool greenButton = false;
    };

    // The first box seen is saved under the picture name, when one is given.
    explicit BoxHand(const QString& buttonText, const QString& pictureName = QString());

    QVector<Seen> seen;

private:
    void look();

    QTimer m_timer;
    QString m_buttonText;
    QString m_pictureName;
};
