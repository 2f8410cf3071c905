/*
 * Sets up the three-band editor for the noise reducer and adds the Sample button. A click on that
 * button and an imported preset both lead to samplePressed(), which starts a new noise sample and
 * then reads the controls back from the unit.
 */
#include "DenoiseUnit.h"

#include "ParameterLimits.h"

#include "husharaview.h"
#include "noisesample.h"
#include "ui_husharaview.h"

namespace {

ThreeBandView::Config husharaConfig()
{
    ThreeBandView::Config config;
    config.settingsGroup = QStringLiteral("Hushara");
    config.skinFolder = QStringLiteral(":/plugins/denoise/");
    config.displayFolder = config.skinFolder;
    config.strengthKnobBody = config.skinFolder + QStringLiteral("largeknob.png");
    config.levelId = kPropertyId_LevelHushara;
    config.peakHoldId = kPropertyId_PeakHoldHushara;
    config.snapshotId = kPropertyId_SnapshotHushara;
    config.snapshotFramesId = kPropertyId_SnapshotFramesHushara;
    config.framesPerBarId = kPropertyId_FramesPerBarHushara;
    config.strength = {kMinimumValue_StrengthHushara, kMaximumValue_StrengthHushara, kDefaultValue_StrengthHushara};
    config.outGain = {kMinimumValue_OutGainHushara, kMaximumValue_OutGainHushara, kDefaultValue_OutGainHushara};
    config.low = {kMinimumValue_LowHushara, kMaximumValue_LowHushara, kDefaultValue_LowHushara};
    config.mid = {kMinimumValue_MidHushara, kMaximumValue_MidHushara, kDefaultValue_MidHushara};
    config.high = {kMinimumValue_HighHushara, kMaximumValue_HighHushara, kDefaultValue_HighHushara};
    config.offShowsMinimum = true;
    config.inputColour = QColor::fromRgb(240, 110, 26, 255);
    config.outputColour = QColor::fromRgb(244, 241, 207, 255);
    return config;
}

} // namespace

HusharaView::HusharaView(QWidget* parent)
    : ThreeBandView(husharaConfig(), parent)
    , m_ui(std::make_unique<Ui_HusharaView>())
{
    m_ui->setupUi(this);
    setUpForm(Widgets::of(*m_ui));
    // Connected only now, since setupUi() creates the button.
    connect(m_ui->btnSample, &QAbstractButton::clicked, this, &HusharaView::samplePressed);
}

HusharaView::~HusharaView() = default;

void HusharaView::synchronizeUIWithParameterValues()
{
    // The shared controls come first. The null test must stay ahead of the rest, because
    // effectIsOn() uses m_au without testing it.
    ThreeBandView::synchronizeUIWithParameterValues();
    if (m_au == nullptr)
        return;
    // The parameter is cut to an integer: 1.0 shows the button checked, 0.9 unchecked.
    m_ui->btnSample->setChecked(static_cast<int>(m_au->GetParameter(kParameterId_Sample)) >= 1);
    // An editing control like the knobs: usable exactly while the effect is on.
    m_ui->btnSample->setEnabled(effectIsOn());
}

void HusharaView::samplePressed()
{
    if (m_au == nullptr)
        return;
    // The change is sent under the view's own sender id, and the view does not follow its own
    // changes, hence the explicit synchronisation after it.
    takeNoiseSample(*m_au, senderId());
    synchronizeUIWithParameterValues();
}

void HusharaView::presetValuesApplied()
{
    // This replaces the base step, which only synchronises; samplePressed() does that too. During
    // an import it runs between the values and the model, so the sample cannot drop the model from
    // the file.
    samplePressed();
}
