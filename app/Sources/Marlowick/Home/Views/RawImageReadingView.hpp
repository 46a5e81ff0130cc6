#pragma once
// The sheet that shows while the image picked to be written over a drive has its first
// blocks read: the file's name, what is being done, a busy bar that shows the read is alive,
// and Cancel. No state and no logic: its
// texts come from the model's RawImageReading, and closing it by any means (Cancel,
// Escape, the window's close button) is the model's to hear, through the home view. It
// acts on nothing, so Return does nothing in it: a Return meant for the file picker never
// lands on the sheet that follows.

#include "Home/RawImageReading.hpp"
#include "UI/Sheet.hpp"

namespace marlowick {

class RawImageReadingView : public ui::Sheet {
    Q_OBJECT
public:
    RawImageReadingView(QWidget& window, const RawImageReading& reading);

    static constexpr int sheetWidth = 420;
};

}  // namespace marlowick
