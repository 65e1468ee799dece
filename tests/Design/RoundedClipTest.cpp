#include "Design/Components/RoundedClip.h"
#include "tests/support/QtWait.h"

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Design;
using vorka::test::waitUntil;

namespace {

// Counts the scene graph's calls for its node: one per frame in which the item counts as changed.
class CountingClip : public RoundedClip {
public:
    using RoundedClip::RoundedClip;
    int paints = 0;
    // The nodes under the last node made, all kinds.
    int nodes = 0;

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override {
        ++paints;
        QSGNode* node = RoundedClip::updatePaintNode(oldNode, data);
        const std::function<int(QSGNode*)> count = [&count](QSGNode* parent) {
            int n = 0;
            for (QSGNode* child = parent->firstChild(); child; child = child->nextSibling())
                n += 1 + count(child);
            return n;
        };
        nodes = node ? count(node) : 0;
        return node;
    }
};

// A blue card clipped as the design's clip views do it (the content hidden behind a layer), in a holder
// that starts hidden as a popup's card does, beside a square whose colour changes make frames.
const char* const scene = R"(import QtQuick
Window {
    width: 120; height: 80; visible: true; color: "white"
    Rectangle { objectName: "ticker"; width: 10; height: 10; color: "red" }
    Item {
        objectName: "holder"; x: 20; y: 10; width: 80; height: 60; visible: false
        Item { id: inner; anchors.fill: parent; Rectangle { anchors.fill: parent; color: "blue" } }
        ShaderEffectSource { objectName: "layer"; width: 0; height: 0; sourceItem: inner; hideSource: true }
    }
})";

// The scene in the software renderer, with a clip of radius 20 over the holder.
struct ClipScene {
    ClipScene() {
        const auto api = QQuickWindow::graphicsApi();
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QQmlComponent component(&engine);
        component.setData(scene, QUrl());
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        QQuickWindow::setGraphicsApi(api);
        error = component.errorString().toStdString();
        if (!window) return;
        holder = window->findChild<QQuickItem*>("holder");
        clip = new CountingClip(holder);
        clip->setSize(holder->size());
        clip->setRadius(20);
        clip->setSource(window->findChild<QQuickItem*>("layer"));
    }
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::string error;
    QQuickItem* holder = nullptr;
    CountingClip* clip = nullptr;
};

// The pixel of a grab under a point of the window, or the pixels under a rectangle of it, whatever the
// device pixel ratio (the tests also run scaled by one and a half).
QColor pixel(const QImage& image, qreal dpr, qreal x, qreal y) {
    return image.pixelColor(int((x + 0.5) * dpr), int((y + 0.5) * dpr));
}
QImage part(const QImage& image, qreal dpr, const QRect& rect) {
    return image.copy(QRectF(QPointF(rect.topLeft()) * dpr, QSizeF(rect.size()) * dpr).toAlignedRect())
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Under the software renderer a hidden clip used to ask for a new frame after every frame, so the window
// never idled; once shown, it must still draw its content with the corners cut.
TEST(RoundedClip, HiddenClipDrawsNoFramesAndDrawsOnceShown) {
    ClipScene setup;
    ASSERT_TRUE(setup.window) << setup.error;
    QQuickWindow* window = setup.window.get();
    QQuickItem* holder = setup.holder;
    CountingClip* clip = setup.clip;
    auto* ticker = window->findChild<QQuickItem*>("ticker");

    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
    ASSERT_TRUE(waitUntil([&] { return frames > 0 && clip->paints > 0; }));

    // A frame for a change elsewhere in the window; the first one also takes what setting the clip up
    // asked for.
    const auto frameElsewhere = [&](const char* color) {
        const int before = frames;
        ticker->setProperty("color", QColor(color));
        return waitUntil([&] { return frames > before; });
    };
    ASSERT_TRUE(frameElsewhere("green"));
    const int paints = clip->paints;
    for (const char* color : {"black", "red", "green"})
        ASSERT_TRUE(frameElsewhere(color));
    EXPECT_EQ(clip->paints, paints) << "the hidden clip was drawn again in frames that did not concern it";

    holder->setVisible(true);
    const qreal dpr = window->effectiveDevicePixelRatio();
    QImage image;
    EXPECT_TRUE(waitUntil([&] {
        image = window->grabWindow();
        return pixel(image, dpr, 60, 40) == QColor(Qt::blue);
    })) << "the shown clip never drew its content";
    EXPECT_EQ(pixel(image, dpr, 21, 40), QColor(Qt::blue)) << "an edge";
    EXPECT_EQ(pixel(image, dpr, 21, 11), QColor(Qt::white)) << "outside a corner";
}

// The software renderer walks every node at every frame, and a clip's corners were a node for each row and
// each edge pixel: a card's clip alone was a few hundred nodes, most of a popup's window. Each corner is now
// cut in place, and the four are alike.
TEST(RoundedClip, CornersInFewNodesAndAlike) {
    ClipScene setup;
    ASSERT_TRUE(setup.window) << setup.error;
    QQuickWindow* window = setup.window.get();
    CountingClip* clip = setup.clip;
    setup.holder->setVisible(true);

    const qreal dpr = window->effectiveDevicePixelRatio();
    QImage image;
    ASSERT_TRUE(waitUntil([&] {
        image = window->grabWindow();
        return pixel(image, dpr, 60, 40) == QColor(Qt::blue);
    }));
    EXPECT_GT(clip->nodes, 0);
    // A node for each row and each edge pixel made 305 here, and then 162. Now: three pieces of the texture
    // between the corners, the corners' four under one opacity, and two nodes for each corner.
    EXPECT_LE(clip->nodes, 16) << "nodes for the corners: " << clip->nodes;
    // The holder spans x 20..99 and y 10..69, in the middle of the window: each device pixel of the clip as
    // its mirror images.
    const QRect holder = QRectF(20 * dpr, 10 * dpr, 80 * dpr, 60 * dpr).toAlignedRect();
    int blended = 0;
    for (int y = holder.top(); y <= holder.bottom(); ++y) {
        for (int x = holder.left(); x <= holder.right(); ++x) {
            const QColor here = image.pixelColor(x, y);
            EXPECT_EQ(here, image.pixelColor(image.width() - 1 - x, y)) << x << "," << y;
            EXPECT_EQ(here, image.pixelColor(x, image.height() - 1 - y)) << x << "," << y;
            if (here != QColor(Qt::blue) && here != QColor(Qt::white)) ++blended;
        }
    }
    EXPECT_GT(blended, 4 * 20 * dpr) << "the corners' edge pixels are blended";
}

namespace {

// A card clipped as the design's clip views do it over a square that lies under its top left corner, and a
// translucent spot over the card inside that corner (the renderer draws again what lies beneath it).
const char* const layered = R"(import QtQuick
Window {
    width: 120; height: 80; visible: true; color: "white"
    Rectangle { objectName: "beneath"; x: 20; y: 10; width: 20; height: 20; color: "red" }
    Item {
        objectName: "holder"; x: 20; y: 10; width: 80; height: 60
        Item { id: inner; anchors.fill: parent; Rectangle { anchors.fill: parent; color: "blue" } }
        ShaderEffectSource { objectName: "layer"; width: 0; height: 0; sourceItem: inner; hideSource: true }
    }
    Rectangle { objectName: "spot"; x: 34; y: 24; width: 3; height: 3; z: 2; color: "#800000ff" }
})";

} // namespace

