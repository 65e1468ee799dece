#include "Design/Components/RoundedClip.h"

#include "Design/Components/CornerNode.h"

#include <QQuickWindow>
#include <QSGDynamicTexture>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGTextureProvider>
#include <QSGTransformNode>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace Design {

namespace {

// Holds the row nodes and keeps a live texture (a layer) current before each frame. A transform node (left
// at identity) rather than a plain one: the software renderer keeps the position of transform nodes only,
// and places what lies under a plain one at the scene's origin, where a closed card's edge pixels stayed.
class ClipRootNode : public QSGTransformNode {
public:
    ClipRootNode() { setFlag(UsePreprocess); }
    void preprocess() override {
        if (auto* dynamic = qobject_cast<QSGDynamicTexture*>(texture.data())) dynamic->updateTexture();
        // The software renderer's layer gets its size when it first renders, which is here, and only
        // in a frame that draws this node. The provider then tells the item, which lays out its rows.
        if (awaitingSize && texture && !texture->textureSize().isEmpty()) {
            awaitingSize = false;
            if (provider) emit provider->textureChanged();
        }
    }
    QPointer<QSGTexture> texture;
    QPointer<QSGTextureProvider> provider;
    bool awaitingSize = false;
    QSizeF itemSize;
    QSize textureSize;
    qreal dpr = 1;
    CornersBeneath beneath;
};

} // namespace

RoundedClip::RoundedClip(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
    connect(this, &RoundedClip::shapeChanged, this, [this] {
        shapeDirty_ = true;
        update();
    });
}

void RoundedClip::setSource(QQuickItem* source) {
    if (source_ == source) return;
    source_ = source;
    shapeDirty_ = true;
    watchProvider();
    update();
    emit sourceChanged();
}

void RoundedClip::setRadius(qreal radius) {
    if (qFuzzyCompare(radius_, radius)) return;
    radius_ = radius;
    emit shapeChanged();
}

void RoundedClip::setCorners(int corners) {
    if (corners_.rawValue == corners) return;
    corners_ = Corner(corners);
    emit shapeChanged();
}

void RoundedClip::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        shapeDirty_ = true;
        update();
    }
}

void RoundedClip::watchProvider() {
    disconnect(textureConnection_);
    textureConnection_ = {};
}

