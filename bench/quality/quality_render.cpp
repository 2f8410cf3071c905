// Renders WAV files through one repair effect the way the processing engine
// runs it: switched on, in host-sized render calls, with the unit's latency
// compensated (its first L output frames dropped, L frames of silence fed
// after the input), so every output is as long as its input and aligned.
//
//   quality_render UNIT STRENGTH [--weights FILE.caffemodel] IN.wav OUT.wav [IN.wav OUT.wav ...]
//
// UNIT is Zephrin, Plosik, Frisset, ReverixAI or ReverixAU; STRENGTH is a
// value from 0 to 100 or "default" (the unit's own). --weights replaces the
// compiled-in weights of the unit's network with a weight file of the same
// topology, to score weights that are not shipped yet. Inputs must be 32-bit
// float WAV; each file gets a fresh unit. Prints one line per file. A network
// that cannot run (weights that do not fit) fails the run: the unit would
// hand its input through, and that would be scored as the network's work.
#include "AudioUnit.h"
#include "Frisset.h"
#include "Plosik.h"
#include "ReverixAI.h"
#include "Zephrin.h"

#include "NetworkResources.h"
#include "RemoverHarness.h"
#include "audiofilereadWAV.h"
#include "audiofilewriteWAV.h"

#include <QFile>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kMaxLatencySeconds = 8.0;

struct UnitKind
{
    const char* name;
    const char* network; // nullptr: the unit has none
};

const UnitKind kUnits[] = {
    {"Zephrin", "zephrin"}, {"Plosik", "plosik"}, {"Frisset", "frisset"},
    {"ReverixAI", "reverix_ai"}, {"ReverixAU", nullptr},
};

const UnitKind* findUnit(const std::string& name)
{
    for (const auto& unit : kUnits)
        if (name == unit.name)
            return &unit;
    return nullptr;
}

std::unique_ptr<AUBase> makeUnit(const std::string& name)
{
    if (name == "Zephrin")
        return std::make_unique<Zephrin>();
    if (name == "Plosik")
        return std::make_unique<Plosik>();
    if (name == "Frisset")
        return std::make_unique<Frisset>();
    if (name == "ReverixAI")
        return std::make_unique<ReverixAI>();
    return std::make_unique<ReverixAU>();
}

// The unit's network, for swapping its weights before the first render call
// starts the worker that uses it.
NetworkModel* networkOf(AUBase& unit, const std::string& name)
{
    if (name == "ReverixAI")
        return &static_cast<ReverixAI&>(unit).network();
    if (name == "ReverixAU")
        return nullptr;
    return &static_cast<NeuralRemoverUnit&>(unit).remover().network();
}

bool readFile(const QString& path, std::vector<char>& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = file.readAll();
    bytes.assign(all.begin(), all.end());
    return !bytes.empty();
}

struct Audio
{
    QAudioFormat format;
    std::vector<std::vector<float>> channels;
};

bool readWav(const QString& path, Audio& audio, std::string& error)
{
    AudioFileReadWAV reader;
    if (!reader.open(path)) {
        error = "cannot read";
        return false;
    }
    audio.format = reader.audioFormat();
    if (audio.format.sampleType() != QAudioFormat::Float || audio.format.sampleSize() != 32) {
        error = "not 32-bit float";
        return false;
    }
    const auto frames = std::size_t(reader.duration());
    const auto count = std::size_t(audio.format.channelCount());
    QByteArray data;
    if (reader.readData(data, unsigned(frames)) != frames) {
        error = "short read";
        return false;
    }
    const auto* samples = reinterpret_cast<const float*>(data.constData());
    audio.channels.assign(count, std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < count; ++c)
            audio.channels[c][f] = samples[f * count + c];
    return true;
}

bool writeWav(const QString& path, const Audio& audio)
{
    AudioFileWriteWAV writer;
    if (!writer.open(path) || !writer.setAudioFormat(audio.format))
        return false;
    const std::size_t count = audio.channels.size();
    const std::size_t frames = count ? audio.channels[0].size() : 0;
    QByteArray data(int(frames * count * sizeof(float)), '\0');
    auto* samples = reinterpret_cast<float*>(data.data());
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < count; ++c)
            samples[f * count + c] = audio.channels[c][f];
    const bool written = writer.appenData(data, unsigned(frames));
    writer.close();
    return written;
}

