#pragma once

#include "Design/Foundation/Corner.h"

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

namespace EdgeValues {
Q_NAMESPACE
QML_NAMED_ELEMENT(Edge)
enum Value { Top = 0, Leading = 1, Bottom = 2, Trailing = 3 };
Q_ENUM_NS(Value)
} // namespace EdgeValues

// Strips of the given thickness inside chosen edges, laid over a view: EdgeBorder { anchors.fill: parent;
// thickness: 1; edges: [Edge.Bottom] }.
class EdgeBorder : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal thickness READ thickness WRITE setThickness NOTIFY borderChanged)
    Q_PROPERTY(QList<int> edges READ edges WRITE setEdges NOTIFY borderChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY borderChanged)

public:
    explicit EdgeBorder(QQuickItem* parent = nullptr);

    qreal thickness() const { return thickness_; }
    void setThickness(qreal thickness);
    QList<int> edges() const { return edges_; }
    void setEdges(const QList<int>& edges);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void borderChanged();

private:
    qreal thickness_ = 1;
    QList<int> edges_;
    QColor color_ = Qt::black;
};

} // namespace Design
