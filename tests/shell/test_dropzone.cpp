// The drop zone, the divider under it and the painted window furniture: what
// they draw where, and how they answer drags, drops and the mouse.
#include "centralwidget.h"
#include "titlewidget.h"
#include "widgetdragndrop.h"
#include "widgetsdivider.h"

#include "qstringprint.h"
#include "screenshots.h"
#include "widgetevents.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QFontMetrics>
#include <QMimeData>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QSignalSpy>
#include <QStringList>
#include <QTextItem>
#include <QUrl>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Grey belongs to the idle frame. Green belongs to the hovered frame and also to the browse link
// of the idle zone.
const QColor kGrey(0x5F, 0x5F, 0x5F);
const QColor kGreen(0x48, 0xCF, 0x7C);
const QString kInvitation = QStringLiteral("Drag & Drop a Video or Audio File Here");

// The zone's fonts, sized in pixels.
QFont zoneFont(int pixels)
{
    // The size is set in pixels, so it does not scale with a device's dots per inch. The position
    // tests measure text with this font, so family and size have to match what the zone paints
    // with.
    QFont font(QStringLiteral("Montserrat"));
    font.setPixelSize(pixels);
    return font;
}

// The second line's measures: single-line text in the small font.
QSize smallLine(const QString& text)
{
    // One call gives both measures: the cursor and layout tests take the width for centring and
    // the height for the link's top edge.
    return QFontMetrics(zoneFont(20)).size(Qt::TextSingleLine, text);
}

// One thing a painting asked for: a text at its baseline, a picture in its
// target rectangle or a stroked rectangle.
struct Drawn
{
    // Which of the fields below carry a value depends on the kind; the others keep their empty
    // defaults.
    enum Kind { Text, Picture, Frame };
    Kind kind;
    QString text;
    // The start of the baseline, set for texts. Its y is therefore the line the letters stand on,
    // not the top of the text.
    QPointF at;
    QRectF rect;
    // The pen's colour for texts and frames; invalid for pictures, which are drawn without the
    // pen.
    QColor color;
    Qt::PenStyle style;
};

// Keeps the drawing calls instead of rasterising them, so that positions can
// be read exactly rather than guessed from pixels.
class RecordingEngine : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating calls by breaking them into simpler
    // ones, so a text arrives as a text and a rectangle as a rectangle.
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    // QPainter stays inactive when begin fails, and nothing would be recorded.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // QPainter hands over changed state before the drawing call that needs it. Just the pen is
    // kept, so a transform set on the painter would not show in the recorded positions.
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyPen)
            m_pen = state.pen();
    }

    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        // Text is painted in the pen's colour, so the pen current at this moment tells white text
        // from the green link. The base class would turn the text into outlines and lose the
        // string.
        drawn.push_back({Drawn::Text, item.text(), at, QRectF(), m_pen.color(), m_pen.style()});
    }

    void drawPixmap(const QRectF& target, const QPixmap&, const QRectF&) override
    {
        // The pixmap and its source rectangle are ignored: tests can check where a picture goes
        // and how large it is, but not which picture it is.
        drawn.push_back({Drawn::Picture, QString(), QPointF(), target, QColor(), Qt::NoPen});
    }

    void drawRects(const QRectF* rects, int count) override
    {
        // Fills come with no pen; only strokes are frames.
        for (int i = 0; i < count && m_pen.style() != Qt::NoPen; ++i)
            drawn.push_back({Drawn::Frame, QString(), QPointF(), rects[i], m_pen.color(), m_pen.style()});
    }

    void drawRects(const QRect* rects, int count) override
    {
        // Integer rectangles go one by one through the overload above, so the pen test exists
        // once. The pointer's type picks the QRectF version, so this does not call itself.
        for (int i = 0; i < count; ++i) {
            const QRectF rect(rects[i]);
            drawRects(&rect, 1);
        }
    }

    // Paths, polygons and lines leave no entry. A frame drawn with rounded corners would arrive as
    // a path, and the tests looking for a Frame would then find none.
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF*, int) override {}

    // In painting order, which is what makes the order of texts in a Look meaningful. It only
    // grows, so each recording uses a new device with its own engine.
    std::vector<Drawn> drawn;

