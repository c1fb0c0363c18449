// MyButton driven by real pointer events through the event system, with the
// click sound loaded from a package and heard in the audio sink.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Screen.h"
#include "shell/widgets/button/MyButton.h"
#include "tests/shell/audio/AudioFacadeFixture.h"

namespace button_test {

using engine::audio::Channel;
using engine::core::GameObject;
using engine::ui::Selectable;

// A game-clock reading past `after` from which four frames of 0.25 s sum to
// less than 1 s: just under 2^k - 0.5, the sum crosses 2^k and drops its last bit.
double ReadingWhereFourQuartersSumShort(double after) {
    for (double power = 4;; power *= 2) {
        if (power - 0.5 < after + 1) continue;
        double t = power - 0.5;
        for (int i = 0; i < 8; ++i, t = std::nextafter(t, 0.0)) {
            double end = t;
            for (int frame = 0; frame < 4; ++frame) end += 0.25;
            if (end - t < 1.0) return t;
        }
    }
}

// Fixture with one 200 x 80 button on an 800 x 600 canvas. Down presses at the screen centre,
// inside the button, and the point (10, 10) used by some tests lies outside it. Listeners write
// "click", "begin", "long" and "end" to log in the order they fire, and time moves only through
// Step, so press lengths are exact.
class MyButtonTest : public audio_facade_test::AudioFacadeTest {
protected:
    void SetUp() override {
        AudioFacadeTest::SetUp();
        engine::ui::Screen::SetSize(800, 600);
        auto* canvas_go = GameObject::CreateUI("Canvas");
        canvas_go->AddComponent<engine::ui::Canvas>();
        go = GameObject::Create("button", canvas_go->GetTransform(), true);
        go->GetRectTransform()->SetSizeDelta({200, 80});
        image = go->AddComponent<engine::ui::Image>();
        button = go->AddComponent<MyButton>();
        button->onClick.AddListener([this] { log.push_back("click"); });
        button->onLongPressBegin.AddListener([this] { log.push_back("begin"); });
        button->onLongPress.AddListener([this] {
            log.push_back("long");
            long_times.push_back(engine::core::Time::GameTime() - press_time);
        });
        button->onLongPressEnd.AddListener([this] { log.push_back("end"); });
        es = std::make_unique<engine::ui::EventSystem>();
        // The button registers its click sound on its first frame, so one frame has to pass before
        // a test may click. The log is cleared afterwards so that each test starts empty.
        Step(0.25);
        log.clear();
    }
    void TearDown() override {
        // The event system goes first, while the engine and the objects it points at still exist.
        es.reset();
        AudioFacadeTest::TearDown();
    }
    void Step(double dt, int n = 1) { engine->StepFrames(n, dt); }
    void Down() {
        es->PointerDown({400, 300});
        // No frame runs between the press and this line, so press_time is the game time of the
        // press itself.
        press_time = engine::core::Time::GameTime();
    }
    void Up(engine::core::Vector2 at = {400, 300}) { es->PointerUp(at); }
    int Count(const std::string& what) const { return static_cast<int>(std::count(log.begin(), log.end(), what)); }
    // Whether a click sound was asked for since the last StopAll: a load started or a player not stopped.
    bool SoundRequested(const std::string& name = MyButton::kDefaultSfx) {
        // A sound may still be loading when a test looks, so a pending load counts as well as a
        // player that is not stopped.
        auto player = AudioManager::CachedPlayer(name);
        return AudioManager::IsLoading(name) || (player && player->State() != engine::audio::PlayerState::Stopped);
    }

