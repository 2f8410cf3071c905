#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class UpdateDlg;
}

// Offers a newer version of the application; accepted means "install it".
class UpdateDlg : public QDialog
{
    Q_OBJECT

public:
    UpdateDlg(QString currentVersion, QString newVersion, QWidget* parent);
    ~UpdateDlg() override;

private Q_SLOTS:
    void on_buttonOK_clicked();
    void on_buttonCancel_clicked();

private:
    void setupTitle();

    std::unique_ptr<Ui::UpdateDlg> m_ui;
};
