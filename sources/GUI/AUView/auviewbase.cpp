/*
 * Refreshes a view's controls when its effect reports a change made elsewhere.
 */
#include "AUBase.h"

#include "auviewbase.h"

AUViewBase::AUViewBase(QWidget* parent)
    : FancyDisplay(parent)
{
}

void AUViewBase::propertyChanged(unsigned long id)
{
    if (id == 1 || id == kPropertyId_OnOffEnabled || id == kPropertyId_ControlsEnabled)
        synchronizeUIWithParameterValues();
}

void AUViewBase::parameterChanged(int, float, void* sender)
{
    if (sender != this)
        synchronizeUIWithParameterValues();
}

void AUViewBase::connectToAU()
{
    // m_au must be set by now. With this as the context object, Qt drops the connections when the
    // view is destroyed.
    connect(m_au, &AUBase::propertyChanged, this, [this](AudioUnitPropertyID id) { propertyChanged(id); });
    connect(m_au, &AUBase::parameterChanged, this,
            [this](int id, float value, void* sender) { parameterChanged(id, value, sender); });
}
