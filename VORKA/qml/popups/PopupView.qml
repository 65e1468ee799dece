import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.App
import VORKA.Screens

// The root popup: a dimming layer that takes every click, and the presentation of the kind. Each
// button asks the model to respond, which hides the popup first and then calls the kind back.
FocusScope {
    id: root

    property PopupModel model
    property bool isShow: false
    // Whether the dim layer keeps hovers from what lies beneath (the owner may stop them there itself).
    property bool takesHover: true

    readonly property int kind: model ? model.kind : PopupKind.Empty
    readonly property var buttons: model ? model.buttons : []
    readonly property Item card: presentation.item as Item
    // The message's texts as the card draws them: the switch question holds the line's ID between its two.
    readonly property var messageTexts: {
        if (!model)
            return []
        const texts = model.messages.map(message => message.text)
        return kind === PopupKind.DuplicateConnect ? [texts.join(" " + model.subID + " ")] : texts
    }

    // Qt 6.4's qmllint takes Qt.callLater for a property rather than a method.
    onIsShowChanged: if (isShow) Qt.callLater(takeFocus) // qmllint disable type
    onVisibleChanged: if (visible) Qt.callLater(takeFocus) // qmllint disable type

    function takeFocus() {
        if (!isShow || !visible)
            return
        root.forceActiveFocus()
        const first = presentation.item ? findButton(presentation.item) : null
        if (first)
            first.forceActiveFocus()
    }
    // The first button of the card: the left, upper or only one, or the receipt's close button.
    function findButton(item) {
        if (["leftButton", "upperButton", "closeButton"].indexOf(item.objectName) >= 0 && item.width > 0
                && item.enabled)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findButton(item.children[i])
            if (found)
                return found
        }
        return null
    }

    // Every popup gets a card made for it. A card kept from the popup before took the new texts but
    // kept that popup's height: drawn too short or too tall, its button outside the clipped card
    // took no clicks.
    Connections {
        target: root.model
        function onReplaced() {
            presentation.active = false
            presentation.active = true
        }
    }

    Rectangle {
        objectName: "dim"
        anchors.fill: parent
        color: Theme.dim30
        // Clicks, hovers (while it takes them) and wheels outside the card stop here.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: root.takesHover
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    Loader {
        id: presentation
        objectName: "presentation"
        Accessible.role: Accessible.Dialog
        Accessible.name: {
            if (!root.model)
                return ""
            return (root.model.title.length > 0 ? [root.model.title] : []).concat(root.messageTexts).join(" ")
        }
        anchors.centerIn: parent
        focus: true
        onLoaded: Qt.callLater(root.takeFocus) // qmllint disable type
        // The loader takes each item's size and is never given one: the sheet and the receipt size
        // themselves to the overlay, cards keep their own. (A size once given to the loader stayed
        // when the sheet went and held the next card to the size of the card before the sheet.)
        sourceComponent: {
            switch (root.kind) {
            case PopupKind.BottomSheet:
                return sheet
            case PopupKind.Reciept:
                return receipt
            case PopupKind.Indicator:
                return indicator
            case PopupKind.Disconnect:
                return plainCard
            }
            return root.buttons.length === 2 ? twoButtonCard : oneButtonCard
        }
    }

    component ButtonLabel: FillBoxLabel {
        required property var button
        Accessible.role: Accessible.Button
        Accessible.name: button.text
        record: button.bold ? Theme.popupBoldButton(button.text) : Theme.popupRegularButton(button.text)
    }

    // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
    // qmllint disable unqualified
    Component {
        id: oneButtonCard
        DivideOnePopup {
            objectName: "oneButtonCard"
            width: 300
            // The connect popup has no title row at all; the others have one, empty or not.
            record: root.kind === PopupKind.Connect ? Theme.onePopup() : Theme.onePopup(root.model.title)
            content: messageBlock
            buttonLabel: ButtonLabel { button: root.buttons[0] }
            onClick: root.model.respond(true)
        }
    }

    Component {
        id: twoButtonCard
        DivideTwoPopup {
            objectName: "twoButtonCard"
            width: 300
            record: Theme.twoPopup(root.model.title)
            content: messageBlock
            leftButtonLabel: ButtonLabel { button: root.buttons[0] }
            rightButtonLabel: ButtonLabel { button: root.buttons[1] }
            onClick: (right) => root.model.respond(right)
        }
    }

    // The disconnect progress: a plain card without buttons.
    Component {
        id: plainCard
        DivideOnePopup {
            objectName: "plainCard"
            width: 300
            record: Theme.plainPopup
            content: messageBlock
            buttonLabel: Item {}
        }
    }

    Component {
        id: indicator
        GifWebView {
            objectName: "indicator"
            name: "Loading"
            implicitWidth: 150
            implicitHeight: 84
            keepFrames: true
        }
    }

    Component {
        id: messageBlock
        PopupMessageBlock {
            kind: root.kind
            messages: root.model ? root.model.messages : []
            subID: root.model ? root.model.subID : ""
            highlightLine: root.kind === PopupKind.DuplicateConnect ? root.messageTexts[0] : ""
        }
    }

    Component {
        id: sheet
        HeaderBottomSheet {
            objectName: "bottomSheet"
            anchors.fill: undefined
            width: root.width
            height: root.height
            isShow: root.isShow
            indexSelect: root.model.selectedIndex === undefined ? -1 : root.model.selectedIndex
            list: root.model.list
            record: Theme.bottomSheet
            enable: Theme.bottomSheetItem
            select: Theme.bottomSheetItemSelected
            header: Rectangle {
                objectName: "grabHandle"
                width: 34
                height: 3
                radius: 2
                color: Theme.gray30
            }
            item: BasicBottomSheetItem {}
            onIndexSelectRequested: (index) => root.model.chooseRow(index)
            onIsShowRequested: (show) => {
                if (!show && root.isShow)
                    root.model.respond(false)
            }
        }
    }

    // The receipt's file is read, and the web views' module loaded with it, only when a receipt shows, and
    // once the GL context the web engine shares is made (on a worker thread, the first time).
    Component {
        id: receipt
        Loader {
            id: receiptLoader
            width: root.width
            height: root.height
            readonly property bool canLoad: WebViewSetup.ready
            function load() {
                setSource(Qt.resolvedUrl("ReceiptViewer.qml"), { url: root.model.url })
            }
            onCanLoadChanged: if (canLoad) load()
            Component.onCompleted: {
                WebViewSetup.prepare()
                if (canLoad && !item)
                    load()
            }
            Binding {
                target: receiptLoader.item
                property: "url"
                value: root.model.url
                when: receiptLoader.item !== null
            }
            Connections {
                target: receiptLoader.item
                function onCloseRequested() { root.model.respond(false) }
            }
        }
    }
    // qmllint enable unqualified
}
