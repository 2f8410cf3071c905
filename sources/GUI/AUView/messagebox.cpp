/*
 * Wraps a QMessageBox with up to three standard buttons whose captions and object names the caller
 * may set, so that style sheet rules can pick them by name. The constructor builds and styles the
 * box, exec() runs it, and the destructor schedules its deletion. The four static functions differ
 * only in the icon; they go through show(), which keeps the wrapper alive for one modal run.
 */
#include "messagebox.h"

#include <QPushButton>
#include <QStyle>

// A button id of 0 leaves its slot unused, as it adds nothing to the combined flags: Yes, No and 0
// give a box with two buttons.
MessageBox::MessageBox(const QString& title, const QString& text, QMessageBox::Icon icon, int button0,
                       const QString& text0, const QString& name0, int button1, const QString& text1,
                       const QString& name1, int button2, const QString& text2, const QString& name2,
                       int defaultButton, QWidget* parent, bool windowModal, Qt::WindowFlags flags)
    : m_box(new QMessageBox(icon, title, text,
                            QMessageBox::StandardButtons(button0) | QMessageBox::StandardButtons(button1)
                                | QMessageBox::StandardButtons(button2),
                            parent, flags))
{
    // Set before the box is shown. exec() then blocks only the parent's window; without it the
    // whole application is blocked.
    if (windowModal)
        m_box->setWindowModality(Qt::WindowModal);
    // The slots hold references to the constructor's own parameters, so the table must not outlive
    // this call.
    const struct
    {
        int button;
        const QString& text;
        const QString& name;
    } slots[] = {{button0, text0, name0}, {button1, text1, name1}, {button2, text2, name2}};
    QList<QAbstractButton*> named;
    for (const auto& slot : slots) {
        QAbstractButton* button =
            slot.button != 0 ? m_box->button(static_cast<QMessageBox::StandardButton>(slot.button)) : nullptr;
        // Without a caption the button keeps the toolkit's text and gets no object name, even if
        // the caller passed one.
        if (slot.text.isEmpty() || !button)
            continue;
        button->setText(slot.text);
        // The caption stands in for a missing name: "CANCEL" with an empty name is styled as
        // CANCEL, while "REPLACE" with the name "LOAD" is styled as LOAD.
        button->setObjectName(slot.name.isEmpty() ? slot.text : slot.name);
        named.append(button);
    }
    // The buttons got their names after they were polished: re-applying the
    // parent's style sheet polishes them again with the rules chosen by those
    // names. A parent that was never polished itself skips that, so the
    // named buttons are polished once more directly.
    if (parent) {
        parent->setStyleSheet(parent->styleSheet());
        for (QAbstractButton* button : named) {
            // Unpolishing first makes the style drop what it has set up for the button, so that
            // polish() picks the rules by the new name.
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
    }
    // The default button also takes the keyboard focus: the focus would
    // otherwise go to the first button of the row, and Return would press
    // that one, whatever the default.
    if (defaultButton != 0) {
        // setDefaultButton() needs a QPushButton, while button() returns the abstract type. An id
        // that is not in the box gives null, and the toolkit's own choice of default stands.
        if (auto* button = qobject_cast<QPushButton*>(m_box->button(static_cast<QMessageBox::StandardButton>(defaultButton))))
            m_box->setDefaultButton(button);
    }
}

MessageBox::~MessageBox()
{
    // Deletion is left to the event loop instead of happening inside this call.
    if (m_box)
        m_box->deleteLater();
}

int MessageBox::exec()
{
    // The result is the standard button id of the user's choice. Without a box it is 0, which
    // matches no button, so a caller's test for Yes fails.
    return m_box ? m_box->exec() : 0;
}

int MessageBox::show(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                     bool windowModal, int button0, const QString& text0, const QString& name0, int button1,
                     const QString& text1, const QString& name1, int button2, const QString& text2,
                     const QString& name2, int defaultButton)
{
    // exec() returns only when the box is closed, so the wrapper may live on the stack.
    MessageBox box(title, text, icon, button0, text0, name0, button1, text1, name1, button2, text2, name2,
                   defaultButton, parent, windowModal, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    return box.exec();
}

int MessageBox::information(QWidget* parent, const QString& title, const QString& text, bool windowModal,
                            int button0, const QString& text0, const QString& name0, int button1,
                            const QString& text1, const QString& name1, int button2, const QString& text2,
                            const QString& name2, int defaultButton)
{
    return show(QMessageBox::Information, parent, title, text, windowModal, button0, text0, name0, button1, text1,
                name1, button2, text2, name2, defaultButton);
}

int MessageBox::question(QWidget* parent, const QString& title, const QString& text, bool windowModal, int button0,
                         const QString& text0, const QString& name0, int button1, const QString& text1,
                         const QString& name1, int button2, const QString& text2, const QString& name2,
                         int defaultButton)
{
    return show(QMessageBox::Question, parent, title, text, windowModal, button0, text0, name0, button1, text1,
                name1, button2, text2, name2, defaultButton);
}

int MessageBox::warning(QWidget* parent, const QString& title, const QString& text, bool windowModal, int button0,
                        const QString& text0, const QString& name0, int button1, const QString& text1,
                        const QString& name1, int button2, const QString& text2, const QString& name2,
                        int defaultButton)
{
    return show(QMessageBox::Warning, parent, title, text, windowModal, button0, text0, name0, button1, text1,
                name1, button2, text2, name2, defaultButton);
}

int MessageBox::critical(QWidget* parent, const QString& title, const QString& text, bool windowModal, int button0,
                         const QString& text0, const QString& name0, int button1, const QString& text1,
                         const QString& name1, int button2, const QString& text2, const QString& name2,
                         int defaultButton)
{
    // Captions and names share a type, as do ids and the default button, so arguments passed on in
    // the wrong order would still compile.
    return show(QMessageBox::Critical, parent, title, text, windowModal, button0, text0, name0, button1, text1,
                name1, button2, text2, name2, defaultButton);
}