private:
    // Carried from one updateState to the next, because the painter reports the pen only when it
    // has changed.
    QPen m_pen;
};

// A paint device with a size but no pixels. QWidget::render paints on it as on an image, and the
// calls end up in the engine it owns.
class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize size)
        : m_size(size)
    {
    }

    // QPainter asks for the engine through this const method and then changes it, hence the
    // mutable member.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const std::vector<Drawn>& drawn() const { return m_engine.drawn; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        // Qt derives font scaling and coordinates from these answers, so they have to agree with
        // each other: 96 dots per inch, and millimetres worked out from the same density.
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // 25.4 millimetres per inch over 96 dots, kept in integers: 900 pixels give 228600 /
            // 960 = 238.
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            // With a ratio of 1 a recorded coordinate is a widget coordinate, whatever the
            // screen's own ratio.
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt divides this metric by the same scale to get a fractional ratio. Falling through
            // to 0 would report a ratio of 0.
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable RecordingEngine m_engine;
};

std::vector<Drawn> recordPainting(QWidget& widget)
{
    // The widget need not be shown, as render paints it on request. The list is returned as a copy
    // because the device and its engine end with this function.
    RecordingDevice device(widget.size());
    widget.render(&device);
    return device.drawn();
}

const Drawn* findText(const std::vector<Drawn>& drawn, const QString& text)
{
    // Gives the first exact match, or null. The pointer leads into the caller's vector, so that
    // vector has to be kept in a variable for as long as the result is used.
    for (const Drawn& item : drawn) {
        if (item.kind == Drawn::Text && item.text == text)
            return &item;
    }
    return nullptr;
}

const Drawn* findKind(const std::vector<Drawn>& drawn, Drawn::Kind kind)
{
    // First of its kind in painting order, or null; the same lifetime rule as in findText applies.
    for (const Drawn& item : drawn) {
        if (item.kind == kind)
            return &item;
    }
    return nullptr;
}

// What a person sees of the zone: its texts, the frame's colour and the
// picture's size.
struct Look
{
    // Texts in painting order, so the same words drawn in another order make a different Look.
    QStringList texts;
    // Stays invalid when no frame is drawn, which is how a zone showing nothing differs from an
    // idle one.
    QColor frame;
    QSize picture;

    bool operator==(const Look& other) const
    {
        return texts == other.texts && frame == other.frame && picture == other.picture;
    }
};

// GoogleTest finds this by its name and Look's namespace, and failed comparisons then print
// readable values. An invalid colour is spelled "none" because QColor would name it as black; a
// missing picture prints as -1x-1.
void PrintTo(const Look& look, std::ostream* os)
{
    *os << "{" << look.texts.join(QStringLiteral(" | ")).toStdString() << "; frame "
        << (look.frame.isValid() ? look.frame.name().toStdString() : std::string("none")) << "; picture "
        << look.picture.width() << "x" << look.picture.height() << "}";
}

Look lookOf(QWidget& widget)
{
    Look look;
    // If several frames or pictures were drawn, the last one would win, while texts accumulate.
    // The final branch takes whatever is neither text nor frame, so a new kind in Drawn would be
    // counted as a picture here.
    for (const Drawn& item : recordPainting(widget)) {
        if (item.kind == Drawn::Text)
            look.texts << item.text;
        else if (item.kind == Drawn::Frame)
            look.frame = item.color;
        else
            look.picture = item.rect.size().toSize();
    }
    return look;
}

// The idle and hovered looks differ in texts, frame colour and picture size, so a zone that
// changes just one of them matches neither.
const Look kIdle{{kInvitation, QStringLiteral("or"), QStringLiteral("Browse for file")}, kGrey, QSize(208, 106)};
const Look kHover{{QStringLiteral("Drop Here")}, kGreen, QSize(233, 122)};
// Only the dark fill: the zone lies under the main window's children.
const Look kNothing{};

// The hide flags a zone sent, in order.
std::vector<bool> flags(const QSignalSpy& hideChildren)
{
    std::vector<bool> result;
    // A spy keeps one argument list per emission; the flag is the first argument.
    for (const QList<QVariant>& arguments : hideChildren)
        result.push_back(arguments.at(0).toBool());
    return result;
}

