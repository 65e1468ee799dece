import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.Screens

// One notice: the "New" mark for a notice younger than seven days, the title on one line and, in the full
// form, the date, on a white card whose outline turns primary while pressed. The compact form is a single
// 22-point line whose title turns bold and primary while pressed.
Item {
    id: root

    property string title
    property string registDate
    property bool isPress: false
    property bool isMini: false
    property real spacing: 8
    property real newSize: 36
    property real horizontal: 20
    property real vertical: 20
    property color background: "white"
    property real cornerRadius: 15

    readonly property bool isNew: !ScreenDates.isWeekPassed(registDate)

    implicitWidth: isMini ? compact.implicitWidth : full.implicitWidth + 2 * horizontal
    implicitHeight: isMini ? 22 : full.implicitHeight + 2 * vertical

    // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
    // qmllint disable unqualified
    component NewMark: Image {
        objectName: "newMark"
        visible: root.isNew
        Layout.preferredWidth: root.newSize
        Layout.preferredHeight: status === Image.Ready ? implicitHeight * root.newSize / implicitWidth : 0
        fillMode: Image.PreserveAspectFit
        source: Theme.image("New")
        sourceSize.width: root.newSize * 2
    }
    // qmllint enable unqualified

    // Full form.
    CardBackground {
        anchors.fill: parent
        visible: !root.isMini
        color: root.background
        radius: root.cornerRadius
    }
    RowLayout {
        id: full
        visible: !root.isMini
        x: root.horizontal
        width: root.width - 2 * root.horizontal
        anchors.verticalCenter: parent.verticalCenter
        spacing: root.spacing

        NewMark {}
        CustomText {
            objectName: "title"
            Layout.fillWidth: true
            style: Theme.medium14
            color: Theme.gray95
            text: root.title
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        CustomText {
            objectName: "date"
            style: Theme.medium13
            color: Theme.gray60
            text: ScreenDates.dotDate(root.registDate)
        }
    }
    Rectangle {
        objectName: "outline"
        visible: !root.isMini
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: root.isPress ? Theme.primaryMain : root.background
    }

    // Compact form.
    Rectangle {
        anchors.fill: parent
        visible: root.isMini
        color: "white"
    }
    RowLayout {
        id: compact
        visible: root.isMini
        width: root.width
        height: 22
        spacing: root.spacing

        NewMark {}
        TitleText {
            objectName: "miniTitle"
            Layout.fillWidth: true
            highlighted: root.isPress
            text: root.title
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
