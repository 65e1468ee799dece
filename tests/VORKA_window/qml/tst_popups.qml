import QtQuick
import QtTest
import VORKA.Theme
import VORKA.App
import VORKA.Screens
import WindowTest
import ScreenTexts

// Every root popup kind as the root view draws it: title, message, buttons and their weights, what a
// button reports and that the popup is already down when it does; a screenshot of each.
Item {
    id: stage
    width: 860
    height: 612

TestCase {
    id: testCase
    name: "Popups"
    when: windowShown

    property var view: null

    Component {
        id: rootView
        RootView { width: 860; height: 612 }
    }

    function init() {
        TestBed.reset()
        TestBed.useManualClock(false)
        AppManager.rootView = RootStatus.Login
        view = createTemporaryObject(rootView, stage)
        tryVerify(() => view.screen && view.screen.objectName === "loginView")
    }

    function shot(name) {
        // A still scene draws no frame of itself: ask for one, then wait for it.
        view.Window.window.update()
        waitForRendering(view)
        const image = grabImage(view)
        image.save(TestBed.screenshotFolder + "/popup-" + name + ".png")
        // The receipt's page is the service's.
        compare(ScreenTexts.hangul(view).filter((text) => text !== "영수증"), [], "Korean on the English screen " + name)
    }

    function texts(item, names, out) {
        if (!item)
            return out
        if (item.visible && names.indexOf(item.objectName) >= 0 && item.text !== undefined)
            out.push(item.text)
        for (let i = 0; i < item.children.length; ++i)
            texts(item.children[i], names, out)
        return out
    }

    function isBold(button) {
        const label = button.contentItem.item
        return label.record.font.fontName.indexOf("Bold") >= 0 && Qt.colorEqual(label.record.textColor, Theme.gray70)
    }

    // kind, title key (undefined: no title row; "": an empty one), message keys (framed ones marked),
    // buttons [key, bold], the calls each button makes.
    function test_cards_data() {
        const one = (key) => [[key, true]]
        const two = [["Cancel", false], ["OK", true]]
        return [
            { tag: "connect", kind: PopupKind.Connect, title: undefined, messages: ["Popup_Connect"],
              buttons: [["Cancel", false]], calls: [["connect hidden"]], progress: true },
            { tag: "endConnect", kind: PopupKind.EndConnect, title: "Disconnect", messages: ["Popup_End_Connect"],
              buttons: one("OK"), calls: [["endConnect hidden"]] },
            { tag: "duplicateDevice", kind: PopupKind.DuplicateDevice, title: "Duplicate_Device",
              messages: ["Popup_Duplicate_Device"], buttons: two, calls: [["false hidden"], ["true hidden"]] },
            { tag: "duplicateConnect", kind: PopupKind.DuplicateConnect, title: "Duplicate_Connect", messages: [],
              buttons: two, calls: [["false hidden"], ["true hidden"]], highlight: true },
            { tag: "reset", kind: PopupKind.Reset, title: "VPN_Reset", messages: ["Popup_VPN_Reset"], buttons: two,
              calls: [["false hidden"], ["true hidden"]] },
            { tag: "resetFail", kind: PopupKind.ResetFail, title: "VPN_Reset",
              messages: ["Popup_Reset_Fail", "*Popup_Reset_VPN_Setting"], buttons: one("OK"),
              calls: [["resetFail hidden"]] },
            { tag: "logout", kind: PopupKind.Logout, title: "Logout", messages: ["Popup_Logout"], buttons: two,
              calls: [["false hidden"], ["true hidden"]] },
            { tag: "pendingPayment", kind: PopupKind.PendingPayment, title: "Payment_Waiting",
              messages: ["Popup_Payment_Pending"], buttons: one("OK"), calls: [["pendingPayment hidden"]] },
            { tag: "update", kind: PopupKind.Update, title: "Update_Info", messages: ["Popup_Update"],
              buttons: one("OK"), calls: [["update hidden"]] },
            { tag: "empty", kind: PopupKind.Empty, title: "", messages: [], buttons: one("OK"), calls: [[]] },
            { tag: "failConnect", kind: PopupKind.FailConnect, title: "Connect_Fail", messages: ["Popup_Fail_Connect"],
              buttons: one("OK"), calls: [[]] },
            { tag: "failReconnect", kind: PopupKind.FailReconnect, title: "", messages: ["Popup_Fail_Reconnect"],
              buttons: one("OK"), calls: [[]] },
            { tag: "resetComplete", kind: PopupKind.ResetComplete, title: "VPN_Reset",
              messages: ["Popup_VPN_Reset_Complete"], buttons: one("OK"), calls: [[]] },
            { tag: "networkError", kind: PopupKind.NetworkError, title: "Network_Error",
              messages: ["Popup_Network_Error"], buttons: one("OK"), calls: [[]] },
            { tag: "cancelPayment", kind: PopupKind.CancelPayment, title: "Payment_Cancel",
              messages: ["Popup_Payment_Cancel"], buttons: one("OK"), calls: [[]] },
            { tag: "serviceLimit", kind: PopupKind.ServiceLimit, title: "Service_Limit",
              messages: ["Popup_Service_Limit"], buttons: one("OK"), calls: [[]] },
            { tag: "noReceipt", kind: PopupKind.NoReceipt, title: "", messages: [], buttons: one("OK"), calls: [[]] },
            { tag: "failFindUserInfo", kind: PopupKind.FailFindUserInfo, title: "Find_User_Info",
              messages: ["Popup_Not_Exist_User_Info"], buttons: one("OK"), calls: [[]] },
            { tag: "saveSetting", kind: PopupKind.SaveSetting, title: "Save_Complete", messages: ["Popup_Save_Setting"],
              buttons: one("OK"), calls: [[]] },
            { tag: "shortcutFail", kind: PopupKind.ShortcutFail, title: "Shortcut_Setting",
              messages: ["Popup_Shortcut_Fail"], buttons: one("OK"), calls: [[]] },
            { tag: "launchSysex", kind: PopupKind.LaunchSysex, title: "Network_Extension",
              messages: ["Popup_Sysex_Enable", "*Popup_Sysex_Install_Setting_Path", "Popup_Sysex_limited_OpenVPN"],
              buttons: one("OK"), calls: [[]] },
            { tag: "anotherUserConnected", kind: PopupKind.AnotherUserConnected, title: "Another_User",
              messages: ["Popup_Another_User_Connected"], buttons: one("OK"), calls: [[]] },
        ]
    }

    function test_cards(data) {
        for (let b = 0; b < data.buttons.length; ++b) {
            TestBed.clearCalls()
            TestBed.showPopup(data.kind)
            // The empty kind is drawn but never raised: it only hides.
            if (data.kind === PopupKind.Empty) {
                verify(!AppManager.isRootPopup)
                AppManager.isRootPopup = true
            }
            const popup = findChild(view, "popupView")
            tryVerify(() => popup.opacity === 1 && popup.card !== null)
            const card = popup.card
            compare(card.objectName, data.buttons.length === 2 ? "twoButtonCard" : "oneButtonCard")
            compare(card.width, 300)

            const title = findChild(card, "title")
            if (data.title === undefined) {
                verify(!title.parent.visible, "no title row")
            } else {
                verify(title.parent.visible, "a title row")
                compare(title.text, data.title === "" ? "" : qsTrId(data.title))
            }
            const expected = data.messages.map((m) => qsTrId(m.replace("*", "")))
            compare(texts(card, ["message", "noteText"], []), expected)
            compare(texts(card, ["noteText"], []).length, data.messages.filter((m) => m[0] === "*").length)
            const highlight = findChild(card, "highlightMessage")
            if (data.highlight) {
                verify(highlight.visible)
                compare(highlight.allText, qsTrId("Current") + " S1000001 " + qsTrId("Popup_Duplicate_Connect"))
                compare(highlight.highlightText, "S1000001")
            }
            // A screen reader hears what the card shows: the title and the message, a line's ID in its place.
            const shown = (data.title ? [qsTrId(data.title)] : []).concat(data.highlight ? [highlight.allText] : expected)
            compare(findChild(popup, "presentation").Accessible.name, shown.join(" "))
            compare(findChild(card, "progressAnimation").visible, data.progress === true)

            const names = data.buttons.length === 2 ? ["leftButton", "rightButton"] : ["leftButton"]
            for (let i = 0; i < names.length; ++i) {
                const button = findChild(card, names[i])
                compare(button.contentItem.item.record.text, qsTrId(data.buttons[i][0]))
                compare(isBold(button), data.buttons[i][1], names[i] + " weight")
            }
            if (b === data.buttons.length - 1)
                shot(data.tag)
            mouseClick(findChild(card, names[b]))
            tryVerify(() => !AppManager.isRootPopup)
            compare(TestBed.calls, data.calls[b])
        }
    }

    Component {
        id: lineProbe
        Text { wrapMode: Text.Wrap }
    }

    // The lines of a card's messages that Qt would break at their width less a few pixels: a line that
    // only just fits breaks with a slightly wider face or a hinting change, leaving a word alone below.
    function linesThatWrap(card) {
        const margin = 4
        const found = []
        const walk = (item) => {
            if (!item)
                return
            if (item.visible && ["message", "noteText", "highlightMessage"].indexOf(item.objectName) >= 0) {
                const highlight = item.objectName === "highlightMessage"
                const probe = createTemporaryObject(lineProbe, stage, {
                    font: highlight ? item.font.font : item.font,
                    width: item.width - margin
                })
                for (const line of (highlight ? item.allText : item.text).split("\n")) {
                    probe.text = line
                    if (probe.lineCount !== 1)
                        found.push("\"" + line + "\": " + probe.implicitWidth.toFixed(1) + " of " + item.width)
                }
            }
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(card)
        return found
    }

    // Every message line of every card, in the run's language, keeps to one line: the texts carry their
    // line breaks themselves.
    function test_every_message_line_fits_data() {
        return test_cards_data().filter((row) => row.messages.length > 0 || row.highlight)
            .concat([{ tag: "disconnect", kind: PopupKind.Disconnect }])
    }
    function test_every_message_line_fits(data) {
        TestBed.showPopup(data.kind)
        const popup = findChild(view, "popupView")
        tryVerify(() => popup.opacity === 1 && popup.card !== null)
        tryVerify(() => texts(popup.card, ["message", "noteText"], []).length > 0
                  || findChild(popup.card, "highlightMessage").visible)
        compare(linesThatWrap(popup.card), [])
    }

    // The failed connect's popup with each cause it names: what happened and the command to type in its
    // frame, each a sentence in the member's language, never the system's own words (which stay in the
    // log); the key texts keep to their lines, and nothing of the card is cut off by the card or the window.
    function test_failed_connect_causes_data() {
        const charon = "initiate failed: establishing CHILD_SA 'vorka-1000' failed (charon: establishing IKE_SA "
            + "failed, peer not responding)"
        return [
            { tag: "serviceNotRunning", detail: "",
              messages: ["Popup_Fail_Connect_Service_Stopped", "*Popup_Fail_Connect_Start_Service"] },
            { tag: "ikev2NotRunning", detail: "",
              messages: ["Popup_Fail_Connect_IKEv2_Stopped", "*Popup_Fail_Connect_Start_IKEv2"] },
            { tag: "serviceDenied", detail: "",
              messages: ["Popup_Fail_Connect_Service_Denied", "*Popup_Fail_Connect_Join_Group"] },
            { tag: "handoff", detail: "cannot create a file in /var/lib/app.vorka.client.handoff/1000: Permission denied",
              messages: ["Popup_Fail_Connect_Handoff", "*Popup_Reset_VPN_Setting"] },
            { tag: "networkSettings", detail: "The network settings were not applied: cannot open /etc/resolv.conf",
              messages: ["Popup_Fail_Connect_Network_Settings", "*Popup_Reset_VPN_Setting"] },
            { tag: "serverRefused",
              detail: "openvpn refused the server's pushed settings: OPTIONS ERROR: compression is not allowed",
              messages: ["Popup_Fail_Connect_Server_Refused"] },
            { tag: "settingsUnreadable", cause: "serverRefused",
              detail: "the provider could not read its configuration: the profile lacks \"subID\"",
              messages: ["Popup_Fail_Connect_Settings_Unreadable"] },
            { tag: "serviceCall", cause: "other",
              detail: "the provider's call to the service failed: httpErrorResponse(500)",
              messages: ["Popup_Fail_Connect", "Popup_Fail_Reason_Service_Call"] },
            { tag: "timedOut", cause: "other", detail: "The connection timed out: no answer from 203.0.113.9",
              messages: ["Popup_Fail_Connect", "Popup_Fail_Reason_Timed_Out"] },
            { tag: "other", detail: charon, messages: ["Popup_Fail_Connect"] },
            // A server's words, markup or not, are not shown at all.
            { tag: "markup", cause: "other", detail: "AUTH_FAILED <b>try</b> <img src=\"https://203.0.113.9/x.png\">",
              messages: ["Popup_Fail_Connect"] },
        ]
    }
    function test_failed_connect_causes(data) {
        TestBed.showFailConnect(data.cause || data.tag, data.detail)
        const popup = findChild(view, "popupView")
        tryVerify(() => popup.opacity === 1 && popup.card !== null)
        const card = popup.card
        shot("failConnect-" + data.tag)
        compare(texts(card, ["message", "noteText"], []), data.messages.map((m) => qsTrId(m.replace("*", ""))))
        compare(texts(card, ["noteText"], []).length, data.messages.filter((m) => m[0] === "*").length)
        compare(linesThatWrap(card), [])
        const inside = (item, outer) => {
            const r = item.mapToItem(outer, 0, 0)
            return r.x >= 0 && r.y >= 0 && r.x + item.width <= outer.width + 0.5 && r.y + item.height <= outer.height + 0.5
        }
        verify(inside(card, view), "the card is cut off by the window")
        const check = (item) => {
            if (!item)
                return
            if (item.visible && ["message", "noteText"].indexOf(item.objectName) >= 0)
                verify(inside(item, card), "cut off: " + item.text)
            for (let i = 0; i < item.children.length; ++i)
                check(item.children[i])
        }
        check(card)
        mouseClick(findChild(card, "leftButton"))
        tryVerify(() => !AppManager.isRootPopup)
    }

    function test_progress_kinds_offer_nothing_to_tap() {
        const popup = findChild(view, "popupView")
        for (const kind of [PopupKind.Indicator, PopupKind.Disconnect]) {
            TestBed.showPopup(kind)
            tryVerify(() => popup.opacity === 1 && popup.card !== null)
            shot(kind === PopupKind.Indicator ? "indicator" : "disconnect")
            verify(kind === PopupKind.Indicator ? popup.card.objectName === "indicator"
                                                : popup.card.objectName === "plainCard")
            if (kind === PopupKind.Disconnect)
                compare(texts(popup.card, ["message"], []), [qsTrId("Popup_Disconnect")])
            mouseClick(popup.card)
            mouseClick(view, 20, 20)
            verify(AppManager.isRootPopup)
        }
    }

    // The window's software renderer repaints only what changed: a card that has come and gone must
    // leave the screen as it was (the outer pixels of its rounded corners used to stay behind at the
    // window's top left).
    function test_a_closed_card_leaves_nothing_behind() {
        const popup = findChild(view, "popupView")
        view.Window.window.update()
        waitForRendering(view)
        const before = grabImage(view)
        TestBed.showPopup(PopupKind.Connect)
        tryVerify(() => popup.opacity === 1 && popup.card !== null)
        mouseClick(findChild(popup.card, "leftButton"))
        tryVerify(() => !popup.visible)
        view.Window.window.update()
        waitForRendering(view)
        const after = grabImage(view)
        let changed = 0
        for (let y = 0; y < 200; ++y) {
            for (let x = 0; x < 320; ++x) {
                if (!Qt.colorEqual(before.pixel(x, y), after.pixel(x, y)))
                    ++changed
            }
        }
        compare(changed, 0, "pixels changed at the top left")
    }

    function test_the_dim_layer_takes_clicks_and_a_hidden_popup_lets_them_through() {
        const signUp = findChild(view, "signUpButton")
        TestBed.showPopup(PopupKind.SaveSetting)
        tryVerify(() => findChild(view, "popupView").opacity === 1)
        mouseClick(signUp)
        compare(TestBed.opened.length, 0)
        verify(AppManager.isRootPopup)
        mouseClick(findChild(findChild(view, "popupView").card, "leftButton"))
        tryVerify(() => findChild(view, "popupView").opacity === 0)
        mouseClick(signUp)
        tryVerify(() => TestBed.opened.length === 1 && TestBed.opened[0].endsWith("/signup"))
    }

    // The pointer resting over the screen under a popup: neither its moves nor the hover Qt Quick sends
    // at each frame reach the screen's buttons; once the popup goes they do.
    function test_the_screen_under_a_popup_takes_no_hover() {
        const signUp = findChild(view, "signUpButton")
        // The style takes hovers only where the platform asks for hover effects.
        signUp.hoverEnabled = true
        TestBed.showPopup(PopupKind.SaveSetting)
        tryVerify(() => findChild(view, "popupView").opacity === 1)
        mouseMove(signUp)
        mouseMove(signUp, signUp.width / 2 + 1, signUp.height / 2)
        view.Window.window.update()
        waitForRendering(view)
        verify(!signUp.hovered)
        mouseClick(findChild(findChild(view, "popupView").card, "leftButton"))
        tryVerify(() => findChild(view, "popupView").opacity === 0)
        mouseMove(signUp)
        tryVerify(() => signUp.hovered)
    }

    function test_bottom_sheet_writes_the_row_and_closes() {
        TestBed.showPopup(PopupKind.BottomSheet)
        const popup = findChild(view, "popupView")
        tryVerify(() => popup.opacity === 1 && popup.card !== null)
        const sheet = popup.card
        compare(sheet.objectName, "bottomSheet")
        tryVerify(() => Math.abs(sheet.panel.y + sheet.panel.height - view.height) < 0.5)
        shot("bottomSheet")
        mouseClick(findChild(sheet, "row2"))
        tryVerify(() => !AppManager.isRootPopup)
        compare(TestBed.calls, ["row 2 shown"])
    }

    function test_receipt_has_only_its_close_button() {
        TestBed.showPopup(PopupKind.Reciept)
        const popup = findChild(view, "popupView")
        tryVerify(() => popup.opacity === 1 && popup.card !== null)
        // The sheet shows the page at its address.
        tryVerify(() => findChild(popup.card, "receiptPage") !== null)
        const page = findChild(popup.card, "receiptPage")
        tryVerify(() => page.loadProgress === 100 && !page.loading, 20000)
        compare(page.title, "영수증")
        shot("reciept")
        mouseClick(findChild(popup.card, "closeButton"))
        tryVerify(() => !AppManager.isRootPopup)
        compare(TestBed.calls, [])
    }

    // The card of a popup raised while another is on screen, coming or going is the same card, pixel
    // for pixel, as the one raised alone, and its button takes the click. The error popups of a failed
    // reload arrive like this: over the connect popup just hidden, over the disconnect progress, or
    // while the previous card still fades out.
    function test_a_popup_raised_over_another_is_whole_and_takes_clicks_data() {
        const popup = () => findChild(view, "popupView")
        const shown = () => tryVerify(() => popup().opacity === 1 && popup().card !== null)
        return [
            { tag: "over a shown card", before: () => { TestBed.showPopup(PopupKind.SaveSetting); shown() } },
            { tag: "over a card easing in", before: () => TestBed.showPopup(PopupKind.Logout) },
            { tag: "over a card leaving", before: () => {
                TestBed.showPopup(PopupKind.SaveSetting)
                shown()
                mouseClick(findChild(popup().card, "leftButton"))
                verify(popup().visible && popup().opacity > 0, "still fading out")
            } },
            { tag: "after the connect popup was hidden", before: () => {
                TestBed.showPopup(PopupKind.Connect)
                shown()
                TestBed.showPopup(PopupKind.Empty)
            } },
            { tag: "over the disconnect progress", before: () => { TestBed.showPopup(PopupKind.Disconnect); shown() } },
            { tag: "over the loading indicator", before: () => { TestBed.showPopup(PopupKind.Indicator); shown() } },
            // A shorter card first: the sheet takes the whole overlay, and what comes after it is not
            // held to the size of the card before it.
            { tag: "over the bottom sheet", before: () => {
                TestBed.showPopup(PopupKind.SaveSetting)
                shown()
                TestBed.showPopup(PopupKind.BottomSheet)
                shown()
            } },
        ]
    }

    function test_a_popup_raised_over_another_is_whole_and_takes_clicks(data) {
        const popup = findChild(view, "popupView")
        // The card as it is drawn when raised alone.
        TestBed.showPopup(PopupKind.NetworkError)
        tryVerify(() => popup.opacity === 1 && popup.card !== null)
        tryVerify(() => findChild(popup.card, "leftButton").activeFocus)
        const alone = { height: popup.card.height, image: snapshot() }
        mouseClick(findChild(popup.card, "leftButton"))
        tryVerify(() => !popup.visible)

        data.before()
        TestBed.clearCalls()
        TestBed.showPopup(PopupKind.NetworkError)
        tryVerify(() => popup.opacity === 1 && popup.card !== null && popup.card.objectName === "oneButtonCard")
        tryVerify(() => findChild(popup.card, "leftButton").activeFocus)
        const card = popup.card
        compare(card.height, alone.height, "the card's height")
        compare(card.height, card.implicitHeight, "the card as tall as what it holds")
        const button = findChild(card, "leftButton")
        verify(button.height > 0, "the button has its height")
        const bottom = button.mapToItem(card, 0, button.height).y
        verify(bottom <= card.height + 0.5, "the button inside the card")
        const image = snapshot()
        let differ = 0
        for (let y = 0; y < image.height; y += 2) {
            for (let x = 0; x < image.width; x += 2) {
                if (!Qt.colorEqual(image.pixel(x, y), alone.image.pixel(x, y)))
                    ++differ
            }
        }
        compare(differ, 0, "pixels unlike the card raised alone")
        mouseClick(button)
        tryVerify(() => !AppManager.isRootPopup)
        tryVerify(() => !popup.visible)
    }

    // The whole stage as drawn now.
    function snapshot() {
        view.Window.window.update()
        waitForRendering(view)
        return grabImage(view)
    }

    function test_return_and_space_press_the_focused_button() {
        TestBed.showPopup(PopupKind.Reset)
        const popup = findChild(view, "popupView")
        tryVerify(() => popup.opacity === 1 && popup.card !== null)
        tryVerify(() => findChild(popup.card, "leftButton").activeFocus)
        keyClick(Qt.Key_Tab)
        verify(findChild(popup.card, "rightButton").activeFocus)
        keyClick(Qt.Key_Return)
        tryCompare(TestBed, "calls", ["true hidden"])

        TestBed.clearCalls()
        TestBed.showPopup(PopupKind.Logout)
        tryVerify(() => popup.card !== null && findChild(popup.card, "leftButton").activeFocus)
        keyClick(Qt.Key_Space)
        tryCompare(TestBed, "calls", ["false hidden"])
    }
}
}
