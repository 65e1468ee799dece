import QtQuick
import QtTest
import Design

Item {
    id: root
    width: 300
    height: 200

    // The owners of a path, as the app's navigation manager is: a list it replaces, or a list model.
    QtObject {
        id: manager
        property var path: []
    }
    ListModel { id: modelPath }

    Component {
        id: screen
        Rectangle {
            property var value
            objectName: "screen " + value
            color: "white"
        }
    }
    Component { id: badge; Rectangle { width: 40; height: 20; color: "#3478F6" } }

    NavigationRootLayout {
        id: byList
        width: 300
        height: 200
        path: manager.path
        backgroundColor: "#EEEEEE"
        content: badge
        destination: screen
    }
    NavigationRootLayout {
        id: byModel
        width: 300
        height: 200
        visible: false
        path: modelPath
        content: badge
        destination: screen
    }
    NavigationLayout {
        id: plain
        width: 300
        height: 200
        visible: false
        backgroundColor: "#FF0000"
        content: badge
    }

    TestCase {
        name: "Navigation"
        when: windowShown

        function values(layout) {
            const result = []
            for (let i = 1; i < layout.stack.depth; ++i)
                result.push(layout.stack.get(i).value)
            return result
        }

        function init() {
            manager.path = []
            modelPath.clear()
            tryCompare(byList.stack, "depth", 1)
            tryCompare(byModel.stack, "depth", 1)
            // Positions are read once the last pop has ended, never mid-slide.
            tryVerify(() => !byList.stack.busy && !byModel.stack.busy, 10000)
        }

        function test_ownersListDrivesTheStack() {
            manager.path = ["login"]
            tryCompare(byList.stack, "depth", 2)
            const first = byList.stack.get(1)
            manager.path = manager.path.concat(["notice", 7])
            tryCompare(byList.stack, "depth", 4)
            compare(values(byList), ["login", "notice", 7])
            compare(byList.stack.get(1), first, "the screens the path still starts with are kept")
            manager.path = ["login", "settings"]
            tryCompare(byList.stack, "depth", 3)
            compare(values(byList), ["login", "settings"])
            compare(byList.stack.get(1), first)
            manager.path = []
            tryCompare(byList.stack, "depth", 1)
            compare(byList.stack.currentItem.objectName, "root")
        }

        function test_listModelDrivesTheStack() {
            modelPath.append({ value: "detail" })
            tryCompare(byModel.stack, "depth", 2)
            modelPath.append({ value: "notice" })
            tryCompare(byModel.stack, "depth", 3)
            compare(values(byModel), ["detail", "notice"])
            compare(byModel.stack.currentItem.value, "notice")
            modelPath.remove(1)
            tryCompare(byModel.stack, "depth", 2)
            modelPath.setProperty(0, "value", "settings")
            tryVerify(() => byModel.stack.currentItem.value === "settings")
            compare(byModel.stack.depth, 2)
        }

        function test_rootIsTheContentCentredOnTheColour() {
            const rootScreen = byList.stack.get(0)
            const content = findChild(rootScreen, "content")
            compare(content.mapToItem(byList, 0, 0).x, 130)
            compare(content.mapToItem(byList, 0, 0).y, 90)
            const background = findChild(rootScreen, "background")
            compare(background.width, 300)
            compare(background.height, 200)
            compare(background.color, Qt.color("#EEEEEE"))
        }

        function test_plainLayoutCentresItsContentOnAFullBackground() {
            const content = findChild(plain, "content")
            compare(content.mapToItem(plain, 0, 0).x, 130)
            compare(content.mapToItem(plain, 0, 0).y, 90)
            const background = findChild(plain, "background")
            compare(background.width, 300)
            compare(background.height, 200)
        }
    }
}
