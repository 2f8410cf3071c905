#pragma once

#include <QFrame>
#include <QString>

// A frame that lays its text out in as many lines as fit, vertically centred,
// and shortens the last visible line in the middle when the rest does not fit.
class ElidedLabel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool isElided READ isElided)

public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);
    // As forms create their widgets.
    explicit ElidedLabel(QWidget* parent);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    bool isElided() const { return m_elided; }

Q_SIGNALS:
    void elisionChanged(bool elided);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_elided = false;
    QString m_text;
};
