// Preset files: each format read back bit for bit by a reader written here
// from the byte layouts, damaged files refused before a real unit changes,
// the noise reducer's export with and without a learnt model, the extension
// rule, and the safe write keeping the old file when writing fails.
#include "AudioUnit.h"
#include "DeclipUnit.h"
#include "DenoiseUnit.h"
#include "ParameterLimits.h"
#include "UndoManager.h"

#include "effectpreset.h"
#include "evenorpreset.h"
#include "husharapreset.h"
#include "presetfile.h"

#include <QAudioFormat>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// ---- An independent little-endian reader and writer of the layouts ----

std::uint32_t bitsOf(float value)
{
    // Copying the bytes is the defined way to see a float's pattern. Comparing patterns is
    // stricter than comparing floats: 0.0 and -0.0 differ here, and a NaN equals itself when the
    // bits match.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void putU32(QByteArray& bytes, std::uint32_t value)
{
    // The lowest byte goes first whatever the host's byte order, so 0x01020304 becomes 04 03 02
    // 01.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFFu));
}

void putF32(QByteArray& bytes, float value)
{
    putU32(bytes, bitsOf(value));
}

std::uint32_t getU32(const QByteArray& bytes, int offset)
{
    // Inverse of putU32. The step through uint8_t matters where char is signed: a byte 0x80 would
    // otherwise widen to 0xFFFFFF80 and set all higher bits of the result. The four bytes from
    // offset on must exist, so callers assert the size first.
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(std::uint8_t(bytes.at(offset + i))) << (8 * i);
    return value;
}

using Five = std::array<float, 5>; // Strength, OutGain, Low, Mid, High

// Lays out 24 bytes: the version at 0, then Strength at 4, OutGain at 8, Low at 12, Mid at 16 and
// High at 20. The damaged cases patch fields by these offsets.
QByteArray effectFile(const Five& values, std::uint32_t version = 1)
{
    QByteArray bytes;
    putU32(bytes, version);
    for (float value : values)
        putF32(bytes, value);
    return bytes;
}

// Begins with the same 24 bytes as an effect file, then the model length n at 24 and the model
// from 28 on. n is passed apart from the blob and never checked against it, so a test can announce
// a length that the bytes do not bear out.
QByteArray husharaFile(const Five& values, std::uint32_t n, const QByteArray& blob, std::uint32_t version = 1)
{
    QByteArray bytes = effectFile(values, version);
    putU32(bytes, n);
    return bytes + blob;
}

// Twelve bytes: the version at 0, the strength at 4 and the target at 8. The unit holds the target
// as its OutGain parameter.
QByteArray evenorFile(float strength, float target, std::uint32_t version = 1)
{
    QByteArray bytes;
    putU32(bytes, version);
    putF32(bytes, strength);
    putF32(bytes, target);
    return bytes;
}

constexpr int kBins = DenoiseUnit::kFrameSize / 2;
// Follows modelBlob's layout: count, columns and rows take 12 bytes, the first matrix 4 * 1024,
// the second pair of columns and rows 8, the second matrix another 4 * 1024. That is 12 + 4096 + 8
// + 4096 = 8212.
constexpr int kModelBytes = 12 + 4 * kBins + 8 + 4 * kBins; // 8212

// A noise model blob in the unit's layout; `seed` makes two models differ.
QByteArray modelBlob(float seed, std::int32_t columns = 1, std::int32_t rows = kBins, std::int32_t count = 7)
{
    QByteArray blob;
    putU32(blob, std::uint32_t(count));
    // Each matrix gets kBins floats whatever columns and rows announce, so a blob with wrong
    // dimensions still has the right length and can only be refused for its header. The second
    // matrix is shifted by one step: with seed 0.25 the first starts at 0.25 and the second at
    // 0.251, so swapped matrices show.
    for (int matrix = 0; matrix < 2; ++matrix) {
        putU32(blob, std::uint32_t(columns));
        putU32(blob, std::uint32_t(rows));
        for (int i = 0; i < kBins; ++i)
            putF32(blob, seed + 0.001f * float(i + matrix));
    }
    return blob;
}

QByteArray withFloatAt(QByteArray bytes, int offset, float value)
{
    // Four bytes replace four bytes, so the length and all other fields stay as they were. The
    // array is taken by value, which leaves the caller's copy whole for the next case.
    QByteArray field;
    putF32(field, value);
    bytes.replace(offset, 4, field);
    return bytes;
}

// ---- The unit's state, compared before and after an import ----

struct UnitState
{
    // Holds the parameters with ids 0 to 6, indexed by id, as stateOf reads them.
    std::array<float, 7> parameters{};
    QByteArray model;

    bool operator==(const UnitState& other) const
    {
        // Compares bit patterns, so even a change in the last bit of a parameter counts as a
        // change of the unit.
        for (std::size_t i = 0; i < parameters.size(); ++i)
            if (bitsOf(parameters[i]) != bitsOf(other.parameters[i]))
                return false;
        return model == other.model;
    }
};

QByteArray modelOf(AUBase& unit)
{
    auto* denoise = qobject_cast<DenoiseUnit*>(&unit);
    // Units other than the noise reducer yield an empty model. Their states then compare by
    // parameters alone, and stateOf can serve all three formats.
    if (denoise == nullptr)
        return {};
    std::vector<char> blob;
    denoise->GetProperty(kPropertyId_NoiseModelHushara, 0, 0, &blob);
    return QByteArray(blob.data(), int(blob.size()));
}

UnitState stateOf(AUBase& unit)
{
    UnitState state;
    for (int id = 0; id < 7; ++id)
        state.parameters[std::size_t(id)] = unit.GetParameter(id);
    state.model = modelOf(unit);
    return state;
}

Five valuesOf(AUBase& unit)
{
    // The order is that of the fields in the file, so the result can be compared index by index
    // with the array given to effectFile.
    return {unit.GetParameter(kParameterId_Strength), unit.GetParameter(kParameterId_OutGain),
            unit.GetParameter(kParameterId_Low), unit.GetParameter(kParameterId_Mid),
            unit.GetParameter(kParameterId_High)};
}

void setValues(AUBase& unit, const Five& values)
{
    // The counterpart of valuesOf, with the same index for each parameter. Both must change
    // together if the field order of Five does.
    unit.SetParameter(kParameterId_Strength, values[0], nullptr);
    unit.SetParameter(kParameterId_OutGain, values[1], nullptr);
    unit.SetParameter(kParameterId_Low, values[2], nullptr);
    unit.SetParameter(kParameterId_Mid, values[3], nullptr);
    unit.SetParameter(kParameterId_High, values[4], nullptr);
}

void installModel(DenoiseUnit& unit, const QByteArray& blob)
{
    // The unit has to accept the blob with status 0, so this helper is for well-formed models
    // only. A fatal assertion leaves just this function; the calling test runs on, already marked
    // as failed.
    ASSERT_EQ(unit.SetProperty(kPropertyId_NoiseModelHushara, 0, 0, blob.constData(), unsigned(blob.size())), 0);
}

// A unit that has learnt its model from audio, as in use.
void learnModel(DenoiseUnit& unit)
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    ASSERT_EQ(unit.Initialize(format), 0);
    std::vector<float> in(4096), out(4096);
    // A fixed seed gives the same noise on every run, so the learnt model does not vary through
    // its input.
    std::uint32_t noise = 12345;
    for (int block = 0; block < 4; ++block) {
        for (float& sample : in) {
            noise = noise * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves 24, which a float holds exactly. Dividing by 2^24
            // gives 0 up to but not including 1, and the scaling maps that to about -0.1 to 0.1. A
            // middle value of 2^23 becomes 0.5 * 0.2 - 0.1, or roughly 0.
            sample = float(noise >> 8) / float(1u << 24) * 0.2f - 0.1f;
        }
        // Four blocks of 4096 samples make 16384 in all, eight times the unit's frame size of
        // 2048.
        ASSERT_EQ(unit.Render({AudioBuffer{in.data()}}, {AudioBuffer{out.data()}}, AudioTimeStamp{}, 4096), 0);
    }
}

