import QtQuick
import Design

// A bottom sheet of rows; BottomSheetFrame says how it opens, closes and reports the chosen row.
BottomSheetFrame {
    header: null
}
