#pragma once
// Assign-if-changed helpers for property setters: each stores the new value
// only when it differs from the current one and returns whether it did.

#include <concepts>
#include <memory>
#include <type_traits>

#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace Vantrel {

class SetPropertyUtility {
public:
    static bool SetColor(engine::core::Color& currentValue, const engine::core::Color& newValue) {
        if (currentValue.r == newValue.r && currentValue.g == newValue.g && currentValue.b == newValue.b &&
            currentValue.a == newValue.a)
            return false;
        currentValue = newValue;
        return true;
    }

    template <class T>
        requires std::equality_comparable<T>
    static bool SetStruct(T& currentValue, const T& newValue) {
        if (currentValue == newValue) return false;
        currentValue = newValue;
        return true;
    }

    template <class T>
        requires std::equality_comparable<T>
    static bool SetEquatableStruct(T& currentValue, const T& newValue) {
        return SetStruct(currentValue, newValue);
    }

    // References compare by identity; absent equals absent. For Ref<T> a
    // destroyed object counts as absent.
    template <class T>
    static bool SetClass(T*& currentValue, std::type_identity_t<T*> newValue) {
        if (currentValue == newValue) return false;
        currentValue = newValue;
        return true;
    }
    template <class T>
    static bool SetClass(std::shared_ptr<T>& currentValue, const std::type_identity_t<std::shared_ptr<T>>& newValue) {
        if (currentValue == newValue) return false;
        currentValue = newValue;
        return true;
    }
    template <class T>
    static bool SetClass(engine::core::Ref<T>& currentValue, const std::type_identity_t<engine::core::Ref<T>>& newValue) {
        T* current = currentValue.Get();
        T* next = newValue.Get();
        if (current == next) return false;
        currentValue = newValue;
        return true;
    }
};

} // namespace Vantrel