class Presets : public ::testing::Test
{
protected:
    // The undo manager is one instance shared by the whole process, so actions left by one test
    // would be seen by the next. It is emptied on both sides of each test.
    void SetUp() override { UndoManager::getInstance().clear(); }
    void TearDown() override { UndoManager::getInstance().clear(); }
};

// ---- Round trips ----

TEST_F(Presets, EffectPresetRoundTripsBitForBitAndKeepsEachBandInItsPlace)
{
    // Distinct values with long mantissas: a swapped or rounded field shows.
    const Five values{33.3f, -7.1f, 12.7f, 45.9f, 98.1f};
    ReverixAU source;
    setValues(source, values);

    const QByteArray exported = EffectPreset::capture(&source).encode();
    // 4 bytes of version and 5 * 4 bytes of values.
    ASSERT_EQ(exported.size(), 24);
    EXPECT_EQ(exported, effectFile(values));

    ReverixAU target;
    QString error;
    // The load gets bytes built here, not the exported ones. An encoder and a parser that shared
    // the same mistake would agree with each other, but not with effectFile.
    ASSERT_TRUE(EffectPreset::load(&target, effectFile(values), nullptr, error)) << error.toStdString();
    const Five loaded = valuesOf(target);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(bitsOf(loaded[i]), bitsOf(values[i])) << "field " << i;
}

