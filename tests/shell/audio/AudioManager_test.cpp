// AudioManager over a package that really loads clips, heard through the sink.

#include "tests/shell/audio/AudioFacadeFixture.h"

namespace audio_facade_test {

using engine::audio::Channel;
using engine::audio::PlayerState;

namespace {
// The sink holds interleaved stereo: frame f has its left sample at 2f and its right one at 2f +
// 1. at() throws when a test reads past what was rendered.
float L(const std::vector<float>& s, std::size_t f) { return s.at(2 * f); }
float R(const std::vector<float>& s, std::size_t f) { return s.at(2 * f + 1); }
// First frame at or after `from` where `pred` holds, or npos.
template <class P>
std::size_t FirstFrame(const std::vector<float>& s, std::size_t from, P pred) {
    // The bound asks for both samples of a frame, so pred may read either side.
    for (std::size_t f = from; 2 * f + 1 < s.size(); ++f)
        if (pred(f)) return f;
    return std::string::npos;
}
} // namespace

// Leaves a playing track, a failed name and a last music name behind, then replaces the engine and
// expects all three to be gone.
TEST_F(AudioFacadeTest, ANewAudioEngineStartsWithNothingRemembered) {
    AudioManager::PlayBGM("BGM/A");
    WaitPlaying("BGM/A");
    AudioManager::PlaySFX("SFX/missing"); // a failed load keeps its name while its engine lives
    // PendingLoads falls to 0 although IsLoading stays true for the failed name, so the fixture's
    // TearDown does not hang on it.
    ASSERT_TRUE(test_support::PumpUntil([] { return AudioManager::PendingLoads() == 0; }));
    ASSERT_TRUE(AudioManager::IsLoading("SFX/missing"));
    ASSERT_EQ(AudioManager::LastBgmName(), "BGM/A");

    engine::audio::AudioEngineSettings s;
    s.sample_rate = kRate;
    // make_unique finishes the new engine before the assignment destroys the old one. Both exist
    // for a moment, and the old engine's destructor must not undo the facade's tie to the new one.
    audio = std::make_unique<engine::audio::AudioEngine>(s); // what a new app start looks like to the facade
    EXPECT_FALSE(AudioManager::IsLoading("SFX/missing"));
    EXPECT_EQ(AudioManager::CachedPlayer("BGM/A"), nullptr);
    EXPECT_EQ(AudioManager::LastBgmName(), std::nullopt);
    AudioManager::PlayBGM("BGM/A");
    WaitPlaying("BGM/A");
    EXPECT_EQ(audio->Players(Channel::BGM).size(), 1u) << "played on the new engine";
}

TEST_F(AudioFacadeTest, EffectsLoadOnceAndRestartWhileRunning) {
    AudioManager::PlaySFX("SFX/click");
    AudioManager::PlaySFX("SFX/click"); // same frame: dropped, the first is loading
    EXPECT_TRUE(AudioManager::IsLoading("SFX/click"));
    EXPECT_EQ(Refs("SFX/click"), 1) << "one load";
    WaitPlaying("SFX/click");
    EXPECT_FALSE(AudioManager::IsLoading("SFX/click"));
    auto player = AudioManager::CachedPlayer("SFX/click");
    EXPECT_EQ(audio->Players(Channel::SFX).size(), 1u);
    EXPECT_EQ(Refs("SFX/click"), 1) << "the played clip stays loaded";

    // One step is 48000 / 60 = 800 frames, so two steps reach the clip's quieter 0.25 part. A
    // restart is then visible as a jump back to 0.5.
    Frames(2); // past the loud first 800 frames
    // Empties the sink so that index 0 below is the first frame rendered after the restart.
    audio->TakeSink();
    AudioManager::PlaySFX("SFX/click");
    EXPECT_EQ(AudioManager::CachedPlayer("SFX/click"), player) << "restarted, not started again";
    Frames(1);
    auto s = audio->TakeSink();
    EXPECT_NEAR(L(s, 0), 0.5f, 1e-3) << "from the first sample again";
    EXPECT_NEAR(L(s, 799), 0.5f, 1e-3);
    EXPECT_EQ(audio->Players(Channel::SFX).size(), 1u);
    EXPECT_EQ(Refs("SFX/click"), 1);

    // Once it has ended, the next request loads again and takes one more reference.
    Frames(8);
    // The clip lasts 4800 frames, or 6 steps; 1 + 8 steps since the restart are enough to end it.
    EXPECT_EQ(player->State(), PlayerState::Stopped);
    AudioManager::PlaySFX("SFX/click");
    WaitPlaying("SFX/click");
    EXPECT_NE(AudioManager::CachedPlayer("SFX/click"), player);
    // The ended player's reference is still held, so the second load brings the count to 2.
    EXPECT_EQ(Refs("SFX/click"), 2);
}

TEST_F(AudioFacadeTest, MusicCrossFadesFromAToB) {
    AudioManager::PlayBGM("BGM/A");
    WaitPlaying("BGM/A");
    // 1.5 s is 90 steps, so after 100 the left side is steady at 0.5 before the cross-fade is
    // measured.
    Frames(100); // past A's 1.5 s fade-in
    audio->TakeSink();
    AudioManager::PlayBGM("BGM/B");
    // Four seconds are 192000 frames of two samples. The furthest read below is b_from + 120000,
    // which leaves 72000 frames for B to load and start.
    ASSERT_TRUE(test_support::PumpUntil([&] { return audio->Sink().size() >= 2u * 4 * kRate; }));
    auto s = audio->TakeSink();
    auto a = AudioManager::CachedPlayer("BGM/A");
    auto b = AudioManager::CachedPlayer("BGM/B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->State(), PlayerState::Stopped) << "A faded out and stopped";
    EXPECT_EQ(b->State(), PlayerState::Playing);
    EXPECT_TRUE(b->Loop());

    const std::size_t fade = 72000; // 1.5 s
    // The two starts are searched separately, so the test does not depend on both fades beginning
    // in the same frame. The 0.499 threshold is met about 144 frames into a straight fall from
    // 0.5, an error of 0.001 that the 2e-3 tolerance below absorbs.
    std::size_t a_from = FirstFrame(s, 0, [&](std::size_t f) { return L(s, f) < 0.499f; });
    std::size_t b_from = FirstFrame(s, 0, [&](std::size_t f) { return R(s, f) > 0.0f; });
    ASSERT_NE(a_from, std::string::npos);
    ASSERT_NE(b_from, std::string::npos);
    EXPECT_NEAR(L(s, a_from + fade / 2), 0.25f, 2e-3) << "A half way down";
    EXPECT_EQ(L(s, a_from + fade + 1), 0.0f) << "A silent after 1.5 s";
    EXPECT_NEAR(R(s, b_from + fade / 2), 0.25f, 2e-3) << "B half way up";
    EXPECT_NEAR(R(s, b_from + fade + 10), 0.5f, 1e-3) << "B at full after 1.5 s";
    EXPECT_NEAR(R(s, b_from + fade + kRate), 0.5f, 1e-3) << "B loops: still playing past its 0.5 s clip";
    // The fall must be steady: no sample may rise above the one before by more than rounding.
    for (std::size_t f = a_from + 1; f < a_from + fade; ++f) ASSERT_LE(L(s, f), L(s, f - 1) + 1e-6f) << f;
}

TEST_F(AudioFacadeTest, PlayBGMOfTheRunningOrFadingMusicDoesNothing) {
    AudioManager::PlayBGM("BGM/A", 0);
    WaitPlaying("BGM/A");
    auto a = AudioManager::CachedPlayer("BGM/A");
    AudioManager::PlayBGM("BGM/A", 0, false); // the same music goes on; loop is not applied
    EXPECT_FALSE(AudioManager::IsLoading("BGM/A"));
    EXPECT_TRUE(a->Loop());

    AudioManager::Stop("BGM/A"); // 1.5 s fade-out
    AudioManager::PlayBGM("BGM/A");
    EXPECT_FALSE(AudioManager::IsLoading("BGM/A")) << "still running during its fade-out";
    EXPECT_EQ(AudioManager::CachedPlayer("BGM/A"), a);
    // 95 steps outlast the 90 of the fade-out. Had the PlayBGM call above revived the music, it
    // would still be playing here.
    Frames(95);
    EXPECT_EQ(a->State(), PlayerState::Stopped) << "and then it ends";
    // Neither of the ignored requests took a reference, and the stopped player's clip stays
    // loaded.
    EXPECT_EQ(Refs("BGM/A"), 1);

    // A paused player counts as running: the request restarts it and it plays again.
    AudioManager::PlayBGM("BGM/B", 0);
    WaitPlaying("BGM/B");
    AudioManager::PauseAllBGM();
    auto b = AudioManager::CachedPlayer("BGM/B");
    EXPECT_EQ(b->State(), PlayerState::Paused);
    AudioManager::PlayBGM("BGM/B");
    EXPECT_EQ(b->State(), PlayerState::Paused) << "PlayBGM of the same running music does nothing";
    // The restart goes by name, so even an effect request for a music name acts on the existing
    // player.
    AudioManager::PlaySFX("BGM/B");
    EXPECT_EQ(b->State(), PlayerState::Playing) << "a play request restarts the paused player";
    AudioManager::PauseAllBGM();
    AudioManager::UnPauseAllBGM();
    EXPECT_EQ(b->State(), PlayerState::Playing);
}

// Music differs from effects here: a second PlaySFX during a load is dropped, while a second
// PlayBGM replaces the load.
TEST_F(AudioFacadeTest, PlayBGMWhileLoadingCancelsAndPlaysOnce) {
    AudioManager::PlayBGM("BGM/A");
    AudioManager::PlayBGM("BGM/A");
    // Both handles exist right after the calls; the cancelled one is released later, which brings
    // the count back to 1.
    EXPECT_EQ(Refs("BGM/A"), 2) << "the first load is cancelled and a second one started";
    WaitPlaying("BGM/A");
    Frames(3);
    EXPECT_EQ(audio->Players(Channel::BGM).size(), 1u) << "A plays once";
    EXPECT_EQ(Refs("BGM/A"), 1) << "the other handle is released";
}

TEST_F(AudioFacadeTest, StopAndStopAllCancelPendingLoads) {
    AudioManager::PlaySFX("SFX/click");
    AudioManager::Stop("SFX/click");
    EXPECT_FALSE(AudioManager::IsLoading("SFX/click"));
    Frames(5);
    // The cancelled load may finish late, so the test waits for its reference to go before
    // checking that no player came of it.
    ASSERT_TRUE(test_support::PumpUntil([&] { return Refs("SFX/click") == 0; }));
    EXPECT_EQ(AudioManager::CachedPlayer("SFX/click"), nullptr) << "nothing plays";

    AudioManager::Stop(""); // does nothing
    AudioManager::PlayBGM("BGM/A", 0);
    AudioManager::PlaySFX("SFX/main_click");
    WaitPlaying("BGM/A");
    WaitPlaying("SFX/main_click");
    AudioManager::Stop("");
    EXPECT_EQ(AudioManager::CachedPlayer("BGM/A")->State(), PlayerState::Playing);

    // Left pending on purpose: StopAll has to cancel loads as well as stop players.
    AudioManager::PlaySFX("SFX/click"); // still loading when everything stops
    AudioManager::StopAll(0);
    EXPECT_EQ(AudioManager::CachedPlayer("BGM/A")->State(), PlayerState::Stopped) << "at once";
    EXPECT_EQ(AudioManager::LastBgmName(), std::nullopt);
    EXPECT_FALSE(AudioManager::IsLoading("SFX/click"));
    Frames(1);
    // The last sample of a full step after the stop is silent, so no fade tail is left.
    EXPECT_EQ(audio->TakeSink().back(), 0.0f);
    auto stopped = AudioManager::CachedPlayer("BGM/A");
    // StopAll cleared the last music name, so this request is not taken for the running music. It
    // gets a new player, which is Waiting because no step has run since.
    AudioManager::PlayBGM("BGM/A", 0); // loaded already: it plays from inside the call
    auto again = AudioManager::CachedPlayer("BGM/A");
    ASSERT_NE(again, stopped) << "the previous music starts again";
    EXPECT_EQ(again->State(), PlayerState::Waiting);
    EXPECT_EQ(AudioManager::CachedPlayer("SFX/click"), nullptr);
}

TEST_F(AudioFacadeTest, AFailedLoadKeepsItsNameUntilStop) {
    AudioManager::PlaySFX("SFX/none");
    // Refs reaching 0 shows that the failed handle was released, while the name alone stays behind
    // and blocks further requests.
    Frames(5);
    ASSERT_TRUE(test_support::PumpUntil([&] { return Refs("SFX/none") == 0; }));
    EXPECT_TRUE(AudioManager::IsLoading("SFX/none")) << "the name stays in the loading set";
    AudioManager::PlaySFX("SFX/none");
    EXPECT_EQ(Refs("SFX/none"), 0) << "a later request is dropped: no new load";
    AudioManager::Stop("SFX/none");
    EXPECT_FALSE(AudioManager::IsLoading("SFX/none"));

    // Here the asset exists but has the wrong type; the name is kept just as for a missing one,
    // and StopAll clears it as Stop does.
    AudioManager::PlaySFX("Config"); // a text asset: not an audio clip
    Frames(5);
    EXPECT_TRUE(AudioManager::IsLoading("Config"));
    AudioManager::StopAll();
    EXPECT_FALSE(AudioManager::IsLoading("Config"));
}

TEST_F(AudioFacadeTest, BGMVolumeHalvesMusicOnTheNextFrameAndLeavesEffects) {
    AudioManager::PlayBGM("BGM/A", 0);
    AudioManager::PlaySFX("SFX/main_click", 0, true); // 22,050 Hz mono at 0.3 on both sides
    WaitPlaying("BGM/A");
    WaitPlaying("SFX/main_click");
    audio->TakeSink();
    Frames(1);
    auto before = audio->TakeSink();
    // One step gives 800 stereo frames, or 1600 samples, so frame 700 lies inside each step taken
    // below.
    ASSERT_EQ(before.size(), 1600u);
    // Music is on the left only and the effect on both sides: 0.5 + 0.3 on the left, 0.3 on the
    // right. The right side therefore shows the effect volume by itself.
    EXPECT_NEAR(L(before, 700), 0.8f, 2e-3);
    EXPECT_NEAR(R(before, 700), 0.3f, 2e-3);
    AudioManager::SetBGMVolume(0.5f);
    Frames(1);
    auto s = audio->TakeSink();
    EXPECT_NEAR(L(s, 700), 0.25f + 0.3f, 2e-3) << "music halved";
    EXPECT_NEAR(R(s, 700), 0.3f, 2e-3) << "effects unchanged";
    AudioManager::SetSFXVolume(0);
    Frames(1);
    s = audio->TakeSink();
    EXPECT_NEAR(L(s, 700), 0.25f, 2e-3);
    EXPECT_NEAR(R(s, 700), 0.0f, 1e-6);
}

} // namespace audio_facade_test
