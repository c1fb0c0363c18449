#pragma once
// Sizes its rectangle to cover the whole interface root (the object named
// "GUI") while keeping the rectangle's first-frame aspect ratio: one axis
// matches the root, the other overhangs it. Fits on its first frame and once
// more on the frame after (when the root's own layout has settled), never
// again; every fit starts from the first-frame size, so fits do not drift.

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Routine.h"

class AutoSetRectSize : public engine::core::Component {
public:
    // Shared by every instance; looked up again only once its object is gone.
    static engine::core::Ref<engine::core::RectTransform> GUIROOT;

    float rectw = 0;
    float recth = 0;
    float rectAspect = 0;
    float screenw = 0;
    float screenh = 0;
    engine::core::Ref<engine::core::RectTransform> RECT;

    void Auto();
    engine::core::Routine WaitAuto();

protected:
    void OnFirstFrame() override;

private:
    // Reports a missing root or an empty rectangle once, not at every fit.
    void ReportOnce(const std::string& why);
    bool _reported = false;
};
