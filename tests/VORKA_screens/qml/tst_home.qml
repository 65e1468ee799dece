import QtQuick
import QtTest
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
        id: homeComponent
        HomeView { width: 860; height: 552 }
    }
    Component {
        id: windowComponent
        TabNavigationView { width: 860; height: 612 }
    }

    TestCase {
        name: "Home"
        when: windowShown

        readonly property string noticePath: "/api/v1/app/noti"
        readonly property string servicePath: "/api/v2/app/service"

        function init() {
            Bed.clear()
            Bed.manualClock = false
            Bed.serve(3, 12)
        }

        // A row of a list shows once the list has laid out the rows it was given.
        function find(item, name) {
            tryVerify(() => findChild(item, name) !== null, 5000, "no " + name)
            return findChild(item, name)
        }

        function loaded(home) {
            tryVerify(() => !home.vpnViewModel.isShowIndicator && !home.announceViewModel.isShowIndicator, 10000)
            tryVerify(() => home.announceViewModel.rows.count > 0 && home.vpnViewModel.rows.count > 0)
            return home
        }

        // The main member's window: the tab bar over the home tab.
        function test_1_homeInTheWindowHasItsColumnsAndCard() {
            const window = createTemporaryObject(windowComponent, root)
            AppManager.userMemberType = "main"
            RootController.openTab(Tab.Home)
            const home = loaded(find(window, "homeView"))
            compare(home.height, 612 - find(window, "tabBar").height)
            compare(find(home, "serviceColumn").width, 500)
            compare(find(home, "noticeColumn").width, 320)
            compare(find(home, "noticeCard").height, 382)
            const columns = find(home, "columns")
            compare(columns.width, 820)
            compare(columns.x, (860 - 820) / 2)
            // The homepage button stays inside the 15-point bottom padding.
            const button = find(home, "homepageButton")
            const bottom = button.mapToItem(home, 0, button.height).y
            verify(bottom <= home.height - 15, "button ends at " + bottom + " of " + home.height)
            // The home page's nine notices are clipped by the card, never paged.
            compare(home.announceViewModel.rows.count, 9)
            // Drawn in full, the card has asked for no more: a request would be running or counted.
            const asked = Bed.requestCount(noticePath)
            window.Window.window.update()
            waitForRendering(window)
            verify(home.announceViewModel.status !== RequestStatus.Requesting)
            compare(Bed.requestCount(noticePath), asked)
            const image = grabImage(window)
            image.save(Bed.screenshotPath("home"))
            compare(ScreenTexts.hangul(window), [], "Korean on the English screen")
            // The first card's shadow shows whole above it: its shadow has no offset, so the pixels above
            // the top edge are those left of the left edge, not the screen's ground cut flat.
            const card = find(find(home, "homeServiceList"), "row0")
            const corner = card.mapToItem(window, 0, 0)
            const top = Qt.point(Math.round(corner.x + card.width / 2), Math.round(corner.y))
            const left = Qt.point(Math.round(corner.x), Math.round(corner.y + card.height / 2))
            for (let d = 1; d <= 4; ++d) {
                const above = image.pixel(top.x, top.y - d)
                verify(Qt.colorEqual(above, image.pixel(left.x - d, left.y)), d + " above the card: " + above)
            }
            verify(!Qt.colorEqual(image.pixel(left.x - 1, left.y), image.pixel(left.x - 9, left.y)), "a shadow at all")
        }

        function test_2_coverStaysWhileBothListsLoad() {
            Bed.manualClock = true
            const home = createTemporaryObject(homeComponent, root)
            const cover = find(home, "loadingCover")
            verify(cover.visible)
            tryVerify(() => Bed.requestCount(servicePath) === 1 && Bed.requestCount(noticePath) === 1)
            verify(cover.visible, "the answers are in, the floor is not over")
            tryVerify(() => Bed.waitingSleeps() === 3)
            Bed.advance(1000)
            tryVerify(() => !cover.visible)
            verify(find(home, "columns").visible)
            // The loading layers that went down live on with the screen, holding none of their frames.
            const animations = []
            const walk = (item) => {
                if (item.objectName === "animation")
                    animations.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(home)
            verify(animations.length >= 2, "the cover's and the lists' animations: " + animations.length)
            for (const animation of animations) {
                verify(!animation.visible)
                compare(animation.source.toString(), "")
                compare(animation.frameCount, 0)
            }
        }

        function test_3_linksSwitchTabsAndTheSiteOpensInTheBrowser() {
            const home = loaded(createTemporaryObject(homeComponent, root))
            mouseClick(find(home, "serviceLink"))
            compare(AppManager.currentTab, Tab.Vpn)
            mouseClick(find(home, "noticeLink"))
            compare(AppManager.currentTab, Tab.Notice)
            RootController.openTab(Tab.Home)
            mouseClick(find(home, "homepageButton"))
            compare(Bed.opened.length, 1)
            verify(Bed.opened[0].startsWith("https://"), Bed.opened[0])
            compare(AppManager.currentTab, Tab.Home)
            compare(NavigationManager.path.length, 0)
        }

        function test_4_listNotificationsReloadTheServicesOnly_data() {
            return [{ tag: "List_Refresh" }, { tag: "List_Reset" }]
        }
        function test_4_listNotificationsReloadTheServicesOnly(data) {
            Bed.manualClock = true
            const home = createTemporaryObject(homeComponent, root)
            tryVerify(() => Bed.waitingSleeps() === 3) // the services hold their floor once, the notices twice
            Bed.advance(1000)
            tryVerify(() => !home.vpnViewModel.isShowIndicator && !home.announceViewModel.isShowIndicator)
            const services = Bed.requestCount(servicePath)
            const notices = Bed.requestCount(noticePath)
            Bed.post(data.tag)
            // One reload, the view model's own, 2 s later, with the services' indicator.
            tryVerify(() => Bed.waitingSleeps() === 1)
            Bed.settle()
            compare(Bed.requestCount(servicePath), services, "nothing at once")
            Bed.advance(2000)
            tryVerify(() => Bed.requestCount(servicePath) === services + 1)
            verify(home.vpnViewModel.isShowIndicator)
            verify(!find(home, "loadingCover").visible, "the notices are not loading: no full cover")
            tryVerify(() => Bed.waitingSleeps() === 1)
            Bed.advance(1000)
            tryVerify(() => !home.vpnViewModel.isShowIndicator)
            Bed.settle()
            compare(Bed.requestCount(servicePath), services + 1, "one reload")
            compare(Bed.waitingSleeps(), 0)
            // The notices are not reloaded.
            verify(home.announceViewModel.status !== RequestStatus.Requesting)
            verify(!home.announceViewModel.isShowIndicator)
            compare(Bed.requestCount(noticePath), notices)
            compare(home.announceViewModel.rows.count, 9)
        }

        function test_5_aFailingListGivesOneErrorCard_data() {
            return [{ tag: "notices", path: noticePath }, { tag: "services", path: servicePath }]
        }
        function test_5_aFailingListGivesOneErrorCard(data) {
            Bed.failNext(data.path, 500, 1)
            const home = createTemporaryObject(homeComponent, root)
            tryVerify(() => find(home, "errorCard").visible, 10000)
            verify(!find(home, "columns").visible)
            tryCompare(AppManager.rootPopup, "kind", PopupKind.NetworkError)
        }
    }
}
