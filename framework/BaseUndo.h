#pragma once

#include <vector>

// Anything whose changes the user can undo. The undo history stores opaque
// state bytes; the object itself applies a state and hands back the one it
// replaces, so the history never needs to know what it stores.
class BaseUndo
{
public:
    BaseUndo() = default;
    BaseUndo(const BaseUndo&) = delete;
    BaseUndo& operator=(const BaseUndo&) = delete;

    // Drops this object's entries so no entry can outlive its object.
    virtual ~BaseUndo();

    // Apply `state`, write the current state into the same layout and push it
    // back with UndoManager::addToStack (PushRedo while undoing, PushUndo while
    // redoing), without making a new user entry.
    virtual void setState(std::vector<char> state, bool isUndo) = 0;
};