std::unique_ptr<QMimeData> urlData(const QList<QUrl>& urls)
{
    // The caller keeps ownership. Drag events hold a bare pointer to the data, so it has to
    // outlive the events sent with it.
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

std::unique_ptr<QMimeData> textData(const QString& text)
{
    // Carries text but no URL list, so a path written as text can be told from a real file URL.
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

class DropZoneTest : public ::testing::Test
{
protected:
    // 900 by 600 puts the 620 by 356 frame at (140, 122) and its centre at x 450, the numbers the
    // position tests rely on.
    void SetUp() override { zone.resize(900, 600); }

    // The application remembers which widget took the drag; every test ends
    // its drag before the zone goes.
    void TearDown() override { leave(); }

    bool enter(const QMimeData& data, QPoint at = QPoint(450, 300))
    {
        // Drop events start out ignored, so acceptance means that the zone accepted this one. Qt
        // sends later moves to the widget that accepted the enter, so a drag has to begin here.
        QDragEnterEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&zone, &event);
        return event.isAccepted();
    }

    void move(const QMimeData& data, QPoint at)
    {
        QDragMoveEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&zone, &event);
    }

    void leave()
    {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(&zone, &event);
    }

    // Whether the drop was taken, and as what.
    std::pair<bool, Qt::DropAction> drop(const QMimeData& data, QPoint at)
    {
        // Both copy and move are offered, which leaves the zone a choice; the resulting action is
        // returned beside the acceptance.
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&zone, &event);
        return {event.isAccepted(), event.dropAction()};
    }

    WidgetDragNDrop zone;
};

TEST_F(DropZoneTest, FrameIsCentredWithDivisionsTruncatedTowardZero)
{
    struct Case
    {
        QSize size;
        QRect frame;
    };
    // Odd remainders show the rounding: (901 - 620) / 2 = 140.5 becomes 140, and (599 - 620) / 2 =
    // -10.5 becomes -10. Rounding down would give -11 there, and -29 instead of -28 for the
    // height.
    const Case cases[] = {
        {{900, 600}, {140, 122, 620, 356}},
        {{901, 601}, {140, 122, 620, 356}},
        // Smaller than the frame: (-20) / 2 and (-56) / 2.
        {{600, 300}, {-10, -28, 620, 356}},
        {{599, 299}, {-10, -28, 620, 356}},
    };
    for (const Case& c : cases) {
        // Qt holds back the resize event of a hidden widget, so the rectangle has to follow the
        // current size rather than a value stored on resize.
        zone.resize(c.size);
        EXPECT_EQ(zone.dropzoneRect(), c.frame) << c.size.width() << "x" << c.size.height();
    }
}

TEST_F(DropZoneTest, IdleZoneOfSixHundredPixelsHasItsTextsAndPictureInPlace)
{
    const std::vector<Drawn> drawn = recordPainting(zone);

    const Drawn* frame = findKind(drawn, Drawn::Frame);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->rect, QRectF(140, 122, 620, 356));
    EXPECT_EQ(frame->style, Qt::DashLine);
    EXPECT_EQ(frame->color, kGrey);

    const QFontMetrics large(zoneFont(24));
    const Drawn* invitation = findText(drawn, kInvitation);
    ASSERT_NE(invitation, nullptr);
    // The baselines are fixed distances below the frame's top at 122: 250 for this line and 294
    // for the one under it.
    EXPECT_EQ(invitation->at.y(), 372);
    EXPECT_EQ(invitation->color, QColor(Qt::white));
    // Start plus half the width gives the middle of the text. One pixel of tolerance covers an odd
    // width whose start was rounded to a whole pixel.
    EXPECT_NEAR(invitation->at.x() + large.horizontalAdvance(kInvitation) / 2.0, 450, 1);

    // "or Browse for file" is centred as one line, the link ending it.
    const Drawn* prefix = findText(drawn, QStringLiteral("or"));
    const Drawn* link = findText(drawn, QStringLiteral("Browse for file"));
    ASSERT_NE(prefix, nullptr);
    ASSERT_NE(link, nullptr);
    // Measured as one string, so the space between the two parts counts towards the width although
    // they are recorded as separate texts.
    const int lineWidth = smallLine(QStringLiteral("or Browse for file")).width();
    EXPECT_EQ(prefix->at.y(), 416);
    EXPECT_EQ(link->at.y(), 416);
    EXPECT_EQ(prefix->color, QColor(Qt::white));
    EXPECT_EQ(link->color, kGreen);
    EXPECT_NEAR(prefix->at.x() + lineWidth / 2.0, 450, 1);
    // Both sides are the right end of the line. The link is thus placed back from the end by its
    // own width, not forward from the end of "or".
    EXPECT_EQ(link->at.x() + smallLine(QStringLiteral("Browse for file")).width(), prefix->at.x() + lineWidth);

    const Drawn* picture = findKind(drawn, Drawn::Picture);
    ASSERT_NE(picture, nullptr);
    // Bottom row 281: the frame's top plus 159.
    EXPECT_EQ(picture->rect, QRectF(346, 176, 208, 106));
}

