#pragma once
// The system's standard button: the toolkit's button with a click sound
// played through AudioManager, long-press events on the game clock, and held
// listeners that survive RemoveAllListeners (game code resets reused buttons
// with it).
//
// Long press: onLongPressBegin on every pointer down; onLongPress once a
// frame at most while held at least longPressDuration, repeats at least
// longPressInterval apart; on release after longPressDuration, onLongPressEnd
// and no click (so no click sound). A hold of exactly longPressDuration
// counts, whatever the clock read at the press (a microsecond of slack takes
// up the rounding of the summed frame times). Leaving the button ends the
// press. So does the button being disabled, hidden or made non-interactable mid-press:
// it would otherwise repeat onLongPress forever once shown again, as no
// release ever reaches it.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/ui/Button.h"

class MyButton : public engine::ui::Button {
public:
    using Action = engine::core::Delegate<>;

    bool playSfx = true;
    std::string sfxName;          // empty: "SFX/main_click"
    float longPressDuration = 1.0f;
    engine::core::SerializedEvent<> onLongPress;
    engine::core::SerializedEvent<> onLongPressBegin;
    engine::core::SerializedEvent<> onLongPressEnd;

    MyButton();

    // Removes every code-added click listener, then adds the click sound and
    // the held listeners back, in that order.
    void RemoveAllListeners();
    // Remembers `callback` and adds it to the click event; twice is twice.
    void AddHoldListener(const Action& callback);
    // Removes each held listener from the click event and empties the list.
    void ClearHoldListeners();
    // Removes one registration of `callback` from the click event only; a
    // held callback comes back with the next RemoveAllListeners.
    void RemoveListener(const Action& callback);
    // Plays the click sound (fade 0, no loop) unless playSfx is off.
    void PlaySfx();

    // The click-sound listener, as registered on the click event.
    const Action& ClickSoundListener() const { return _playSfxAction; }
    bool IsLongPressing() const { return _isLongPressing; }
    // Absent until the first AddHoldListener, and again after destruction.
    const std::optional<std::vector<Action>>& HoldActions() const { return holdactions; }

    void OnPointerDown(engine::ui::PointerEventData& eventData) override;
    void OnPointerUp(engine::ui::PointerEventData& eventData) override;
    void OnPointerExit(engine::ui::PointerEventData& eventData) override;

    static constexpr const char* kDefaultSfx = "SFX/main_click";

protected:
    void OnFirstFrame() override;
    void OnUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    const float longPressInterval = 0.1f;
    double _pressTime = 0;
    double _lastTriggerTime = 0;
    bool _isLongPressing = false;
    std::optional<std::vector<Action>> holdactions;
    Action _playSfxAction;
};
