import QtQuick
import QtTest
import QtWebEngine
import Design
import DesignWeb
import WebTest

Item {
    id: root
    width: 400
    height: 600

    readonly property string first: "<p><a id=\"link\" style=\"display:block;height:40px\" "
        + "href=\"https://example.com/notice?id=7\">공지 링크</a></p><p>두 번째 문단</p><p>세 번째 문단</p>"
        + "<script>document.body.setAttribute('data-ran', 'script')</script>"
        + "<img src=\"x\" onerror=\"document.body.setAttribute('data-ran', 'handler')\">"
        + "<img id=\"local\" src=\"" + Qt.resolvedUrl("../qml/check.png") + "\">"

    Column {
        width: root.width
        HTMLContentViewer {
            id: notice
            width: parent.width
            height: notice.documentHeight
            htmlStr: root.first
            fontData: Fonts.fontData("SUIT-Bold", 14, 22, -0.5)
            color: "#222222"
            margin: 8
        }
        HTMLViewer {
            id: viewer
            width: parent.width
            height: 200
            htmlStr: "<p>본문</p><img src=\"check.png\"><img src=\"" + Qt.resolvedUrl("../qml/check.png") + "\">"
            fontName: "SUIT-Medium"
            titleText: "<b>제목</b>"
            description: "설명"
        }
    }

    // A fragment that ends in a bordered table, as the service's maintenance notices do.
    Component {
        id: tableComponent
        HTMLContentViewer {
            width: root.width
            height: documentHeight
            htmlStr: "<p>12월 20일 <span style=\"color:#d33\">02:00–04:00</span> 점검이 있습니다.</p>"
                     + "<table border=\"1\"><tr><th>구분</th><th>시간</th></tr>"
                     + "<tr><td>서버</td><td>02:00</td></tr></table>"
            fontData: Fonts.fontData("SUIT-Medium", 14, 22, -0.5)
            color: "#222222"
        }
    }
    Component {
        id: receiptComponent
        BasicWebView {
            width: root.width
            height: 120
            z: 1
        }
    }

    SignalSpy { id: loads; target: notice; signalName: "loadingChanged" }
    // The main-frame navigations the notice's view was asked for, in order.
    property var navigations: []
    Connections {
        target: notice
        function onNavigationRequested(request) {
            if (request.isMainFrame)
                root.navigations = root.navigations.concat([request.url.toString()])
        }
    }

    TestCase {
        name: "WebContent"
        when: windowShown

        // Runs a script in the app's own world and returns its result once it arrives.
        function evaluate(view, script) {
            let answer = { done: false, value: undefined }
            view.runJavaScript(script, WebEngineScript.ApplicationWorld, function(result) {
                answer.value = result
                answer.done = true
            })
            tryVerify(function() { return answer.done }, 5000)
            return answer.value
        }

        function test_1_fragmentLoadsAndReportsItsHeightWithoutRunningItsScripts() {
            tryVerify(function() { return notice.documentHeight > 0 }, 20000)
            verify(notice.documentHeight < 400, "three short paragraphs, not the window: " + notice.documentHeight)
            compare(evaluate(notice, "document.querySelectorAll('p').length"), 3)
            compare(evaluate(notice, "String(document.body.getAttribute('data-ran'))"), "null")
            // The page draws in the bundled face, served by the module; no file of the disk reaches it.
            tryVerify(function() { return evaluate(notice, "document.fonts.check('700 14px SUIT')") }, 5000)
            compare(evaluate(notice, "document.getElementById('local').naturalWidth"), 0)
        }

        // The status a main-frame load of `url` ended with, once one has; undefined before.
        function ended(url) {
            for (let i = loads.count - 1; i >= 0; --i) {
                const load = loads.signalArguments[i][0]
                if (load.url.toString() === url && load.status !== WebEngineView.LoadStartedStatus)
                    return load.status
            }
            return undefined
        }

        function test_2_swappingTheFragmentDoesNotReload() {
            const seen = loads.count
            const asked = root.navigations.length
            notice.htmlStr = "<p>다른 내용</p>"
            // The page answers after the engine has dealt with any navigation asked before.
            compare(evaluate(notice, "document.querySelectorAll('p').length"), 3)
            compare(root.navigations.length, asked)
            compare(loads.count, seen)
        }

        function test_3_clickedLinkOpensInTheBrowserAndThePageStays() {
            const before = notice.url
            const link = "https://example.com/notice?id=7"
            mouseClick(notice, 40, 8 + 20)
            tryCompare(OpenedLinks, "urls", [link], 5000)
            // The click's navigation has ended, dropped: the page never left.
            tryVerify(() => ended(link) !== undefined, 5000)
            compare(ended(link), WebEngineView.LoadStoppedStatus)
            compare(notice.url, before)
            compare(evaluate(notice, "document.querySelectorAll('p').length"), 3)
        }

        function test_4_viewerHeaderIsTextAndItsFaceComesFromTheModule() {
            tryVerify(function() { return !viewer.loading && viewer.loadProgress === 100 }, 10000)
            compare(evaluate(viewer, "document.querySelector('.title').textContent"), "<b>제목</b>")
            compare(evaluate(viewer, "document.querySelectorAll('b').length"), 0)
            tryVerify(function() { return evaluate(viewer, "document.fonts.check('14px SUIT-Medium')") }, 5000)
            compare(evaluate(viewer, "document.images[1].naturalWidth"), 0)
        }

        function test_5_aPageEndingInATableIsShownWhole() {
            const view = createTemporaryObject(tableComponent, root)
            tryVerify(() => view.documentHeight > 0 && !view.loading, 20000)
            // Once its face has loaded, the page's height is the view's, the table's bottom border inside.
            tryVerify(() => evaluate(view, "document.fonts.status") === "loaded", 10000)
            tryVerify(() => evaluate(view, "window.innerHeight") === Math.round(view.height), 10000)
            const page = evaluate(view, "[document.documentElement.scrollHeight, window.innerHeight,"
                                  + " document.querySelector('table').getBoundingClientRect().bottom]")
            verify(page[0] <= page[1], "the page runs " + (page[0] - page[1]) + " px below the view")
            verify(page[2] <= page[1], "the table ends at " + page[2] + " in a view of " + page[1])
            // Its cells are in the page's face and size, not the engine's default.
            compare(evaluate(view, "getComputedStyle(document.querySelector('td')).fontSize"), "14px")
            compare(evaluate(view, "getComputedStyle(document.querySelector('td')).color"), "rgb(34, 34, 34)")
        }

        function test_6_aPageMovingByItselfOpensNothingAndAClickOpensOnce() {
            const before = OpenedLinks.urls.length
            const receipt = createTemporaryObject(receiptComponent, root, { address: Receipts.address })
            // Four moves by the page's timer, followed in the view, none in the browser.
            tryVerify(() => receipt.title === "receipt 5" && !receipt.loading, 20000)
            compare(Receipts.served(), ["1", "2", "3", "4", "5"])
            compare(OpenedLinks.urls.length, before)

            // A click on the link opens it once; the move its script makes right after stays in the view.
            mouseClick(receipt, 40, 30)
            tryVerify(() => OpenedLinks.urls.length === before + 1, 5000)
            compare(OpenedLinks.urls[before], "https://example.com/pay")
            tryVerify(() => receipt.title === "receipt 9" && !receipt.loading, 20000)
            compare(OpenedLinks.urls.length, before + 1)

            // A key press on the focused link is the member's too.
            receipt.forceActiveFocus()
            evaluate(receipt, "document.getElementById('pay').focus()")
            keyClick(Qt.Key_Return)
            tryVerify(() => OpenedLinks.urls.length === before + 2, 5000)
            compare(OpenedLinks.urls[before + 1], "https://example.com/pay")
        }
    }
}
