/*
 * Checks the corner set type and the two path builders that take rectangles, rounded corners and
 * edge strips. The set cases compare unions, differences and containment directly. The path cases
 * probe single points and bounding boxes, so they pin the shape's geometry without fixing each
 * path element.
 */
#include "Design/Foundation/Corner.h"

#include <gtest/gtest.h>

using namespace Design;

TEST(Corner, SetAlgebra) {
    EXPECT_EQ((Corner{Corner::topLeft(), Corner::topLeft()}), Corner::topLeft());
    EXPECT_EQ((Corner{Corner::top(), Corner::bottom()}), Corner::allCorners());
    EXPECT_TRUE(Corner{}.isEmpty());
    EXPECT_TRUE(Corner::top().contains(Corner::topRight()));
    // contains() asks for the whole set: topRight is in top but bottomRight is not, so the answer
    // is false.
    EXPECT_FALSE(Corner::top().contains(Corner{Corner::topRight(), Corner::bottomRight()}));
    EXPECT_TRUE(Corner::top().isDisjoint(Corner::bottom()));
    EXPECT_EQ(Corner::allCorners() - Corner::top(), Corner::bottom());
    // The shared topLeft cancels out: {topLeft, topRight} ^ {topLeft, bottomLeft} leaves
    // {topRight, bottomLeft}.
    EXPECT_EQ((Corner::top() ^ Corner{Corner::topLeft(), Corner::bottomLeft()}),
              (Corner{Corner::topRight(), Corner::bottomLeft()}));
    EXPECT_EQ(Corner::top() & Corner::allCorners(), Corner::top());
}

TEST(RoundedCorner, RoundsOnlyTheChosenCorners) {
    const QRectF rect(0, 0, 100, 50);
    struct Row {
        Corner corners;
        qreal radius;
        bool topLeft, topRight, bottomLeft, bottomRight; // whether the corner point is inside
    };
    for (const Row& row : {
             Row{Corner::allCorners(), 10, false, false, false, false},
             Row{Corner::top(), 10, false, false, true, true},
             Row{Corner::bottom(), 10, true, true, false, false},
             Row{Corner{Corner::topLeft(), Corner::bottomRight()}, 10, false, true, true, false},
             Row{Corner{}, 10, true, true, true, true},
             Row{Corner::allCorners(), 0, true, true, true, true},
         }) {
        SCOPED_TRACE(row.corners.rawValue);
        const QPainterPath path = roundedCornerPath(rect, row.radius, row.corners);
        // With radius 10 the arc's centre is (10, 10), and (1, 1) lies about 12.7 away, so
        // rounding puts it outside. A square corner keeps it inside. The other three probes mirror
        // this.
        EXPECT_EQ(path.contains(QPointF(1, 1)), row.topLeft);
        EXPECT_EQ(path.contains(QPointF(99, 1)), row.topRight);
        EXPECT_EQ(path.contains(QPointF(1, 49)), row.bottomLeft);
        EXPECT_EQ(path.contains(QPointF(99, 49)), row.bottomRight);
        EXPECT_TRUE(path.contains(QPointF(50, 25)));
        EXPECT_EQ(path.boundingRect(), rect);
    }
    // A radius beyond half the shorter side is used as given.
    const QPainterPath wide = roundedCornerPath(rect, 40, Corner::allCorners());
    // Half the shorter side is 25, so a clamped radius would start the path at (25, 0) instead.
    EXPECT_EQ(QPointF(wide.elementAt(0)), QPointF(40, 0));
    EXPECT_EQ(wide.fillRule(), Qt::WindingFill);
}

TEST(EdgeBorder, StripsLieInsideTheEdges) {
    const QRectF rect(0, 0, 100, 50);
    // The strip takes its thickness from inside the rectangle: 50 - 1 puts its top at y = 49.
    EXPECT_EQ(edgeBorderPath(rect, 1, {Edge::bottom}).boundingRect(), QRectF(0, 49, 100, 1));
    EXPECT_EQ(edgeBorderPath(rect, 2, {Edge::trailing}).boundingRect(), QRectF(98, 0, 2, 50));
    EXPECT_TRUE(edgeBorderPath(rect, 1, {}).isEmpty());
    // Two edges share one path: (50, 1) falls in the top strip, (1, 40) in the leading one, and
    // the middle stays empty.
    const QPainterPath corner = edgeBorderPath(rect, 3, {Edge::top, Edge::leading});
    EXPECT_TRUE(corner.contains(QPointF(50, 1)));
    EXPECT_TRUE(corner.contains(QPointF(1, 40)));
    EXPECT_FALSE(corner.contains(QPointF(50, 25)));
}
