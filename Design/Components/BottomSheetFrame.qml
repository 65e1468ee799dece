import QtQuick
import Design

// What the bottom sheets share: a dimming backdrop over the whole area and a panel of rows at its bottom
// edge, top corners rounded. The owner's isShow and indexSelect (-1 for none) drive it, and it never writes
// them: it asks the owner instead. A tap on a row asks for that row (indexSelectRequested) and then to close
// (isShowRequested(false)); a tap on the backdrop, or a drag that ends more than 100 px below its start,
// asks to close; shorter or upward drags leave it open. While hidden it takes no input at all, so what
// lies beneath stays usable.
Item {
    id: root

    property bool isShow: false
    property int indexSelect: -1
    property var list: []
    property BottomSheetData record
    property BottomSheetItemData enable
    property BottomSheetItemData select
    // Builds a row; it gets `text` (string) and `style` (a BottomSheetItemData) set.
    property Component item
    property Component header: null
    property real headerPadding: 0
    property int animationDuration: 300

    // How far a drag under way has moved the panel down; 0 otherwise.
    readonly property real dragOffset: drag.panelOffset
    readonly property Item panel: panel

    signal isShowRequested(bool isShow)
    signal indexSelectRequested(int indexSelect)

    anchors.fill: parent
    enabled: isShow
    visible: isShow || backdrop.opacity > 0 || panel.y < height

    Rectangle {
        id: backdrop
        objectName: "backdrop"
        anchors.fill: parent
        color: root.record ? root.record.dimmColor : "transparent"
        opacity: root.isShow ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: root.animationDuration; easing.type: Easing.InOutQuad }
        }
        TapHandler { onTapped: root.isShowRequested(false) }
    }

    RoundedClipView {
        id: panel
        objectName: "panel"
        width: root.width
        height: rows.implicitHeight + (root.record ? root.record.topPadding + root.record.bottomPadding : 0)
        // Hidden: pushed down by its own height, below the bottom edge.
        y: root.height - height + (root.isShow ? root.dragOffset : height)
        radius: root.record ? root.record.cornerRadius : 0
        corners: Corner.Top
        Behavior on y {
            enabled: !drag.active
            NumberAnimation { duration: root.animationDuration; easing.type: Easing.InOutQuad }
        }

        Rectangle {
            anchors.fill: parent
            color: root.record ? root.record.backgroundColor : "transparent"
        }
        Column {
            id: rows
            x: root.record ? root.record.horizontalPadding : 0
            y: root.record ? root.record.topPadding : 0
            width: parent.width - 2 * x

            Item {
                width: rows.width
                height: headerLoader.item ? (headerLoader.item as Item).height + root.headerPadding : 0
                Loader {
                    id: headerLoader
                    objectName: "header"
                    active: root.header !== null
                    anchors.horizontalCenter: parent.horizontalCenter
                    sourceComponent: root.header
                }
            }
            // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
            // qmllint disable unqualified
            Repeater {
                model: root.list
                Loader {
                    id: row
                    required property int index
                    required property var modelData
                    objectName: "row" + index
                    width: rows.width
                    sourceComponent: root.item
                    onLoaded: item.width = Qt.binding(() => rows.width)
                    Binding {
                        target: row.item
                        property: "text"
                        value: String(row.modelData)
                        when: row.item !== null
                    }
                    Binding {
                        target: row.item
                        property: "style"
                        value: root.indexSelect === row.index ? root.select : root.enable
                        when: row.item !== null
                    }
                    TapHandler {
                        onTapped: {
                            root.indexSelectRequested(row.index)
                            root.isShowRequested(false)
                        }
                    }
                }
            }
            // qmllint enable unqualified
        }
    }

    DragHandler {
        id: drag
        property real lastTranslation: 0
        property real panelOffset: 0
        target: null
        dragThreshold: 10
        xAxis.enabled: false
        onTranslationChanged: {
            if (!active)
                return
            lastTranslation = translation.y
            // The panel follows downward moves only.
            if (translation.y >= 0)
                panelOffset = translation.y
        }
        onActiveChanged: {
            if (active) {
                lastTranslation = 0
                return
            }
            panelOffset = 0
            if (lastTranslation > 100)
                root.isShowRequested(false)
        }
    }
}
