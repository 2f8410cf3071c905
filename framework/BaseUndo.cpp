/*
 * Takes the object off the undo stack once its derived parts are gone, when setState can no longer
 * be called on it.
 */
#include "BaseUndo.h"

#include "UndoManager.h"

BaseUndo::~BaseUndo()
{
    UndoManager::getInstance().removeObjectFromStack(this);
}
