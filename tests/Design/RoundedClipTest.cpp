#include "Design/Components/RoundedClip.h"
#include "tests/support/QtWait.h"

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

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
    const QPoint centre(60, 40), corner(21, 11), edge(21, 40);
    QImage image;
    EXPECT_TRUE(waitUntil([&] {
        image = window->grabWindow();
        return image.pixelColor(centre) == QColor(Qt::blue);
    })) << "the shown clip never drew its content";
    EXPECT_EQ(image.pixelColor(edge), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(corner), QColor(Qt::white));
}

// The software renderer walks every node at every frame, and a clip's corners were a node for each edge
// pixel (and one for its opacity): a card's clip alone was a few hundred nodes. The corners keep their
// edge pixels, each blended as before, the four alike.
TEST(RoundedClip, CornersInFewNodesAndAlike) {
    ClipScene setup;
    ASSERT_TRUE(setup.window) << setup.error;
    QQuickWindow* window = setup.window.get();
    CountingClip* clip = setup.clip;
    setup.holder->setVisible(true);

    QImage image;
    ASSERT_TRUE(waitUntil([&] {
        image = window->grabWindow();
        return image.pixelColor(60, 40) == QColor(Qt::blue);
    }));
    EXPECT_GT(clip->nodes, 0);
    // A node for each row and each edge pixel makes 305 here.
    EXPECT_LT(clip->nodes, 200) << "nodes for the corners: " << clip->nodes;
    // The holder spans x 20..99 and y 10..69: each pixel of the clip as its mirror images.
    int blended = 0;
    for (int y = 10; y < 70; ++y) {
        for (int x = 20; x < 100; ++x) {
            const QColor here = image.pixelColor(x, y);
            EXPECT_EQ(here, image.pixelColor(119 - x, y)) << x << "," << y;
            EXPECT_EQ(here, image.pixelColor(x, 79 - y)) << x << "," << y;
            if (here != QColor(Qt::blue) && here != QColor(Qt::white)) ++blended;
        }
    }
    EXPECT_GT(blended, 4 * 20) << "the corners' edge pixels are blended";
}
