#pragma once

// What the main window's tests share: the generated media, a window set up
// as the program sets it up, and a hand that answers the dialogs it opens.
#include "mainwindow.h"
#include "qstringprint.h"

#include <QApplication>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

inline QString fixture(const char* name)
{
    return QStringLiteral(QUENDAL_SHELL_FIXTURES "/") + QString::fromUtf8(name);
}

// Threads of this process, from the kernel's count.
int threadCount();

// Runs the event loop until the condition holds; false if the time ran out.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Answers the modal dialogs the window opens, in order, as a person would:
// each answer gets the dialog in front and returns whether it handled it.
class DialogHand : public QObject
{
public:
    using Answer = std::function<bool(QWidget*)>;

    DialogHand();
    void then(Answer answer) { m_answers.push_back(std::move(answer)); }
    // Every answer given and finished.
    bool done() const { return m_answers.empty() && !m_dispatching && m_running == 0; }
    // Texts of the message boxes seen, in order.
    QStringList texts;

    // Clicks the message box button that reads this text.
    static Answer click(const QString& buttonText);
    // Types the path into the file dialog and accepts it.
    static Answer choose(const QString& path);
    // Cancels the dialog.
    static Answer cancel();

private:
    void look();

    QTimer m_timer;
    std::vector<Answer> m_answers;
    bool m_dispatching = false;
    int m_running = 0;
};

// Fails the test and closes a modal dialog that nobody answers, so that an
// unexpected box ends the test instead of hanging it.
class UnansweredDialogGuard : public QObject
{
public:
    explicit UnansweredDialogGuard(int patienceMs = 8000);

private:
    void look();

    QTimer m_timer;
    QPointer<QWidget> m_seen;
    QElapsedTimer m_since;
    int m_patienceMs;
};

// The window as main() makes it: shown, active and filtering the
// application's events.
struct ShownWindow
{
    ShownWindow();
    ~ShownWindow();
    MainWindow* operator->() const { return window.get(); }
    template <typename T>
    T* child(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // Imports through the window's own slot and waits until the engines
    // have settled (pre-filled and paused).
    bool load(const QString& path);

    UnansweredDialogGuard guard;
    std::unique_ptr<MainWindow> window;
};
