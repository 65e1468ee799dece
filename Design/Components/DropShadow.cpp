/*
 * Paints a shadow in three stages: draw the shape and the source's silhouette into a mask, blur
 * the mask's alpha, then tint it. Setters that change a value emit shadowChanged, which the
 * constructor ties to a repaint. The silhouette comes from an asynchronous grab, so a shadow may
 * first paint without it and repaint when the grab is ready.
 */
#include "Design/Components/DropShadow.h"

#include <QPainter>
#include <QQuickItemGrabResult>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Design {

namespace {

// One box blur pass of the given half width along rows (or columns) of an 8-bit alpha image.
void boxPass(QImage& alpha, int half, bool rows) {
    if (half <= 0) return;
    const int w = alpha.width(), h = alpha.height();
    const int lines = rows ? h : w, length = rows ? w : h;
    // Each line is copied first because the results overwrite the pixels that later sums still
    // need.
    std::vector<int> line(length);
    const int window = 2 * half + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> uchar& { return rows ? alpha.scanLine(l)[i] : alpha.scanLine(i)[l]; };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        // A running sum makes the cost per pixel independent of the blur width. Pixels beyond the
        // ends count as zero, so alpha fades at the image's edge.
        int sum = 0;
        for (int i = -half; i <= half; ++i)
            sum += (i >= 0 && i < length) ? line[i] : 0;
        for (int i = 0; i < length; ++i) {
            // Adding half the window rounds to nearest. With half 1, the row 0, 0, 255, 0, 0
            // becomes 0, 85, 85, 85, 0.
            at(i) = uchar((sum + window / 2) / window);
            const int out = i - half, in = i + half + 1;
            sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
        }
    }
}

} // namespace

// Only alpha survives: the image comes back black, which suits paint because it tints afterwards.
// The half width follows from matching the variance of three boxes to sigma squared: sigma 4 gives
// 3.53, rounded to 4, a window of 9 pixels. It is at least 1, so a tiny positive sigma still
// blurs.
void blurAlpha(QImage& image, qreal sigma) {
    if (sigma <= 0 || image.isNull()) return;
    QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    // Three box passes of this width approximate the Gaussian.
    const int half = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(alpha, half, true);
        boxPass(alpha, half, false);
    }
    image = alpha.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

DropShadow::DropShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &DropShadow::shadowChanged, this, &DropShadow::invalidate);
}

void DropShadow::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit shadowChanged();
}

void DropShadow::setBlur(qreal blur) {
    if (qFuzzyCompare(blur_, blur)) return;
    blur_ = blur;
    emit shadowChanged();
}

void DropShadow::setOffsetX(qreal x) {
    if (qFuzzyCompare(offsetX_, x)) return;
    offsetX_ = x;
    emit shadowChanged();
}

void DropShadow::setOffsetY(qreal y) {
    if (qFuzzyCompare(offsetY_, y)) return;
    offsetY_ = y;
    emit shadowChanged();
}

void DropShadow::setRadius(qreal radius) {
    if (qFuzzyCompare(radius_, radius)) return;
    radius_ = radius;
    emit shadowChanged();
}

void DropShadow::setCorners(int corners) {
    if (corners_.rawValue == corners) return;
    corners_ = Corner(corners);
    emit shadowChanged();
}

void DropShadow::setShapeRect(const QRectF& rect) {
    if (shapeRect_ == rect) return;
    shapeRect_ = rect;
    emit shadowChanged();
}

void DropShadow::setSourceRect(const QRectF& rect) {
    if (sourceRect_ == rect) return;
    sourceRect_ = rect;
    emit shadowChanged();
}

// Disconnecting first stops the old item's size changes from triggering grabs. The stored
// silhouette is dropped at once, since its replacement arrives only later.
void DropShadow::setSource(QQuickItem* source) {
    if (source_ == source) return;
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    silhouette_ = QImage();
    if (source_) {
        connect(source_, &QQuickItem::widthChanged, this, &DropShadow::refresh);
        connect(source_, &QQuickItem::heightChanged, this, &DropShadow::refresh);
        refresh();
    }
    emit shadowChanged();
}

