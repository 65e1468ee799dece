import QtQuick
import QtTest
import VORKA.Theme
import VORKA.App
import VORKA.ViewModels
import VORKA.Screens
import VPNScreensTest
import ScreenTexts

// The detail screen of one line in the real window content: its cells per line and status, the
// link badges, the protocol rows, the button kinds, the connect shortcut and a connect through the
// fake VPN services.
Item {
    id: stage
    width: 860
    height: 612

    TestCase {
        id: testCase
        name: "VPNDetail"
        when: windowShown

        property var view: null

        Component {
            id: rootView
            RootView { anchors.fill: parent }
        }

        // The window signed in as main01 with the line's detail pushed over the list tab.
        function open(subID, current, status) {
            TestBed.reset("main01", "main")
            if (current)
                TestBed.setCurrentVPN(current, status)
            AppManager.currentTab = Tab.Vpn
            AppManager.rootView = RootStatus.Navigation
            view = createTemporaryObject(rootView, stage)
            verify(view)
            NavigationManager.push(NavigationManager.serviceDetail(subID))
            let screen = null
            tryVerify(() => (screen = detail()) !== null && screen.subID === subID)
            tryVerify(() => !screen.viewModel.isShowIndicator && screen.hasLine, 10000)
            // The push has ended: the stack takes clicks again.
            tryVerify(() => !findChild(view, "navigationStack").stack.busy, 5000)
            if (current)
                TestBed.postVPNStatus(status)
            rendered()
            return screen
        }
        // Waits for a frame, so that every layout has run. A frame is asked for: without a change
        // none would come, and the wait would last its whole limit.
        function rendered() {
            view.Window.window.update()
            waitForRendering(view)
        }
        function detail() {
            return findChild(view, "vpnDetailView")
        }
        function cell(name) {
            return findChild(detail(), name)
        }
        function value(name) {
            return findChild(cell(name), "value").text
        }
        function link(name) {
            const found = findChild(detail(), name)
            return found && found.visible ? found : null
        }
        // The seconds of an "HH:mm:ss" text; -1 for any other text.
        function seconds(text) {
            const parts = /^(\d\d+):(\d\d):(\d\d)$/.exec(text)
            return parts ? Number(parts[1]) * 3600 + Number(parts[2]) * 60 + Number(parts[3]) : -1
        }
        // A text the screens compose, as the run's language writes it.
        function words(korean, english) {
            return ScreenTexts.language === "en" ? english : korean
        }
        function shot(name) {
            rendered()
            grabImage(view).save(TestBed.screenshotFolder + "/" + name + ".png")
            compare(ScreenTexts.hangul(view), [], "Korean on the English screen " + name)
        }
        function cleanup() {
            TestBed.waitForFlows()
            AppManager.rootView = RootStatus.Splash
        }

        function test_cells_per_line_data() {
            const idle = { pill: "VPN_Disconnect", pillColor: Theme.gray50, time: "00:00:00" }
            return [
                Object.assign({ tag: "static normal", subID: "S0000001", service: "Static_VPN", ip: "203.0.113.1",
                  ipLink: true, remain: words("30일", "30 days"), payLink: true, end: "2027.01.13", radio: true,
                  button: "connectButton", shot: "detail-idle" }, idle),
                Object.assign({ tag: "dynamic normal, VPN down", subID: "S0000002", service: "Dynamic_VPN", ip: "-",
                  ipLink: false, remain: words("14시간 30분", "14 h 30 min"), payLink: true, end: "2026.12.15", radio: true,
                  button: "connectButton" }, idle),
                Object.assign({ tag: "billing without IP", subID: "S0000003", service: "Static_VPN", ip: "-",
                  ipLink: true, remain: "-", payLink: true, end: "Recurring_Payment", radio: true,
                  button: "connectButton" }, idle),
                Object.assign({ tag: "unknown kinds", subID: "S0000004", service: "-", ip: "203.0.113.4",
                  ipLink: true, remain: "-", payLink: true, end: "-", radio: true, button: "connectButton" }, idle),
                Object.assign({ tag: "unparsable end date", subID: "S0000005", service: "Static_VPN",
                  ip: "203.0.113.5", ipLink: true, remain: "", payLink: true, end: "", radio: true,
                  button: "connectButton" }, idle),
                Object.assign({ tag: "ended dynamic", subID: "S0000006", pill: "", service: "-", ip: "-",
                  ipLink: false, remain: "-", payLink: false, end: "-", radio: false,
                  button: "serviceApplyButton" }, { pillColor: Theme.gray50, time: "00:00:00" }),
                Object.assign({ tag: "ended static", subID: "S0000007", pill: "", service: "-", ip: "203.0.113.7",
                  ipLink: false, remain: "-", payLink: false, end: "-", radio: false,
                  button: "serviceApplyButton", shot: "detail-ended" }, { pillColor: Theme.gray50, time: "00:00:00" }),
                { tag: "dynamic, another line connected", subID: "S0000002", current: "S0000001", status: 3,
                  pill: "VPN_Disconnect", pillColor: Theme.gray50, service: "Dynamic_VPN", ip: "203.0.113.2",
                  ipLink: false, remain: words("14시간 30분", "14 h 30 min"), payLink: true, end: "2026.12.15", radio: true,
                  button: "connectButton", time: "00:00:00" },
                { tag: "this line connecting", subID: "S0000001", current: "S0000001", status: 2,
                  pill: "VPN_Connecting", pillColor: Theme.gray50, service: "Static_VPN", ip: "203.0.113.1",
                  ipLink: true, remain: words("30일", "30 days"), payLink: true, end: "2027.01.13", radio: true,
                  button: "disconnectButton", shot: "detail-connecting" },
                { tag: "this line connected", subID: "S0000001", current: "S0000001", status: 3,
                  pill: "VPN_Connected", pillColor: Theme.primaryMain, service: "Static_VPN", ip: "203.0.113.1",
                  ipLink: true, remain: words("30일", "30 days"), payLink: true, end: "2027.01.13", radio: true,
                  button: "disconnectButton", ticking: true },
            ]
        }

        function test_cells_per_line(data) {
            const screen = open(data.subID, data.current, data.status)
            const pill = findChild(cell("statusCell"), "statusPill")
            compare(pill.visible, data.pill.length > 0)
            if (data.pill.length > 0) {
                tryCompare(findChild(pill, "statusText"), "text", qsTrId(data.pill))
                tryVerify(() => Qt.colorEqual(pill.color, data.pillColor), 5000, "pill colour")
            }
            compare(findChild(cell("statusCell"), "subIDText").text, data.subID)
            const service = findChild(cell("serviceCell"), "serviceValue").text
            compare(service, data.service === "-" ? "-" : qsTrId(data.service))
            compare(value("ipCell"), data.ip)
            compare(link("ipLink") !== null, data.ipLink, "IP link")
            compare(value("remainPeriodCell"), data.remain)
            compare(link("paymentLink") !== null, data.payLink, "payment link")
            compare(value("endDateCell"), data.end === "Recurring_Payment" ? qsTrId(data.end) : data.end)
            compare(findChild(detail(), "vpnDetailRadioView").visible, data.radio)
            tryVerify(() => findChild(detail(), data.button) !== null, 5000, data.button)
            // The connected time of a running connection is followed through a real connect below.
            if (!data.ticking)
                compare(value("connectTimeCell"), "00:00:00")
            // Every cell of a row gets the same width; both rows stand 120 high.
            compare(cell("statusCell").width, cell("serviceCell").width)
            compare(cell("ipCell").width, cell("connectTimeCell").width)
            compare(cell("ipCell").height, 120)
            if (data.shot)
                shot(data.shot)
        }

        // Each button shown, in the title bar and the card, has a name a screen reader reads: its
        // text, or its accessible name where it shows an icon alone.
        function test_every_button_has_a_name() {
            open("S0000001")
            const nameless = []
            const buttons = []
            const visit = (item) => {
                if (!item.visible)
                    return
                const isButton = item.autoRepeat !== undefined && item.down !== undefined
                if (isButton) {
                    buttons.push(item.objectName)
                    if (item.Accessible.name.length === 0 && item.text.length === 0)
                        nameless.push(item.objectName)
                }
                for (let i = 0; i < item.children.length; ++i)
                    visit(item.children[i])
            }
            visit(detail())
            for (const name of ["backButton", "refreshButton", "ipLink", "paymentLink", "connectButton"])
                verify(buttons.indexOf(name) >= 0, name + " among " + buttons)
            compare(nameless, [])
        }

        function test_badges_open_their_pages_data() {
            return [
                { tag: "IP change", subID: "S0000001", button: "ipLink", url: "/my/ip-change" },
                { tag: "static payment", subID: "S0000001", button: "paymentLink", url: "/payment/static-normal" },
                { tag: "dynamic payment", subID: "S0000002", button: "paymentLink", url: "/payment/dynamic-normal" },
                { tag: "billing payment", subID: "S0000003", button: "paymentLink", url: "/payment/static-normal" },
                { tag: "apply for an ended dynamic line", subID: "S0000006", button: "serviceApplyButton",
                  url: "/payment/static-normal" },
                { tag: "apply for an ended static line", subID: "S0000007", button: "serviceApplyButton",
                  url: "/payment/static-normal" },
            ]
        }

        function test_badges_open_their_pages(data) {
            open(data.subID)
            const button = findChild(detail(), data.button)
            verify(button && button.visible)
            mouseClick(button)
            tryCompare(TestBed.opened, "length", 1)
            verify(TestBed.opened[0].startsWith("https://"), TestBed.opened[0])
            verify(TestBed.opened[0].endsWith(data.url), TestBed.opened[0])
        }

        function test_protocol_rows() {
            let screen = open("S0000001")
            const vm = screen.viewModel
            const openVPN = findChild(detail(), "openVPNRow")
            const ikev2 = findChild(detail(), "ikev2Row")
            compare(vm.openVPNRow, VPNDetailViewModel.Select)
            mouseClick(ikev2)
            compare(vm.radioType, VPNDetailViewModel.IKEv2)
            compare(vm.ikev2Row, VPNDetailViewModel.Select)
            compare(vm.openVPNRow, VPNDetailViewModel.Enable)
            verify(ikev2.contentItem.record.image.toString().endsWith("Radio_Selected.svg"))
            verify(Qt.colorEqual(openVPN.contentItem.record.textColor, Theme.gray95))
            // The chosen row again: the same choice.
            mouseClick(ikev2)
            compare(vm.ikev2Row, VPNDetailViewModel.Select)
            compare(vm.openVPNRow, VPNDetailViewModel.Enable)

            // Another line connected: both rows still react.
            screen = open("S0000002", "S0000001", 3)
            const other = screen.viewModel
            const ikev2Other = findChild(detail(), "ikev2Row")
            verify(ikev2Other.enabled)
            mouseClick(ikev2Other)
            compare(other.radioType, VPNDetailViewModel.IKEv2)

            // This line connected: neither row takes a click.
            screen = open("S0000001", "S0000001", 3)
            const mine = screen.viewModel
            verify(!findChild(detail(), "ikev2Row").enabled)
            verify(!findChild(detail(), "openVPNRow").enabled)
            mouseClick(findChild(detail(), "ikev2Row"))
            compare(mine.radioType, VPNDetailViewModel.OpenVPN)
            // The row not chosen is greyed out.
            compare(mine.ikev2Row, VPNDetailViewModel.Disable)
            const greyed = findChild(detail(), "ikev2Row").contentItem.record
            verify(Qt.colorEqual(greyed.textColor, Theme.gray60))
            verify(greyed.image.toString().endsWith("Radio_Disable.svg"))
        }

        function test_button_kinds_and_their_disabled_state() {
            // Another line connected: connect (asks to switch); off while the view model says so.
            let screen = open("S0000002", "S0000001", 3)
            const connect = findChild(detail(), "connectButton")
            screen.viewModel.isDisableButton = true
            verify(!connect.enabled)
            mouseClick(connect)
            TestBed.settle()
            compare(TestBed.popups.indexOf("DuplicateConnect"), -1)
            screen.viewModel.isDisableButton = false
            mouseClick(connect)
            tryCompare(AppManager.rootPopup, "kind", PopupKind.DuplicateConnect)

            // An ended line: apply stays active while the others would be off.
            screen = open("S0000007")
            screen.viewModel.isDisableButton = true
            const apply = findChild(detail(), "serviceApplyButton")
            verify(apply.enabled)
            mouseClick(apply)
            tryCompare(TestBed.opened, "length", 1)

            // This line connected: disconnect, off while disabled; pressed, the disconnect flow runs.
            screen = open("S0000001", "S0000001", 3)
            const disconnect = findChild(detail(), "disconnectButton")
            screen.viewModel.isDisableButton = true
            verify(!disconnect.enabled)
            screen.viewModel.isDisableButton = false
            TestBed.clearJournal()
            mouseClick(disconnect)
            tryVerify(() => TestBed.popups.indexOf("Disconnect") >= 0)
            tryVerify(() => TestBed.currentSubID() === "", 10000)
            tryVerify(() => findChild(detail(), "connectButton") !== null, 10000)
        }

        // The button reads the connection state: this line on its way up, up or going down offers
        // the disconnect; nothing running, this line down or another line running, the connect.
        function test_button_follows_the_connection_state_data() {
            return [
                {tag: "nothing runs", current: "", status: 1, state: ConnectionState.Off, button: "connectButton"},
                {tag: "this line connecting", current: "S0000001", status: 2, state: ConnectionState.Connecting,
                 button: "disconnectButton"},
                {tag: "this line connected", current: "S0000001", status: 3, state: ConnectionState.Connected,
                 button: "disconnectButton"},
                {tag: "this line going down", current: "S0000001", status: 5,
                 state: ConnectionState.Disconnecting, button: "disconnectButton"},
                {tag: "this line down", current: "S0000001", status: 1, state: ConnectionState.Off,
                 button: "connectButton"},
                {tag: "another line connected", current: "S0000002", status: 3, state: ConnectionState.Connected,
                 button: "connectButton"},
            ]
        }
        function test_button_follows_the_connection_state(data) {
            open("S0000001", data.current, data.status)
            tryCompare(ConnectionState, "state", data.state)
            tryVerify(() => findChild(detail(), data.button) !== null)
        }

        function test_connect_shortcut_rules() {
            let screen = open("S0000002", "S0000001", 3)
            const shortcut = findChild(detail(), "connectShortcut")
            // No key chosen: nothing.
            verify(!shortcut.enabled)
            keyClick(Qt.Key_1, Qt.AltModifier)
            TestBed.settle()
            compare(TestBed.popups.indexOf("DuplicateConnect"), -1)
            // A key chosen later works without reopening the screen.
            AppManager.connectShortcut = "1"
            verify(shortcut.enabled)
            // Off while the button is off.
            screen.viewModel.isDisableButton = true
            verify(!shortcut.enabled)
            screen.viewModel.isDisableButton = false
            keyClick(Qt.Key_1, Qt.AltModifier)
            tryCompare(AppManager.rootPopup, "kind", PopupKind.DuplicateConnect)
            // Off while a popup is up.
            verify(!shortcut.enabled)
            const asked = TestBed.popups.length
            keyClick(Qt.Key_1, Qt.AltModifier)
            TestBed.settle()
            compare(TestBed.popups.length, asked)

            // Ended line: nothing, also when it is the connected one.
            screen = open("S0000007", "S0000007", 3)
            AppManager.connectShortcut = "1"
            keyClick(Qt.Key_1, Qt.AltModifier)
            TestBed.settle()
            compare(TestBed.popups.indexOf("Disconnect"), -1)
            compare(TestBed.currentSubID(), "S0000007")

            // Only while the screen is the page in front: the list pushed over it takes the keys.
            screen = open("S0000002", "S0000001", 3)
            AppManager.connectShortcut = "1"
            NavigationManager.push(NavigationManager.serviceList())
            tryVerify(() => !findChild(detail(), "connectShortcut").enabled)
            NavigationManager.back()
            tryVerify(() => findChild(detail(), "connectShortcut").enabled)
        }

        function test_connect_through_the_fake_vpn() {
            if (!TestBed.canConnect)
                skip("needs root: the tunnel side's activation runs through a vorka-vpnd of the test's own")
            const screen = open("S0000001")
            compare(value("connectTimeCell"), "00:00:00")
            TestBed.startTunnelNow()
            mouseClick(findChild(detail(), "connectButton"))
            // Nothing here is timed: the limits only end a run that would never get there.
            tryVerify(() => TestBed.popups.indexOf("Connect") >= 0, 60000)
            tryVerify(() => TestBed.currentSubID() === "S0000001", 60000)
            TestBed.postVPNStatus(3)
            tryVerify(() => ConnectionState.lineID === "S0000001" && findChild(detail(), "disconnectButton") !== null, 60000)
            const pill = findChild(cell("statusCell"), "statusPill")
            tryCompare(findChild(pill, "statusText"), "text", qsTrId("VPN_Connected"), 30000)
            tryVerify(() => Qt.colorEqual(pill.color, Theme.primaryMain), 30000)
            verify(!findChild(detail(), "ikev2Row").enabled)
            tryVerify(() => !AppManager.isRootPopup, 60000)
            // The ticker counts from the tunnel's start, a second a tick. Time stands still from here;
            // the ticker sleeps until its next second, which may lie less than a second ahead.
            TestBed.autoAdvance = false
            tryVerify(() => seconds(value("connectTimeCell")) >= 0 && TestBed.clockSleepers() > 0, 30000)
            const first = seconds(value("connectTimeCell"))
            const elapsed = TestBed.elapsedText()
            verify(first <= seconds(elapsed), "ticker " + first + " s, tunnel up for " + elapsed)
            TestBed.advanceClock(1000)
            tryVerify(() => value("connectTimeCell") === TestBed.elapsedText(), 30000,
                      "the ticker shows the time since the tunnel's start after its tick")
            const next = seconds(value("connectTimeCell"))
            verify(next === first + 1 || next === first + 2, "from " + first + " s to " + next + " s in one tick")
            shot("detail-connected")
        }
    }
}
