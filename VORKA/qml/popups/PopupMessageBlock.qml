import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.App
import VORKA.Screens

// The message of a popup kind, as wide as the card offers: its texts centred (framed notes boxed),
// the loading animation above the text of the progress kinds, the line ID highlighted in the
// duplicate-connection question.
Item {
    id: root

    property int kind: PopupKind.Empty
    // [{key, text, framed}]
    property var messages: []
    property string subID
    // The duplicate-connection question's one line, `subID` in it.
    property string highlightLine

    readonly property bool progress: kind === PopupKind.Connect || kind === PopupKind.Disconnect
    readonly property real padding: kind === PopupKind.Disconnect ? 23 : 0
    // A reason in the system's own words (a message without a key) may run long: it keeps to these
    // lines, so that the card and its button stay in the window. The log holds the whole of it. Its
    // words may be a server's, so it is never read as markup.
    readonly property int reasonLines: 6

    Layout.fillWidth: true
    implicitWidth: 260
    implicitHeight: messages.length === 0 ? 0 : column.implicitHeight + 2 * padding

    Column {
        id: column
        y: root.padding
        width: root.width
        spacing: root.kind === PopupKind.ResetFail ? 20 : root.kind === PopupKind.LaunchSysex ? 15 : 10

        GifWebView {
            objectName: "progressAnimation"
            visible: root.progress
            anchors.horizontalCenter: parent.horizontalCenter
            width: 150
            height: visible ? 84 : 0
            name: "Loading"
            overClip: true
            keepFrames: true
        }

        HighlightText {
            objectName: "highlightMessage"
            visible: root.kind === PopupKind.DuplicateConnect
            width: column.width
            height: visible ? implicitHeight : 0
            allText: visible ? root.highlightLine : ""
            highlightText: root.subID
            font: Theme.medium13
            color: Theme.gray70
            highlightFont: Theme.medium13
            highlightColor: Theme.primaryMain
            textAlignment: HighlightText.Center
        }

        // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
        // qmllint disable unqualified
        Repeater {
            model: root.kind === PopupKind.DuplicateConnect ? [] : root.messages
            Loader {
                required property var modelData
                width: column.width
                sourceComponent: modelData.framed ? note : modelData.key ? plain : reason
                Component {
                    id: plain
                    CustomText {
                        objectName: "message"
                        width: column.width
                        style: Theme.medium13
                        color: Theme.gray60
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: modelData.text
                    }
                }
                Component {
                    id: reason
                    CustomText {
                        objectName: "message"
                        width: column.width
                        style: Theme.medium13
                        color: Theme.gray60
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: root.reasonLines
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: modelData.text
                    }
                }
                Component {
                    id: note
                    FramedNote {
                        objectName: "framedNote"
                        width: column.width
                        text: modelData.text
                    }
                }
            }
        }
        // qmllint enable unqualified
    }
}
