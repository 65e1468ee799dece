import QtQuick
import QtTest
import Design
import VORKA.Theme

// Design's components drawn from the theme's records, as the screens will draw them. The page is saved as
// theme-presets.png beside the test for review; every control must come out at its intended size.
Rectangle {
    id: page
    width: 720
    height: 560
    color: Theme.primaryBase

    Column {
        x: 20
        y: 20
        spacing: 16

        Row {
            spacing: 12
            OutlineBoxLabel { id: refresh; record: Theme.refreshButton; width: implicitWidth }
            OutlineBoxLabel { record: Theme.refreshButtonPressed; width: implicitWidth }
            OutlineBoxLabel { record: Theme.vpnResetButton; width: implicitWidth }
            OutlineBoxLabel { record: Theme.vpnResetButtonPressed; width: implicitWidth }
            OutlineCircleLabel { record: Theme.linkIconGray }
            Rectangle {
                width: 120; height: 30; radius: 15; color: Theme.primaryMain
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    OutlineCircleLabel { record: Theme.linkIconLight }
                    OutlineCircleLabel { record: Theme.linkIconPrimary }
                    OutlineCircleLabel { record: Theme.linkIconSecondary }
                }
            }
        }
        Row {
            spacing: 12
            OutlineBoxLabel { id: connect; record: Theme.connectButton; width: 160 }
            OutlineBoxLabel { record: Theme.connectButtonPressed; width: 160 }
            OutlineBoxLabel { record: Theme.disconnectOutlineButton; width: 160 }
            OutlineBoxLabel { record: Theme.serviceApplyButton; width: 160 }
        }
        Row {
            spacing: 12
            FillBoxLabel { id: login; record: Theme.loginButton; width: 160 }
            OutlineBoxLabel { record: Theme.signUpButton; width: 160 }
            OutlineBoxLabel { record: Theme.saveButton; width: 160 }
            UnderlineLabel { record: Theme.findIDPasswordLabel; anchors.verticalCenter: parent.verticalCenter }
        }
        Row {
            spacing: 12
            DescriptionTextField { id: idField; record: Theme.idField; width: 220 }
            DescriptionTextField { record: Theme.idFieldFocused; width: 220; text: "vorka01" }
            DescriptionSecureField { record: Theme.passwordFieldError; width: 220; text: "secret"; description: "" }
        }
        Row {
            spacing: 24
            SquareCheckbox { record: Theme.saveIDCheckboxOn }
            SquareCheckbox { record: Theme.saveIDCheckboxOff }
            SquareCheckbox { record: Theme.autoLoginCheckboxOn }
            SquareCheckbox { record: Theme.startupCheckboxOff }
            BoxDropdown { id: dropdown; record: Theme.shortcutDropdown; text: "사용 안 함"; width: 140 }
            BoxDropdown { record: Theme.shortcutDropdownOpen; text: "Q"; width: 140 }
        }
        Row {
            spacing: 20
            DivideOnePopup {
                id: card
                width: 300
                record: Theme.onePopup(qsTrId("VPN_Reset"))
                content: Component {
                    CustomText {
                        width: 260
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        style: Theme.medium13
                        color: Theme.gray60
                        text: qsTrId("Popup_VPN_Reset_Complete")
                    }
                }
                buttonLabel: Component { FillBoxLabel { record: Theme.popupBoldButton(qsTrId("OK")) } }
            }
            Column {
                spacing: 10
                TitleText { text: qsTrId("Announcement"); highlighted: true }
                TitleText { text: qsTrId("Announcement_Empty") }
                Image { source: Theme.image("App_Full_Logo"); sourceSize.width: 160 }
            }
        }
    }

    TestCase {
        name: "Presets"
        when: windowShown

        function test_sizesAndSheet() {
            // Wide buttons and fields are 45 high; the small pill 28 (16 + 2 x 6).
            compare(connect.height, 45)
            compare(login.height, 45)
            compare(idField.height, 45)
            compare(refresh.height, 28)
            compare(dropdown.height, 45)
            verify(card.height > 100)
            waitForRendering(page)
            grabImage(page).save("theme-presets.png")
        }
    }
}
