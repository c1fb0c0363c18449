#pragma once
// Types with one field of every kind scene data knows, for the scene data
// tests and the scene data fuzz target: an enumeration written by name, a
// plain struct, and a sink component holding a value of each kind. Each user
// registers its sink under its own component name (with SceneSinkFields) and
// picks the component type the sink's `probe` reference accepts.
//
// Include it from one source file of a program: it registers Style.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/AssetTypes.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "engine/core/RectTransform.h"
#include "engine/core/TypeRegistry.h"

namespace test_support {

enum class Mode { Off, Slow, Fast };

struct Style {
    engine::core::Color color;
    float size = 1;
    std::vector<int> steps;
    bool operator==(const Style&) const = default;
};

template <class Probe>
class SceneSink : public engine::core::Component {
public:
    bool flag = false;
    int32_t count = 0;
    uint8_t small = 0;
    int64_t big = 0;
    uint64_t huge = 0;
    float ratio = 0;
    double precise = 0;
    std::string text;
    Mode mode = Mode::Off;
    Mode mode_number = Mode::Off; // the same enumeration, given as a number
    engine::core::Vector2 v2;
    engine::core::Vector3 v3;
    engine::core::Vector4 v4;
    engine::core::Quaternion rot;
    engine::core::Color tint;
    engine::core::Color tint_array; // the same kind, given as an array
    engine::core::Rect area;
    engine::core::Ref<engine::core::GameObject> target;
    engine::core::Ref<Probe> probe;
    engine::core::Ref<engine::core::RectTransform> rect;
    engine::core::AssetRef<engine::core::TextAsset> asset;
    std::vector<int> numbers;
    std::vector<std::string> names;
    std::vector<engine::core::Ref<engine::core::GameObject>> targets;
    Style style;
    std::vector<Style> styles;
    engine::core::SerializedEvent<> onClick;
    engine::core::SerializedEvent<int> onValue;
};

// Registers every field of a SceneSink (or of a type derived from one) under its member's name.
template <class Sink>
void SceneSinkFields(engine::core::TypeBuilder<Sink>& type) {
    type.Field("flag", &Sink::flag)
        .Field("count", &Sink::count)
        .Field("small", &Sink::small)
        .Field("big", &Sink::big)
        .Field("huge", &Sink::huge)
        .Field("ratio", &Sink::ratio)
        .Field("precise", &Sink::precise)
        .Field("text", &Sink::text)
        .Field("mode", &Sink::mode)
        .Field("mode_number", &Sink::mode_number)
        .Field("v2", &Sink::v2)
        .Field("v3", &Sink::v3)
        .Field("v4", &Sink::v4)
        .Field("rot", &Sink::rot)
        .Field("tint", &Sink::tint)
        .Field("tint_array", &Sink::tint_array)
        .Field("area", &Sink::area)
        .Field("target", &Sink::target)
        .Field("probe", &Sink::probe)
        .Field("rect", &Sink::rect)
        .Field("asset", &Sink::asset)
        .Field("numbers", &Sink::numbers)
        .Field("names", &Sink::names)
        .Field("targets", &Sink::targets)
        .Field("style", &Sink::style)
        .Field("styles", &Sink::styles)
        .Field("onClick", &Sink::onClick)
        .Field("onValue", &Sink::onValue);
}

} // namespace test_support

VANTREL_ENUM_NAMES(test_support::Mode, {test_support::Mode::Off, "Off"}, {test_support::Mode::Slow, "Slow"},
                   {test_support::Mode::Fast, "Fast"});

namespace test_support {

VANTREL_REGISTER_STRUCT(Style) {
    type.Field("color", &Style::color).Field("size", &Style::size).Field("steps", &Style::steps);
}

} // namespace test_support
