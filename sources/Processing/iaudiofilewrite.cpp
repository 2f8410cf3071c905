/*
 * Supplies the constructor of the abstract audio writer, which hands the parent to QObject for
 * ownership.
 */
#include "iaudiofilewrite.h"

IAudioFileWrite::IAudioFileWrite(QObject* parent)
    : QObject(parent)
{
}
