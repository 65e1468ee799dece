#pragma once

#include <QPainterPath>
#include <QRectF>

#include <initializer_list>
#include <vector>

namespace Design {

// A set of corners, one bit each. Writing a list of corners gives their union.
struct Corner {
    int rawValue = 0;

    constexpr Corner() = default;
    constexpr explicit Corner(int raw) : rawValue(raw) {}
    constexpr Corner(std::initializer_list<Corner> corners) {
        for (Corner c : corners)
            rawValue |= c.rawValue;
    }

    static constexpr Corner topLeft() { return Corner(1); }
    static constexpr Corner topRight() { return Corner(2); }
    static constexpr Corner bottomLeft() { return Corner(4); }
    static constexpr Corner bottomRight() { return Corner(8); }
    static constexpr Corner top() { return Corner(3); }
    static constexpr Corner bottom() { return Corner(12); }
    static constexpr Corner allCorners() { return Corner(15); }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(Corner other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isDisjoint(Corner other) const { return (rawValue & other.rawValue) == 0; }
    constexpr Corner operator|(Corner o) const { return Corner(rawValue | o.rawValue); }
    constexpr Corner operator&(Corner o) const { return Corner(rawValue & o.rawValue); }
    constexpr Corner operator^(Corner o) const { return Corner(rawValue ^ o.rawValue); }
    constexpr Corner operator-(Corner o) const { return Corner(rawValue & ~o.rawValue); }
    constexpr bool operator==(const Corner&) const = default;
};

// The outline of a rectangle whose chosen corners are rounded by radius and the others sharp. The radius is
// used as given, even beyond half a side.
QPainterPath roundedCornerPath(const QRectF& rect, qreal radius, Corner corners);

enum class Edge { top, leading, bottom, trailing };

// One strip of the given thickness inside the rectangle along each edge listed, in order.
QPainterPath edgeBorderPath(const QRectF& rect, qreal thickness, const std::vector<Edge>& edges);

} // namespace Design