TEST_F(Presets, HusharaPresetRoundTripsValuesAndModel)
{
    const Five values{61.7f, 3.3f, 0.1f, 50.5f, 99.9f};
    const QByteArray model = modelBlob(0.25f);
    DenoiseUnit source;
    setValues(source, values);
    installModel(source, model);

    const QByteArray exported = HusharaPreset::capture(&source).encode();
    ASSERT_EQ(exported.size(), 28 + kModelBytes);
    EXPECT_EQ(getU32(exported, 24), std::uint32_t(kModelBytes));
    EXPECT_EQ(exported, husharaFile(values, kModelBytes, model));

    DenoiseUnit target;
    // The target starts with another model than the source, seed 0.75 against 0.25, so a load that
    // left the model alone would fail the comparison below.
    installModel(target, modelBlob(0.75f));
    QString error;
    // No sample callback is given here, so the load has to work without one.
    ASSERT_TRUE(HusharaPreset::load(&target, exported, nullptr, {}, error)) << error.toStdString();
    EXPECT_EQ(stateOf(target).model, model);
    const Five loaded = valuesOf(target);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(bitsOf(loaded[i]), bitsOf(values[i])) << "field " << i;
}

TEST_F(Presets, EvenorPresetRoundTripsBitForBit)
{
    Evenor source;
    source.SetParameter(kParameterId_Strength, 42.7f, nullptr);
    source.SetParameter(kParameterId_OutGain, -13.3f, nullptr);

    const QByteArray exported = EvenorPreset::capture(&source).encode();
    // Exact equality with 12 bytes written here covers the field order, the version and the length
    // at once.
    EXPECT_EQ(exported, evenorFile(42.7f, -13.3f));

    Evenor target;
    QString error;
    ASSERT_TRUE(EvenorPreset::load(&target, evenorFile(42.7f, -13.3f), nullptr, error)) << error.toStdString();
    EXPECT_EQ(bitsOf(target.GetParameter(kParameterId_Strength)), bitsOf(42.7f));
    EXPECT_EQ(bitsOf(target.GetParameter(kParameterId_OutGain)), bitsOf(-13.3f));
}

TEST_F(Presets, LoadingAppliesStrengthOutGainHighMidLowInThisOrder)
{
    ReverixAU unit;
    std::vector<int> order;
    // A functor connected without a context object runs directly inside the emit, so the ids are
    // recorded in the order in which the load sets the parameters.
    QObject::connect(&unit, &AUBase::parameterChanged, [&](int id, float, void*) { order.push_back(id); });
    int sender = 0;
    QString error;
    // The file holds the bands as Low, Mid, High, while they are applied as High, Mid, Low. With
    // these values the unit receives 1, 2, 5, 4, 3, so applying them in file order would fail.
    ASSERT_TRUE(EffectPreset::load(&unit, effectFile({1, 2, 3, 4, 5}), &sender, error));
    EXPECT_EQ(order, (std::vector<int>{kParameterId_Strength, kParameterId_OutGain, kParameterId_High,
                                       kParameterId_Mid, kParameterId_Low}));
}

