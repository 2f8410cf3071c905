/*
 * Keeps two stacks of saved object states and moves between them by handing a state back to its
 * object. During that call the object pushes its opposite state through addToStack, which is how
 * an undo fills the redo stack and a redo refills the undo stack. A group is a run of entries
 * between two markers with a null object, replayed as one step.
 */
#include "UndoManager.h"

#include "BaseUndo.h"

#include <algorithm>

UndoManager& UndoManager::getInstance()
{
    static UndoManager instance;
    return instance;
}

UndoManager::UndoManager()
{
    m_mergeClock.start();
    m_nowMs = [this] { return m_mergeClock.elapsed(); };
    restartMergeTimer();
}

void UndoManager::setClockForTesting(std::function<qint64()> nowMs)
{
    // The start stamp must come from the same clock as later readings, hence the restart.
    m_nowMs = std::move(nowMs);
    restartMergeTimer();
}

void UndoManager::restartMergeTimer()
{
    m_mergeStartMs = m_nowMs();
    m_mergeTimerValid = true;
}

qint64 UndoManager::mergeTimerElapsed() const
{
    return m_nowMs() - m_mergeStartMs;
}

// Merging needs the same object, name and state size. Markers never merge, and neither do entries
// handed back by undo or redo.
void UndoManager::addToStack(BaseUndo* object, QString name, const std::vector<char>& state, UndoOp op)
{
    if (op == NewAction && !m_undoStack.empty() && object != nullptr) {
        const StackItem& newest = m_undoStack.back();
        if (newest.object == object && newest.state.size() == state.size() && newest.name == name
            && m_mergeTimerValid) {
            const qint64 sinceLast = mergeTimerElapsed();
            // Restarting on each candidate makes the window slide: changes at 0, 400 and 800 ms
            // all merge into the first entry.
            restartMergeTimer();
            if (sinceLast < kMergeWindowMs) {
                // The newest entry keeps the state from before the first merged
                // change. A merged action is still a new action: it makes the
                // redo list obsolete.
                m_redoStack.clear();
                return;
            }
        }
    }

    StackItem item{object, std::move(name), state};
    if (op == PushRedo) {
        m_redoStack.push_back(std::move(item));
        m_mergeTimerValid = false;
        return;
    }
    m_undoStack.push_back(std::move(item));
    restartMergeTimer();
    // A redo pushes with PushUndo and must keep the remaining redo entries.
    if (op == NewAction)
        m_redoStack.clear();
}

void UndoManager::startUndoGroup(QString name)
{
    // An empty m_groupName stands for "no open group", so an unnamed group could not be closed.
    if (name.isEmpty())
        return;
    addToStack(nullptr, name, {}, NewAction);
    m_groupName = name;
}

void UndoManager::endUndoGroup()
{
    if (m_groupName.isEmpty())
        return;
    addToStack(nullptr, m_groupName, {}, NewAction);
    m_groupName.clear();
}

void UndoManager::undo()
{
    undoredo(m_undoStack, true);
}

void UndoManager::redo()
{
    undoredo(m_redoStack, false);
}

void UndoManager::undoredo(std::deque<StackItem>& stack, bool isUndo)
{
    if (stack.empty())
        return;

    StackItem item = stack.back();
    // Removed before setState, which pushes entries itself.
    stack.pop_back();

    if (item.object != nullptr) {
        item.object->setState(item.state, isUndo);
        return;
    }
    if (stack.empty())
        return; // a lone marker is dropped

    // A group: replay every entry up to the opening marker as one step. The
    // objects push their opposite entries themselves, between our two markers.
    const UndoOp opposite = isUndo ? PushRedo : PushUndo;
    addToStack(nullptr, item.name, {}, opposite);
    // Replay runs newest first: A then B is undone as B, A, and the redo stack then yields A, B
    // again.
    while (!stack.empty()) {
        StackItem entry = stack.back();
        stack.pop_back();
        if (entry.object == nullptr)
            break;
        entry.object->setState(entry.state, isUndo);
    }
    addToStack(nullptr, item.name, {}, opposite);
}

QStringList UndoManager::actions(bool undo) const
{
    const std::deque<StackItem>& stack = undo ? m_undoStack : m_redoStack;
    QStringList labels;
    bool insideGroup = false;
    for (const StackItem& item : stack) {
        // A group shows only its opening marker: G, A, B, G, C is listed as G, C.
        if (!insideGroup)
            labels << item.name;
        if (item.object == nullptr)
            insideGroup = !insideGroup;
    }
    return labels;
}

// Markers stay in place, so the remaining groups keep their pairs.
void UndoManager::removeObjectFromStack(BaseUndo* object)
{
    if (object == nullptr)
        return; // markers are not owned by anyone
    auto owned = [object](const StackItem& item) { return item.object == object; };
    m_undoStack.erase(std::remove_if(m_undoStack.begin(), m_undoStack.end(), owned), m_undoStack.end());
    m_redoStack.erase(std::remove_if(m_redoStack.begin(), m_redoStack.end(), owned), m_redoStack.end());
}

void UndoManager::clear()
{
    m_undoStack.clear();
    m_redoStack.clear();
    // Otherwise a later endUndoGroup would push a closing marker without an opening one.
    m_groupName.clear();
}
