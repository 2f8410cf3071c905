#include "auviewwrapper.h"

#include "ui_auviewwrapper.h"

AUViewWrapper::AUViewWrapper(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::AUViewWrapper>())
{
    m_ui->setupUi(this);
    // A fixed-size tool window; the close hint keeps it closable on window
    // managers that otherwise draw no close button for a customised title.
    const Qt::WindowFlags flags = (windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
                                  | Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                                  | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    m_ui->titleBar->hide();
}

AUViewWrapper::~AUViewWrapper()
{
    if (m_embeddedWidget)
        m_embeddedWidget->deleteLater();
}

void AUViewWrapper::setEmbeddedWidget(QWidget* view)
{
    // Never shown as a window, so the frame size is the view's own size.
    const QSize size = view->frameSize();
    setMinimumSize(size);
    setMaximumSize(size);
    view->setParent(m_ui->widgetView);
    view->show();
    m_embeddedWidget = view;
    setWindowTitle(view->windowTitle());
}

void AUViewWrapper::on_buttonClose_clicked()
{
    // Hidden, not deleted: the panel shows the same window again.
    close();
}
