import QtQuick
import QtTest
import QtWebEngine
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
        id: listComponent
        NoticeListView { width: 860; height: 552 }
    }
    Component {
        id: detailComponent
        NoticeDetailView { width: 860; height: 552 }
    }
    Component {
        id: windowComponent
        TabNavigationView { width: 860; height: 612 }
    }

    // A notice as the service writes them: Korean text, a table, a picture, a link and a script.
    readonly property string richBody: "<p>안녕하세요. <b>VORKA</b> 서비스 점검 안내입니다.</p>"
        + "<p>점검 시간 동안 VPN 연결이 잠시 끊길 수 있습니다. 이용에 불편을 드려 죄송합니다.</p>"
        + "<table border=\"1\" cellpadding=\"6\" style=\"border-collapse:collapse\">"
        + "<tr><th>구분</th><th>일시</th><th>영향</th></tr>"
        + "<tr><td>1차 점검</td><td>2026.06.20 02:00 ~ 04:00</td><td>고정 IP</td></tr>"
        + "<tr><td>2차 점검</td><td>2026.06.21 02:00 ~ 03:00</td><td>유동 IP</td></tr></table>"
        + "<p><img alt=\"banner\" src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAPAAAAA8CAIAAADXHaAKAAAAu0lEQVR42u3SMQ0AIAwAwWrBB4pwgiIMIIkZ1iroQC55BZ+LPo70TWGBgJaAloCWgBbQEtAS0BLQEtACWgJaAloCWgJaQEtAS0BLQEtAC2gJaAloCWgJaAEtAS0BLQEtJdB3dRXU9lRBQAMNtIAGGmgBDbSABhpoAQ20gAYaaAENtIAGGmgBDbSABhpoAQ20gAYaaAENtIAGGmgBDbSABhpoAQ20gAYaaAENtIAGGmgBDbSABhpoAQ20Ug//8CFk4Jc0nQAAAABJRU5ErkJggg==\"></p>"
        + "<p><a id=\"link\" style=\"display:block;height:30px\" href=\"https://example.com/event\">이벤트 자세히 보기</a></p>"
        + "<script>document.body.setAttribute('data-ran', 'script')</script>"
        + "<img src=\"x\" onerror=\"document.body.setAttribute('data-ran', 'handler')\">"

    TestCase {
        name: "Notices"
        when: windowShown

        readonly property string noticePath: "/api/v1/app/noti"

        function init() {
            Bed.clear()
            Bed.manualClock = false
        }

        // A row of a list shows once the list has laid out the rows it was given.
        function find(item, name) {
            tryVerify(() => findChild(item, name) !== null, 5000, "no " + name)
            return findChild(item, name)
        }

        function loaded(screen) {
            tryVerify(() => !screen.viewModel.isShowIndicator, 10000)
            // The detail's card comes from its own file, read in the background.
            if (screen.objectName === "noticeDetailView")
                tryVerify(() => screen.content !== null && !find(screen, "cover").visible, 20000)
            return screen
        }

        // Runs a script in the app's own world of a web view and returns its result.
        function evaluate(view, script) {
            let answer = { done: false, value: undefined }
            view.runJavaScript(script, WebEngineScript.ApplicationWorld, function(result) {
                answer.value = result
                answer.done = true
            })
            tryVerify(function() { return answer.done }, 5000)
            return answer.value
        }

        // The detail screen of notice `no`, loaded.
        function openDetail(no) {
            return loaded(createTemporaryObject(detailComponent, root,
                                                { destination: NavigationManager.noticeDetail(no) }))
        }

        function test_1_fifteenRowsThenTheSecondPageOnce() {
            Bed.serve(3, 20)
            const screen = loaded(createTemporaryObject(listComponent, root))
            const list = screen.content.listView
            compare(list.count, 15)
            compare(Bed.requestCount(noticePath), 1)
            tryVerify(() => find(screen, "scrollBar").visible, 5000)
            grabImage(screen).save(Bed.screenshotPath("notice-list"))
            compare(ScreenTexts.hangul(screen), [], "Korean on the English screen")

            list.positionViewAtEnd()
            tryCompare(list, "count", 20, 10000)
            compare(Bed.requestCount(noticePath), 2)
            // The rows land before the page's least showing time ends; the request is over after it.
            tryVerify(() => screen.viewModel.status !== RequestStatus.Requesting, 10000)
            // Past the last page nothing more is asked, however often the last row shows again.
            // Each move is drawn before the next; a page the last row asked for would be running or counted.
            list.positionViewAtBeginning()
            screen.Window.window.update()
            waitForRendering(screen)
            list.positionViewAtEnd()
            screen.Window.window.update()
            waitForRendering(screen)
            verify(screen.viewModel.status !== RequestStatus.Requesting)
            compare(Bed.requestCount(noticePath), 2)
            compare(list.count, 20)
        }

        function test_2_newMarkForAWeekAndDotDates_data() {
            return [
                { tag: "6 days 23 hours", age: 6 * 86400 + 23 * 3600, mark: true, dated: true },
                { tag: "7 days", age: 7 * 86400, mark: false, dated: true },
                { tag: "unreadable", age: -1, mark: true, dated: false },
            ]
        }
        function test_2_newMarkForAWeekAndDotDates(data) {
            const stamp = data.age < 0 ? "2026/06/01" : Bed.timestamp(-data.age)
            Bed.serveNotices([{ title: "점검 안내 " + data.tag, regDate: stamp, content: "<p>x</p>" }])
            const screen = loaded(createTemporaryObject(listComponent, root))
            const row = find(screen, "noticeRow0")
            compare(find(row, "newMark").visible, data.mark)
            const date = find(row, "date").text
            if (data.dated)
                compare(date, stamp.substring(0, 10).replace(/-/g, "."))
            else
                compare(date, "")
        }

        function test_3_longTitleStaysOnOneLine() {
            Bed.serveNotices([{ title: "아주 긴 제목 ".repeat(30), regDate: Bed.today, content: "" }])
            const screen = loaded(createTemporaryObject(listComponent, root))
            const title = find(find(screen, "noticeRow0"), "title")
            verify(title.truncated)
            compare(title.lineCount, 1)
        }

        function test_4_withoutNoticesTheEmptyText() {
            Bed.serve(3, 0)
            const screen = loaded(createTemporaryObject(listComponent, root))
            const empty = find(screen, "emptyText")
            tryVerify(() => empty.visible)
            compare(empty.text, qsTrId("Announcement_Empty"))
            compare(screen.content.listView, null)
        }

        function test_5_aTapOpensTheNoticeAndBackKeepsTheRows() {
            Bed.serve(3, 20)
            const window = createTemporaryObject(windowComponent, root)
            RootController.openTab(Tab.Notice)
            const list = loaded(find(window, "noticeListView"))
            tryCompare(list.content.listView, "count", 15)
            const asked = Bed.requestCount(noticePath)
            mouseClick(find(list, "noticeRow1"))
            compare(NavigationManager.path.length, 1)
            compare(NavigationManager.path[0].no, 19)
            tryVerify(() => findChild(window, "noticeDetailView"))
            const detail = loaded(find(window, "noticeDetailView"))
            tryCompare(find(detail, "noticeTitle"), "text", "notice 19")
            tryVerify(() => !window.stack.busy)
            mouseClick(find(detail, "backButton"))
            tryCompare(NavigationManager.path, "length", 0)
            tryVerify(() => !findChild(window, "noticeDetailView"))
            compare(list.content.listView.count, 15)
            verify(!find(list, "loadingCover").visible)
            compare(Bed.requestCount(noticePath), asked)
        }

        function test_5a_aNoticeNumberPastWhatADoubleHoldsOpensThatNotice() {
            // 2^53 + 1, next to 2^53: as a number in QML it would become its neighbour.
            Bed.serveNotices([{ no: "9007199254740992", title: "neighbour", regDate: Bed.today, content: "<p>1</p>" },
                              { no: "9007199254740993", title: "far", regDate: Bed.today, content: "<p>2</p>" }])
            const window = createTemporaryObject(windowComponent, root)
            RootController.openTab(Tab.Notice)
            const list = loaded(find(window, "noticeListView"))
            tryCompare(list.content.listView, "count", 2)
            mouseClick(find(list, "noticeRow0")) // the newest, the larger number
            tryVerify(() => findChild(window, "noticeDetailView"))
            const detail = loaded(find(window, "noticeDetailView"))
            tryCompare(find(detail, "noticeTitle"), "text", "far")
            compare(Bed.requestCount(noticePath + "/9007199254740993"), 1)
            compare(Bed.requestCount(noticePath + "/9007199254740992"), 0)
        }

        function test_6_detailShowsTheBodyWithoutScriptsOrLinks() {
            Bed.serveNotices([{ title: "서비스 점검 안내", regDate: Bed.today, content: root.richBody }])
            const screen = openDetail(1)
            compare(find(screen, "noticeTitle").text, "서비스 점검 안내")
            const body = screen.content.body
            verify(body)
            tryVerify(() => body.documentHeight > 0, 20000)
            verify(evaluate(body, "document.body.innerText").indexOf("서비스 점검 안내입니다") >= 0)
            compare(evaluate(body, "String(document.body.getAttribute('data-ran'))"), "null")
            compare(evaluate(body, "document.querySelectorAll('td').length"), 6)
            tryVerify(() => evaluate(body, "document.images[0].complete && document.images[0].naturalWidth") === 240)
            // The card grows with the body, and the outer area scrolls it.
            const card = find(screen, "card")
            verify(card.height >= body.documentHeight + 60, card.height + " for " + body.documentHeight)
            compare(body.height, body.documentHeight)
            grabImage(screen).save(Bed.screenshotPath("notice-detail"))
            compare(ScreenTexts.hangul(screen, ["서비스 점검 안내"]), [], "Korean on the English screen")

            // A click on the link opens nothing, and the page stays.
            const before = body.url
            const link = evaluate(body, "(function(){const r=document.getElementById('link').getBoundingClientRect();"
                                        + "return [r.left + 10, r.top + 10]})()")
            // The body takes no input: the click goes to the scroll area. A click made inside the page
            // asks for the link's navigation, which is refused; the script's answer comes after it.
            verify(!body.enabled)
            mouseClick(body, link[0], link[1])
            compare(evaluate(body, "document.getElementById('link').click(); 'clicked'"), "clicked")
            compare(Bed.opened.length, 0)
            compare(body.url, before)
            verify(evaluate(body, "document.querySelectorAll('td').length") === 6)
        }

        function test_8_nothingOfTheBodyReachesTheNetwork() {
            const remote = "<p>원격</p><img id=\"remote\" src=\"" + Bed.remoteUrl + "/banner.png\">"
                + "<link rel=\"stylesheet\" href=\"" + Bed.remoteUrl + "/style.css\">"
                + "<iframe src=\"" + Bed.remoteUrl + "/frame\"></iframe>"
            Bed.serveNotices([{ title: "원격", regDate: Bed.today, content: remote }])
            const screen = openDetail(1)
            const body = screen.content.body
            tryVerify(() => body.documentHeight > 0, 20000)
            tryVerify(() => evaluate(body, "document.getElementById('remote').complete"))
            // Loaded in full: the picture, the style sheet and the frame have each been fetched or refused.
            tryVerify(() => evaluate(body, "document.readyState") === "complete", 20000)
            compare(Bed.remoteConnections, 0)
        }

        function test_7_aFailedDetailKeepsAnEmptyCard() {
            Bed.serve(3, 3)
            Bed.failNext("/api/v1/app/noti/2", 500, 1)
            const screen = openDetail(2)
            compare(find(screen, "noticeTitle").text, "")
            compare(screen.content.body, null)
            mouseClick(find(screen, "refreshButton"))
            tryCompare(find(screen, "noticeTitle"), "text", "notice 2", 10000)
        }
        // The demo's maintenance notice ends in a bordered table, under enough text to scroll.
        function test_9_aNoticeEndingInATableIsWholeAndItsAreaRounded() {
            const table = "<p>12월 20일 <span style=\"color:#d33\">02:00–04:00</span> 점검이 있습니다.</p>"
                + "<table border=\"1\"><tr><th>구분</th><th>시간</th></tr><tr><td>서버</td><td>02:00</td></tr></table>"
            Bed.serveNotices([{ title: "정기 점검 안내", regDate: Bed.today,
                                content: "<p>점검 중에는 연결이 잠시 끊길 수 있습니다.</p>".repeat(14) + table }])
            const screen = openDetail(1)
            const body = screen.content.body
            tryVerify(() => body.documentHeight > 0, 20000)
            tryVerify(() => evaluate(body, "document.fonts.status") === "loaded", 10000)
            tryVerify(() => evaluate(body, "window.innerHeight") === Math.round(body.height), 10000)
            const page = evaluate(body, "[document.documentElement.scrollHeight, window.innerHeight,"
                                  + " document.querySelector('table').getBoundingClientRect().bottom]")
            verify(page[0] <= page[1], "the page runs " + (page[0] - page[1]) + " px below the view")
            verify(page[2] <= page[1], "the table ends at " + page[2] + " in a view of " + page[1])

            // Scrolled to its end, the card passes under the area's rounded corners.
            const area = screen.content.scrollArea
            verify(area.contentHeight > area.height + 40, "a card to scroll: " + area.contentHeight)
            area.contentY = area.contentHeight - area.height
            const corner = area.mapToItem(screen, 0, 0)
            const inside = area.mapToItem(screen, 20, 20)
            let image = null
            tryVerify(() => {
                image = grabImage(screen)
                return Qt.colorEqual(image.pixel(corner.x + 1, corner.y + 1), screen.background)
            }, 5000, "the area's top left corner shows the screen, not the card")
            verify(Qt.colorEqual(image.pixel(inside.x, inside.y), "white"))
            image.save(Bed.screenshotPath("notice-table"))
        }
    }
}