TEST_F(DropZoneTest, HoveringZoneShowsDropHereAndTheTallerPicture)
{
    const auto data = urlData({QUrl::fromLocalFile(QStringLiteral("/tmp/clip.mp4"))});
    ASSERT_TRUE(enter(*data));
    // The enter alone leaves the zone idle; it is the move inside it that turns on the hovered
    // look.
    move(*data, QPoint(450, 300));

    const std::vector<Drawn> drawn = recordPainting(zone);
    const Drawn* frame = findKind(drawn, Drawn::Frame);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->rect, QRectF(140, 122, 620, 356));
    EXPECT_EQ(frame->color, kGreen);
    EXPECT_EQ(frame->style, Qt::DashLine);

    const Drawn* text = findText(drawn, QStringLiteral("Drop Here"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->at.y(), 372);
    const QFontMetrics large(zoneFont(24));
    EXPECT_NEAR(text->at.x() + large.horizontalAdvance(QStringLiteral("Drop Here")) / 2.0, 450, 1);

    const Drawn* picture = findKind(drawn, Drawn::Picture);
    ASSERT_NE(picture, nullptr);
    // (900 - 233) / 2 = 333.5 is cut to 333. Starting at 160 with 122 rows, the picture ends on
    // row 281 like the idle one, so it grows upwards and the bottom stays put.
    EXPECT_EQ(picture->rect, QRectF(333, 160, 233, 122));
}

