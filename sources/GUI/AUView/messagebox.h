/*
 * Wraps one QMessageBox so that its standard buttons can carry their own captions and style names.
 * The static functions cover the usual case: each builds a box, blocks until it is closed and
 * returns the answer. A caller that needs the box itself constructs the object, adjusts it through
 * box() and then calls exec().
 */
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

// Every box the user sees: a QMessageBox whose up to three standard buttons
// get texts and object names of the caller's choice. The names ("LOAD",
// "CLOSE", "NO", "CANCEL") pick the buttons' looks from rules in the parent
// window's style sheet.
class MessageBox
{
public:
    // Holds no box: box() is null and exec() returns at once.
    MessageBox() = default;
    // The buttons are QMessageBox::StandardButton values, with 0 for an unused slot or for no
    // explicit default. A name counts only when its slot also has a text.
    MessageBox(const QString& title, const QString& text, QMessageBox::Icon icon, int button0,
               const QString& text0, const QString& name0, int button1, const QString& text1, const QString& name1,
               int button2, const QString& text2, const QString& name2, int defaultButton, QWidget* parent,
               bool windowModal, Qt::WindowFlags flags);
    ~MessageBox();
    // Not copyable, since two wrappers of one box would both schedule its deletion.
    MessageBox(const MessageBox&) = delete;
    MessageBox& operator=(const MessageBox&) = delete;

    // The toolkit's result; 0 without a box.
    int exec();
    // The wrapper keeps ownership. The pointer is also null once the box's parent has destroyed
    // it.
    QMessageBox* box() const { return m_box; }

    // Each returns the standard button that closed the box.
    static int information(QWidget* parent, const QString& title, const QString& text, bool windowModal,
                           int button0, const QString& text0, const QString& name0, int button1 = 0,
                           const QString& text1 = QString(), const QString& name1 = QString(), int button2 = 0,
                           const QString& text2 = QString(), const QString& name2 = QString(), int defaultButton = 0);
    static int question(QWidget* parent, const QString& title, const QString& text, bool windowModal, int button0,
                        const QString& text0, const QString& name0, int button1 = 0, const QString& text1 = QString(),
                        const QString& name1 = QString(), int button2 = 0, const QString& text2 = QString(),
                        const QString& name2 = QString(), int defaultButton = 0);
    static int warning(QWidget* parent, const QString& title, const QString& text, bool windowModal, int button0,
                       const QString& text0, const QString& name0, int button1 = 0, const QString& text1 = QString(),
                       const QString& name1 = QString(), int button2 = 0, const QString& text2 = QString(),
                       const QString& name2 = QString(), int defaultButton = 0);
    static int critical(QWidget* parent, const QString& title, const QString& text, bool windowModal, int button0,
                        const QString& text0, const QString& name0, int button1 = 0, const QString& text1 = QString(),
                        const QString& name1 = QString(), int button2 = 0, const QString& text2 = QString(),
                        const QString& name2 = QString(), int defaultButton = 0);

private:
    // The shared path of the four functions above; it has no default arguments because they have
    // filled them in already.
    static int show(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                    bool windowModal, int button0, const QString& text0, const QString& name0, int button1,
                    const QString& text1, const QString& name1, int button2, const QString& text2,
                    const QString& name2, int defaultButton);

    // Turns null by itself when the box is destroyed from elsewhere, such as by its parent; exec()
    // and the destructor test it for that reason.
    QPointer<QMessageBox> m_box;
};
