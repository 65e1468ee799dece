#pragma once

#include "Design/Components/BottomSheetItemData.h"

namespace Design {

// The standard row's record.
class BasicBottomSheetItemData : public Design::BottomSheetItemData {
    Q_OBJECT
    QML_ELEMENT

public:
    using BottomSheetItemData::BottomSheetItemData;
};

} // namespace Design