// A corner is cut in place, from what the frame drew beneath it: in a frame that repaints only part of a
// corner, the rest must stay exactly as it was (cutting it again from the same pixels changes nothing), and
// what lies beneath shows outside the outline as it changes. The window's own pixels, drawn frame by
// frame, must then equal a drawing of the whole window at once.
TEST(RoundedClip, CornersCutInPlaceMatchAWholeDrawingFrameAfterFrame) {
    const auto api = QQuickWindow::graphicsApi();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(layered, QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    QQuickWindow::setGraphicsApi(api);
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* clip = new RoundedClip(window->findChild<QQuickItem*>("holder"));
    clip->setSize(QSizeF(80, 60));
    clip->setRadius(20);
    clip->setSource(window->findChild<QQuickItem*>("layer"));
    auto* beneath = window->findChild<QQuickItem*>("beneath");
    auto* spot = window->findChild<QQuickItem*>("spot");

    int frames = 0;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { ++frames; });
    const qreal dpr = window->effectiveDevicePixelRatio();
    const QRect corner(20, 10, 20, 20);
    // What the window shows, as its frames left it, against the whole window drawn anew.
    const auto shownWhole = [&] { return window->screen()->grabWindow(window->winId()).toImage(); };
    const auto shown = [&] { return part(shownWhole(), dpr, corner); };
    const auto drawnAnew = [&] { return part(window->grabWindow(), dpr, corner); };
    const auto nextFrame = [&](QQuickItem* item, const char* color) {
        const int before = frames;
        item->setProperty("color", QColor(color));
        return waitUntil([&] { return frames > before; });
    };
    ASSERT_TRUE(waitUntil([&] {
        const QImage whole = shownWhole();
        return pixel(whole, dpr, 60, 40) == QColor(Qt::blue) && pixel(whole, dpr, 20, 10) == QColor(Qt::red);
    })) << "the card, or what lies beneath outside its corner, never showed";
    const QImage first = shown();
    EXPECT_EQ(first, drawnAnew());

    // Frames that repaint only the spot: the rest of the corner stays as it was.
    for (const char* color : {"#80ffff00", "#800000ff", "#80ffff00", "#800000ff", "#80ffff00", "#800000ff"})
        ASSERT_TRUE(nextFrame(spot, color));
    QImage now = shown();
    EXPECT_EQ(now, first) << "the corner changed in frames that drew the same";
    EXPECT_EQ(now, drawnAnew());

    // What lies beneath changes: it shows outside the outline, and on it, as a whole drawing shows it.
    ASSERT_TRUE(nextFrame(beneath, "green"));
    ASSERT_TRUE(waitUntil([&] { return shown().pixelColor(0, 0) == QColor("green"); }));
    now = shown();
    EXPECT_EQ(now, drawnAnew());
    EXPECT_NE(now.pixelColor(5, 5), first.pixelColor(5, 5))
        << "the outline's pixels kept the old colour beneath";
}
