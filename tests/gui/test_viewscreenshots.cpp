// One picture per three-band view, bound to its effect while it renders a
// short sound, for a person to hold against the form's layout.
#include "AUBase.h"

#include "fancydisplay.h"
#include "fancylevelview.h"
#include "fancywaveform.h"
#include "screenshots.h"
#include "viewcases.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(ThreeBandViewScreenshots, EachViewOnARunningEffect)
{
    isolateSettings();
    for (const ViewCase& c : viewCases()) {
        SCOPED_TRACE(c.effect.toStdString());
        setShowTips(c.effect, false); // the form itself, not the callouts
        auto unit = c.makeRunningUnit();
        unit->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        // The host initializes an effect before its editor opens: the strip's
        // span depends on the sample rate.
        SoundFeeder sound(*unit);
        auto view = createView(*unit);
        ASSERT_NE(view, nullptr);
        view->show();

        auto* readout = view->findChild<FancyDisplay*>(QStringLiteral("displayLevel"));
        auto* meter = view->findChild<FancyLevelView*>(QStringLiteral("viewLevel"));
        auto* strip = view->findChild<FancyWaveform*>(QStringLiteral("viewWaveform"));
        ASSERT_TRUE(readout && meter && strip);
        // Past every effect's latency, so that the output shows too.
        sound.feed(2.5);
        EXPECT_TRUE(sound.feedUntil([&] {
            return meter->level() > 0 && readout->textValue() != QLatin1String("--") && strip->layout().showsAudio;
        })) << meter->level() << " " << readout->textValue().toStdString() << " " << strip->layout().showsAudio;
        sound.feedUntil([] { return false; }, 250); // the knobs end their glide

        const QImage picture = view->grab().toImage();
        EXPECT_EQ(picture.size(), QSize(400, 536) * picture.devicePixelRatio());
        const QString path = screenshotPath(QStringLiteral("view-%1.png").arg(c.effect.toLower()));
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
        forgetShowTips(c.effect);
    }
}

} // namespace
