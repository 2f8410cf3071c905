#include "updatedlg.h"

#include "ui_updatedlg.h"

UpdateDlg::UpdateDlg(QString currentVersion, QString newVersion, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::UpdateDlg>())
{
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setupTitle();
    m_ui->labelVersion->setText(m_ui->labelVersion->text().arg(newVersion).arg(currentVersion));
}

UpdateDlg::~UpdateDlg() = default;

void UpdateDlg::setupTitle()
{
    // The window manager draws the title bar here and Qt cannot colour it.
}

void UpdateDlg::on_buttonOK_clicked()
{
    accept();
}

void UpdateDlg::on_buttonCancel_clicked()
{
    reject();
}
