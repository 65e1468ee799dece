import QtQuick
import Design

// A bottom sheet with the caller's header (a grab handle, a title) above its rows, record.headerPadding
// below the header.
BottomSheetFrame {
    headerPadding: (record as HeaderBottomSheetData)?.headerPadding ?? 0
}