    GameObject* go = nullptr;
    engine::ui::Image* image = nullptr;
    MyButton* button = nullptr;
    std::unique_ptr<engine::ui::EventSystem> es;
    std::vector<std::string> log;
    std::vector<double> long_times;
    double press_time = 0;
};

TEST_F(MyButtonTest, AClickPlaysItsSoundOnceWithoutFadeOrLoop) {
    struct Case {
        std::string sfxName;
        bool playSfx;
        std::string expect; // empty: no sound
    } cases[] = {{"", true, "SFX/main_click"}, {"SFX/click", true, "SFX/click"}, {"", false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sfxName + (c.playSfx ? " on" : " off"));
        // Cases share one button, so sound and log from the previous case must go: stop at once,
        // let two frames pass, then empty the sink so that later samples belong to this click.
        AudioManager::StopAll(0);
        Step(1.0 / 60, 2);
        audio->TakeSink();
        log.clear();
        button->sfxName = c.sfxName;
        button->playSfx = c.playSfx;
        Down();
        Up();
        EXPECT_EQ(log, (std::vector<std::string>{"begin", "click"})) << "the click listeners run in every case";
        if (c.expect.empty()) {
            Step(1.0 / 60, 3);
            // SoundRequested() asks for the default sound only; the empty SFX channel below rules
            // out a sound of another name.
            EXPECT_FALSE(SoundRequested());
            EXPECT_TRUE(audio->Players(Channel::SFX).empty());
            continue;
        }
        WaitPlaying(c.expect);
        auto player = AudioManager::CachedPlayer(c.expect);
        EXPECT_FALSE(player->Loop());
        EXPECT_EQ(audio->Players(Channel::SFX).size(), 1u) << "played once";
        auto s = audio->TakeSink();
        // Skips the silence before the sound starts. The first sample that is not zero must
        // already have the clip's full level, 0.5 or 0.3; a fade-in would start close to 0.
        std::size_t first = 0;
        while (first < s.size() && s[first] == 0.0f) ++first;
        ASSERT_LT(first, s.size());
        EXPECT_NEAR(s[first], c.expect == "SFX/click" ? 0.5f : 0.3f, 2e-3) << "full from its first sample: no fade";
    }
}

TEST_F(MyButtonTest, HowLongThePressLastsDecidesBetweenClickAndLongPress) {
    // Released after 0.5 s: only the begin event, and the click with its sound.
    Down();
    Step(0.25, 2);
    Up();
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "click"}));
    EXPECT_TRUE(SoundRequested());
    AudioManager::StopAll(0);

    // Held exactly longPressDuration: a long press, no click, no sound, at
    // whatever the clock read at the press. The game clock sums frame deltas,
    // and from some readings four quarter-second frames sum to a hair under
    // 1 s: a hold the same length as the others must still count.
    struct Case {
        const char* name;
        bool reads_short; // move the clock to a reading where the hold sums short of 1 s
    } cases[] = {{"the clock as it stands", false}, {"a hold that sums short of 1 s", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reads_short) {
            double at = ReadingWhereFourQuartersSumShort(engine::core::Time::GameTime());
            // Close to the reading, then exactly onto it (a difference of nearby values is exact).
            Step(at - 0.25 - engine::core::Time::GameTime());
            Step(at - engine::core::Time::GameTime());
            ASSERT_EQ(engine::core::Time::GameTime(), at);
        }
        log.clear();
        Down();
        Step(0.25, 4);
        ASSERT_DOUBLE_EQ(engine::core::Time::GameTime() - press_time, 1.0);
        if (c.reads_short) {
            ASSERT_LT(engine::core::Time::GameTime() - press_time, 1.0) << "the case bites";
        }
        EXPECT_EQ(button->CurrentSelectionState(), Selectable::SelectionState::Pressed);
        EXPECT_EQ(Count("long"), 1) << "the first repeat comes in the frame that completes the hold";
        Up();
        EXPECT_EQ(Count("begin"), 1);
        EXPECT_EQ(Count("end"), 1);
        EXPECT_EQ(Count("click"), 0);
        EXPECT_NE(button->CurrentSelectionState(), Selectable::SelectionState::Pressed) << "the pressed look is dropped";
        Step(1.0 / 60, 3);
        EXPECT_FALSE(SoundRequested()) << "a long press makes no sound";
    }
}

