#pragma once
// Carries a text set in the scene data for game code to read (a translation
// key, an image path).

#include <string>

#include "engine/core/Component.h"

namespace Vantrel {

class I18nHelper : public engine::core::Component {
public:
    std::string data;
    // An authoring command; nothing happens at run time.
    void ImagePathSet() {}
};

} // namespace Vantrel
