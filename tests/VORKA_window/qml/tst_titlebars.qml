import QtQuick
import QtTest
import VORKA.Theme
import VORKA.Screens

// The two title bars and the network error placeholder, as the screens will use them.
Item {
    id: stage
    width: 860
    height: 612

    Component {
        id: navigationBar
        NavigationTitleView { width: 800 }
    }
    Component {
        id: contentBar
        ContentTitleView { width: 800 }
    }
    Component {
        id: networkError
        NetworkErrorView { width: 300; height: 300 }
    }

    TestCase {
        name: "TitleBars"
        when: windowShown

        function test_navigation_bar_data() {
            return [
                { tag: "back with title", title: "공지사항", isShowPrev: true, back: true, plainTitle: false },
                { tag: "back alone", title: undefined, isShowPrev: true, back: true, plainTitle: false },
                { tag: "title alone", title: "공지사항", isShowPrev: false, back: false, plainTitle: true },
                { tag: "nothing", title: undefined, isShowPrev: false, back: false, plainTitle: false },
            ]
        }

        function test_navigation_bar(data) {
            let refreshed = 0
            const bar = createTemporaryObject(navigationBar, stage, {
                title: data.title, isShowPrev: data.isShowPrev, isShowRefresh: true })
            bar.refreshRequested.connect(() => ++refreshed)
            compare(findChild(bar, "backButton").visible, data.back)
            compare(findChild(bar, "title").visible, data.plainTitle)
            const refresh = findChild(bar, "refreshButton")
            verify(refresh.visible)
            // The refresh button sits at the right edge whatever the left side holds.
            compare(refresh.mapToItem(bar, refresh.width, 0).x, bar.width - bar.horizontal)
            mouseClick(refresh)
            compare(refreshed, 1)
            if (data.back) {
                const back = createTemporaryObject(navigationBar, stage, { title: data.title, isShowPrev: true })
                let asked = 0
                back.backRequested.connect(() => ++asked)
                mouseClick(findChild(back, "backButton"))
                compare(asked, 1)
                compare(back.opacity, 0)
                verify(!findChild(back, "refreshButton").visible)
            }
        }

        function test_content_bar() {
            const bar = createTemporaryObject(contentBar, stage, { title: "" })
            verify(!findChild(bar, "title").visible)
            verify(!findChild(bar, "refreshButton").visible)
            bar.title = "설정"
            verify(findChild(bar, "title").visible)
            let refreshed = 0
            bar.refreshRequested.connect(() => ++refreshed)
            bar.isShowRefresh = true
            mouseClick(findChild(bar, "refreshButton"))
            compare(refreshed, 1)
        }

        function test_network_error_keeps_its_picture_and_wraps_its_text() {
            const view = createTemporaryObject(networkError, stage)
            const image = findChild(view, "image")
            compare(image.width, 80)
            const text = findChild(view, "text")
            compare(text.text, qsTrId("Popup_Network_Error"))
            verify(text.width <= 300)
            view.width = 120
            verify(text.lineCount > 1)
            compare(image.width, 80)
            // Centred in the area it is given.
            const centre = image.mapToItem(view, image.width / 2, 0).x
            verify(Math.abs(centre - view.width / 2) < 1)
        }
    }
}
