import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.App
import VORKA.ViewModels
import VORKA.Screens

// The upper part of the detail card: the connection-state cell and the service cell, then the IP,
// remaining-period, end-date and connected-time cells, then the protocol choice while the line is
// loaded and running. A failed first load shows the network-error view instead.
Item {
    id: root
    objectName: "vpnDetailConnectView"

    property VPNDetailViewModel viewModel
    property string subID
    property real spacing: 10
    property real spacingRadios: 40
    property real horizontal: 20
    property real vertical: 20

    readonly property real rowHeight: 120
    readonly property bool isLive: viewModel !== null && viewModel.isLive
    readonly property bool isError: viewModel !== null && viewModel.viewStatus === VPNDetailViewModel.Error
    readonly property bool showsRadio: isLive && !isError

    readonly property color pillColor: viewModel !== null && viewModel.pillStatus === VPNStatusModel.Connected
                                       ? Theme.primaryMain : Theme.gray50
    readonly property int period: viewModel ? viewModel.period : ServiceListModel.NoPeriod
    readonly property string remainText: period === ServiceListModel.UntilEnd
                                         ? DateText.relativeDateTimeLocalized(viewModel.endDate) : "-"
    readonly property string endDateText: period === ServiceListModel.Recurring ? qsTrId("Recurring_Payment")
                                        : period === ServiceListModel.UntilEnd ? DateText.convertDotDate(viewModel.endDate)
                                        : "-"
    readonly property string connectTimeText: viewModel && viewModel.connectDate.length > 0 ? viewModel.connectDate
                                                                                            : "00:00:00"

    implicitWidth: 600
    implicitHeight: 2 * vertical + (isError ? errorView.implicitHeight
                                            : 2 * rowHeight + spacing + (showsRadio ? spacing + radio.height : 0))

    NetworkErrorView {
        id: errorView
        visible: root.isError
        x: root.horizontal
        y: root.vertical
        width: root.width - 2 * root.horizontal
        height: root.height - 2 * root.vertical
    }

    Column {
        id: cells
        visible: !root.isError
        x: root.horizontal
        y: root.vertical
        width: root.width - 2 * root.horizontal
        spacing: root.spacing

        Row {
            id: firstRow
            readonly property real cellWidth: (width - spacing) / 2
            width: parent.width
            height: root.rowHeight
            spacing: root.spacing

            Cell {
                objectName: "statusCell"
                width: firstRow.cellWidth
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 20
                    spacing: 10
                    Rectangle {
                        objectName: "statusPill"
                        visible: root.viewModel !== null && !root.viewModel.isEnded
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: pill.implicitWidth + 20
                        height: pill.implicitHeight + 8
                        radius: 11
                        color: root.pillColor
                        CustomText {
                            id: pill
                            objectName: "statusText"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            x: 10
                            y: 4
                            style: Theme.bold12
                            color: Theme.white
                            text: root.viewModel ? root.viewModel.pillText : ""
                        }
                    }
                    CustomText {
                        objectName: "subIDText"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        style: Theme.extraBold16
                        color: Theme.gray95
                        text: root.viewModel ? root.viewModel.lineID : ""
                    }
                }
            }
            Cell {
                objectName: "serviceCell"
                width: firstRow.cellWidth
                RowLayout {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 20
                    width: parent.width - 40
                    CellLabel {
                        text: qsTrId("Service")
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    CellValue {
                        objectName: "serviceValue"
                        text: root.viewModel ? root.viewModel.typeText : "-"
                    }
                }
            }
        }

        Row {
            id: secondRow
            readonly property real cellWidth: (width - 3 * spacing) / 4
            width: parent.width
            height: root.rowHeight
            spacing: root.spacing

            InfoCell {
                objectName: "ipCell"
                label: qsTrId("IP")
                value: root.viewModel ? root.viewModel.addressText : "-"
                linkName: root.viewModel !== null && root.viewModel.addressLinks ? "ipLink" : ""
                linkText: qsTrId("Change_IP")
                onLinkClicked: root.viewModel.openIPChange()
            }
            InfoCell {
                objectName: "remainPeriodCell"
                label: qsTrId("Remain_Period")
                value: root.remainText
                linkName: root.isLive ? "paymentLink" : ""
                linkText: qsTrId("Payment")
                onLinkClicked: root.viewModel.openPayment()
            }
            InfoCell {
                objectName: "endDateCell"
                label: qsTrId("End_Date")
                value: root.endDateText
            }
            InfoCell {
                objectName: "connectTimeCell"
                label: qsTrId("Connect_Time")
                value: root.connectTimeText
            }
        }

        VPNDetailRadioView {
            id: radio
            visible: root.showsRadio
            width: parent.width
            spacing: 40
            stripHeight: 80
            horizontal: 20
            vertical: 20
            background: Theme.gray10
            cornerRadius: 15
            viewModel: root.viewModel
        }
    }

    // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
    // qmllint disable unqualified
    component Cell: Rectangle {
        height: root.rowHeight
        radius: 15
        color: Theme.gray10
    }
    component CellLabel: CustomText {
        style: Theme.medium13
        color: Theme.gray60
    }
    component CellValue: CustomText {
        style: Theme.bold14
        color: Theme.gray95
        elide: Text.ElideRight
    }
    // A label line (with the link badge when the cell has an action) over the value.
    component InfoCell: Cell {
        id: cell
        property string label
        property string value
        // The badge's objectName; no badge when empty.
        property string linkName
        // What the link does, for a screen reader: its badge is an icon alone.
        property string linkText
        signal linkClicked()

        width: secondRow.cellWidth
        Column {
            anchors.verticalCenter: parent.verticalCenter
            x: 20
            width: parent.width - 40
            spacing: 12
            Item {
                width: parent.width
                height: Math.max(labelText.implicitHeight, link.visible ? link.implicitHeight : 0)
                CellLabel {
                    id: labelText
                    objectName: "label"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - (link.visible ? link.width + 4 : 0))
                    elide: Text.ElideRight
                    text: cell.label
                }
                StatusButton {
                    id: link
                    objectName: cell.linkName
                    Accessible.name: cell.linkText
                    visible: cell.linkName.length > 0 && root.isLive
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    animationDuration: 100
                    label: OutlineCircleLabel { record: Theme.linkIconGray }
                    press: OutlineCircleLabel { record: Theme.linkIconPrimary }
                    hover: OutlineCircleLabel { record: Theme.linkIconPrimary }
                    onClicked: cell.linkClicked()
                }
            }
            CellValue {
                objectName: "value"
                width: parent.width
                text: cell.value
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.description: cell.label
            }
        }
    }
    // qmllint enable unqualified
}
