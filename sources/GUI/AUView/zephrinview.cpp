/*
 * Builds the Config that tells ThreeBandView which skin, property ids, limits and colours to use,
 * and supplies the designer form. Control runs once, in the constructor: the Config goes to the
 * base, the form is built, and its widgets are handed to setUpForm(). From then on the base
 * classes drive the view.
 */
#include "Zephrin.h"

#include "ParameterLimits.h"

#include "zephrinview.h"
#include "ui_zephrinview.h"

namespace {

ThreeBandView::Config zephrinConfig()
{
    // offShowsMinimum and logScale keep their defaults, so with the effect off the knobs park at
    // 0.
    ThreeBandView::Config config;
    config.settingsGroup = QStringLiteral("Zephrin");
    config.skinFolder = QStringLiteral(":/plugins/zephrin/");
    // The three neural removers share the wind remover's field backgrounds.
    config.displayFolder = QStringLiteral(":/plugins/zephrin/");
    config.strengthKnobBody = config.skinFolder + QStringLiteral("largeknob.png");
    config.levelId = kPropertyId_LevelZephrin;
    config.peakHoldId = kPropertyId_PeakHoldZephrin;
    config.snapshotId = kPropertyId_SnapshotZephrin;
    config.snapshotFramesId = kPropertyId_SnapshotFramesZephrin;
    config.framesPerBarId = kPropertyId_FramesPerBarZephrin;
    config.hasSlowWarning = true;
    config.slowWarningId = kPropertyId_SlowWarningZephrin;
    config.strength = {kMinimumValue_StrengthZephrin, kMaximumValue_StrengthZephrin, kDefaultValue_StrengthZephrin};
    config.outGain = {kMinimumValue_OutGainZephrin, kMaximumValue_OutGainZephrin, kDefaultValue_OutGainZephrin};
    config.low = {kMinimumValue_LowZephrin, kMaximumValue_LowZephrin, kDefaultValue_LowZephrin};
    config.mid = {kMinimumValue_MidZephrin, kMaximumValue_MidZephrin, kDefaultValue_MidZephrin};
    config.high = {kMinimumValue_HighZephrin, kMaximumValue_HighZephrin, kDefaultValue_HighZephrin};
    config.inputColour = QColor::fromRgbF(0.067, 0.337, 0.878, 1.0);
    config.outputColour = QColor::fromRgbF(0.718, 0.929, 1.0, 1.0);
    return config;
}

} // namespace

ZephrinView::ZephrinView(QWidget* parent)
    : ThreeBandView(zephrinConfig(), parent)
    , m_ui(std::make_unique<Ui_ZephrinView>())
{
    m_ui->setupUi(this);
    Widgets widgets = Widgets::of(*m_ui);
    // Widgets::of() copies just the widgets common to the three-band forms, so the strip that
    // hasSlowWarning announces is added here, before setUpForm() takes the struct.
    widgets.slowWarning = m_ui->slowWarning;
    setUpForm(widgets);
}

ZephrinView::~ZephrinView() = default;