// ---- The noise reducer's export ----

TEST_F(Presets, HusharaExportWithoutModelIs28BytesWithZeroLength)
{
    DenoiseUnit unit;
    const QByteArray exported = HusharaPreset::capture(&unit).encode();
    // The size has to be known before getU32 reads at 24, since that helper needs all four bytes
    // to be there.
    ASSERT_EQ(exported.size(), 28);
    EXPECT_EQ(getU32(exported, 24), 0u);
}

TEST_F(Presets, HusharaExportOfALearntModelHoldsExactlyTheAnnouncedBytes)
{
    DenoiseUnit unit;
    learnModel(unit);
    const QByteArray model = modelOf(unit);
    // This also stops the test if learning failed inside the helper, because a fatal assertion
    // there does not end the test itself.
    ASSERT_EQ(model.size(), kModelBytes);

    const QByteArray exported = HusharaPreset::capture(&unit).encode();
    // 28 bytes of header and 8212 of model, written as plain numbers so that the check does not
    // move along with the constants above.
    ASSERT_EQ(exported.size(), 8240);
    EXPECT_EQ(getU32(exported, 24), 8212u);
    EXPECT_EQ(exported.mid(28), model);
    // The learnt model's layout as the file carries it: 1 x 1024 twice.
    EXPECT_EQ(getU32(exported, 28 + 4), 1u);
    // The columns of the first matrix follow the 4-byte count, so the rows are at 8 within the
    // model. The second pair comes after 12 + 4096 bytes, at 4108 and 4112.
    EXPECT_EQ(getU32(exported, 28 + 8), 1024u);
    EXPECT_EQ(getU32(exported, 28 + 12 + 4 * kBins), 1u);
    EXPECT_EQ(getU32(exported, 28 + 16 + 4 * kBins), 1024u);

    // And a learnt model is one the import accepts.
    QString error;
    // Ties export and import together: the checks on dimensions, count and values that refuse the
    // damaged models must let a really learnt one through.
    EXPECT_TRUE(HusharaPreset::parse(exported, error).has_value()) << error.toStdString();
}

TEST_F(Presets, HusharaImportOfAFileWithoutModelLetsTheUnitLearnAnew)
{
    DenoiseUnit unit;
    const QByteArray old = modelBlob(0.5f);
    installModel(unit, old);
    // As the view's fresh noise sample does between the values and the model.
    int samples = 0;
    const auto sample = [&] {
        ++samples;
        // Reading this property is itself the request for a new sample; the value handed back is
        // not used.
        std::int32_t taken = 0;
        unit.GetProperty(kPropertyId_NewNoiseSample, 0, 0, &taken);
    };
    QString error;
    ASSERT_TRUE(HusharaPreset::load(&unit, husharaFile({10, 1, 2, 3, 4}, 0, {}), nullptr, sample, error))
        << error.toStdString();
    EXPECT_EQ(samples, 1);
    // With a length of 0 the file brings no model, so the old one must not survive next to the new
    // values.
    EXPECT_NE(modelOf(unit), old);
    EXPECT_EQ(unit.GetParameter(kParameterId_Strength), 10.0f);
}

// ---- Damaged files ----

enum class Format
{
    Effect,
    Hushara,
    Evenor
};

struct DamagedCase
{
    const char* name;
    Format format;
    QByteArray bytes;
    QString error; // empty: the file is accepted
};

// An empty file, one too short for its fixed part and one with another version all get this same
// message. The fixed part is 24 bytes for an effect, 28 for the noise reducer and 12 for Evenor.
const QString kVersion = QStringLiteral("Could not load preset.\n\nUnsupported preset version.");
const QString kRange = QStringLiteral("Could not load preset.\n\nThe preset holds a value out of range.");
const QString kModel = QStringLiteral("Could not apply noise model.\n\nThe preset data is corrupted.");

