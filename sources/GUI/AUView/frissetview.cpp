/*
 * Binds the shared three-band editor to one effect: a Config of property ids, value limits, image
 * folders and colours goes to the base constructor, and the widgets of the generated form go to
 * setUpForm().
 */
#include "Frisset.h"

#include "ParameterLimits.h"

#include "frissetview.h"
#include "ui_frissetview.h"

namespace {

// A free function rather than a member, because the base class needs the result before any member
// of the view exists.
ThreeBandView::Config frissetConfig()
{
    ThreeBandView::Config config;
    config.settingsGroup = QStringLiteral("Frisset");
    config.skinFolder = QStringLiteral(":/plugins/frisset/");
    // The three neural removers share the wind remover's field backgrounds.
    config.displayFolder = QStringLiteral(":/plugins/zephrin/");
    config.strengthKnobBody = config.skinFolder + QStringLiteral("largeknob.png");
    config.levelId = kPropertyId_LevelFrisset;
    config.peakHoldId = kPropertyId_PeakHoldFrisset;
    config.snapshotId = kPropertyId_SnapshotFrisset;
    config.snapshotFramesId = kPropertyId_SnapshotFramesFrisset;
    config.framesPerBarId = kPropertyId_FramesPerBarFrisset;
    config.hasSlowWarning = true;
    config.slowWarningId = kPropertyId_SlowWarningFrisset;
    config.strength = {kMinimumValue_StrengthFrisset, kMaximumValue_StrengthFrisset, kDefaultValue_StrengthFrisset};
    config.outGain = {kMinimumValue_OutGainFrisset, kMaximumValue_OutGainFrisset, kDefaultValue_OutGainFrisset};
    config.low = {kMinimumValue_LowFrisset, kMaximumValue_LowFrisset, kDefaultValue_LowFrisset};
    config.mid = {kMinimumValue_MidFrisset, kMaximumValue_MidFrisset, kDefaultValue_MidFrisset};
    config.high = {kMinimumValue_HighFrisset, kMaximumValue_HighFrisset, kDefaultValue_HighFrisset};
    config.inputColour = QColor::fromRgb(38, 163, 110, 255);
    config.outputColour = QColor::fromRgb(244, 241, 207, 255);
    config.logScale = true;
    return config;
}

} // namespace

FrissetView::FrissetView(QWidget* parent)
    : ThreeBandView(frissetConfig(), parent)
    , m_ui(std::make_unique<Ui_FrissetView>())
{
    // setupUi() creates the widgets, so it must run before their pointers are collected from the
    // form and passed to setUpForm().
    m_ui->setupUi(this);
    Widgets widgets = Widgets::of(*m_ui);
    widgets.slowWarning = m_ui->slowWarning;
    setUpForm(widgets);
}

// Defined here, where Ui_FrissetView is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
FrissetView::~FrissetView() = default;
