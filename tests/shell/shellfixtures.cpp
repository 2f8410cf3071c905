/*
 * Lets a test answer modal dialogs while the code that opened them is still blocked inside them.
 * Timers drive both helpers, because a dialog's nested event loop still delivers timer events: one
 * hands the dialog in front to the next queued answer, the other fails the test when the same
 * dialog stays too long. The rest polls conditions with the event loop running, counts threads,
 * and shows a main window for as long as its holder lives.
 */
#include "shellfixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QStackedWidget>

// Returns -1 when the status file can't be opened or has no such line. The label is 8 characters
// long, so "Threads:", a tab and "7" gives 7 once the tab is trimmed.
int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tried before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        QTest::qWait(10);
    }
    return true;
}

DialogHand::DialogHand()
{
    connect(&m_timer, &QTimer::timeout, this, &DialogHand::look);
    m_timer.start(20);
}

void DialogHand::look()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || m_answers.empty() || m_dispatching)
        return;
    // Taken off and run from a timer of its own: answering may open the
    // next dialog (a file dialog asks before replacing) inside this answer,
    // and Qt never fires this timer again while its own call is running.
    m_dispatching = true;
    // Shared because the captures of a non-mutable lambda are const, while a refused answer must
    // be moved back into the list.
    auto answer = std::make_shared<Answer>(std::move(m_answers.front()));
    m_answers.erase(m_answers.begin());
    QPointer<QWidget> target(modal);
    QTimer::singleShot(0, this, [this, answer, target] {
        // Cleared before the answer runs, so look() can serve a dialog opened inside it; m_running
        // keeps done() false meanwhile.
        m_dispatching = false;
        auto* box = qobject_cast<QMessageBox*>(target.data());
        // Read first, since the answer may destroy the box.
        const QString text = box ? box->text() : QString();
        ++m_running;
        const bool answered = target && (*answer)(target);
        --m_running;
        if (answered) {
            if (box)
                texts << text;
            return;
        }
        // A refused answer, or one whose dialog has gone, returns to the front and is tried again
        // on a later tick, which keeps the order.
        m_answers.insert(m_answers.begin(), std::move(*answer));
    });
}

DialogHand::Answer DialogHand::click(const QString& buttonText)
{
    return [buttonText](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        // As the user reads it: without the mnemonic's marker.
        for (QAbstractButton* button : box->buttons())
            if (button->text().remove(QLatin1Char('&')) == buttonText) {
                button->click();
                return true;
            }
        return false;
    };
}

DialogHand::Answer DialogHand::choose(const QString& path)
{
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        // Typed into the name field, as a person does.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return false;
        dialog->setDirectory(QFileInfo(path).absolutePath());
        name->setText(QFileInfo(path).fileName());
        QTest::keyClick(name, Qt::Key_Return);
        return true;
    };
}

DialogHand::Answer DialogHand::cancel()
{
    return [](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog)
            return false;
        dialog->reject();
        return true;
    };
}

UnansweredDialogGuard::UnansweredDialogGuard(int patienceMs)
    : m_patienceMs(patienceMs)
{
    connect(&m_timer, &QTimer::timeout, this, &UnansweredDialogGuard::look);
    m_timer.start(100);
}

void UnansweredDialogGuard::look()
{
    QWidget* modal = QApplication::activeModalWidget();
    // A different dialog, or none, restarts the patience, so a chain of quickly answered dialogs
    // never adds up to a failure.
    if (modal != m_seen) {
        m_seen = modal;
        m_since.start();
        return;
    }
    if (!modal || !m_since.hasExpired(m_patienceMs))
        return;
    const auto* box = qobject_cast<QMessageBox*>(modal);
    ADD_FAILURE() << "unanswered " << modal->metaObject()->className() << ": "
                  << (box ? box->text().toStdString() : modal->windowTitle().toStdString());
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

ShownWindow::ShownWindow()
    : window(std::make_unique<MainWindow>())
{
    qApp->installEventFilter(window.get());
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

ShownWindow::~ShownWindow()
{
    // Members are destroyed in reverse order, so the guard outlives the window either way.
    window.reset();
}

bool ShownWindow::load(const QString& path)
{
    window->importFile(path);
    QTest::qWait(300);
    return window->findChild<QWidget*>(QStringLiteral("buttonPlay"))->isEnabled();
}