// Blur 8 with offsets 0 and 4 gives 12 + 4 + 1 = 17. The larger offset counts on every side, which
// keeps the margin uniform.
qreal DropShadow::margin() const {
    // A Gaussian of sigma = blur / 2 fades out within three sigmas.
    return std::ceil(blur_ * 1.5 + std::max(std::abs(offsetX_), std::abs(offsetY_))) + 1;
}

void DropShadow::refresh() {
    if (!source_ || source_->width() <= 0 || source_->height() <= 0) return;
    QQuickWindow* window = source_->window();
    // Without a window, or with a hidden one, the call re-arms itself for the next change and then
    // repeats all the checks.
    if (!window) {
        connect(source_, &QQuickItem::windowChanged, this, &DropShadow::refresh, Qt::SingleShotConnection);
        return;
    }
    // Items grab only from a window on screen.
    if (!window->isVisible()) {
        connect(window, &QWindow::visibleChanged, this, &DropShadow::refresh, Qt::SingleShotConnection);
        return;
    }
    // The grab only starts here; the image is delivered through ready, which stores it and asks
    // for a repaint.
    const QSharedPointer<QQuickItemGrabResult> grab = source_->grabToImage();
    if (!grab) return;
    connect(grab.data(), &QQuickItemGrabResult::ready, this, [this, grab] {
        silhouette_ = grab->image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        invalidate();
    });
}

void DropShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Moving the item leaves its picture valid, so only a new size repaints.
    if (newGeometry.size() != oldGeometry.size()) invalidate();
}

void DropShadow::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    // Schedules the node update in which updatePaintNode drops or creates the node.
    if (change == ItemVisibleHasChanged) update();
}

// A hidden shadow (on a screen or card not shown) holds no picture and no texture: it is painted
// when it shows.
QSGNode* DropShadow::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) {
    if (!isVisible()) {
        // An item that returns null must delete its old node itself.
        delete oldNode;
        return nullptr;
    }
    return QQuickPaintedItem::updatePaintNode(oldNode, data);
}

void DropShadow::invalidate() {
    // This only schedules, so several property changes before the next frame share one paint.
    update();
}

// Painted only when the shadow changes; the item keeps the picture it is painted into, so no copy of
// it is kept here.
void DropShadow::paint(QPainter* painter) {
    if (color_.alpha() == 0 || width() <= 0 || height() <= 0) return;
    const qreal m = margin();
    // Removing the margins recovers the shadowed area: a width of 134 with margin 17 leaves 100.
    const QRectF area(0, 0, width() - 2 * m, height() - 2 * m);
    if (area.width() <= 0 || area.height() <= 0) return;
    QImage mask(qCeil(width()), qCeil(height()), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    mask.fill(Qt::transparent);
    {
        // The inner scope ends this painter before blurAlpha replaces the image it draws on.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(m + offsetX_, m + offsetY_);
        const QRectF shape = shapeRect_.isEmpty() ? area : shapeRect_;
        // Limits the radius to half the shorter side: 50 on a 100 x 40 shape becomes 20.
        const qreal r = std::clamp<qreal>(radius_, 0, std::min(shape.width(), shape.height()) / 2);
        p.fillPath(roundedCornerPath(shape, r, corners_), Qt::black);
        if (source_ && !silhouette_.isNull())
            p.drawImage(sourceRect_.isEmpty() ? area : sourceRect_, silhouette_);
    }
    blurAlpha(mask, blur_ / 2);
    {
        QPainter p(&mask);
        // SourceIn keeps the mask's alpha and multiplies it by the colour's own, replacing
        // whatever colours the silhouette brought.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), color_);
    }
    painter->drawImage(QPointF(0, 0), mask);
}

} // namespace Design
