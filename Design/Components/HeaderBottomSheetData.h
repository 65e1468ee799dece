#pragma once

#include "Design/Components/BottomSheetData.h"

namespace Design {

// The header sheet's record: headerPadding lies between the header and the first row.
class HeaderBottomSheetData : public Design::BottomSheetData {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal headerPadding MEMBER headerPadding NOTIFY changed)

public:
    using BottomSheetData::BottomSheetData;

    qreal headerPadding = 0;
};

} // namespace Design
