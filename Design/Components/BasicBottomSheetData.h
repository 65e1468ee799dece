#pragma once

#include "Design/Components/BottomSheetData.h"

namespace Design {

// The plain sheet's record.
class BasicBottomSheetData : public Design::BottomSheetData {
    Q_OBJECT
    QML_ELEMENT

public:
    using BottomSheetData::BottomSheetData;
};

} // namespace Design
