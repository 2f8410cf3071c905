#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>

class Ui_UninstallerWindow;

// The uninstaller's one window: asks once, and on "YES" runs the installed
// uninstall script with administrator rights, then closes.
class UninstallerWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit UninstallerWindow(QWidget* parent = nullptr);
    ~UninstallerWindow() override;

    void setupTitle();
    // The program's own executable; the script removes what lies beside it.
    static QString getAppPath();
    // Runs the script in the application's data folder with `folder` as its
    // one argument; on failure false with a reason in `error` (may be empty).
    bool uninstall(const QString& folder, QString& error);

private Q_SLOTS:
    void on_buttonOK_clicked();
    void on_buttonCancel_clicked();

private:
    std::unique_ptr<Ui_UninstallerWindow> m_ui;
};
