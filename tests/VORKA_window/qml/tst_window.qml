import QtQuick
import QtTest
import VORKA.Theme
import VORKA.App
import VORKA.Window
import VORKA.Screens
import WindowTest
import ScreenTexts

// The window from the splash through sign-in to the tab screens and back, against the local service.
Item {
    id: stage
    width: 860
    height: 612

    TestCase {
        id: testCase
        name: "Window"
        when: windowShown
        // Flows on the window run real waits: a busy machine stretches them well past the default 5 s.
        readonly property int patience: 60000

        property var view: null

        Component {
            id: rootView
            RootView { anchors.fill: parent }
        }

        // member: [id, type] of a member stored before the screens appear.
        function start(rootStatus, manualClock, member) {
            TestBed.reset()
            TestBed.useManualClock(manualClock === true)
            if (member)
                TestBed.saveUser(member[0], member[1])
            AppManager.rootView = rootStatus
            view = createTemporaryObject(rootView, stage)
            verify(view)
        }
        function screenName() {
            return view.screen ? view.screen.objectName : ""
        }
        function shot(name) {
            // A still scene draws no frame of itself: ask for one, then wait for it.
            view.Window.window.update()
            waitForRendering(view)
            grabImage(view).save(TestBed.screenshotFolder + "/" + name + ".png")
            // The notices' titles and the member's name are the service's.
            compare(ScreenTexts.hangul(view, ["서비스 오픈 안내", "정기 점검 안내", "개인정보 처리방침 변경", "김보라"]), [],
                    "Korean on the English screen " + name)
        }
        // The window is squeezed, so that each root screen has to give it its size back.
        function squeeze() {
            stage.Window.window.width = 500
            stage.Window.window.height = 400
        }
        function verifyWindowSize() {
            tryCompare(stage.Window.window, "width", 860, patience)
            tryCompare(stage.Window.window, "height", 612, patience)
        }
        function type(field, text) {
            mouseClick(field)
            for (const c of text)
                keyClick(c)
        }
        function signIn(id, password) {
            const login = view.screen
            type(findChild(login, "idField"), id)
            type(findChild(login, "passwordField"), password)
            mouseClick(findChild(login, "loginButton"))
        }
        function outline(field) {
            return findChild(field, "outline").border.color
        }
        function waitForScreen(name) {
            // Named, and moved all the way in.
            tryVerify(() => screenName() === name && findChild(view, "rootScreen").x === 0, 10000)
        }

        function test_splash_stays_at_least_one_and_a_half_seconds_then_signs_in() {
            squeeze()
            start(RootStatus.Splash, true)
            compare(screenName(), "splashView")
            verifyWindowSize()
            // The view model's minimum display time has begun (the version check has been answered).
            tryVerify(() => TestBed.clockSleepers() === 1, 10000)
            shot("splash")
            TestBed.advanceClock(1499)
            verify(TestBed.clockSleepers() === 1)
            compare(screenName(), "splashView")
            squeeze()
            TestBed.advanceClock(1)
            waitForScreen("loginView")
            verifyWindowSize()
        }

        function test_sign_in_table_data() {
            return [
                { tag: "both empty", id: "", password: "", idError: true, passwordError: true,
                  message: "ID/Password_Do_Not_Match", requests: 0, cleared: false },
                { tag: "password empty", id: "main01", password: "", idError: false, passwordError: true,
                  message: "ID/Password_Do_Not_Match", requests: 0, cleared: false },
                { tag: "refused", id: "main01", password: "wrong-pass", idError: false, passwordError: true,
                  message: "ID/Password_Do_Not_Match", requests: 1, cleared: true },
                { tag: "service down", id: "main01", password: "main01-pass", down: true, idError: false,
                  passwordError: false, message: "Network_Error_Description", requests: 2, cleared: false },
            ]
        }

        function test_sign_in_table(data) {
            start(RootStatus.Login)
            waitForScreen("loginView")
            if (data.tag === "both empty")
                shot("login")
            if (data.down)
                TestBed.failRequests("/api/login", 503, 2)
            signIn(data.id, data.password)
            const login = view.screen
            const message = findChild(login, "messageLine")
            tryCompare(message, "text", qsTrId(data.message), 10000)
            tryVerify(() => !AppManager.isRootPopup, patience)
            compare(TestBed.requests("/api/login"), data.requests)
            const idField = findChild(login, "idField")
            const passwordField = findChild(login, "passwordField")
            verify(Qt.colorEqual(outline(idField), data.idError ? Theme.error : Theme.gray30), "ID outline")
            verify(Qt.colorEqual(outline(passwordField), data.passwordError ? Theme.error : Theme.gray30),
                   "password outline")
            compare(passwordField.text, data.cleared ? "" : data.password)
            compare(screenName(), "loginView")
            if (data.tag === "refused") {
                shot("login-error")
                // Typing again clears the message and shows the focused outline.
                mouseClick(passwordField)
                keyClick("x")
                tryCompare(message, "text", "", patience)
                verify(Qt.colorEqual(outline(passwordField), Theme.primaryMain))
            }
        }

        function test_keyboard_reaches_every_control() {
            start(RootStatus.Login)
            waitForScreen("loginView")
            const login = view.screen
            const idInput = findChild(login, "idField").input
            mouseClick(findChild(login, "idField"))
            verify(idInput.activeFocus)
            keyClick("a")
            // Return in the ID field moves to the password field.
            keyClick(Qt.Key_Return)
            tryVerify(() => findChild(login, "passwordField").input.activeFocus, patience)
            const order = ["autoLoginCheckbox", "findIDPasswordLink", "loginButton", "signUpButton"]
            for (const name of order) {
                keyClick(Qt.Key_Tab)
                verify(findChild(login, name).activeFocus, name + " takes the focus")
            }
            keyClick(Qt.Key_Space)
            tryVerify(() => TestBed.opened.length === 1 && TestBed.opened[0].endsWith("/signup"), patience)
            keyClick(Qt.Key_Backtab)
            keyClick(Qt.Key_Backtab)
            keyClick(Qt.Key_Backtab)
            verify(findChild(login, "autoLoginCheckbox").activeFocus)
            const box = findChild(login, "autoLoginCheckbox")
            const before = box.contentItem.record
            keyClick(Qt.Key_Return)
            tryVerify(() => box.contentItem.record !== before, patience)
        }

        function test_the_eye_shows_and_masks_the_password() {
            start(RootStatus.Login)
            waitForScreen("loginView")
            const field = findChild(view.screen, "passwordField")
            type(field, "secret")
            compare(field.input.echoMode, TextInput.Password)
            mouseClick(findChild(field, "eyeButton"))
            tryCompare(field.input, "echoMode", TextInput.Normal, patience)
            compare(field.text, "secret")
            mouseClick(findChild(field, "eyeButton"))
            tryCompare(field.input, "echoMode", TextInput.Password, patience)
        }

        function test_a_main_member_signs_in_to_the_tab_bar() {
            start(RootStatus.Login)
            waitForScreen("loginView")
            squeeze()
            signIn("main01", "main01-pass")
            waitForScreen("tabNavigationView")
            verifyWindowSize()
            tryVerify(() => !AppManager.isRootPopup, patience)
            compare(AppManager.username, "main01")
            compare(AppManager.userMemberType, "main")
            const bar = findChild(view.screen, "tabBar")
            compare(findChild(bar, "accountButton").contentItem.record.text, "main01")
            verify(findChild(bar, "tab.home").visible)
            verify(!findChild(bar, "tab.homeInactive").visible)
            tryVerify(() => !findChild(view, "popupView").visible, patience)
            shot("tab-bar")
        }

        function test_a_sub_member_lands_on_the_detail_of_its_line() {
            start(RootStatus.Login)
            waitForScreen("loginView")
            signIn("S1000001", "sub01-pass")
            waitForScreen("tabNavigationView")
            compare(AppManager.currentTab, Tab.Vpn)
            const content = findChild(view.screen, "tabContent")
            compare(content.destination.kind, Navigation.ServiceDetail)
            compare(content.destination.subID, "S1000001")
            tryVerify(() => findChild(content, "vpnDetailView") !== null, patience)
            compare(findChild(content, "vpnDetailView").viewModel.subID, "S1000001")
            const bar = findChild(view.screen, "tabBar")
            verify(!findChild(bar, "tab.home").visible)
            verify(findChild(bar, "tab.homeInactive").visible)
            tryVerify(() => !findChild(view, "popupView").visible, patience)
            shot("tab-bar-sub")
        }

        function test_tab_clicks_empty_the_stack() {
            // Signed in at the service too: the home tab loads the member's lines.
            TestBed.signInAtService("main01", "main01-pass")
            start(RootStatus.Navigation, false, ["main01", "main"])
            // The service list loads for real; signed out at the service it would sign the member out.
            TestBed.signIn("main01", "main01-pass")
            waitForScreen("tabNavigationView")
            const screen = view.screen
            NavigationManager.push(NavigationManager.serviceDetail("S1000001"))
            NavigationManager.push(NavigationManager.noticeDetail(7))
            tryCompare(screen.stack, "depth", 3, patience)
            compare(shownIn(screen.stack.currentItem).objectName, "noticeDetailView")

            mouseClick(findChild(screen, "tab.homepage"))
            tryVerify(() => TestBed.opened.length === 1, patience)
            compare(screen.stack.depth, 3)

            mouseClick(findChild(screen, "tab.vpn"))
            tryCompare(screen.stack, "depth", 1, patience)
            compare(NavigationManager.path.length, 0)
            compare(AppManager.currentTab, Tab.Vpn)
            compare(shownIn(findChild(screen, "tabContent")).objectName, "vpnListView")
            mouseClick(findChild(screen, "tab.notice"))
            compare(AppManager.currentTab, Tab.Notice)
            compare(shownIn(findChild(screen, "tabContent")).objectName, "noticeListView")
        }

        // The screen a tab's root or a pushed destination shows.
        function shownIn(host) {
            return findChild(host, "screen").item
        }

        // Each kind of destination gets its screen, made for its payload, whether pushed or a tab's root.
        function test_each_destination_shows_its_screen_with_its_payload_data() {
            return [
                { tag: "service list", push: () => NavigationManager.serviceList(), tab: Tab.Vpn,
                  screen: "vpnListView" },
                { tag: "service detail", push: () => NavigationManager.serviceDetail("S1000001"),
                  screen: "vpnDetailView", payload: (s) => s.viewModel.subID, expected: "S1000001" },
                { tag: "notice list", push: () => NavigationManager.noticeList(), tab: Tab.Notice,
                  screen: "noticeListView" },
                { tag: "notice detail", push: () => NavigationManager.noticeDetail(7),
                  screen: "noticeDetailView", payload: (s) => s.viewModel.no, expected: 7 },
                { tag: "setting", push: () => NavigationManager.setting(), tab: Tab.Setting,
                  screen: "settingView" },
                { tag: "home", tab: Tab.Home, screen: "homeView" },
            ]
        }
        function test_each_destination_shows_its_screen_with_its_payload(data) {
            TestBed.signInAtService("main01", "main01-pass")
            start(RootStatus.Navigation, false, ["main01", "main"])
            TestBed.signIn("main01", "main01-pass")
            waitForScreen("tabNavigationView")
            const screen = view.screen
            if (data.push) {
                NavigationManager.push(data.push())
                tryCompare(screen.stack, "depth", 2, patience)
                tryVerify(() => shownIn(screen.stack.currentItem) !== null, patience)
                const shown = shownIn(screen.stack.currentItem)
                compare(shown.objectName, data.screen)
                if (data.payload)
                    compare(data.payload(shown), data.expected)
            }
            if (data.tab !== undefined) {
                RootController.openTab(data.tab)
                tryCompare(screen.stack, "depth", 1, patience)
                tryVerify(() => shownIn(findChild(screen, "tabContent")) !== null, patience)
                compare(shownIn(findChild(screen, "tabContent")).objectName, data.screen)
            }
        }

        function test_the_disconnect_shortcut_follows_the_setting() {
            start(RootStatus.Navigation, false, ["main01", "main"])
            waitForScreen("tabNavigationView")
            TestBed.setCurrentVPN("S1000001")
            // No key chosen: option plus a key does nothing.
            keyClick(Qt.Key_1, Qt.AltModifier)
            verify(!AppManager.isRootPopup)
            verify(TestBed.hasCurrentVPN())

            AppManager.disconnectShortcut = "1"
            keyClick(Qt.Key_2, Qt.AltModifier)
            verify(TestBed.hasCurrentVPN())
            keyClick(Qt.Key_1, Qt.AltModifier)
            // The disconnect popup comes and goes with the stop of the VPN.
            tryVerify(() => !TestBed.hasCurrentVPN() && !AppManager.isRootPopup, patience)
        }

        function test_sign_out_asks_first() {
            start(RootStatus.Navigation, false, ["main01", "main"])
            TestBed.setCurrentVPN("S1000001")
            waitForScreen("tabNavigationView")
            const account = findChild(view.screen, "accountButton")
            const popup = findChild(view, "popupView")

            mouseClick(account)
            tryVerify(() => popup.opacity === 1 && popup.card !== null, patience)
            compare(popup.card.objectName, "twoButtonCard")
            mouseClick(findChild(popup.card, "leftButton"))
            tryVerify(() => !AppManager.isRootPopup, patience)
            compare(screenName(), "tabNavigationView")
            verify(TestBed.hasCurrentVPN())

            mouseClick(account)
            tryVerify(() => popup.opacity === 1 && popup.card !== null, patience)
            mouseClick(findChild(popup.card, "rightButton"))
            waitForScreen("loginView")
            tryVerify(() => !AppManager.isRootPopup, patience)
            verify(!TestBed.hasCurrentVPN())
            compare(AppManager.username, "")
        }
    }
}
