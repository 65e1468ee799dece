import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Window
import VORKA.Screens

// The settings card: the two check boxes, the connect and disconnect keys, the version and the save
// button. It changes nothing itself: each control asks its owner, and it reports where the two key boxes
// lie in the card, so the owner can open their lists under them.
Item {
    id: root

    required property SettingViewModel viewModel
    property real spacing: 0
    property real horizontal: 30
    property real vertical: 25
    property color background: Theme.white
    property real cornerRadius: 15
    property real dropdownWidth: 140

    // The key boxes' frames in the card's coordinates.
    property rect connectDropdownRect: Qt.rect(0, 0, 0, 0)
    property rect disconnectDropdownRect: Qt.rect(0, 0, 0, 0)

    signal autoLoginToggleRequested()
    signal startupToggleRequested()
    signal connectListToggleRequested()
    signal disconnectListToggleRequested()
    signal saveRequested()

    // The gap under the first two sections: 50 where the card has the room, less (down to 24) where the
    // window's tab area is too low for 50, so the card keeps its paddings.
    readonly property real sectionGap: {
        const fixed = basicSection.childrenRect.height + shortcutSection.childrenRect.height
                      + versionSection.height + saveRow.height
        return Math.max(24, Math.min(50, (height - 2 * vertical - fixed) / 2))
    }

    implicitHeight: column.implicitHeight + 2 * vertical

    CardBackground {
        anchors.fill: parent
        color: root.background
        radius: root.cornerRadius
    }

    component SectionTitle: CustomText {
        style: Theme.bold14
        color: Theme.gray60
    }

    // Both rows' labels take the wider one's width, so the two key boxes line up.
    readonly property real shortcutLabelWidth: Math.max(connectRow.labelItem.implicitWidth,
                                                           disconnectRow.labelItem.implicitWidth)

    // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
    // qmllint disable unqualified
    component ShortcutRow: Row {
        id: shortcutRow
        required property string label
        required property string boxName
        required property int index
        required property bool isOpen
        property alias labelItem: labelText
        property alias box: box
        signal boxClicked()
        spacing: 50
        CustomText {
            id: labelText
            anchors.verticalCenter: parent.verticalCenter
            width: root.shortcutLabelWidth
            style: Theme.medium14
            color: Theme.gray95
            text: shortcutRow.label
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            CustomText {
                anchors.verticalCenter: parent.verticalCenter
                style: Theme.medium14
                color: Theme.gray60
                text: qsTrId("option")
            }
            CustomText {
                anchors.verticalCenter: parent.verticalCenter
                style: Theme.medium14
                color: Theme.gray60
                text: qsTrId("+")
            }
            BasicButton {
                id: box
                objectName: shortcutRow.boxName
                Accessible.name: shortcutRow.label
                Accessible.description: root.viewModel.keyList[Math.max(0, shortcutRow.index)]
                width: root.dropdownWidth
                contentItem: BoxDropdown {
                    record: shortcutRow.isOpen ? Theme.shortcutDropdownOpen : Theme.shortcutDropdown
                    text: root.viewModel.keyList[Math.max(0, shortcutRow.index)]
                }
                onClicked: shortcutRow.boxClicked()
            }
        }
    }
    // qmllint enable unqualified

    Column {
        id: column
        x: root.horizontal
        width: root.width - 2 * root.horizontal
        anchors.verticalCenter: parent.verticalCenter
        spacing: root.spacing

        Column {
            id: basicSection
            objectName: "basicSection"
            spacing: 20
            bottomPadding: root.sectionGap
            SectionTitle { text: qsTrId("Basic_Setting") }
            Row {
                spacing: 30
                BasicButton {
                    objectName: "autoLoginCheckbox"
                    contentItem: SquareCheckbox {
                        record: root.viewModel.isAutoLogin ? Theme.settingAutoLoginCheckboxOn
                                                           : Theme.settingAutoLoginCheckboxOff
                    }
                    onClicked: root.autoLoginToggleRequested()
                }
                BasicButton {
                    objectName: "startupCheckbox"
                    contentItem: SquareCheckbox {
                        record: root.viewModel.isCheckStartup ? Theme.startupCheckboxOn : Theme.startupCheckboxOff
                    }
                    onClicked: root.startupToggleRequested()
                }
            }
        }

        Column {
            id: shortcutSection
            objectName: "shortcutSection"
            spacing: 20
            bottomPadding: root.sectionGap
            SectionTitle { text: qsTrId("Shortcut_Setting") }
            ShortcutRow {
                id: connectRow
                label: qsTrId("Shortcut_Connect")
                boxName: "connectBox"
                index: root.viewModel.indexConnect
                isOpen: root.viewModel.isShowConnectList
                onBoxClicked: root.connectListToggleRequested()
            }
            ShortcutRow {
                id: disconnectRow
                label: qsTrId("Shortcut_Disconnect")
                boxName: "disconnectBox"
                index: root.viewModel.indexDisconnect
                isOpen: root.viewModel.isShowDisconnectList
                onBoxClicked: root.disconnectListToggleRequested()
            }
        }

        Row {
            id: versionSection
            objectName: "versionSection"
            spacing: 20
            bottomPadding: 15
            SectionTitle {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTrId("Version")
            }
            CustomText {
                objectName: "versionLabel"
                anchors.verticalCenter: parent.verticalCenter
                style: Theme.medium14
                color: Theme.gray50
                text: RootController.versionLabel
            }
        }

        Item {
            id: saveRow
            width: column.width
            height: save.height
            StatusButton {
                id: save
                objectName: "saveButton"
                Accessible.name: qsTrId("Save")
                anchors.right: parent.right
                width: 120
                animationDuration: 100
                label: OutlineBoxLabel { record: Theme.saveButton; width: 120 }
                press: OutlineBoxLabel { record: Theme.saveButtonPressed; width: 120 }
                hover: OutlineBoxLabel { record: Theme.saveButtonPressed; width: 120 }
                onClicked: root.saveRequested()
            }
        }
    }

    FrameReader {
        target: connectRow.box
        space: root
        onFrameRead: frame => root.connectDropdownRect = frame
    }
    FrameReader {
        target: disconnectRow.box
        space: root
        onFrameRead: frame => root.disconnectDropdownRect = frame
    }
}