std::vector<DamagedCase> damagedCases()
{
    // Every ordered comparison with NaN is false, so a range test of the form "below minimum or
    // above maximum" would let it pass. The NaN cases guard against that.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Five good{20, -3, 40, 60, 80};
    const QByteArray effect = effectFile(good);
    const QByteArray model = modelBlob(0.125f);
    const QByteArray hushara = husharaFile(good, kModelBytes, model);
    const QByteArray evenor = evenorFile(30, -6);

    // Announces 1000 rows but still carries 1024 floats, so the length of 8212 is right and only
    // the dimension is wrong.
    QByteArray badRows = modelBlob(0.125f, 1, kBins - 24);
    // Entry 10 of the first matrix, at 12 + 40 = 52 within the model.
    QByteArray negativeValue = withFloatAt(model, 12 + 4 * 10, -1.0f);
    // Entry 3 of the second matrix, at 12 + 8 + 4096 + 12 = 4128, so a check that stops after the
    // first matrix would miss it.
    QByteArray nanValue = withFloatAt(model, 12 + 8 + 4 * kBins + 4 * 3, nan);

    // The two wrapping lengths aim at a 32-bit sum: 28 + 0xFFFFFFF0 would wrap to 12 and 28 +
    // 0xFFFFFFE4 to 0, both seeming to fit the file. nextafter gives the closest float outside a
    // limit, so a tolerance in the range check would show. Trailing bytes are accepted in all
    // three formats. The case with n = 100 has a length that matches its bytes but is too small
    // for a model.
    return {
        {"effect empty", Format::Effect, {}, kVersion},
        {"effect 23 bytes", Format::Effect, effect.left(23), kVersion},
        {"effect version 2", Format::Effect, effectFile(good, 2), kVersion},
        {"effect version 0", Format::Effect, effectFile(good, 0), kVersion},
        {"effect strength NaN", Format::Effect, withFloatAt(effect, 4, nan), kRange},
        {"effect out gain inf", Format::Effect, withFloatAt(effect, 8, inf), kRange},
        {"effect low -inf", Format::Effect, withFloatAt(effect, 12, -inf), kRange},
        {"effect mid huge", Format::Effect, withFloatAt(effect, 16, 1e30f), kRange},
        {"effect high just above 100", Format::Effect, withFloatAt(effect, 20, std::nextafter(100.0f, 200.0f)),
         kRange},
        {"effect out gain just below -24", Format::Effect, withFloatAt(effect, 8, std::nextafter(-24.0f, -48.0f)),
         kRange},
        {"effect strength negative", Format::Effect, withFloatAt(effect, 4, -0.5f), kRange},
        {"effect at the limits", Format::Effect, effectFile({0, -24, 100, 0, 100}), {}},
        {"effect with 16 trailing bytes", Format::Effect, effect + QByteArray(16, '\x7f'), {}},

        {"hushara empty", Format::Hushara, {}, kVersion},
        {"hushara 27 bytes", Format::Hushara, husharaFile(good, 0, {}).left(27), kVersion},
        {"hushara version 2", Format::Hushara, husharaFile(good, 0, {}, 2), kVersion},
        {"hushara high NaN", Format::Hushara, withFloatAt(hushara, 20, nan), kRange},
        {"hushara out gain 25", Format::Hushara, withFloatAt(hushara, 8, 25.0f), kRange},
        {"hushara truncated by one byte", Format::Hushara, hushara.left(hushara.size() - 1), kModel},
        {"hushara n wraps past 2^32", Format::Hushara, husharaFile(good, 0xFFFFFFF0u, model), kModel},
        {"hushara 28 + n is exactly 2^32", Format::Hushara, husharaFile(good, 0xFFFFFFE4u, model), kModel},
        {"hushara n larger than the rest", Format::Hushara, husharaFile(good, kModelBytes, model.left(100)),
         kModel},
        {"hushara model rows wrong", Format::Hushara, husharaFile(good, kModelBytes, badRows), kModel},
        {"hushara model columns 2", Format::Hushara, husharaFile(good, kModelBytes, modelBlob(0.1f, 2)), kModel},
        {"hushara model count negative", Format::Hushara,
         husharaFile(good, kModelBytes, modelBlob(0.1f, 1, kBins, -1)), kModel},
        {"hushara model negative power", Format::Hushara, husharaFile(good, kModelBytes, negativeValue), kModel},
        {"hushara model NaN", Format::Hushara, husharaFile(good, kModelBytes, nanValue), kModel},
        {"hushara model too short", Format::Hushara, husharaFile(good, 100, model.left(100)), kModel},
        {"hushara without model", Format::Hushara, husharaFile(good, 0, {}), {}},
        {"hushara model and trailing bytes", Format::Hushara, hushara + QByteArray(16, '\x01'), {}},

        {"evenor empty", Format::Evenor, {}, kVersion},
        {"evenor 11 bytes", Format::Evenor, evenor.left(11), kVersion},
        {"evenor version 2", Format::Evenor, evenorFile(30, -6, 2), kVersion},
        {"evenor strength NaN", Format::Evenor, evenorFile(nan, -6), kRange},
        {"evenor strength huge", Format::Evenor, evenorFile(1e38f, -6), kRange},
        {"evenor target above 0", Format::Evenor, evenorFile(30, 1), kRange},
        {"evenor target just below -24", Format::Evenor, evenorFile(30, std::nextafter(-24.0f, -48.0f)), kRange},
        {"evenor target -inf", Format::Evenor, evenorFile(30, -inf), kRange},
        {"evenor with trailing bytes", Format::Evenor, evenor + QByteArray(8, '\0'), {}},
    };
}

