#pragma once

#include "effectpreset.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class AUBase;

// The noise reducer's preset (28 + n bytes): the five values of an
// EffectPreset, then uint32 n and the n bytes of the learnt noise model
// exactly as the unit hands it out (n = 0 without a model).
class HusharaPreset
{
public:
    static constexpr int kFixedSize = 28;

    EffectPreset values;
    QByteArray model;

    QByteArray encode() const;
    // A usable file only: at least 28 bytes, version 1, finite values inside
    // the noise reducer's limits, a model that lies inside the file and that
    // the unit would install. Bytes behind the model are ignored.
    static std::optional<HusharaPreset> parse(const QByteArray& bytes, QString& error);
    // Whether the unit would accept `model` (an empty one is accepted).
    static bool modelAccepted(const QByteArray& model);

    // The unit's values and a copy of its model taken in one call, so the
    // size written is always the size of the bytes copied.
    static HusharaPreset capture(AUBase* au);
    // Hands the model to the unit; its status (0 when installed).
    int applyModel(AUBase* au) const;
    // Parses first; only a usable file sets the values, then runs
    // `beforeModel` (the view's fresh noise sample), then installs the model.
    static bool load(AUBase* au, const QByteArray& bytes, void* sender, const std::function<void()>& beforeModel,
                     QString& error);
};
