// Which navigations count as the member's own: one per click or key press, within the window.
#include "Design/Controls/Web/UserGesture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

namespace {

using Design::Web::UserGesture;

// Input is sent to the child while the gesture is set on its parent, so each grant shows that
// events below the target are noticed. Time is a number the tests move by hand.
class UserGestureTest : public ::testing::Test {
protected:
    void SetUp() override {
        child.setParentItem(&view);
        // Read anew at each call, so adding to the number is enough to let time pass without
        // sleeping.
        gesture.setClock([this] { return now; });
        gesture.setTarget(&view);
    }
    void mouse(QEvent::Type type) {
        QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&child, &event);
    }
    void key(bool autoRepeat) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString("\r"), autoRepeat);
        QCoreApplication::sendEvent(&child, &event);
    }

    qint64 now = 1000;
    // Declared before the gesture, so both items still exist when it is destroyed.
    QQuickItem view;
    QQuickItem child; // the web view's own input item
    UserGesture gesture;
};

TEST_F(UserGestureTest, AClickGrantsOneNavigationWithinTheWindowFromItsRelease) {
    EXPECT_FALSE(gesture.take()) << "no input yet";
    mouse(QEvent::MouseButtonPress);
    now += 500;
    mouse(QEvent::MouseButtonRelease);
    now += UserGesture::window; // measured from the release, not the press
    EXPECT_TRUE(gesture.take());
    EXPECT_FALSE(gesture.take()) << "one navigation per click";

    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonRelease);
    // The limit itself still counts, as the take at exactly the window above shows; one more is
    // late.
    now += UserGesture::window + 1;
    EXPECT_FALSE(gesture.take()) << "too late";
}

TEST_F(UserGestureTest, ANavigationOnThePressUsesTheClickUp) {
    mouse(QEvent::MouseButtonPress);
    EXPECT_TRUE(gesture.take());
    mouse(QEvent::MouseButtonRelease);
    EXPECT_FALSE(gesture.take()) << "the release of the same click grants nothing more";
}

TEST_F(UserGestureTest, AKeyPressGrantsOneButAnAutoRepeatedKeyNone) {
    key(false);
    // The repeat comes before the first take: if it granted anything of its own, the second take
    // would succeed.
    key(true);
    EXPECT_TRUE(gesture.take());
    EXPECT_FALSE(gesture.take()) << "the held key's repeats are no new presses";
    key(true);
    EXPECT_FALSE(gesture.take());
}

} // namespace