TEST_F(DropZoneTest, PointingHandOnlyOverTheLinkRectangle)
{
    const std::vector<Drawn> drawn = recordPainting(zone);
    const Drawn* prefix = findText(drawn, QStringLiteral("or"));
    const Drawn* link = findText(drawn, QStringLiteral("Browse for file"));
    ASSERT_NE(prefix, nullptr);
    ASSERT_NE(link, nullptr);

    // The rectangle runs from the link's start to 5 pixels past the line's
    // end, and from a text height above the baseline to 5 below it.
    const int left = static_cast<int>(link->at.x());
    const int right = static_cast<int>(prefix->at.x()) + smallLine(QStringLiteral("or Browse for file")).width() + 5;
    const int top = 416 - smallLine(QStringLiteral("Browse for file")).height();
    const int bottom = 421;
    const int middleX = (left + right) / 2;
    const int middleY = (top + bottom) / 2;

    struct Case
    {
        const char* where;
        QPoint at;
        Qt::CursorShape shape;
    };
    // Both corner points count as inside and one pixel further counts as outside. The cases share
    // one zone and run in order: an arrow after a hand proves that the cursor is reset, and "back
    // inside" that it can change again.
    const Case cases[] = {
        {"top left corner", {left, top}, Qt::PointingHandCursor},
        {"bottom right corner", {right, bottom}, Qt::PointingHandCursor},
        {"left of it, on \"or\"", {left - 1, middleY}, Qt::ArrowCursor},
        {"right of it", {right + 1, middleY}, Qt::ArrowCursor},
        {"above it", {middleX, top - 1}, Qt::ArrowCursor},
        {"below it", {middleX, bottom + 1}, Qt::ArrowCursor},
        {"back inside", {middleX, middleY}, Qt::PointingHandCursor},
        {"on the invitation", {450, 365}, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        sendMouse(zone, QEvent::MouseMove, c.at, Qt::NoButton);
        EXPECT_EQ(zone.cursor().shape(), c.shape) << c.where;
    }

    // With a file loaded the zone leaves the cursor to whatever lies over it.
    zone.setCursor(Qt::IBeamCursor);
    zone.setInitialized(true);
    sendMouse(zone, QEvent::MouseMove, QPoint(middleX, middleY), Qt::NoButton);
    EXPECT_EQ(zone.cursor().shape(), Qt::IBeamCursor);
}

TEST_F(DropZoneTest, OnlyALeftClickOnTheLinkOfAnEmptyZoneAsksToBrowse)
{
    const std::vector<Drawn> drawn = recordPainting(zone);
    const Drawn* link = findText(drawn, QStringLiteral("Browse for file"));
    ASSERT_NE(link, nullptr);
    // Ten pixels into the link and six above its baseline, well within the clickable rectangle.
    const QPoint onLink(static_cast<int>(link->at.x()) + 10, 410);

    struct Case
    {
        const char* what;
        QPoint at;
        Qt::MouseButton button;
        bool initialized;
        int clicks;
    };
    const Case cases[] = {
        {"left on the link", onLink, Qt::LeftButton, false, 1},
        {"left on the invitation", {450, 365}, Qt::LeftButton, false, 0},
        {"left on the picture", {450, 230}, Qt::LeftButton, false, 0},
        {"right on the link", onLink, Qt::RightButton, false, 0},
        {"left on the link with a file loaded", onLink, Qt::LeftButton, true, 0},
    };
    for (const Case& c : cases) {
        zone.setInitialized(c.initialized);
        // A new spy for each case starts counting at zero.
        QSignalSpy clicked(&zone, &WidgetDragNDrop::dropZoneClicked);
        // Press and release are both sent, so a count of 1 also shows that one full click asks
        // once, not once per event.
        sendMouse(zone, QEvent::MouseButtonPress, c.at, c.button);
        sendMouse(zone, QEvent::MouseButtonRelease, c.at, c.button);
        EXPECT_EQ(clicked.count(), c.clicks) << c.what;
    }
}

TEST_F(DropZoneTest, DragOverAndAwayTurnsTheZoneGreenAndBack)
{
    PaintCounter counter(zone);
    // A hidden widget gets no paint events from update requests, so the repaint counts below need
    // the zone on screen.
    ASSERT_TRUE(counter.showWidget());
    const auto data = urlData({QUrl::fromLocalFile(QStringLiteral("/tmp/clip.mp4"))});

    struct Step
    {
        const char* what;
        int action; // 0 enter, 1 move, 2 leave
        QPoint at;
        Look look;
        bool repaints;
    };
    // A repaint is expected just when the look changes, so repeated moves on the same side cost
    // nothing. The points try the borders: (899, 599) is the last pixel inside, while x -5 and y
    // 605 lie outside.
    const Step steps[] = {
        {"enter", 0, {450, 300}, kIdle, false},
        {"move inside", 1, {450, 300}, kHover, true},
        {"move inside again", 1, {10, 10}, kHover, false},
        {"move outside", 1, {-5, 300}, kIdle, true},
        {"move outside again", 1, {450, 605}, kIdle, false},
        {"move back inside", 1, {899, 599}, kHover, true},
        {"leave", 2, {}, kIdle, true},
    };
    for (const Step& step : steps) {
        // Rendering in lookOf sends a paint event too, so the counter is reset at the start of a
        // step and read before the look is taken.
        counter.paints = 0;
        if (step.action == 0)
            EXPECT_TRUE(enter(*data, step.at)) << step.what;
        else if (step.action == 1)
            move(*data, step.at);
        else
            leave();
        // Update requests are posted, not painted at once; without this the count would still be
        // zero.
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.paints > 0, step.repaints) << step.what;
        EXPECT_EQ(lookOf(zone), step.look) << step.what;
    }
}

