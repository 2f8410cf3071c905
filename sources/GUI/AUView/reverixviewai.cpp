/*
 * Sets up the three-band editor for the neural echo remover and adds two check boxes of its own.
 * The boxes stand for one-byte properties of the effect, not parameters, so they are read with
 * readFlag and written with writeFlag. Synchronizing carries the effect's flags to the boxes, and
 * the two slots carry a changed box back.
 */
#include "ReverixAI.h"

#include "ParameterLimits.h"

#include "reverixviewai.h"
#include "ui_reverixviewai.h"

namespace {

ThreeBandView::Config reverixAIConfig()
{
    ThreeBandView::Config config;
    config.settingsGroup = QStringLiteral("ReverixAI");
    config.skinFolder = QStringLiteral(":/plugins/reverix_ai/");
    config.displayFolder = QStringLiteral(":/plugins/zephrin/");
    config.strengthKnobBody = config.skinFolder + QStringLiteral("largeknob.png");
    config.levelId = kPropertyId_LevelReverixAI;
    config.peakHoldId = kPropertyId_PeakHoldReverixAI;
    config.snapshotId = kPropertyId_SnapshotReverixAI;
    config.snapshotFramesId = kPropertyId_SnapshotFramesReverixAI;
    config.framesPerBarId = kPropertyId_FramesPerBarReverixAI;
    config.hasSlowWarning = true;
    config.slowWarningId = kPropertyId_SlowWarningReverixAI;
    config.strength = {kMinimumValue_StrengthReverixAI, kMaximumValue_StrengthReverixAI,
                       kDefaultValue_StrengthReverixAI};
    config.outGain = {kMinimumValue_OutGainReverixAI, kMaximumValue_OutGainReverixAI, kDefaultValue_OutGainReverixAI};
    config.low = {kMinimumValue_LowReverixAI, kMaximumValue_LowReverixAI, kDefaultValue_LowReverixAI};
    config.mid = {kMinimumValue_MidReverixAI, kMaximumValue_MidReverixAI, kDefaultValue_MidReverixAI};
    config.high = {kMinimumValue_HighReverixAI, kMaximumValue_HighReverixAI, kDefaultValue_HighReverixAI};
    config.inputColour = QColor::fromRgb(242, 126, 172, 255);
    config.outputColour = QColor::fromRgb(244, 241, 207, 255);
    return config;
}

// Sends exactly one byte, 1 or 0, the size readFlag expects. The unit is used unchecked, so
// callers test m_au first.
void writeFlag(AUBase* unit, unsigned long id, bool value)
{
    const unsigned char flag = value ? 1 : 0;
    unit->SetProperty(id, 0, 0, &flag, sizeof flag);
}

} // namespace

ReverixViewAI::ReverixViewAI(QWidget* parent)
    : ThreeBandView(reverixAIConfig(), parent)
    , m_ui(std::make_unique<Ui_ReverixViewAI>())
{
    m_ui->setupUi(this);
    Widgets widgets = Widgets::of(*m_ui);
    // The strip is added by hand, before setUpForm takes the widgets; it goes with hasSlowWarning
    // in the config.
    widgets.slowWarning = m_ui->slowWarning;
    setUpForm(widgets);
}

ReverixViewAI::~ReverixViewAI() = default;

// The base runs first, even with no effect bound; only the boxes need m_au.
void ReverixViewAI::synchronizeUIWithParameterValues()
{
    ThreeBandView::synchronizeUIWithParameterValues();
    if (m_au == nullptr)
        return;
    // The boxes' slots run when a state changes here and write back what was
    // just read, which changes nothing. The boxes stay usable with the effect
    // off: they are not editing controls of the effect's parameters.
    const bool enableHighs = readFlag(kPropertyId_EnableHighs);
    // Both flags are read before either box is touched, as setting a box can run a slot that
    // writes to the effect.
    const bool highMixType2 = readFlag(kPropertyId_HighMixType2);
    m_ui->checkEnableHighs->setChecked(enableHighs);
    m_ui->checkHighMixType2->setChecked(highMixType2);
    // Set here too, because stateChanged stays silent when the box already has the right state.
    // With both flags at 1, "Enable highs" ends up ticked but greyed.
    m_ui->checkEnableHighs->setEnabled(!highMixType2);
}

// Connected by setupUi through its name, so renaming the check box or this slot breaks the link
// without a compile error.
void ReverixViewAI::on_checkEnableHighs_stateChanged(int state)
{
    if (m_au == nullptr)
        return;
    // Only a full tick writes 1; any other state writes 0.
    writeFlag(m_au, kPropertyId_EnableHighs, state == Qt::Checked);
}

void ReverixViewAI::on_checkHighMixType2_stateChanged(int state)
{
    if (m_au == nullptr)
        return;
    const bool highMixType2 = state == Qt::Checked;
    writeFlag(m_au, kPropertyId_HighMixType2, highMixType2);
    // The effect ignores "Enable highs" under the second mix; the box keeps
    // showing the stored choice, greyed.
    m_ui->checkEnableHighs->setEnabled(!highMixType2);
}