TEST_F(Presets, DamagedFilesAreRefusedBeforeAnythingReachesTheUnit)
{
    for (const DamagedCase& c : damagedCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AUBase> unit;
        switch (c.format) {
        case Format::Effect:
            unit = std::make_unique<ReverixAU>();
            break;
        case Format::Hushara: {
            auto denoise = std::make_unique<DenoiseUnit>();
            // Seed 0.5 differs from the models in the table, so a refused file that had already
            // replaced the model would show in the state comparison.
            installModel(*denoise, modelBlob(0.5f));
            unit = std::move(denoise);
            break;
        }
        case Format::Evenor:
            unit = std::make_unique<Evenor>();
            break;
        }
        // Off-default values, so that an applied file shows.
        unit->SetParameter(kParameterId_Strength, 55.0f, nullptr);
        unit->SetParameter(kParameterId_OutGain, -2.0f, nullptr);
        const UnitState before = stateOf(*unit);

        // Emptied after the set-up calls, so the check for an empty undo list below speaks of the
        // load alone.
        UndoManager::getInstance().clear();
        int sender = 0; // a view's place: every change it makes is undoable
        int samples = 0;
        // A refusal has to overwrite this text, otherwise the comparison with the expected message
        // fails.
        QString error = QStringLiteral("untouched");
        bool loaded = false;
        switch (c.format) {
        case Format::Effect:
            loaded = EffectPreset::load(unit.get(), c.bytes, &sender, error);
            break;
        case Format::Hushara:
            loaded = HusharaPreset::load(unit.get(), c.bytes, &sender, [&] { ++samples; }, error);
            break;
        case Format::Evenor:
            loaded = EvenorPreset::load(unit.get(), c.bytes, &sender, error);
            break;
        }

        if (c.error.isEmpty()) {
            EXPECT_TRUE(loaded) << error.toStdString();
            // Holds because no accepted file in the table carries the strength of 55 or the gain
            // of -2 set above. A new accepted case must differ from them as well.
            EXPECT_FALSE(stateOf(*unit) == before);
            // The noise reducer takes one sample on each accepted load, with or without a model in
            // the file. The other two formats have no such callback.
            EXPECT_EQ(samples, c.format == Format::Hushara ? 1 : 0);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(error.toStdString(), c.error.toStdString());
            // Refusal is all or nothing: a file with valid values and a bad model must not leave
            // those values behind in the unit.
            EXPECT_TRUE(stateOf(*unit) == before);
            EXPECT_EQ(samples, 0);
            EXPECT_TRUE(UndoManager::getInstance().actions(true).isEmpty());
        }
        // The unit ends with this turn of the loop, so the actions an accepted load recorded for
        // it are dropped first.
        UndoManager::getInstance().clear();
    }
}

