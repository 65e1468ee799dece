import QtQuick

// An image that turns without end while it is shown, as a busy mark.
Image {
    id: root

    property real size: 24
    // One turn of the caller's animation, and its speed factor.
    property int duration: 1000
    property int easingType: Easing.Linear
    property real speed: 1
    readonly property int turnDuration: Math.round(duration / (speed > 0 ? speed : 1))

    width: size
    height: size
    fillMode: Image.PreserveAspectFit

    RotationAnimation on rotation {
        from: 0
        to: 360
        duration: root.turnDuration
        easing.type: root.easingType
        loops: Animation.Infinite
        running: true
    }
}
