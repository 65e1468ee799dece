import QtQuick
import QtTest
import VORKA.Theme
import VORKA.App
import VORKA.ViewModels
import VORKA.Screens
import VORKA.Window
import VPNScreensTest
import ScreenTexts

// The service list in the real window content: rows of every kind, paging, opening a line, the
// refresh cover, the empty and the error states, and the compact form.
Item {
    id: stage
    width: 860
    height: 612

    TestCase {
        id: testCase
        name: "VPNList"
        when: windowShown

        property var view: null

        Component {
            id: rootView
            RootView { anchors.fill: parent }
        }

        function start(member) {
            TestBed.reset(member, "main")
            AppManager.currentTab = Tab.Vpn
            AppManager.rootView = RootStatus.Navigation
            view = createTemporaryObject(rootView, stage)
            verify(view)
        }
        function listScreen() {
            return findChild(view, "vpnListView")
        }
        function listView() {
            return findChild(listScreen(), "rowsList")
        }
        // The list holds `count` rows and the ones in view are made and drawn.
        function waitForRows(count) {
            tryVerify(() => listScreen() && !listScreen().viewModel.isShowIndicator && listView()
                      && listView().count === count, 30000)
            tryVerify(() => rowsInViewMade(), 30000)
            view.Window.window.update()
            waitForRendering(view)
        }
        function rowsInViewMade() {
            const list = listView()
            list.forceLayout()
            const bottom = list.contentY + list.height
            let last = null
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i)
                if (item === null) {
                    // Rows above the view are let go; below it, the made ones reach its edge.
                    if (last !== null)
                        return last.y + last.height >= bottom
                    continue
                }
                last = item
                if (item.y >= bottom)
                    return true
            }
            return last !== null
        }
        // No request is running: one the screen had started would still be, or would be counted.
        function idle() {
            return listScreen().viewModel.status !== RequestStatus.Requesting
        }
        function row(index) {
            let found = null
            tryVerify(() => (found = findChild(listView(), "row" + index)) !== null)
            return found
        }
        // The card the row shows at rest.
        function card(index) {
            const r = row(index)
            return r.kind === ServiceListModel.Ended ? findChild(r, "endedBadge").parent.parent : findChild(findChild(r, "rowButton"), "label").item
        }
        function badge(item, name) {
            return findChild(item, name)
        }
        // A text the screens compose, as the run's language writes it.
        function words(korean, english) {
            return ScreenTexts.language === "en" ? english : korean
        }
        function shot(name) {
            waitForRendering(view)
            grabImage(view).save(TestBed.screenshotFolder + "/" + name + ".png")
            compare(ScreenTexts.hangul(view), [], "Korean on the English screen " + name)
        }

        function cleanup() {
            AppManager.rootView = RootStatus.Splash
        }

        function test_rows_of_every_kind_data() {
            return [
                { tag: "current static", index: 0, kind: ServiceListModel.Current, subID: "S0000001", type: "Static_VPN",
                  address: "203.0.113.1", period: words("30일", "30 days"), periodColor: Theme.gray60, circle: Theme.primaryMain },
                { tag: "dynamic ends within a day", index: 1, kind: ServiceListModel.Enabled, subID: "S0000002", type: "Dynamic_VPN",
                  address: "-", period: words("14시간 30분", "14 h 30 min"), periodColor: Theme.primaryMain, circle: Theme.gray50 },
                { tag: "billing without IP", index: 2, kind: ServiceListModel.Enabled, subID: "S0000003", type: "Static_VPN",
                  address: "-", period: "Recurring_Payment", periodColor: Theme.gray60, circle: Theme.gray50 },
                { tag: "unknown kinds", index: 3, kind: ServiceListModel.Enabled, subID: "S0000004", type: "",
                  address: "203.0.113.4", period: "Recurring_Payment", periodColor: Theme.gray60, circle: Theme.gray50 },
                { tag: "unparsable end date", index: 4, kind: ServiceListModel.Enabled, subID: "S0000005", type: "Static_VPN",
                  address: "203.0.113.5", period: "", periodColor: Theme.gray60, circle: Theme.gray50 },
                { tag: "ended dynamic", index: 5, kind: ServiceListModel.Ended, subID: "S0000006" },
                { tag: "ended static", index: 6, kind: ServiceListModel.Ended, subID: "S0000007" },
            ]
        }

        function test_rows_of_every_kind(data) {
            start("main01")
            TestBed.setCurrentVPN("S0000001", 3)
            waitForRows(7)
            const r = row(data.index)
            compare(r.kind, data.kind)
            const c = card(data.index)
            compare(findChild(c, "subID").text, data.subID)
            if (data.kind === ServiceListModel.Ended) {
                compare(findChild(c, "endedBadge").text, qsTrId("No_Service"))
                verify(findChild(r, "rowButton") === null, "an ended row takes no clicks")
                verify(findChild(c, "circle") === null)
                return
            }
            const type = badge(c, "typeBadge")
            compare(type.visible, data.type.length > 0)
            if (data.type.length > 0)
                compare(type.text, qsTrId(data.type))
            compare(badge(c, "addressBadge").text, data.address)
            const period = badge(c, "periodBadge")
            compare(period.text, data.period === "Recurring_Payment" ? qsTrId(data.period) : data.period)
            verify(period.visible, "the period badge stands also without text")
            verify(Qt.colorEqual(period.textColor, data.periodColor), "period colour")
            verify(Qt.colorEqual(findChild(c, "circle").color, data.circle), "circle colour")
            verify(Qt.colorEqual(findChild(c, "border").border.color, "transparent"), "no border at rest")
            if (data.index === 0)
                shot("list-mixed")
        }

        function test_dynamic_line_shows_its_address_only_while_current() {
            start("main01")
            TestBed.setCurrentVPN("S0000002", 3)
            waitForRows(7)
            compare(row(0).kind, ServiceListModel.Current)
            compare(findChild(card(0), "subID").text, "S0000002")
            compare(badge(card(0), "addressBadge").text, "203.0.113.2")
            // The other static line keeps its address; the stored current line is gone from the rest.
            compare(findChild(card(1), "subID").text, "S0000001")
            compare(badge(card(1), "addressBadge").text, "203.0.113.1")
        }

        function test_hover_shows_the_border_on_clickable_rows_only() {
            start("main01")
            waitForRows(7)
            const button = findChild(row(1), "rowButton")
            mouseMove(button, 40, 20)
            tryCompare(button, "shown", "hover")
            const hovered = findChild(button, "hover").item
            verify(Qt.colorEqual(findChild(hovered, "border").border.color, Theme.primaryMain))
        }

        function test_pages_load_when_the_last_row_comes_into_view() {
            start("many25")
            waitForRows(10)
            compare(TestBed.listRequests(1), 1)
            // The view makes rows below its edge too; none of them asks for a page. The rows are made
            // and drawn: a page they asked for would be running or counted.
            verify(idle())
            compare(TestBed.listRequests(2), 0)
            shot("list-many")
            listView().positionViewAtEnd()
            tryVerify(() => TestBed.listRequests(2) === 1, 10000)
            waitForRows(20)
            listView().positionViewAtEnd()
            waitForRendering(view)
            compare(TestBed.listRequests(2), 1, "page 2 asked for once")
            tryVerify(() => TestBed.listRequests(3) === 1, 10000)
            waitForRows(25)
            // Enabled lines first, the ended ones after them, each in server order.
            const rows = listScreen().content.rows
            const order = []
            for (let i = 0; i < 25; ++i)
                order.push(rows.data(rows.index(i, 0), ServiceListModel.KindRole))
            compare(order.indexOf(ServiceListModel.Ended), 20)
            compare(order.lastIndexOf(ServiceListModel.Enabled), 19)
            compare(rows.data(rows.index(0, 0), ServiceListModel.SubIDRole), "M0000001")
            compare(rows.data(rows.index(20, 0), ServiceListModel.SubIDRole), "M0000005")
            listView().positionViewAtEnd()
            view.Window.window.update()
            waitForRendering(view)
            verify(idle())
            compare(TestBed.listRequests(), 3, "no page past the last")
        }

        function test_a_row_click_opens_that_line() {
            start("main01")
            TestBed.setCurrentVPN("S0000001", 3)
            waitForRows(7)
            mouseClick(findChild(row(2), "rowButton"))
            const path = NavigationManager.path
            compare(path.length, 1)
            compare(path[0].subID, "S0000003")
            let detail = null
            tryVerify(() => (detail = findChild(view, "vpnDetailView")) !== null && detail.subID === "S0000003")
            // The current row opens its line the same way.
            NavigationManager.reset()
            tryVerify(() => findChild(view, "vpnDetailView") === null)
            mouseClick(findChild(row(0), "rowButton"))
            compare(NavigationManager.path[0].subID, "S0000001")
            // Ended rows take no clicks.
            NavigationManager.reset()
            tryVerify(() => findChild(view, "vpnDetailView") === null)
            mouseClick(row(6))
            compare(NavigationManager.path.length, 0)
        }

        function test_refresh_keeps_the_cover_at_least_a_second() {
            start("main01")
            waitForRows(7)
            const before = TestBed.listRequests()
            TestBed.autoAdvance = false
            const slept = TestBed.clockSleeps().length
            mouseClick(findChild(listScreen(), "refreshButton"))
            const cover = findChild(listScreen(), "cover")
            verify(cover.visible)
            // Time stands still: the request is answered and its floor, the one the cover keeps too,
            // sleeps a whole second; nothing can lift the cover before it ends.
            tryVerify(() => TestBed.listRequests() === before + 1 && TestBed.clockSleepers() === 1, 30000)
            compare(TestBed.clockSleeps().slice(slept), [1000])
            verify(cover.visible, "still covered before a second")
            shot("list-cover")
            TestBed.advanceClock(1000)
            tryVerify(() => !cover.visible, 10000)
            compare(listView().count, 7)
        }

        function test_no_line_shows_only_the_title_bar() {
            start("none00")
            tryVerify(() => listScreen() && listScreen().viewModel.viewStatus === VPNListViewModel.Empty
                      && !listScreen().viewModel.isShowIndicator, 10000)
            verify(!findChild(listScreen(), "errorCard").visible)
            verify(listView() === null)
            verify(findChild(listScreen(), "titleBar").visible)
        }

        function test_a_failing_service_shows_the_error_card() {
            TestBed.reset("main01", "main")
            TestBed.failRequests("*", 500, 100)
            AppManager.currentTab = Tab.Vpn
            AppManager.rootView = RootStatus.Navigation
            view = createTemporaryObject(rootView, stage)
            tryVerify(() => listScreen() && listScreen().viewModel.viewStatus === VPNListViewModel.Error, 15000)
            tryVerify(() => !listScreen().viewModel.isShowIndicator, 10000)
            verify(findChild(listScreen(), "errorCard").visible)
            verify(findChild(listScreen(), "networkErrorView").visible)
            tryCompare(AppManager.rootPopup, "kind", PopupKind.NetworkError)
            tryCompare(findChild(view, "popupView"), "opacity", 1)
            shot("list-error")
        }

        Component {
            id: compact
            Item {
                width: 500
                height: 600
                property VPNListViewModel model: ScreenModels.serviceList(this)
                VPNListContentView {
                    objectName: "compact"
                    width: parent.width
                    isMini: true
                    viewModel: parent.model
                }
            }
        }

        function test_the_compact_form_stands_without_a_scroll_area() {
            TestBed.reset("main01", "main")
            const home = createTemporaryObject(compact, stage)
            home.model.refreshPage(false)
            const content = findChild(home, "compact")
            tryVerify(() => content.rows.count === 7, 10000)
            verify(findChild(content, "rowsList") === null)
            const first = findChild(content, "row0")
            verify(first)
            compare(first.mapToItem(content, 0, 0).x, 10)
            compare(first.width, 480)
            tryVerify(() => content.implicitHeight > first.height * 7, 5000, "the column lays out its rows")
        }

        function test_the_compact_form_never_pages() {
            TestBed.reset("many25", "main")
            const home = createTemporaryObject(compact, stage)
            home.model.refreshPage(false)
            const content = findChild(home, "compact")
            tryVerify(() => content.rows.count === 10, 10000)
            waitForRendering(home)
            // Every row of the plain column is made at once, the last one included.
            verify(findChild(content, "row9"))
            compare(TestBed.listRequests(1), 1)
            compare(TestBed.listRequests(2), 0)
        }
    }
}