TEST_F(Presets, EachBandEffectHasItsOwnLimits)
{
    // The limits come from the constants of each effect, so a limitsFor that handed one effect the
    // limits of another fails wherever the two differ.
    struct Case
    {
        const char* effect;
        float strengthMax, outGainMin, outGainMax, bandMax;
    };
    const Case cases[] = {
        {"Zephrin", float(kMaximumValue_StrengthZephrin), float(kMinimumValue_OutGainZephrin),
         float(kMaximumValue_OutGainZephrin), float(kMaximumValue_HighZephrin)},
        {"Plosik", float(kMaximumValue_StrengthPlosik), float(kMinimumValue_OutGainPlosik),
         float(kMaximumValue_OutGainPlosik), float(kMaximumValue_HighPlosik)},
        {"Frisset", float(kMaximumValue_StrengthFrisset), float(kMinimumValue_OutGainFrisset),
         float(kMaximumValue_OutGainFrisset), float(kMaximumValue_HighFrisset)},
        {"ReverixAI", float(kMaximumValue_StrengthReverixAI), float(kMinimumValue_OutGainReverixAI),
         float(kMaximumValue_OutGainReverixAI), float(kMaximumValue_HighReverixAI)},
        {"Reverix", float(kMaximumValue_StrengthReverix), float(kMinimumValue_OutGainReverix),
         float(kMaximumValue_OutGainReverix), float(kMaximumValue_HighReverix)},
        {"Hushara", float(kMaximumValue_StrengthHushara), float(kMinimumValue_OutGainHushara),
         float(kMaximumValue_OutGainHushara), float(kMaximumValue_HighHushara)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const auto limits = EffectPreset::limitsFor(QString::fromLatin1(c.effect));
        ASSERT_TRUE(limits.has_value());
        QString error;
        // The two accepted files share out the limits: this one takes the highest strength and
        // High and the lowest gain, the next one the highest gain, Low and Mid and the lowest
        // strength.
        EXPECT_TRUE(EffectPreset::parse(effectFile({c.strengthMax, c.outGainMin, 0, 0, c.bandMax}), *limits, error));
        EXPECT_TRUE(EffectPreset::parse(effectFile({0, c.outGainMax, c.bandMax, c.bandMax, 0}), *limits, error));
        EXPECT_FALSE(EffectPreset::parse(effectFile({c.strengthMax + 1, 0, 0, 0, 0}), *limits, error));
        EXPECT_FALSE(EffectPreset::parse(effectFile({0, c.outGainMax + 1, 0, 0, 0}), *limits, error));
        EXPECT_FALSE(EffectPreset::parse(effectFile({0, 0, c.bandMax + 1, 0, 0}), *limits, error));
    }
    // Evenor has no bands and a file format of its own, so there are no band limits to find for
    // it.
    EXPECT_FALSE(EffectPreset::limitsFor(QStringLiteral("Evenor")).has_value());
}

// ---- File names and files ----

TEST_F(Presets, TheExtensionIsAppendedUnlessTheNameEndsWithItExactly)
{
    struct Case
    {
        const char* name;
        const char* extension;
        const char* expected;
    };
    // The comparison respects case and looks at the very end only: "wind.ZPPRESET" gets a second
    // extension, and so does a name with ".bak" after the right one. The extension of another
    // format counts as part of the name.
    const Case cases[] = {
        {"/p/wind", ".zppreset", "/p/wind.zppreset"},
        {"/p/wind.zppreset", ".zppreset", "/p/wind.zppreset"},
        {"/p/wind.ZPPRESET", ".zppreset", "/p/wind.ZPPRESET.zppreset"},
        {"/p/wind.zppreset.bak", ".zppreset", "/p/wind.zppreset.bak.zppreset"},
        {"/p/room.rxpreset", ".zppreset", "/p/room.rxpreset.zppreset"},
        {"/p/hiss.hapreset", ".hapreset", "/p/hiss.hapreset"},
        {"/p/level", ".evpreset", "/p/level.evpreset"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PresetFile::withExtension(QString::fromUtf8(c.name), QString::fromLatin1(c.extension)),
                  QString::fromUtf8(c.expected))
            << c.name;
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from one that is there but empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST_F(Presets, TheSafeWriteReplacesTheOldFileOnlyWhenComplete)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.zppreset"));
    const QByteArray old = effectFile({1, 2, 3, 4, 5});
    ASSERT_TRUE(PresetFile::write(path, old));
    EXPECT_EQ(contentsOf(path), old);

    // 8240 bytes over the earlier 24, so a mix of old and new contents could not equal either of
    // them.
    const QByteArray fresh = husharaFile({9, 8, 7, 6, 5}, kModelBytes, modelBlob(0.5f));
    ASSERT_TRUE(PresetFile::write(path, fresh));
    EXPECT_EQ(contentsOf(path), fresh);

    QByteArray read;
    QString refusal;
    ASSERT_TRUE(PresetFile::read(path, read, refusal));
    EXPECT_EQ(read, fresh);
    EXPECT_FALSE(PresetFile::read(dir.filePath(QStringLiteral("missing.zppreset")), read, refusal));
    EXPECT_EQ(refusal, QString()) << "a missing file gets the load error, not the refusal";
    EXPECT_FALSE(PresetFile::write(dir.filePath(QStringLiteral("no/such/folder/b.zppreset")), old));
}

TEST_F(Presets, AFullDiskReportsFailureAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.hapreset"));
    const QByteArray old = husharaFile({1, 2, 3, 4, 5}, 0, {});
    ASSERT_TRUE(PresetFile::write(path, old));

    // A file size limit makes every write past it fail with EFBIG, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // code under test can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The old file's 28 bytes fit below 100 while the new 8240 do not, so writing breaks off
    // partway. Only the soft limit is lowered, since a process without privileges may raise that
    // again up to the hard limit.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = PresetFile::write(path, husharaFile({9, 8, 7, 6, 5}, kModelBytes, modelBlob(0.5f)));
    // The limit holds for the whole process, so it is lifted before the expectations below, whose
    // output may itself go to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(contentsOf(path), old);
    // No half-written temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.hapreset")});
}

// The write in a child process that, when run as root, becomes "nobody":
// folder permissions do not bind root. 0 written, 1 refused, 2 no such user.
int writeUnprivileged(const QString& path, const QByteArray& bytes)
{
    const pid_t child = fork();
    if (child == 0) {
        // The group has to go first: once the user id is given up, the process may no longer
        // change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        // _exit skips the exit handlers and buffered output copied from the parent, which would
        // otherwise run or be printed twice.
        _exit(PresetFile::write(path, bytes) ? 0 : 1);
    }
    int status = 0;
    // A failed fork is tested first, because waitpid with -1 would wait for any child. A failed
    // wait and a child ended by a signal also return 2, so none of them passes for a refused
    // write.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 2;
    return WEXITSTATUS(status);
}

TEST_F(Presets, AReadOnlyFolderReportsFailureAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.evpreset"));
    const QByteArray old = evenorFile(1, -1);
    ASSERT_TRUE(PresetFile::write(path, old));
    const auto readAndEnter = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                              | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), readAndEnter));
    // The old file itself stays writable for all, so only a write through the folder fails.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther));

    // A write that opened the old file in place would succeed and give 0, as that file is
    // writable. Only one that needs a new entry in the folder is refused and gives 1.
    const int result = writeUnprivileged(path, evenorFile(2, -2));
    // The owner needs write permission again for the temporary folder to be cleared away. This
    // comes before the assertions, since a failing one leaves the test at once.
    QFile::setPermissions(dir.path(), readAndEnter | QFileDevice::WriteOwner);

    ASSERT_NE(result, 2) << "could not run the write without privileges";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(contentsOf(path), old);
}

TEST_F(Presets, AFileTooLargeForAPresetIsNotRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("big.zppreset")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(PresetFile::kMaximumFileSize + 1)); // sparse: costs no disk
    file.close();
    // Filled beforehand to show that a refused read leaves the caller's buffer as it was.
    QByteArray bytes("kept");
    QString refusal;
    EXPECT_FALSE(PresetFile::read(file.fileName(), bytes, refusal));
    EXPECT_EQ(bytes, QByteArray("kept"));
    EXPECT_EQ(refusal, QString());
}

} // namespace
