// The mixer as heard in the sink: fades, channel factors, restart, looping,
// source pooling and rate conversion, read sample by sample.

#include "tests/engine/audio/AudioFixture.h"

#include <stdexcept>

namespace audio_test {

TEST_F(AudioTest, FadeInRisesFromZeroToFullOverItsDuration) {
    auto player = audio.PlayBGM(Level("music", 0.5f), 0.1f); // 4800 frames of fade
    player->SetLoop(true);
    EXPECT_EQ(player->State(), PlayerState::Waiting) << "a player starts on the next update";
    auto s = Run(12); // 9600 frames
    EXPECT_EQ(player->State(), PlayerState::Playing);
    ASSERT_EQ(s.size(), 9600u * 2);
    EXPECT_NEAR(Left(s, 0), 0.0f, 1e-4);
    // The clip is a constant 0.5, so a sample divided by 0.5 is the gain: at frame 2400 of 4800
    // the gain is 0.5 and the sample 0.25.
    EXPECT_NEAR(Left(s, 2400), 0.25f, 1e-3) << "half way through the fade";
    for (std::size_t f = 1; f < 4800; ++f) {
        ASSERT_GE(Left(s, f), Left(s, f - 1)) << "the ramp never steps down, frame " << f;
        // An even ramp climbs 0.5 / 4800, about 0.0001 a frame, well under the bound. A gain that
        // changed only once per 800-frame update would jump by about 0.08 and fail here.
        ASSERT_LT(Left(s, f) - Left(s, f - 1), 0.001f) << "no step in the ramp, frame " << f;
    }
    for (std::size_t f : {4800u, 6000u, 9599u}) EXPECT_NEAR(Left(s, f), 0.5f, 1e-4) << "full after the fade";
    EXPECT_EQ(Left(s, 9599), Right(s, 9599));
}

TEST_F(AudioTest, StopWithFadeFallsToZeroAndThenStops) {
    auto player = audio.PlayBGM(Level("music", 0.8f));
    player->SetLoop(true);
    // One update takes the player out of Waiting, so the fade-out starts from the full 0.8.
    Run(1);
    player->Stop(0.05f); // 2400 frames
    // Four updates give 3200 frames: 2400 of fade, then 800 that must be exactly zero.
    auto s = Run(4);
    EXPECT_NEAR(Left(s, 0), 0.8f, 1e-3);
    for (std::size_t f = 1; f < 2400; ++f) ASSERT_LE(Left(s, f), Left(s, f - 1)) << f;
    EXPECT_NEAR(Left(s, 1200), 0.4f, 1e-3);
    for (std::size_t f = 2400; f < 3200; ++f) ASSERT_EQ(Left(s, f), 0.0f);
    EXPECT_EQ(player->State(), PlayerState::Stopped) << "stopped once the fade-out ended";
    EXPECT_EQ(audio.FreeSources(Channel::BGM), 8);
    // Stopped is final: the source has gone back to the pool, and restarting such a player throws
    // instead of taking a new one.
    EXPECT_THROW(player->Restart(), std::logic_error);

    // At once: stopped before the next update, silent from its first frame.
    auto now = audio.PlaySFX(Level("beep", 0.3f));
    Run(1);
    now->Stop(0);
    // With no fade the state changes inside Stop itself, before an update has run.
    EXPECT_EQ(now->State(), PlayerState::Stopped);
    auto after = Run(1);
    EXPECT_EQ(Left(after, 0), 0.0f);
    now->Stop(1); // a second stop does nothing
    EXPECT_EQ(audio.FreeSources(Channel::SFX), 32);
}

TEST_F(AudioTest, ChannelFactorScalesItsChannelOnTheNextUpdateOnly) {
    // Music on the left, effects on the right, so each is read on its own.
    auto music = audio.PlayBGM(StereoClip("m", kRate, [](int) { return 0.4f; }, [](int) { return 0.0f; }));
    auto effect = audio.PlaySFX(StereoClip("e", kRate, [](int) { return 0.0f; }, [](int) { return 0.3f; }));
    auto before = Run(1);
    audio.SetVolume(Channel::BGM, 0.5f);
    EXPECT_NEAR(Left(before, 799), 0.4f, 1e-5);
    auto s = Run(1);
    EXPECT_LT(Left(s, 0), 0.4f) << "the factor glides from the first frame of the update";
    // The glide to the new factor has to be over by frame 64. From there the left side is 0.4 *
    // 0.5 = 0.2, while the right side, on the other channel, stays at 0.3.
    for (std::size_t f = 64; f < 800; ++f) {
        ASSERT_NEAR(Left(s, f), 0.2f, 1e-5) << f;
        ASSERT_NEAR(Right(s, f), 0.3f, 1e-5) << "effects keep their volume, frame " << f;
    }
    audio.SetVolume(Channel::SFX, 2.0f); // not clamped
    s = Run(1);
    EXPECT_NEAR(Right(s, 799), 0.6f, 1e-5);
    EXPECT_NEAR(Left(s, 799), 0.2f, 1e-5);
}

TEST_F(AudioTest, RestartPlaysFromTheFirstSampleWithTheFadeInAgain) {
    const int n = 10000;
    // Each sample encodes its own position, so a value read from the sink tells which clip frame
    // was played. The sides have opposite signs to tell them apart.
    auto ramp = StereoClip("ramp", n, [](int i) { return i / 20000.0f; }, [](int i) { return -i / 20000.0f; });
    auto player = audio.PlaySFX(ramp);
    // Moves the clip on by 1600 frames. Without the restart the next sample would be 1600 / 20000
    // = 0.08 instead of 0.
    Run(2);
    player->Restart();
    auto s = Run(1);
    for (std::size_t f = 0; f < 800; ++f) ASSERT_FLOAT_EQ(Left(s, f), f / 20000.0f) << f;

    auto faded = audio.PlaySFX(Level("lvl", 0.5f), 0.01f); // 480 frames
    // The ramp has played 800 frames since its restart and plays 2400 more here, so it stands at
    // frame 3200 when the faded clip restarts. Both sound together from then on, and the checks
    // below subtract the ramp's share: at frame 240 that is 3440 / 20000 = 0.172, leaving 0.5 *
    // 0.5 = 0.25.
    Run(3);
    faded->Restart();
    s = Run(1);
    EXPECT_NEAR(Right(s, 0), -3200 / 20000.0f, 1e-5) << "the ramp clip went on; the faded one starts again at 0";
    EXPECT_NEAR(Left(s, 240) - 3440 / 20000.0f, 0.25f, 1e-3) << "half way through its fade-in again";
}

TEST_F(AudioTest, StoppedPlayersGiveTheirSourceBackForReuse) {
    auto a = audio.PlaySFX(Level("a", 0.1f));
    auto b = audio.PlaySFX(Level("b", 0.1f));
    EXPECT_EQ(a->Source(), 0);
    EXPECT_EQ(b->Source(), 1);
    // An immediate stop frees the source without waiting for an update, so the very next player
    // can have it.
    a->Stop(0);
    auto c = audio.PlaySFX(Level("c", 0.1f));
    EXPECT_EQ(c->Source(), 0) << "the freed source is taken first";

    // A non-looping player ends by itself at its clip's end.
    auto shortClip = audio.PlaySFX(Level("short", 0.2f, 1000));
    EXPECT_EQ(shortClip->Source(), 2);
    auto s = Run(2);
    EXPECT_EQ(shortClip->State(), PlayerState::Stopped);
    // Frame 999 is the short clip's last: 0.1 + 0.1 + 0.2 = 0.4. One frame later only the two
    // longer clips are left, at 0.2.
    EXPECT_NEAR(Left(s, 999), 0.4f, 1e-5) << "b, c and the short clip";
    EXPECT_NEAR(Left(s, 1000), 0.2f, 1e-5) << "nothing of the short clip after its end";
    EXPECT_EQ(audio.PlaySFX(Level("d", 0.1f))->Source(), 2);

    // A channel whose sources are all busy takes its oldest player's.
    std::vector<std::shared_ptr<engine::audio::AudioPlayer>> music;
    // The BGM channel has eight sources, so the ninth player forces the first one out. That
    // happens within PlayBGM, as no update runs before the checks.
    for (int i = 0; i < 9; ++i) music.push_back(audio.PlayBGM(Level("m", 0.01f)));
    EXPECT_EQ(music[0]->State(), PlayerState::Stopped);
    EXPECT_EQ(music[8]->Source(), music[0]->Source());
    EXPECT_EQ(audio.Players(Channel::BGM).size(), 8u);
}

TEST_F(AudioTest, LoopingWrapsWithoutAGap) {
    const int n = 1000;
    // One side rises and the other falls, so a frame lost, repeated or blended at the wrap shows
    // up: output frame 1000 must again be clip frame 0, with 0 on the left and 1 on the right.
    auto ramp = StereoClip("ramp", n, [](int i) { return i / 1000.0f; }, [](int i) { return 1 - i / 1000.0f; });
    auto player = audio.PlayBGM(ramp);
    player->SetLoop(true);
    auto s = Run(4); // 3200 frames: three wraps
    for (std::size_t f = 0; f < 3200; ++f) {
        ASSERT_FLOAT_EQ(Left(s, f), static_cast<float>(f % n) / 1000.0f) << f;
        ASSERT_FLOAT_EQ(Right(s, f), 1 - static_cast<float>(f % n) / 1000.0f) << f;
    }
    EXPECT_EQ(player->State(), PlayerState::Playing);
    player->SetLoop(false);
    // After 3200 frames the clip stands at frame 200, so its end is 800 frames away and two
    // updates of 800 are enough to pass it.
    Run(2);
    EXPECT_EQ(player->State(), PlayerState::Stopped) << "ends at the next clip end once looping is off";
}

TEST_F(AudioTest, AMonoClipAt22050HzIsConvertedAndKeepsItsPitch) {
    const int rate = 22050, frames = rate / 2; // 0.5 s of 441 Hz
    std::vector<float> mono(frames);
    for (int i = 0; i < frames; ++i) mono[static_cast<std::size_t>(i)] = 0.5f * std::sin(2 * 3.14159265f * 441 * i / rate);
    auto clip = std::make_shared<engine::core::AudioClip>("tone", 1, rate, std::move(mono));
    auto prepared = audio.Prepare(clip);
    ASSERT_TRUE(prepared);
    EXPECT_NEAR(static_cast<double>(prepared->Frames()), 24000.0, 24.0) << "0.5 s at 48 kHz";
    // Compares the pointers: a second Prepare of the same clip has to return the same converted
    // object.
    EXPECT_EQ(audio.Prepare(clip), prepared) << "converted once per clip";

    auto player = audio.PlaySFX(clip);
    // Runs past the 24000 frames the clip should last, so a clip that came out too long would be
    // seen as well.
    auto s = Run(40); // 32000 frames
    EXPECT_EQ(player->State(), PlayerState::Stopped);
    std::size_t last = 0;
    int rising = 0;
    for (std::size_t f = 1; f < 32000; ++f) {
        if (Left(s, f) != 0.0f) last = f;
        // Counts upward zero crossings, one per cycle. 441 Hz for 0.5 s is 220.5 cycles; a clip
        // played without conversion would keep the count but end far too early, which the last
        // non-zero frame shows.
        if (Left(s, f - 1) < 0 && Left(s, f) >= 0) ++rising;
        ASSERT_EQ(Left(s, f), Right(s, f)) << "mono goes to both sides";
    }
    EXPECT_NEAR(static_cast<double>(last), 24000.0, 30.0) << "its length in output frames matches its duration";
    EXPECT_NEAR(rising, 220, 2) << "441 Hz over 0.5 s";
}

TEST_F(AudioTest, PausedMusicFadesOutHoldsItsPlaceAndResumes) {
    const int n = 48000;
    auto ramp = StereoClip("ramp", n, [](int i) { return i / 48000.0f; }, [](int) { return 0.0f; });
    auto music = audio.PlayBGM(ramp);
    auto effect = audio.PlaySFX(StereoClip("e", n, [](int) { return 0.0f; }, [](int) { return 0.25f; }));
    Run(1);
    audio.PauseAllBGM(0.01f); // 480 frames
    // The state changes at once, although the sound still fades over the next 480 frames.
    EXPECT_EQ(music->State(), PlayerState::Paused);
    EXPECT_EQ(effect->State(), PlayerState::Playing) << "effects are not paused";
    auto s = Run(2);
    EXPECT_GT(Left(s, 100), 0.0f);
    EXPECT_EQ(Left(s, 480), 0.0f);
    EXPECT_EQ(Left(s, 1599), 0.0f);
    EXPECT_EQ(Right(s, 1599), 0.25f);
    audio.ResumeAllBGM(0);
    s = Run(1);
    // The clip had played 800 frames before the pause and moves on through the 480 of the fade,
    // then holds for the rest of both updates: 800 + 480 = 1280. Resuming with a fade of 0 makes
    // the first sample full strength.
    EXPECT_FLOAT_EQ(Left(s, 0), 1280 / 48000.0f) << "resumes where the fade-out left it";
    EXPECT_EQ(music->State(), PlayerState::Playing);
    audio.StopAll(0);
    EXPECT_EQ(music->State(), PlayerState::Stopped);
    EXPECT_EQ(effect->State(), PlayerState::Stopped);
}

TEST_F(AudioTest, ClipsThatCannotPlayGiveSilentPlayersThatEnd) {
    auto bad = std::make_shared<engine::core::AudioClip>("bad", 2, 10, std::vector<float>(20, 1.0f));
    EXPECT_EQ(audio.Prepare(bad), nullptr) << "10 Hz is no audio rate";
    // Three samples cannot be split into stereo frames, so the clip is turned down although its
    // rate is fine.
    auto odd = std::make_shared<engine::core::AudioClip>("odd", 2, kRate, std::vector<float>(3, 1.0f));
    EXPECT_EQ(audio.Prepare(odd), nullptr) << "a half frame of samples";
    auto player = audio.PlaySFX(bad);
    // Even a null clip gives a player object, so callers need no null check; it ends with the
    // first update.
    auto none = audio.PlaySFX(nullptr);
    auto s = Run(1);
    EXPECT_EQ(Left(s, 0), 0.0f);
    EXPECT_EQ(player->State(), PlayerState::Stopped);
    EXPECT_EQ(none->State(), PlayerState::Stopped);
}

TEST_F(AudioTest, AFullCommandQueueCarriesTheRestOverInOrder) {
    // The clip lasts exactly one update of 800 frames, so each update reaches the clip's end and
    // shows whether looping is on at that moment.
    auto player = audio.PlaySFX(Level("loop", 0.25f, 800));
    // More changes in one frame than the queue holds. The start and the
    // changes up to capacity - 2 (even: looping on) fit; the last says "no loop".
    const int n = static_cast<int>(engine::audio::Mixer::kQueueCapacity) + 900;
    for (int i = 0; i < n; ++i) player->SetLoop(i % 2 == 0);
    player->SetLoop(false);
    auto s = Run(1);
    EXPECT_NEAR(Left(s, 799), 0.25f, 1e-6);
    EXPECT_EQ(player->State(), PlayerState::Playing) << "looping still on: the rest waits for the next update";
    // The second pass began with looping on, so its 800 frames still sound. The "no loop" that
    // arrives now takes effect at the end of that pass, and frame 800 is silent.
    s = Run(3);
    EXPECT_EQ(player->State(), PlayerState::Stopped) << "the carried-over commands arrived, the last one last";
    EXPECT_NEAR(Left(s, 799), 0.25f, 1e-6) << "the pass under way when looping went off";
    EXPECT_EQ(Left(s, 800), 0.0f);
}

// Uses no fixture, because AudioTest would keep an audio engine alive and Current would not be
// null at the start.
TEST(AudioEngineLife, CurrentFollowsTheLiveEngineAndPlayersOutliveIt) {
    EXPECT_EQ(AudioEngine::Current(), nullptr);
    std::shared_ptr<engine::audio::AudioPlayer> player;
    {
        AudioEngine audio; // no core Engine: driven by hand
        EXPECT_EQ(AudioEngine::Current(), &audio);
        player = audio.PlaySFX(Level("x", 0.1f));
        // A start is only carried out by an update, and with no core Engine to step, the test has
        // to call it itself.
        audio.Update();
        EXPECT_EQ(player->State(), PlayerState::Playing);
    }
    EXPECT_EQ(AudioEngine::Current(), nullptr);
    EXPECT_EQ(player->State(), PlayerState::Stopped);
    // The shared pointer keeps the player alive after its engine is destroyed, so these calls must
    // return without needing the engine.
    player->Stop(1);
    player->SetLoop(true);
}

} // namespace audio_test
