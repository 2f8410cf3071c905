/*
 * Describes the classic echo remover to the three-band base as a set of ids, limits, images and
 * colours, then builds the form and passes its widgets on, with no slow-processing strip among
 * them.
 */
#include "AudioUnit.h"

#include "ParameterLimits.h"

#include "reverixview.h"
#include "ui_reverixview.h"

namespace {

ThreeBandView::Config reverixConfig()
{
    ThreeBandView::Config config;
    config.settingsGroup = QStringLiteral("Reverix");
    config.skinFolder = QStringLiteral(":/plugins/reverix/");
    config.displayFolder = config.skinFolder;
    // Written out in full because this image lies in the denoise folder, not under skinFolder.
    config.strengthKnobBody = QStringLiteral(":/plugins/denoise/largeknob.png");
    config.levelId = kPropertyId_LevelReverix;
    config.peakHoldId = kPropertyId_PeakHoldReverix;
    config.snapshotId = kPropertyId_SnapshotReverix;
    config.snapshotFramesId = kPropertyId_SnapshotFramesReverix;
    config.framesPerBarId = kPropertyId_FramesPerBarReverix;
    // Each triple is positional: minimum, maximum, then default.
    config.strength = {kMinimumValue_StrengthReverix, kMaximumValue_StrengthReverix, kDefaultValue_StrengthReverix};
    config.outGain = {kMinimumValue_OutGainReverix, kMaximumValue_OutGainReverix, kDefaultValue_OutGainReverix};
    config.low = {kMinimumValue_LowReverix, kMaximumValue_LowReverix, kDefaultValue_LowReverix};
    config.mid = {kMinimumValue_MidReverix, kMaximumValue_MidReverix, kDefaultValue_MidReverix};
    config.high = {kMinimumValue_HighReverix, kMaximumValue_HighReverix, kDefaultValue_HighReverix};
    config.offShowsMinimum = true;
    config.inputColour = QColor::fromRgb(245, 166, 35, 255);
    config.outputColour = QColor::fromRgb(234, 234, 234, 255);
    return config;
}

} // namespace

ReverixView::ReverixView(QWidget* parent)
    : ThreeBandView(reverixConfig(), parent)
    , m_ui(std::make_unique<Ui_ReverixView>())
{
    m_ui->setupUi(this);
    // Must follow setupUi, which creates the widgets that Widgets::of collects.
    setUpForm(Widgets::of(*m_ui));
}

// Ui_ReverixView is complete only in this source file, and deleting the form through unique_ptr
// requires that.
ReverixView::~ReverixView() = default;
