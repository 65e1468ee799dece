import QtQuick
import Design
import Vorka.Theme
import VORKA.ViewModels

// PLACEHOLDER for the compact service list, which comes with the service screens: the lines the view
// model holds (current, open, ended), one name a row, clipped to the column. It binds to nothing else.
Item {
    id: root
    objectName: "homeServiceListPlaceholder"

    required property VPNListViewModel viewModel

    readonly property var lines: viewModel.currentService.concat(viewModel.enableService)
                                                        .concat(viewModel.disableService)

    clip: true

    CustomText {
        objectName: "emptyText"
        visible: root.viewModel.viewStatus === VPNListViewModel.Empty
        anchors.centerIn: parent
        style: Theme.medium13
        color: Theme.gray60
        text: qsTrId("No_Service")
    }
    Column {
        x: 10
        width: root.width - 20
        spacing: 10
        Repeater {
            model: root.lines
            delegate: Item {
                required property var modelData
                width: parent.width
                height: 56
                CardBackground {
                    anchors.fill: parent
                }
                CustomText {
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    style: Theme.bold14
                    color: Theme.gray95
                    text: modelData.subId !== undefined ? modelData.subId : ""
                }
            }
        }
    }
}