TEST_F(MyButtonTest, HoldingRepeatsOnLongPressOncePerIntervalAfterTheThreshold) {
    Down();
    // 83 frames are 1.383 s. Repeats come at about 1.0, 1.1, 1.2 and 1.3 s, which makes four; a
    // fifth would need 1.4 s, or frame 84.
    Step(1.0 / 60, 83); // 1.383 s
    EXPECT_EQ(Count("long"), 4);
    ASSERT_FALSE(long_times.empty());
    EXPECT_GE(long_times[0], 1.0 - 1e-9) << "not before 1 s of holding";
    EXPECT_LT(long_times[0], 1.0 + 1.5 / 60) << "on the first frame at or after 1 s";
    for (std::size_t i = 1; i < long_times.size(); ++i)
        EXPECT_GE(long_times[i] - long_times[i - 1], 0.1 - 1e-9) << "at least 0.1 s apart";
    Up();
    EXPECT_EQ(Count("end"), 1);
    EXPECT_EQ(Count("click"), 0);
    Step(1.0 / 60, 3);
    EXPECT_FALSE(SoundRequested());
    EXPECT_EQ(Count("long"), 4) << "nothing repeats after the release";
}

TEST_F(MyButtonTest, LeavingTheButtonEndsThePress) {
    Down();
    Step(0.25, 8); // 2 s
    int repeats = Count("long");
    EXPECT_GT(repeats, 0);
    es->PointerMove({10, 10});
    // Another second passes with the pointer outside but not yet released, so a press that was
    // still alive would have repeated here.
    Step(0.25, 4);
    EXPECT_EQ(Count("long"), repeats) << "no repeats once the pointer left";
    Up({10, 10});
    EXPECT_EQ(Count("end"), 0) << "released outside: no long-press end";
    EXPECT_EQ(Count("click"), 0);
    EXPECT_FALSE(button->IsLongPressing());
}

TEST_F(MyButtonTest, HidingOrDisablingMidPressEndsThePress) {
    Down();
    Step(0.25, 5);
    ASSERT_GT(Count("long"), 0);
    go->SetActive(false);
    Step(0.25, 2);
    go->SetActive(true);
    // Counted after the button is shown again. The 2 s that follow are longer than the 1 s
    // threshold, so even a press that restarted its timer would be noticed.
    int repeats = Count("long");
    Step(0.25, 8);
    EXPECT_EQ(Count("long"), repeats) << "shown again, it does not go on repeating";
    EXPECT_FALSE(button->IsLongPressing());

    // No Up came before this: hiding alone ended the first press, and a new one can begin.
    Down();
    Step(0.25, 5);
    button->SetInteractable(false);
    repeats = Count("long");
    Step(0.25, 8);
    EXPECT_EQ(Count("long"), repeats);
    EXPECT_FALSE(button->IsLongPressing());
}

TEST_F(MyButtonTest, HeldListenersComeBackAfterRemoveAllListeners) {
    // No held listeners: exactly the click sound is left.
    button->RemoveAllListeners();
    // The count of 1 shows that the fixture's own click logger is gone too, which is why this test
    // collects calls in order and not in log.
    EXPECT_EQ(button->onClick.RuntimeCount(), 1);
    EXPECT_EQ(button->onClick.CountListener(button->ClickSoundListener()), 1);

    std::vector<std::string> order;
    // Writes down whether the sound had been requested by the time A runs, which proves that the
    // sound listener comes before the held ones.
    MyButton::Action a([&] { order.push_back(SoundRequested() ? "A after sound" : "A"); });
    MyButton::Action b([&] { order.push_back("B"); });
    button->AddHoldListener(a);
    button->AddHoldListener(b);
    button->onClick.AddListener([&] { order.push_back("plain"); });
    button->RemoveAllListeners();
    // Sound, A and B make three; the plain listener was not held, so it is gone.
    EXPECT_EQ(button->onClick.RuntimeCount(), 3);
    Down();
    Up();
    EXPECT_EQ(order, (std::vector<std::string>{"A after sound", "B"})) << "the click sound, then A, then B";

    // RemoveListener takes a held listener off the click event only.
    order.clear();
    button->RemoveListener(a);
    button->onClick.Invoke();
    EXPECT_EQ(order, (std::vector<std::string>{"B"}));
    button->RemoveAllListeners();
    order.clear();
    button->onClick.Invoke();
    EXPECT_EQ(order, (std::vector<std::string>{"A after sound", "B"})) << "brought back";

    // Cleared held listeners stay away.
    button->ClearHoldListeners();
    EXPECT_EQ(button->onClick.RuntimeCount(), 1);
    // After clearing, the optional still has a value, an empty list, and does not fall back to
    // having none.
    ASSERT_TRUE(button->HoldActions().has_value());
    EXPECT_TRUE(button->HoldActions()->empty());
    button->RemoveAllListeners();
    EXPECT_EQ(button->onClick.RuntimeCount(), 1);
    EXPECT_EQ(button->onClick.CountListener(button->ClickSoundListener()), 1);

    // The same callback held twice is registered twice, and removed one at a time.
    button->AddHoldListener(b);
    button->AddHoldListener(b);
    EXPECT_EQ(button->onClick.CountListener(b), 2);
    button->RemoveListener(b);
    EXPECT_EQ(button->onClick.CountListener(b), 1);
    // b is still held twice but registered once, so clearing has to cope with fewer registrations
    // than held entries.
    button->ClearHoldListeners();
    EXPECT_EQ(button->onClick.CountListener(b), 0);
}