QSGNode* RoundedClip::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    QSGTextureProvider* provider =
        source_ && source_->isTextureProvider() ? source_->textureProvider() : nullptr;
    if (provider && !textureConnection_)
        textureConnection_ = connect(provider, &QSGTextureProvider::textureChanged, this, &QQuickItem::update,
                                     Qt::QueuedConnection);
    QSGTexture* texture = provider ? provider->texture() : nullptr;
    const QSizeF size(width(), height());
    if (!texture || size.isEmpty() || !window()) {
        delete oldNode;
        return nullptr;
    }
    auto* root = static_cast<ClipRootNode*>(oldNode);
    if (!root) root = new ClipRootNode;
    if (texture->textureSize().isEmpty()) {
        // Asking again at every frame until then would keep a hidden clip (a popup's card not shown)
        // drawing frames for as long as it is hidden.
        root->texture = texture;
        root->provider = provider;
        root->awaitingSize = true;
        return root;
    }
    const qreal dpr = window()->effectiveDevicePixelRatio();
    const QSize textureSize = texture->textureSize();
    if (root->texture == texture && root->itemSize == size && root->textureSize == textureSize &&
        root->dpr == dpr && !shapeDirty_) {
        // The software renderer repaints only what is marked.
        for (QSGNode* child = root->firstChild(); child; child = child->nextSibling())
            child->markDirty(QSGNode::DirtyMaterial);
        return root;
    }
    shapeDirty_ = false;
    // A fresh node rather than new children: the software renderer places children added to a node it
    // already knows at the scene's origin.
    delete root;
    root = new ClipRootNode;
    root->texture = texture;
    root->itemSize = size;
    root->textureSize = textureSize;
    root->dpr = dpr;

    QQuickWindow* win = window();
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal r = std::max<qreal>(0, std::min({radius_, w / 2, h / 2}));
    const RoundedShape shape{size, r, corners_};
    const qreal sx = textureSize.width() / size.width();
    const qreal sy = textureSize.height() / size.height();
    auto addRect = [&](QSGNode* parent, const QRectF& rect) {
        QSGImageNode* node = win->createImageNode();
        node->setOwnsTexture(false);
        node->setTexture(texture);
        node->setFiltering(QSGTexture::Nearest);
        node->setRect(rect);
        node->setSourceRect(QRectF(rect.x() * sx, rect.y() * sy, rect.width() * sx, rect.height() * sy));
        parent->appendChildNode(node);
    };
    if (win->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        // The renderer walks every node at every frame. The texture is drawn in a few rectangles, and each
        // rounded corner is cut in place: a node beneath it keeps what lies there, one above puts that back
        // outside the outline and blends it on the outline. The renderer draws nothing beneath what it
        // takes for opaque, and the corners need what lies beneath them: a corner's own piece of the
        // texture is drawn at an opacity a hair under 1, which the painter, keeping opacity in 256ths of
        // which it drops the fraction, draws at 255/256 (a pixel inside a corner takes 1/256 of what lies
        // beneath; the outline's pixels and what lies outside are as exact as before).
        const qreal band = std::ceil(r * dpr) / dpr;
        const bool tl = corners_.contains(Corner::topLeft()), tr = corners_.contains(Corner::topRight());
        const bool bl = corners_.contains(Corner::bottomLeft()),
                   br = corners_.contains(Corner::bottomRight());
        const std::array<std::pair<bool, QPointF>, 4> squares = {
            {{tl, {0, 0}}, {tr, {w - band, 0}}, {bl, {0, h - band}}, {br, {w - band, h - band}}}};
        const auto addCorners = [&](CornerNode::Role role) {
            for (int i = 0; i < 4; ++i) {
                if (band <= 0 || !squares[i].first) continue;
                auto* node = new CornerNode(role, i, QRectF(squares[i].second, QSizeF(band, band)), shape,
                                            &root->beneath, win);
                node->setFlag(QSGNode::OwnedByParent);
                root->appendChildNode(node);
            }
        };
        addCorners(CornerNode::Role::keep);
        if (band <= 0) {
            addRect(root, QRectF(QPointF(0, 0), size));
        } else {
            if (h > 2 * band) addRect(root, QRectF(0, band, w, h - 2 * band));
            const auto addBand = [&](qreal y, bool left, bool right) {
                const qreal x0 = left ? band : 0, x1 = right ? w - band : w;
                if (x1 > x0) addRect(root, QRectF(x0, y, x1 - x0, band));
            };
            addBand(0, tl, tr);
            addBand(h - band, bl, br);
            auto* blended = new QSGOpacityNode;
            blended->setOpacity(0.999);
            blended->setFlag(QSGNode::OwnedByParent);
            root->appendChildNode(blended);
            for (const auto& [rounded, at] : squares)
                if (rounded) addRect(blended, QRectF(at, QSizeF(band, band)));
        }
        addCorners(CornerNode::Role::cut);
        return root;
    }

    // Other renderers draw the texture in device-pixel rows: each row spans what lies fully inside the
    // outline, and the pixels the outline crosses are drawn on their own at their coverage. Pieces drawn
    // alike are one rectangle: rows of one width in succession, and edge pixels of one coverage (in
    // sixteenths) side by side or one under another, under one opacity node for each coverage.
    const auto merge = [](std::vector<QRectF>& rects, const QRectF& rect) {
        const auto same = [](qreal a, qreal b) { return std::abs(a - b) < 1e-9; };
        for (QRectF& piece : rects) {
            if (same(piece.left(), rect.left()) && same(piece.right(), rect.right()) &&
                same(piece.bottom(), rect.top())) {
                piece.setBottom(rect.bottom());
                return;
            }
            if (same(piece.top(), rect.top()) && same(piece.bottom(), rect.bottom()) &&
                same(piece.right(), rect.left())) {
                piece.setRight(rect.right());
                return;
            }
        }
        rects.push_back(rect);
    };
    std::vector<QRectF> rows;
    std::map<int, std::vector<QRectF>> partials;
    auto addPartial = [&](const QRectF& rect, int sixteenths) {
        if (sixteenths > 0) merge(partials[sixteenths], rect);
    };

    const bool tl = corners_.contains(Corner::topLeft()), tr = corners_.contains(Corner::topRight());
    const bool bl = corners_.contains(Corner::bottomLeft()), br = corners_.contains(Corner::bottomRight());
    const qreal px = 1 / dpr;
    // Rows through the corner bands; the band between them is one rectangle.
    const qreal band = std::ceil(r * dpr) * px;
    const qreal middleTop = std::min(band, h), middleBottom = std::max(h - band, middleTop);
    if (middleBottom > middleTop) addRect(root, QRectF(0, middleTop, w, middleBottom - middleTop));

    // Coverage of one pixel by the inside, in sixteenths: 4 x 4 samples.
    auto coverage = [&](qreal x0, qreal y0) { return shape.coverage({x0, y0}, {px, 0}, {0, px}) / 16; };
    auto row = [&](qreal y0, qreal y1) {
        // Fully covered from the left: the cut at the row's worst height.
        const qreal cutLeft = std::max(roundedInset(y0, h, r, tl, bl), roundedInset(y1, h, r, tl, bl));
        const qreal cutRight = std::max(roundedInset(y0, h, r, tr, br), roundedInset(y1, h, r, tr, br));
        const qreal left = std::ceil(cutLeft * dpr - 1e-9) * px;
        const qreal right = w - std::ceil(cutRight * dpr - 1e-9) * px;
        if (right > left) merge(rows, QRectF(left, y0, right - left, y1 - y0));
        const qreal firstLeft =
            std::floor(std::min(roundedInset(y0, h, r, tl, bl), roundedInset(y1, h, r, tl, bl)) * dpr) * px;
        for (qreal x = firstLeft; x < left - px / 2; x += px)
            addPartial(QRectF(x, y0, px, y1 - y0), coverage(x, y0));
        const qreal lastRight =
            w -
            std::floor(std::min(roundedInset(y0, h, r, tr, br), roundedInset(y1, h, r, tr, br)) * dpr) * px;
        for (qreal x = std::max(right, left); x < lastRight - px / 2; x += px)
            addPartial(QRectF(x, y0, px, y1 - y0), coverage(x, y0));
    };
    for (qreal y = 0; y < middleTop - px / 2; y += px)
        row(y, std::min(y + px, h));
    for (qreal y = middleBottom; y < h - px / 2; y += px)
        row(y, std::min(y + px, h));
    for (const QRectF& rect : rows)
        addRect(root, rect);
    for (const auto& [sixteenths, rects] : partials) {
        auto* opacity = new QSGOpacityNode;
        opacity->setOpacity(sixteenths / 16.0);
        opacity->setFlag(QSGNode::OwnedByParent);
        root->appendChildNode(opacity);
        for (const QRectF& rect : rects)
            addRect(opacity, rect);
    }
    return root;
}

} // namespace Design
