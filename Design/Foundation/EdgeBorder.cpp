#include "Design/Foundation/EdgeBorder.h"

#include <QPainter>

namespace Design {

EdgeBorder::EdgeBorder(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &EdgeBorder::borderChanged, this, [this] { update(); });
}

void EdgeBorder::setThickness(qreal thickness) {
    if (qFuzzyCompare(thickness_, thickness)) return;
    thickness_ = thickness;
    emit borderChanged();
}

void EdgeBorder::setEdges(const QList<int>& edges) {
    if (edges_ == edges) return;
    edges_ = edges;
    emit borderChanged();
}

void EdgeBorder::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit borderChanged();
}

void EdgeBorder::paint(QPainter* painter) {
    std::vector<Edge> edges;
    for (int edge : edges_) {
        if (edge >= EdgeValues::Top && edge <= EdgeValues::Trailing) edges.push_back(static_cast<Edge>(edge));
    }
    painter->fillPath(edgeBorderPath(QRectF(0, 0, width(), height()), thickness_, edges), color_);
}

} // namespace Design
