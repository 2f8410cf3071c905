#include "noisesample.h"

#include "AUBase.h"
#include "UndoManager.h"

#include <QString>

#include <cstdint>

void takeNoiseSample(AUBase& effect, void* sender)
{
    // Dropping the model is not undoable.
    std::int32_t answer = 0;
    effect.GetProperty(kPropertyId_NewNoiseSample, 0, 0, &answer);
    const float sample = static_cast<float>(answer);

    // Only parameters that change make undo entries: a group around none
    // would be an undo step that does nothing.
    const bool changes =
        effect.GetParameter(kParameterId_Sample) != sample || effect.GetParameter(kParameterId_OnOff) != 1.0f;
    UndoManager& undo = UndoManager::getInstance();
    if (changes)
        undo.startUndoGroup(QStringLiteral("Hushara sample"));
    effect.SetParameter(kParameterId_Sample, sample, sender);
    effect.SetParameter(kParameterId_OnOff, 1.0f, sender);
    if (changes)
        undo.endUndoGroup();
}
