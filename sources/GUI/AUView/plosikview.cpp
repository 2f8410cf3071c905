/*
 * Supplies what is particular to the pops remover and leaves the behaviour to the three-band base.
 * plosikConfig gathers the property ids, parameter limits, images and colours, and the base
 * receives them before any widget exists. The constructor body then builds the form and hands its
 * widgets to setUpForm.
 */
#include "Plosik.h"

#include "ParameterLimits.h"

#include "plosikview.h"
#include "ui_plosikview.h"

namespace {

ThreeBandView::Config plosikConfig()
{
    ThreeBandView::Config config;
    config.settingsGroup = QStringLiteral("Plosik");
    config.skinFolder = QStringLiteral(":/plugins/plosik/");
    // The three neural removers share the wind remover's field backgrounds.
    config.displayFolder = QStringLiteral(":/plugins/zephrin/");
    // Needs skinFolder set first and ending in "/": the result is
    // ":/plugins/plosik/largeknob.png".
    config.strengthKnobBody = config.skinFolder + QStringLiteral("largeknob.png");
    config.levelId = kPropertyId_LevelPlosik;
    config.peakHoldId = kPropertyId_PeakHoldPlosik;
    config.snapshotId = kPropertyId_SnapshotPlosik;
    config.snapshotFramesId = kPropertyId_SnapshotFramesPlosik;
    config.framesPerBarId = kPropertyId_FramesPerBarPlosik;
    config.hasSlowWarning = true;
    config.slowWarningId = kPropertyId_SlowWarningPlosik;
    // The order is minimum, maximum, default; a swap would still compile.
    config.strength = {kMinimumValue_StrengthPlosik, kMaximumValue_StrengthPlosik, kDefaultValue_StrengthPlosik};
    config.outGain = {kMinimumValue_OutGainPlosik, kMaximumValue_OutGainPlosik, kDefaultValue_OutGainPlosik};
    config.low = {kMinimumValue_LowPlosik, kMaximumValue_LowPlosik, kDefaultValue_LowPlosik};
    config.mid = {kMinimumValue_MidPlosik, kMaximumValue_MidPlosik, kDefaultValue_MidPlosik};
    config.high = {kMinimumValue_HighPlosik, kMaximumValue_HighPlosik, kDefaultValue_HighPlosik};
    config.inputColour = QColor::fromRgb(242, 126, 172, 255);
    config.outputColour = QColor::fromRgb(244, 241, 207, 255);
    return config;
}

} // namespace

PlosikView::PlosikView(QWidget* parent)
    : ThreeBandView(plosikConfig(), parent)
    , m_ui(std::make_unique<Ui_PlosikView>())
{
    m_ui->setupUi(this);
    // setupUi fills the form's pointers, so they can be collected only after it.
    Widgets widgets = Widgets::of(*m_ui);
    widgets.slowWarning = m_ui->slowWarning;
    setUpForm(widgets);
}

// Defaulted here because unique_ptr needs the complete Ui_PlosikView to delete it, and the header
// only declares it.
PlosikView::~PlosikView() = default;
