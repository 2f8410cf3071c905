/*
 * Supplies the constructor of the abstract audio reader, which hands the parent to QObject for
 * ownership.
 */
#include "iaudiofileread.h"

IAudioFileRead::IAudioFileRead(QObject* parent)
    : QObject(parent)
{
}