TEST_F(DropZoneTest, OnlyDragsCarryingLocalFilesAreAccepted)
{
    struct Case
    {
        const char* what;
        std::unique_ptr<QMimeData> data;
        bool accepted;
    };
    // One local file anywhere in the list is enough, even after a web address. Text that merely
    // looks like a path is not.
    Case cases[] = {
        {"two local files",
         urlData({QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.wav"))}),
         true},
        {"a web address, then a local file",
         urlData({QUrl(QStringLiteral("https://host/a.mp4")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.wav"))}),
         true},
        {"plain text", textData(QStringLiteral("/tmp/a.mp4")), false},
        {"a web address", urlData({QUrl(QStringLiteral("https://host/a.mp4"))}), false},
        {"no urls", urlData({}), false},
    };
    for (bool initialized : {false, true}) {
        for (Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (initialized ? ", file loaded" : ", empty"));
            zone.setInitialized(initialized);
            // Created after setInitialized, so the flags listed come from the drag alone.
            QSignalSpy hide(&zone, &WidgetDragNDrop::hideChildren);
            EXPECT_EQ(enter(*c.data), c.accepted);
            // The window follows every enter with a move.
            move(*c.data, QPoint(450, 300));
            if (c.accepted) {
                EXPECT_EQ(lookOf(zone), kHover);
                // With a file loaded the children cover the zone, so hovering asks for them to be
                // hidden and leaving asks for them back. An empty zone sends neither signal.
                EXPECT_EQ(flags(hide), initialized ? std::vector<bool>{true} : std::vector<bool>{});
                leave();
                EXPECT_EQ(lookOf(zone), initialized ? kNothing : kIdle);
                EXPECT_EQ(flags(hide), initialized ? (std::vector<bool>{true, false}) : std::vector<bool>{});
            } else {
                // Refused: the zone is as it was.
                EXPECT_EQ(hide.count(), 0);
                EXPECT_EQ(lookOf(zone), initialized ? kNothing : kIdle);
            }
        }
    }
}

TEST_F(DropZoneTest, DropImportsTheFirstLocalFileOnly)
{
    struct Case
    {
        const char* what;
        QList<QUrl> urls;
        QPoint at;
        bool initialized;
        QStringList imports;
        Look after;
    };
    // Paths arrive decoded: in "a%20b%23c%C3%A9.wav" %20 becomes a space, %23 a hash sign and the
    // pair %C3%A9 one accented letter. The points (0, 0) and (899, 599) are the corner pixels
    // inside; x 900 is the first column outside.
    const Case cases[] = {
        {"two files, spaces and accents in the first",
         {QUrl::fromLocalFile(QStringLiteral("/tmp/first take \u00e9t\u00e9 \u4e2d.mp4")),
          QUrl::fromLocalFile(QStringLiteral("/tmp/second.wav"))},
         {450, 300},
         false,
         {QStringLiteral("/tmp/first take \u00e9t\u00e9 \u4e2d.mp4")},
         kIdle},
        {"percent-encoded",
         {QUrl(QStringLiteral("file:///tmp/a%20b%23c%C3%A9.wav"))},
         {0, 0},
         false,
         {QStringLiteral("/tmp/a b#c\u00e9.wav")},
         kIdle},
        {"a web address before the file",
         {QUrl(QStringLiteral("https://host/a.mp4")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.wav"))},
         {450, 300},
         false,
         {QStringLiteral("/tmp/b.wav")},
         kIdle},
        // The import that follows shows the children again, not the drop.
        {"with a file loaded",
         {QUrl::fromLocalFile(QStringLiteral("/tmp/next.mov"))},
         {899, 599},
         true,
         {QStringLiteral("/tmp/next.mov")},
         kNothing},
        // Outside the widget nothing happens; the drag is still over it.
        {"outside the zone", {QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4"))}, {900, 300}, false, {}, kHover},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zone.setInitialized(c.initialized);
        const auto data = urlData(c.urls);
        ASSERT_TRUE(enter(*data));
        move(*data, QPoint(450, 300));
        // Both spies start after the hover, which already sends a hide flag when a file is loaded.
        // The zero count further down therefore speaks of the drop alone.
        QSignalSpy imports(&zone, &WidgetDragNDrop::importFile);
        QSignalSpy hide(&zone, &WidgetDragNDrop::hideChildren);

        const auto [accepted, action] = drop(*data, c.at);

        QStringList paths;
        for (const QList<QVariant>& arguments : imports)
            paths << arguments.at(0).toString();
        EXPECT_EQ(paths, c.imports);
        // Acceptance and import go together: a drop that imports nothing has to be left
        // unaccepted.
        EXPECT_EQ(accepted, !c.imports.isEmpty());
        if (accepted) {
            EXPECT_EQ(action, Qt::CopyAction);
        }
        EXPECT_EQ(hide.count(), 0);
        EXPECT_EQ(lookOf(zone), c.after);
        leave();
    }
}

TEST(WidgetsDivider, ReportsDistancesFromThePressWhileTheLeftButtonIsHeld)
{
    struct Event
    {
        QEvent::Type type;
        QPointF screen;
        Qt::MouseButton button;
    };
    struct Case
    {
        const char* what;
        std::vector<Event> events;
        std::vector<std::string> expected;
    };
    const QEvent::Type press = QEvent::MouseButtonPress;
    const QEvent::Type move = QEvent::MouseMove;
    const QEvent::Type release = QEvent::MouseButtonRelease;
    // Distances run from the press, not from the previous move: 110 - 100 = 10, then 88 - 100 =
    // -12 rather than -22. Positions are rounded before subtracting: 100.4 and 130.6 become 100
    // and 131, giving 31, where rounding the difference of 30.2 would give 30.
    const Case cases[] = {
        {"30 down", {{press, {50, 100}, Qt::LeftButton}, {move, {50, 130}, Qt::NoButton}},
         {"started", "dragged 30"}},
        {"each move from the press point, up is negative",
         {{press, {50, 100}, Qt::LeftButton}, {move, {60, 110}, Qt::NoButton}, {move, {60, 88}, Qt::NoButton}},
         {"started", "dragged 10", "dragged -12"}},
        {"screen positions rounded", {{press, {50, 100.4}, Qt::LeftButton}, {move, {50, 130.6}, Qt::NoButton}},
         {"started", "dragged 31"}},
        {"nothing after the release",
         {{press, {50, 100}, Qt::LeftButton}, {release, {50, 100}, Qt::LeftButton}, {move, {50, 140}, Qt::NoButton}},
         {"started"}},
        {"the right button does not drag", {{press, {50, 100}, Qt::RightButton}, {move, {50, 130}, Qt::NoButton}}, {}},
        {"moving without a press", {{move, {50, 130}, Qt::NoButton}}, {}},
    };
    for (const Case& c : cases) {
        // Each case gets its own divider, so no press is carried over into the next one.
        WidgetsDivider divider;
        divider.resize(400, 6);
        // Both signals write to one list, which checks their order as well as their values.
        std::vector<std::string> seen;
        QObject::connect(&divider, &WidgetsDivider::widgetDragStarted, [&seen] { seen.push_back("started"); });
        QObject::connect(&divider, &WidgetsDivider::widgetDragged,
                         [&seen](int dy) { seen.push_back("dragged " + std::to_string(dy)); });
        // Mirrors what Qt reports: the held buttons include the one just pressed and no longer the
        // one just released. A move names no button itself, so this set is how it shows that a
        // drag is on.
        Qt::MouseButtons held;
        for (const Event& e : c.events) {
            if (e.type == press)
                held |= e.button;
            else if (e.type == release)
                held &= ~Qt::MouseButtons(e.button);
            // The local position stays put: the divider follows the pointer.
            QMouseEvent event(e.type, QPointF(5, 3), QPointF(5, 3), e.screen, e.button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(&divider, &event);
        }
        EXPECT_EQ(seen, c.expected) << c.what;
        EXPECT_EQ(divider.cursor().shape(), Qt::SplitVCursor);
    }
}

// The widget's own painting at the screen's ratio over transparency.
QImage renderedAtRatio(QWidget& widget)
{
    const qreal ratio = widget.devicePixelRatioF();
    // Sized in device pixels, while the ratio set on it lets the widget paint in its own
    // coordinates.
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents; clearing it makes untouched pixels compare equal to 0.
    image.fill(Qt::transparent);
    // Empty flags leave out the window background and child widgets, so what remains is the
    // widget's own painting.
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

TEST(CentralWidgetStrip, RepeatsTheImageFromItsLeftEdgeAlongTheBottom)
{
    // Needed just to learn the ratio, which decides the image to compare with.
    CentralWidget probe;
    const int ratio = probe.devicePixelRatio();
    // A double-resolution screen draws from the double-size image.
    const QImage strip = QImage(ratio >= 2 ? QStringLiteral(":/main/bottom@2x.png") : QStringLiteral(":/main/bottom.png"))
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(strip.isNull());
    ASSERT_EQ(strip.height(), 72 * ratio);
    const int imageWidth = strip.width();

    // 3000 pixels take pieces of 1280, 1280 and 440; narrower ones a cut.
    for (int width : {3000, 1280, 700}) {
        SCOPED_TRACE(width);
        CentralWidget widget;
        widget.resize(width, 100);
        const QImage image = renderedAtRatio(widget);
        // The strip's top in device pixels: 28 at a ratio of 1, 56 at 2.
        const int stripTop = (100 - 72) * ratio;
        int wrong = 0;
        // Rows are scanned from the top, so this is the x of the first mismatch met, not the
        // smallest. Counting gives one message per width instead of one per pixel.
        int firstWrong = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The remainder restarts the image at each repeat: with a 1280 pixel image, x 2600
                // has to show column 40. Rows above the strip stay transparent.
                const QRgb expected = y < stripTop ? 0u : strip.pixel(x % imageWidth, y - stripTop);
                if (image.pixel(x, y) != expected) {
                    if (wrong++ == 0)
                        firstWrong = x;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "first at x " << firstWrong;
    }
}

TEST(TitleWidgetPainting, LogoCentredOverTheSeparatorLine)
{
    const QImage logo = QImage(QStringLiteral(":/main/logo.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(logo.size(), QSize(89, 32));

    struct Case
    {
        QSize size;
        QPoint logoAt;
    };
    // Halves are cut off: (1280 - 89) / 2 = 595.5 gives 595 and (51 - 32) / 2 = 9.5 gives 9.
    const Case cases[] = {
        {{1280, 74}, {595, 21}},
        {{300, 51}, {105, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        TitleWidget title;
        title.resize(c.size);
        const QImage image = rendered(title);
        const QRect logoRect(c.logoAt, logo.size());
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QRgb expected = 0;
                // The last row is the separator across the full width and is tested first;
                // elsewhere outside the logo the title paints nothing.
                if (y == image.height() - 1)
                    expected = qRgb(0x67, 0x67, 0x67);
                else if (logoRect.contains(x, y))
                    expected = logo.pixel(x - c.logoAt.x(), y - c.logoAt.y());
                if (image.pixel(x, y) != expected)
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Pictures to look over: the zone idle and hovered, the title bar and the
// bottom strip on the window's dark backing.
TEST(ShellScreenshots, DropZoneAndFurniture)
{
    WidgetDragNDrop zone;
    zone.resize(900, 600);
    // The checks here confirm that the picture could be saved; its content is left to the eye.
    EXPECT_TRUE(zone.grab().save(screenshotPath(QStringLiteral("dropzone-idle.png"))));

    const auto data = urlData({QUrl::fromLocalFile(QStringLiteral("/tmp/clip.mp4"))});
    QDragEnterEvent enter(QPoint(450, 300), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &enter);
    QDragMoveEvent move(QPoint(450, 300), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &move);
    EXPECT_TRUE(zone.grab().save(screenshotPath(QStringLiteral("dropzone-hover.png"))));
    // There is no fixture here to end the drag, so it is ended by hand before the zone is
    // destroyed.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&zone, &leave);

    QPalette dark;
    // Grabbing also paints the window background, which takes its colour from this palette role.
    dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    TitleWidget title;
    title.setPalette(dark);
    title.resize(1280, 74);
    EXPECT_TRUE(title.grab().save(screenshotPath(QStringLiteral("title-widget.png"))));

    CentralWidget central;
    central.setPalette(dark);
    // Wide enough to show the seams where the strip repeats.
    central.resize(3000, 120);
    EXPECT_TRUE(central.grab().save(screenshotPath(QStringLiteral("central-strip.png"))));
}

} // namespace
