#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class AUViewWrapper;
}

// The tool window that carries an effect's editor view; it takes its fixed
// size and its title from the view.
class AUViewWrapper : public QWidget
{
    Q_OBJECT

public:
    explicit AUViewWrapper(QWidget* parent = nullptr);
    ~AUViewWrapper() override;

    // Takes ownership of the view.
    void setEmbeddedWidget(QWidget* view);
    QWidget* embeddedWidget() const { return m_embeddedWidget; }

private Q_SLOTS:
    void on_buttonClose_clicked();

private:
    std::unique_ptr<Ui::AUViewWrapper> m_ui;
    QWidget* m_embeddedWidget = nullptr;
};