int usage()
{
    std::fprintf(stderr, "usage: quality_render UNIT STRENGTH [--weights FILE.caffemodel] IN.wav OUT.wav ...\n"
                         "  UNIT: Zephrin, Plosik, Frisset, ReverixAI or ReverixAU; STRENGTH: 0-100 or default\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return usage();
    const std::string unitName = argv[1];
    const UnitKind* kind = findUnit(unitName);
    const std::string strengthText = argv[2];
    char* end = nullptr;
    const double strength = std::strtod(strengthText.c_str(), &end);
    const bool ownStrength = strengthText == "default";
    if (!kind || (!ownStrength && (*end != '\0' || end == strengthText.c_str() || strength < 0 || strength > 100)))
        return usage();

    int next = 3;
    std::vector<char> description, weights;
    if (std::strcmp(argv[next], "--weights") == 0) {
        if (!kind->network) {
            std::fprintf(stderr, "%s has no network\n", kind->name);
            return 2;
        }
        const QString network = QString::fromLatin1(kind->network);
        // The description is the compiled-in one: only the weights' values change.
        initNetworkResources();
        if (!readFile(QStringLiteral(":/plugins/") + network + QStringLiteral("/model.prototxt"), description)
            || !readFile(QString::fromLocal8Bit(argv[next + 1]), weights)) {
            std::fprintf(stderr, "cannot read the description or %s\n", argv[next + 1]);
            return 1;
        }
        next += 2;
    }
    if ((argc - next) < 2 || (argc - next) % 2 != 0)
        return usage();

    for (int i = next; i + 1 < argc; i += 2) {
        Audio input;
        std::string error;
        if (!readWav(QString::fromLocal8Bit(argv[i]), input, error)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
            return 1;
        }
        std::unique_ptr<AUBase> unit = makeUnit(unitName);
        if (!weights.empty())
            *networkOf(*unit, unitName) = NetworkModel(description, weights);
        // The importer accepts weights whose layers do not all match the
        // description; only a pass shows that they fit. A unit whose passes
        // fail hands its input through, which would pass for a score.
        if (NetworkModel* network = networkOf(*unit, unitName)) {
            const int shape[] = {1, 1, 1, NetworkModel::kBlock};
            cv::Mat probe(4, shape, CV_32F, cv::Scalar(0.0f));
            std::vector<float> probeOutput(NetworkModel::kBlock);
            if (!network->loaded() || !network->forward(probe, probeOutput.data(), NetworkModel::kBlock)) {
                std::fprintf(stderr, "the %s weights do not fit the network\n", kind->network);
                return 1;
            }
        }
        unit->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        if (!ownStrength)
            unit->SetParameter(kParameterId_Strength, float(strength), nullptr);

        const unsigned int rate = unsigned(input.format.sampleRate());
        const std::size_t frames = input.channels[0].size();
        const unsigned int count = unsigned(input.channels.size());
        // The harness initializes the unit, which then knows its latency; its
        // output has room for any latency up to kMaxLatencySeconds.
        RemoverHarness host(*unit, rate, count, frames + std::size_t(kMaxLatencySeconds * rate), 1);
        // As the engine does: L = the latency rounded to frames.
        const auto latency = std::size_t(std::floor(unit->GetLatency() * rate + 0.5));
        if (latency > std::size_t(kMaxLatencySeconds * rate)) {
            std::fprintf(stderr, "%s: latency of %.1f s\n", kind->name, unit->GetLatency());
            return 1;
        }
        for (unsigned int c = 0; c < count; ++c) {
            host.input()[c] = input.channels[c];
            host.input()[c].resize(frames + latency, 0.0f);
        }
        host.renderAll();

        Audio output{input.format, {}};
        for (unsigned int c = 0; c < count; ++c) {
            const auto first = host.output()[c].begin() + std::ptrdiff_t(latency);
            output.channels.emplace_back(first, first + std::ptrdiff_t(frames));
        }
        if (!writeWav(QString::fromLocal8Bit(argv[i + 1]), output)) {
            std::fprintf(stderr, "%s: cannot write\n", argv[i + 1]);
            return 1;
        }
        std::printf("%s strength %.0f%s: %s -> %s\n", kind->name, double(unit->GetParameter(kParameterId_Strength)),
                    weights.empty() ? "" : " (weights from file)", argv[i], argv[i + 1]);
    }
    return 0;
}
