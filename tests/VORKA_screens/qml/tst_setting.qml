import QtQuick
import QtTest
import QtQuick.Controls
import VORKA.App
import VORKA.ViewModels
import VORKA.Window
import VORKA.Screens
import ScreenTest
import ScreenTexts

Item {
    id: root
    width: 860
    height: 612

    Component {
        id: settingComponent
        SettingView { width: 860; height: 552 }
    }

    Component {
        id: windowComponent
        TabNavigationView { width: 860; height: 612 }
    }

    TestCase {
        name: "Settings"
        when: windowShown

        function init() {
            Bed.clear()
            Bed.manualClock = false
            Bed.storeShortcuts("1", "2")
            AppManager.connectShortcut = "1"
            AppManager.disconnectShortcut = "2"
        }

        // A row of a list shows once the list has laid out the rows it was given.
        function find(item, name) {
            tryVerify(() => findChild(item, name) !== null, 5000, "no " + name)
            return findChild(item, name)
        }

        function makeScreen() {
            const screen = createTemporaryObject(settingComponent, root)
            // The boxes have reported where they are.
            const content = find(screen, "settingContent")
            tryVerify(() => content.connectDropdownRect.width === 140
                            && content.disconnectDropdownRect.width === 140)
            return screen
        }

        // Where an item lies in the screen's coordinates.
        function frameIn(screen, item) {
            return item.mapToItem(screen, 0, 0, item.width, item.height)
        }

        // The settings tab and the pushed destination (the tray's "Setting") are both this screen.
        function test_0_reachedFromTheTabAndTheStack() {
            const window = createTemporaryObject(windowComponent, root)
            RootController.openTab(Tab.Setting)
            tryVerify(() => findChild(window, "settingView"))
            RootController.openTab(Tab.Notice)
            tryVerify(() => !findChild(window, "settingView"))
            NavigationManager.push(NavigationManager.setting())
            tryVerify(() => findChild(window, "settingView"))
        }

        function test_1_listsOpenUnderTheirBoxOneAtATime() {
            const screen = makeScreen()
            const connectBox = find(screen, "connectBox")
            const disconnectBox = find(screen, "disconnectBox")
            compare(find(connectBox, "label").text, "1")
            verify(!screen.connectList.visible && !screen.disconnectList.visible)

            mouseClick(connectBox)
            verify(screen.connectList.visible)
            waitForRendering(screen)
            const box = frameIn(screen, connectBox)
            const list = frameIn(screen, find(screen.connectList, "frame"))
            compare(list.x, box.x)
            compare(list.y, box.y + box.height + 6)
            compare(list.width, 140)
            compare(list.height, 134) // 15 rows need more: the list scrolls
            verify(find(screen.connectList, "scroll").contentHeight > 134)
            grabImage(screen).save(Bed.screenshotPath("settings-list-open"))
            compare(ScreenTexts.hangul(screen), [], "Korean on the English screen")

            // The open list lies over the rows under its box; its own box closes it.
            mouseClick(connectBox)
            verify(!screen.connectList.visible)

            mouseClick(disconnectBox)
            verify(screen.disconnectList.visible)
            waitForRendering(screen)
            const second = frameIn(screen, find(screen.disconnectList, "frame"))
            const secondBox = frameIn(screen, disconnectBox)
            compare(second.x, secondBox.x)
            compare(second.y, secondBox.y + secondBox.height + 6)
            // Opening the other list closes this one.
            mouseClick(connectBox)
            verify(screen.connectList.visible)
            verify(!screen.disconnectList.visible)
        }

        function test_2_aClickElsewhereClosesButButtonsKeepTheirClicks_data() {
            return [
                { tag: "card's empty space", target: "settingContent", x: 600, y: 40, closes: true },
                { tag: "section title", target: "basicSection", x: 10, y: 8, closes: true },
                { tag: "screen's background", target: "settingView", x: 5, y: 500, closes: true },
                { tag: "check box", target: "autoLoginCheckbox", x: 5, y: 8, closes: false },
                { tag: "save button", target: "saveButton", x: 20, y: 10, closes: false },
            ]
        }
        function test_2_aClickElsewhereClosesButButtonsKeepTheirClicks(data) {
            const screen = makeScreen()
            mouseClick(find(screen, "connectBox"))
            verify(screen.connectList.visible)
            const target = data.target === "settingView" ? screen : find(screen, data.target)
            mouseClick(target, data.x, data.y)
            compare(screen.connectList.visible, !data.closes)
        }

        function test_3_choosingARowWritesTheKeyAndCloses() {
            const screen = makeScreen()
            mouseClick(find(screen, "connectBox"))
            waitForRendering(screen)
            mouseClick(find(screen.connectList, "row2"))
            compare(screen.viewModel.indexConnect, 2)
            verify(!screen.connectList.visible)
            compare(find(find(screen, "connectBox"), "label").text, "2")
            // The row already chosen closes the list too.
            mouseClick(find(screen, "connectBox"))
            waitForRendering(screen)
            mouseClick(find(screen.connectList, "row2"))
            verify(!screen.connectList.visible)
            // Nothing is stored before save.
            compare(Bed.storedSetting().connect, "1")
        }

        function test_4_save_data() {
            return [
                { tag: "same key twice", connect: 3, disconnect: 3, popup: PopupKind.ShortcutFail,
                  stored: ["1", "2"], live: ["1", "2"] },
                { tag: "Q and none", connect: 11, disconnect: 0, popup: PopupKind.SaveSetting,
                  stored: ["Q", undefined], live: ["q", ""] },
                { tag: "none and none", connect: 0, disconnect: -1, popup: PopupKind.SaveSetting,
                  stored: [undefined, undefined], live: ["", ""] },
            ]
        }
        function test_4_save(data) {
            const screen = makeScreen()
            screen.viewModel.indexConnect = data.connect
            screen.viewModel.indexDisconnect = data.disconnect
            mouseClick(find(screen, "autoLoginCheckbox"))
            mouseClick(find(screen, "saveButton"))
            compare(AppManager.rootPopup.kind, data.popup)
            const stored = Bed.storedSetting()
            compare(stored.connect, data.stored[0])
            compare(stored.disconnect, data.stored[1])
            compare(AppManager.connectShortcut, data.live[0])
            compare(AppManager.disconnectShortcut, data.live[1])
            // The check boxes are saved in every case.
            compare(stored.autoLogin, true)
            AppManager.rootPopup.respond(true)
            mouseClick(find(screen, "autoLoginCheckbox"))
            mouseClick(find(screen, "saveButton"))
            compare(Bed.storedSetting().autoLogin, false)
        }

        function test_5_aStoredKeyOutsideTheListShowsAsNotUsed() {
            Bed.storeShortcuts("Z", "")
            const screen = makeScreen()
            compare(find(find(screen, "connectBox"), "label").text, qsTrId("Not_Use"))
            compare(find(find(screen, "disconnectBox"), "label").text, qsTrId("Not_Use"))
            compare(find(screen, "versionLabel").text, RootController.versionLabel)
            verify(RootController.versionLabel.startsWith("ver. "))
        }

        function test_6_startAtLoginWritesAndRemovesTheAutostartEntry() {
            verify(Bed.autostartPath().indexOf("/config/autostart/") > 0, Bed.autostartPath())
            let screen = makeScreen()
            compare(screen.viewModel.isCheckStartup, false)
            mouseClick(find(screen, "startupCheckbox"))
            verify(!Bed.autostartEnabled(), "nothing before save")
            mouseClick(find(screen, "saveButton"))
            verify(Bed.autostartEnabled())
            screen.destroy()
            screen = makeScreen()
            compare(screen.viewModel.isCheckStartup, true)
            mouseClick(find(screen, "startupCheckbox"))
            mouseClick(find(screen, "saveButton"))
            verify(!Bed.autostartEnabled())
        }

        function test_7_reset_data() {
            return [
                { tag: "cancel", answer: false, fails: false, popup: PopupKind.Empty, removed: false },
                { tag: "OK", answer: true, fails: false, popup: PopupKind.ResetComplete, removed: true },
                { tag: "OK, failing", answer: true, fails: true, popup: PopupKind.ResetFail, removed: true },
            ]
        }
        function test_7_reset(data) {
            Bed.failVPNReset(data.fails)
            const screen = makeScreen()
            mouseClick(find(screen, "resetButton"))
            compare(AppManager.rootPopup.kind, PopupKind.Reset)
            AppManager.rootPopup.respond(data.answer)
            if (data.answer)
                tryCompare(AppManager.rootPopup, "kind", data.popup, 30000)
            else
                Bed.settle() // a reset would have raised its indicator by now
            compare(AppManager.isRootPopup, data.answer)
            compare(Bed.vpnJournal().indexOf("openVPN.stopAndRemoveProfiles") >= 0, data.removed)
            Bed.failVPNReset(false)
        }

        // The device pixels around `frame` that change when `part` is hidden: {"x,y": true}. Qt 6.4's grabImage
        // gives device pixels but cuts them to the item's size in points, so at a scale above 1 only the
        // window's top left is there: the caller keeps the frame in it.
        function pixelsOf(frame, part) {
            const before = grabImage(root)
            part.visible = false
            const after = grabImage(root)
            part.visible = true
            const scale = root.Screen.devicePixelRatio
            const box = frame.mapToItem(root, 0, 0, frame.width, frame.height)
            verify((box.x + box.width + 2) * scale <= before.width && (box.y + box.height + 2) * scale <= before.height,
                   "the frame is in the grab")
            const changed = {}
            for (let y = Math.floor((box.y - 2) * scale); y < Math.ceil((box.y + box.height + 2) * scale); ++y) {
                for (let x = Math.floor((box.x - 2) * scale); x < Math.ceil((box.x + box.width + 2) * scale); ++x) {
                    if (!Qt.colorEqual(before.pixel(x, y), after.pixel(x, y)))
                        changed[x + "," + y] = true
                }
            }
            return changed
        }

        // The scroll bar of the open list, at its top and at its end, paints no pixel the list's rounded
        // border paints: it runs inside the border, clear of the corners. Run at scale 1 and again at 1.5.
        function test_8_theListsScrollBarLiesInsideItsBorder() {
            const screen = makeScreen()
            screen.y = -100 // the open list within the window's top left 860 x 612 device pixels at 1.5
            mouseClick(find(screen, "connectBox"))
            const list = screen.connectList
            const frame = find(list, "frame")
            const flick = find(list, "scroll")
            const bar = flick.ScrollBar.vertical
            tryVerify(() => bar.visible && bar.size > 0 && bar.size < 1, 5000, "the list scrolls")
            const outline = find(list, "outline")
            for (const end of [0, flick.contentHeight - flick.height]) {
                flick.contentY = end
                waitForRendering(screen)
                const barPixels = Object.keys(pixelsOf(frame, bar))
                verify(barPixels.length > 0, "the bar is drawn")
                const border = pixelsOf(frame, outline)
                const crossed = barPixels.filter(at => border[at])
                compare(crossed, [], "bar pixels on the border with the list at " + end)
            }
        }
    }
}
