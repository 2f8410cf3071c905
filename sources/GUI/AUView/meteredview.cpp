/*
 * Runs what the metered effect editors share: the on/off switch, level meter, waveform strip, tips
 * overlay and preset files, all against one AUBase unit. setUpParts() must come before setAU(),
 * which fills the controls and starts two timers that poll the unit every 100 ms. User actions
 * write to the unit under the view's sender id and then read the state back. The overlay serves
 * both as tips page and as the veil that blocks the controls.
 */
#include "AUBase.h"

#include "meteredview.h"

#include "effectpreset.h"
#include "evenorpreset.h"
#include "fancybutton.h"
#include "fancylevelview.h"
#include "fancywaveform.h"
#include "husharapreset.h"
#include "iconsize.h"
#include "messagebox.h"
#include "presetfile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace {

const QString kSharedFolder = QStringLiteral(":/plugins/denoise/");
const QString kShowTipsKey = QStringLiteral("showTips");

// Returned by pointer because QSettings can be neither copied nor moved. Callers use it as a
// temporary, whose destructor writes pending changes at the end of the statement.
std::unique_ptr<QSettings> userSettings(const QString& group)
{
    auto settings = std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("tessaly"),
                                                QStringLiteral("quendal_settings"));
    settings->beginGroup(group);
    return settings;
}

// Every size of the image, scaled without keeping its proportions to the
// panel at that size's ratio, so the veil reaches every edge of a panel
// shorter than the one it was drawn for.
QIcon stretchedToPanel(const QIcon& image, const QSize& panel)
{
    QIcon stretched;
    const QSize layoutSize = iconSize(image, 1);
    // Also keeps the division below from dividing by a zero width.
    if (layoutSize.isEmpty())
        return stretched;
    for (const QSize& size : image.availableSizes(QIcon::Normal, QIcon::Off)) {
        // The ratio is taken against the narrowest size. With images 300 and 600 wide and a panel
        // of 300 x 200, the wider one has ratio 2 and is scaled to 600 x 400.
        const qreal ratio = qreal(size.width()) / layoutSize.width();
        const QSize target(qRound(panel.width() * ratio), qRound(panel.height() * ratio));
        stretched.addPixmap(devicePixmap(image, size).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                            QIcon::Normal, QIcon::Off);
    }
    return stretched;
}

} // namespace

// What one effect's preset files are: the format, and the literal texts of
// its dialogs and boxes.
struct MeteredView::PresetKind
{
    // Selects the preset class that captures, encodes and loads the file.
    enum class Format { Effect, Hushara, Evenor };

    // presetKindOf() compares this with the view's settings group, so the two must be spelt alike.
    const char* effect; // the view's settings group
    Format format;
    const char* extension;
    const char* filter;
    const char* title;
    bool toolkitBoxes; // the toolkit's own boxes instead of the program's
};

