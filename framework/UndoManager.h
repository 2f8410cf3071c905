#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class BaseUndo;

// The process-wide undo and redo history. User-interface thread only.
class UndoManager
{
public:
    enum UndoOp
    {
        NewAction = 0, // a user action
        PushUndo = 1,  // an entry handed back by a redo
        PushRedo = 2,  // an entry handed back by an undo
    };

    struct StackItem
    {
        BaseUndo* object = nullptr; // null for a group marker
        QString name;
        std::vector<char> state;
    };

    static UndoManager& getInstance();

    void addToStack(BaseUndo* object, QString name, const std::vector<char>& state, UndoOp op);
    void startUndoGroup(QString name);
    void endUndoGroup();
    void undo();
    void redo();
    QStringList actions(bool undo) const;
    void removeObjectFromStack(BaseUndo* object);
    void clear();

    // Replaces the monotonic millisecond clock behind the merge window.
    void setClockForTesting(std::function<qint64()> nowMs);

private:
    UndoManager();

    void undoredo(std::deque<StackItem>& stack, bool isUndo);
    void restartMergeTimer();
    qint64 mergeTimerElapsed() const;

    static constexpr qint64 kMergeWindowMs = 500;

    std::deque<StackItem> m_undoStack;
    std::deque<StackItem> m_redoStack;

    // Time since the last push onto the undo stack or the last merge; invalid
    // after a push onto the redo stack, so nothing merges into a redone entry's
    // predecessor.
    QElapsedTimer m_mergeClock;
    std::function<qint64()> m_nowMs;
    qint64 m_mergeStartMs = 0;
    bool m_mergeTimerValid = false;

    QString m_groupName;
};