TEST_F(MyButtonTest, TheFirstFrameLeavesExactlyOneClickSound) {
    auto* other = GameObject::Create("other", go->GetTransform()->Parent(), true);
    other->AddComponent<engine::ui::Image>();
    auto* fresh = other->AddComponent<MyButton>();
    EXPECT_EQ(fresh->onClick.CountListener(fresh->ClickSoundListener()), 0) << "not before its first frame";
    // Two copies are added by hand before the first frame. That frame has to reduce them to one,
    // not add a third.
    fresh->onClick.AddListener(fresh->ClickSoundListener());
    fresh->onClick.AddListener(fresh->ClickSoundListener());
    Step(1.0 / 60);
    EXPECT_EQ(fresh->onClick.CountListener(fresh->ClickSoundListener()), 1);
}

TEST_F(MyButtonTest, PressColoursBlendOverTheFadeDuration) {
    const auto& colors = button->colors;
    ASSERT_FLOAT_EQ(colors.fadeDuration, 0.1f);
    Down(); // enters (highlighted) and presses in the same instant
    EXPECT_EQ(image->CanvasTint(), engine::core::Color::White()) << "no jump to the pressed colour";
    // Half of the 0.1 s fade, so the tint is the mean of white (1.0) and the pressed colour.
    Step(0.05);
    EXPECT_NEAR(image->CanvasTint().r, (1.0f + colors.pressedColor.r) / 2, 1e-4) << "half way";
    Step(0.05);
    EXPECT_EQ(image->CanvasTint(), colors.pressedColor);
    Up();
    Step(0.1);
    EXPECT_EQ(image->CanvasTint(), colors.highlightedColor);
    go->SetActive(false);
    // No frame has passed since SetActive, so a blend could not have got here yet.
    EXPECT_EQ(image->CanvasTint(), colors.normalColor) << "disabling snaps at once";
}

TEST(DelegateIdentity, TheSameCallableAddedTwiceIsRemovedOneRegistrationAtATime) {
    engine::core::SerializedEvent<int> event;
    std::vector<int> got;
    engine::core::Delegate<int> d([&](int v) { got.push_back(v); });
    engine::core::Delegate<int> twin([&](int v) { got.push_back(-v); }); // same code, another listener
    event.AddListener(d);
    event.AddListener(twin);
    event.AddListener(d);
    event.Invoke(1);
    // The calls run in order of registration: d, twin, d.
    EXPECT_EQ(got, (std::vector<int>{1, -1, 1}));
    EXPECT_TRUE(event.RemoveListener(d));
    got.clear();
    event.Invoke(2);
    // Removing the last d leaves d, twin and gives 2, -2. Removing the first would leave twin, d
    // and give -2, 2.
    EXPECT_EQ(got, (std::vector<int>{2, -2})) << "the latest registration went first";
    auto copy = d;
    EXPECT_TRUE(event.RemoveListener(copy)) << "copies share the identity";
    // The copy took the last registration of d, so only twin is left. An empty delegate matches
    // nothing either.
    EXPECT_FALSE(event.RemoveListener(d));
    EXPECT_FALSE(event.RemoveListener(engine::core::Delegate<int>{}));
    EXPECT_EQ(event.RuntimeCount(), 1);
}

} // namespace button_test