namespace {

using PresetKind = MeteredView::PresetKind;

// The four neural removers share ".zppreset", so their presets load in each other.
const PresetKind kPresetKinds[] = {
    {"Zephrin", PresetKind::Format::Effect, ".zppreset", "Zephrin preset (*.zppreset)", "Zephrin", false},
    {"Plosik", PresetKind::Format::Effect, ".zppreset", "Plosik preset (*.zppreset)", "Plosik", false},
    {"Frisset", PresetKind::Format::Effect, ".zppreset", "Frisset preset (*.zppreset)", "Frisset", false},
    {"ReverixAI", PresetKind::Format::Effect, ".zppreset", "ReverixAI preset (*.zppreset)", "ReverixAI", true},
    {"Hushara", PresetKind::Format::Hushara, ".hapreset", "Hushara preset (*.hapreset)", "Hushara 2", false},
    {"Reverix", PresetKind::Format::Effect, ".rxpreset", "Reverix preset (*.rxpreset)", "Reverix 2", false},
    {"Evenor", PresetKind::Format::Evenor, ".evpreset", "Evenor preset (*.evpreset)", "Evenor", false},
};

// The pointer leads into a constant table and stays valid as long as the program runs. Null means
// the effect has no preset files, and export and import then return at once.
const PresetKind* presetKindOf(const QString& effect)
{
    for (const PresetKind& kind : kPresetKinds) {
        if (effect == QLatin1String(kind.effect))
            return &kind;
    }
    return nullptr;
}

// Not created here: a missing folder is the dialog's affair.
QString presetFolder()
{
    return QStringLiteral("%1/Tessaly/").arg(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// The toolkit's own dialog everywhere, so that it looks and behaves the same
// on every system.
constexpr QFileDialog::Options kDialogOptions = QFileDialog::DontUseNativeDialog;

} // namespace

// The lookup reads m_setup after `setup` has been moved into it. Members are initialised in the
// order of their declaration, so m_setup has to be declared ahead of m_preset.
MeteredView::MeteredView(Setup setup, QWidget* parent)
    : AUViewBase(parent)
    , m_setup(std::move(setup))
    , m_preset(presetKindOf(m_setup.settingsGroup))
{
}

MeteredView::~MeteredView()
{
    // Done before the base destructors run: QWidget deletes the child widgets only there, when
    // this class's members are already gone.
    FancyLineEdit::disconnectFields(this);
}

void MeteredView::setUpParts(const Parts& parts)
{
    m_parts = parts;
    const Parts& p = m_parts;
    const QString& skin = m_setup.skinFolder;

    // Without a stored choice the tips are shown.
    m_showTips = userSettings(m_setup.settingsGroup)->value(kShowTipsKey, true).toBool();

    setBackground(imageIcon(skin + QStringLiteral("background.png")));
    p.btnToggle->setImages(kSharedFolder + QStringLiteral("toggle-off.png"), skin + QStringLiteral("toggle-on.png"),
                           kSharedFolder + QStringLiteral("toggle-off-red.png"),
                           QStringLiteral(":/main/disabled/toggle-off-disabled.png"),
                           skin + QStringLiteral("toggle-on-disabled.png"));
    p.viewWaveform->setBackground(imageIcon(skin + QStringLiteral("waveform.png")));

    m_tipsImage = imageIcon(skin + QStringLiteral("tips.png"));
    // The veil is scaled to the panel's size at this moment, so the form must already have given
    // the view its final size.
    m_veilImage = stretchedToPanel(imageIcon(kSharedFolder + QStringLiteral("disabled.png")), size());
    p.viewTips->setBackground(m_tipsImage);
    // Tips and veil share this widget, and it can only cover the controls while it is on top of
    // them.
    p.viewTips->raise();

    if (p.slowWarning)
        p.slowWarning->setBackground(imageIcon(skin + QStringLiteral("warning.png")));

    connect(p.displayLevel, &FancyDisplay::clicked, this, &MeteredView::levelDisplayPressed);
    // Unique because showVeil() makes the same connection again at each synchronisation without a
    // veil; duplicates would run tipsPressed() several times per click.
    connect(p.viewTips, &FancyDisplay::clicked, this, &MeteredView::tipsPressed, Qt::UniqueConnection);
    connect(p.btnInfo, &QAbstractButton::clicked, this, &MeteredView::infoPressed);
    connect(p.btnToggle, &QAbstractButton::clicked, this, &MeteredView::toggled);
}

void MeteredView::setAU(AUBase* au)
{
    // Only the first unit is taken. A later call returns here, so the timers are never connected
    // twice.
    if (m_au != nullptr || au == nullptr)
        return;
    m_au = au;

    synchronizeUIWithParameterValues();
    updateWarning();
    connectToAU();

    m_levelTimer.setInterval(100);
    connect(&m_levelTimer, &QTimer::timeout, this, &MeteredView::refreshLevel);
    m_levelTimer.start(100);

    // Stays 0 if the unit writes nothing. The strip then draws its background alone, as it does
    // for a negative count.
    std::int32_t framesToDraw = 0;
    m_au->GetProperty(m_setup.snapshotFramesId, 0, 0, &framesToDraw);
    m_parts.viewWaveform->setFramesToDraw(framesToDraw > 0 ? static_cast<unsigned int>(framesToDraw) : 0u);
    // Asked for after setFramesToDraw(), since the frames behind one bar follow from the frames
    // across the full width. The unit is then told how many to collect per bar.
    const std::int32_t framesPerBar = static_cast<std::int32_t>(m_parts.viewWaveform->framesPerBar());
    m_au->SetProperty(m_setup.framesPerBarId, 0, 0, &framesPerBar, sizeof framesPerBar);

    m_waveformTimer.setInterval(100);
    connect(&m_waveformTimer, &QTimer::timeout, this, &MeteredView::refreshWaveform);
    m_waveformTimer.start(100);
}

bool MeteredView::effectIsOn() const
{
    // Cut to an integer, so 0.9 still counts as off. m_au is not tested here or in readFlag();
    // callers must have a unit.
    return static_cast<int>(m_au->GetParameter(kParameterId_OnOff)) >= 1;
}

bool MeteredView::readFlag(unsigned long id) const
{
    // The property is read into a single byte. If the unit writes nothing, the flag reads as
    // false.
    unsigned char flag = 0;
    m_au->GetProperty(id, 0, 0, &flag);
    return flag != 0;
}

bool MeteredView::synchronizeOnOffAndVeil()
{
    const bool on = effectIsOn();
    // setChecked() does not emit clicked, so showing the unit's state never runs toggled() and
    // sends nothing back.
    m_parts.btnToggle->setChecked(on);
    m_parts.btnToggle->setEnabled(readFlag(kPropertyId_OnOffEnabled));
    showVeil(!readFlag(kPropertyId_ControlsEnabled));
    return on;
}

void MeteredView::showVeil(bool veiled)
{
    FancyDisplay* overlay = m_parts.viewTips;
    if (veiled) {
        // The overlay lies above every control, so while the effect's file is
        // being written nothing under it takes a click.
        overlay->setBackground(m_veilImage);
        // Shown even if the user has dismissed the tips.
        overlay->show();
        // A click on the veil must not count as dismissing the tips, which would hide it and store
        // that choice.
        disconnect(overlay, &FancyDisplay::clicked, this, &MeteredView::tipsPressed);
        return;
    }
    overlay->setBackground(m_tipsImage);
    connect(overlay, &FancyDisplay::clicked, this, &MeteredView::tipsPressed, Qt::UniqueConnection);
    overlay->setVisible(m_showTips);
}

void MeteredView::propertyChanged(unsigned long id)
{
    // Handled here alone; every other id goes on to the base class.
    if (m_setup.hasSlowWarning && id == m_setup.slowWarningId) {
        updateWarning();
        return;
    }
    AUViewBase::propertyChanged(id);
}

void MeteredView::updateWarning()
{
    // setAU() calls this for effects without a warning too, and a form may lack the widget.
    if (m_au == nullptr || !m_setup.hasSlowWarning || m_parts.slowWarning == nullptr)
        return;
    m_parts.slowWarning->setVisible(readFlag(m_setup.slowWarningId));
}

void MeteredView::refreshLevel()
{
    // The timer keeps running while the view is hidden, but the unit is not asked.
    if (!isVisible() || m_au == nullptr)
        return;
    // Starting at the floor shows an empty meter if the unit writes no level.
    double level = kLevelFloorDb;
    m_au->GetProperty(m_setup.levelId, 0, 0, &level);
    // -57 dB is an empty meter and 0 dB a full one; clamped before the
    // conversion so that no reading overflows it.
    const double meter = std::trunc(level * 100.0 / 57.0 + 100.0);
    // -28.5 dB gives 50, -60 dB gives -5 and so 0, and +6 dB gives 110 and so 100. A NaN fails the
    // comparison and gives 0.
    m_parts.viewLevel->setLevel(meter > 0.0 ? static_cast<unsigned int>(std::min(meter, 100.0)) : 0u);

    double peak = kLevelFloorDb;
    m_au->GetProperty(m_setup.peakHoldId, 0, 0, &peak);
    // A peak at the floor means nothing has been held yet, as after levelDisplayPressed().
    m_parts.displayLevel->setTextValue(peak > kLevelFloorDb ? levelToString(peak) : QStringLiteral("--"));
}

void MeteredView::refreshWaveform()
{
    if (!isVisible() || m_au == nullptr)
        return;
    WaveformSnapshot* handedOut = nullptr;
    m_au->GetProperty(m_setup.snapshotId, 0, 0, &handedOut);
    // The property hands out a new snapshot that the view owns.
    const std::unique_ptr<WaveformSnapshot> snapshot(handedOut);
    // Without a new snapshot the strip keeps the bars it has.
    if (snapshot)
        m_parts.viewWaveform->setBuffers(snapshot->input, snapshot->output);
}

void MeteredView::infoPressed()
{
    // For the moment only: the next synchronisation hides the tips again
    // when the user has dismissed them for good.
    m_parts.viewTips->show();
}

void MeteredView::toggled()
{
    if (m_au == nullptr)
        return;
    // The click has already flipped the button, so its state is the wanted one. The
    // synchronisation then shows what the unit really holds.
    m_au->SetParameter(kParameterId_OnOff, m_parts.btnToggle->isChecked() ? 1.0f : 0.0f, senderId());
    synchronizeUIWithParameterValues();
}

void MeteredView::levelDisplayPressed()
{
    if (m_au == nullptr)
        return;
    // Writing the floor as the held peak starts the hold afresh.
    const double floor = kLevelFloorDb;
    m_au->SetProperty(m_setup.peakHoldId, 0, 0, &floor, sizeof floor);
}

void MeteredView::tipsPressed()
{
    m_showTips = false;
    // Stored in the effect's own group, so dismissing the tips in one editor leaves those of the
    // others alone.
    userSettings(m_setup.settingsGroup)->setValue(kShowTipsKey, false);
    m_parts.viewTips->hide();
}

void MeteredView::exportPreset()
{
    if (m_au == nullptr || m_preset == nullptr)
        return;
    const PresetKind& kind = *m_preset;
    // The dialog would judge an existing file by the name before the
    // extension is added, so the view asks about the final name itself.
    const QString chosen = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export Presets"), presetFolder(), QString::fromLatin1(kind.filter), nullptr,
        kDialogOptions | QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return;
    const QString path = PresetFile::withExtension(chosen, QString::fromLatin1(kind.extension));
    // The question is about the completed name: "a" may be free while "a.zppreset" exists.
    // Declining ends the export with nothing written.
    if (QFileInfo::exists(path) && !confirmReplace(path))
        return;

    // Captured after the dialogs, so the file gets the values as they are when the user has
    // confirmed.
    QByteArray bytes;
    switch (kind.format) {
    case PresetKind::Format::Effect:
        bytes = EffectPreset::capture(m_au).encode();
        break;
    case PresetKind::Format::Hushara:
        bytes = HusharaPreset::capture(m_au).encode();
        break;
    case PresetKind::Format::Evenor:
        bytes = EvenorPreset::capture(m_au).encode();
        break;
    }
    // A failed write leaves any old file as it was.
    if (!PresetFile::write(path, bytes))
        showPresetError(PresetFailure::Unwritable);
}

void MeteredView::importPreset()
{
    if (m_au == nullptr || m_preset == nullptr)
        return;
    const PresetKind& kind = *m_preset;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import Presets"), presetFolder(),
                                                      QString::fromLatin1(kind.filter), nullptr, kDialogOptions);
    if (path.isEmpty())
        return;
    QByteArray bytes;
    QString refusal;
    if (!PresetFile::read(path, bytes, refusal)) {
        // An empty refusal means the file could not be read; a text means it was read but turned
        // down, and the user sees that text.
        showPresetError(refusal.isEmpty() ? PresetFailure::Unreadable : PresetFailure::Refused, refusal);
        return;
    }

    // Each loader checks the whole file before it sets anything.
    QString error;
    bool loaded = false;
    switch (kind.format) {
    case PresetKind::Format::Effect:
        loaded = EffectPreset::load(m_au, bytes, senderId(), error);
        if (loaded)
            presetValuesApplied();
        break;
    case PresetKind::Format::Hushara:
        // Here presetValuesApplied() runs inside load(), before the model is installed. Calling it
        // again afterwards, as the other cases do, would take a new noise sample and drop the
        // model just loaded.
        loaded = HusharaPreset::load(m_au, bytes, senderId(), [this] { presetValuesApplied(); }, error);
        break;
    case PresetKind::Format::Evenor:
        loaded = EvenorPreset::load(m_au, bytes, senderId(), error);
        if (loaded)
            presetValuesApplied();
        break;
    }
    if (!loaded)
        showPresetError(PresetFailure::Refused, error);
}

void MeteredView::presetValuesApplied()
{
    // The view is the values' sender and does not follow its own changes.
    synchronizeUIWithParameterValues();
}

bool MeteredView::confirmReplace(const QString& path)
{
    // m_preset is used untested here and in showPresetError(), since export and import return
    // early without one.
    const QString title = QString::fromLatin1(m_preset->title);
    const QString text =
        QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName());
    if (m_preset->toolkitBoxes)
        return QMessageBox::warning(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    // Replacing takes the filled look of the confirming buttons, cancelling the outlined one.
    return MessageBox::warning(this, title, text, true, QMessageBox::Yes, QStringLiteral("REPLACE"),
                               QStringLiteral("LOAD"), QMessageBox::No, QStringLiteral("CANCEL"), QString(), 0,
                               QString(), QString(), QMessageBox::No)
           == QMessageBox::Yes;
}

void MeteredView::showPresetError(PresetFailure failure, const QString& refusal)
{
    const QString title = QString::fromLatin1(m_preset->title);
    if (m_preset->toolkitBoxes) {
        // These boxes use one text for both reading and writing failures; only an unreadable file
        // gets an Ok button instead of Close.
        const QString text = failure == PresetFailure::Refused ? refusal : QStringLiteral("Could not open file.");
        const QMessageBox::StandardButton button =
            failure == PresetFailure::Unreadable ? QMessageBox::Ok : QMessageBox::Close;
        QMessageBox::critical(this, title, text, button, QMessageBox::NoButton);
        return;
    }
    // Right as it stands for a refused file; the other two failures replace it.
    QString text = refusal;
    if (failure == PresetFailure::Unwritable)
        text = QStringLiteral("Failed to save the file.\nPlease check the path is correct.");
    else if (failure == PresetFailure::Unreadable)
        text = QStringLiteral("Failed to load the file.\nPlease check the path is correct.");
    // The empty name makes the caption "CLOSE" the button's object name for the style sheet.
    MessageBox::critical(this, title, text, true, QMessageBox::Close, QStringLiteral("CLOSE"), QString());
}
