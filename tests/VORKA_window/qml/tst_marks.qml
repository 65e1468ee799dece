import QtQuick
import QtTest
import VORKA.Theme
import VORKA.Screens

// Small marks measured against their layout: the framed command note of the popups and the web home
// page tab's dot.
Item {
    id: stage
    width: 400
    height: 300

    Component {
        id: noteComponent
        FramedNote { width: 260 }
    }
    Component {
        id: tabComponent
        TabButton { dot: true }
    }

    TestCase {
        name: "Marks"
        when: windowShown

        function test_the_note_is_set_in_the_popup_size_padded_20_by_12_data() {
            return [
                { tag: "one line", text: "vorka-vpnd", lines: 1 },
                { tag: "two lines", text: "sudo systemctl restart \\\n  vorka-vpnd", lines: 2 },
            ]
        }
        function test_the_note_is_set_in_the_popup_size_padded_20_by_12(data) {
            const note = createTemporaryObject(noteComponent, stage, { text: data.text })
            const label = findChild(note, "noteText")
            compare(label.font.pixelSize, 13)
            compare(label.font.weight, Font.Medium)
            verify(label.font.family.indexOf("Mono") >= 0, label.font.family)
            compare(label.x, 20)
            compare(label.y, 12)
            compare(label.width, 260 - 40)
            compare(label.lineCount, data.lines)
            compare(note.height, data.lines * 20 + 24)
        }

        function test_the_homepage_dot_sits_on_the_texts_top_trailing_corner_moved_5_right_1_down() {
            const tab = createTemporaryObject(tabComponent, stage, { text: "Homepage" })
            const dot = findChild(tab, "dot")
            verify(dot.visible)
            compare(dot.width, 4)
            compare(dot.height, 4)
            const label = dot.parent
            compare(dot.x, label.width - 4 + 5)
            compare(dot.y, 0 + 1)
        }
    }
}
