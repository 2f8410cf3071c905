#pragma once

#include "fancydisplay.h"

class AUBase;

// Base of the seven effect editor views: a picture panel bound to one effect.
// The effect creates its view and binds it once; the view reads the effect's
// state into its controls whenever another sender changed it.
class AUViewBase : public FancyDisplay
{
public:
    explicit AUViewBase(QWidget* parent = nullptr);

    virtual void setAU(AUBase* au) = 0;
    AUBase* getAU() const { return m_au; }
    virtual void synchronizeUIWithParameterValues() = 0;
    // On/off-enabled, controls-enabled and the generic id 1 resynchronise;
    // every other id is the view's own business.
    virtual void propertyChanged(unsigned long id);
    // A change made by the view itself is already on screen.
    virtual void parameterChanged(int id, float value, void* sender);

protected:
    // Delivers the effect's two signals to the virtual operations above, on
    // this thread: the slow warning is announced from the effect's threads.
    void connectToAU();

    AUBase* m_au = nullptr;
};
