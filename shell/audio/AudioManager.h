#pragma once
// The static audio front of game code and widgets. Sounds are named by asset
// address; the clip is loaded through ResourcesManager on a play request,
// handed to the current engine::audio::AudioEngine, and the player is
// remembered per name, so a request for a sound that is still running
// restarts it instead of loading and starting it again.
//
// Main thread only. A play request runs in two pieces: up to the start of
// the load inside the call, the rest when the asset manager completes the
// load on a later frame; `loadingAudios` is the only link between them.
// Nothing is reported to the caller: a failed load plays nothing. What it
// remembers lasts as long as the audio engine it played on.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "engine/audio/AudioEngine.h"
#include "engine/core/Task.h"

class AudioManager {
public:
    AudioManager() = default;

    static void PlayBGM(const std::string& audioName, float fadeTime = 1.5f, bool loop = true);
    static void PlaySFX(const std::string& audioName, float fadeTime = 0, bool loop = false);
    static void Stop(const std::string& audioName, float fadeTime = 1.5f);
    static void StopAll(float fadeTime = 1.5f);
    static void PauseAllBGM(float fadeTime = 0);
    static void UnPauseAllBGM(float fadeTime = 0);
    static void SetBGMVolume(float volume);
    static void SetSFXVolume(float volume);

    // Read-only views of the bookkeeping, for tools and tests.
    static bool IsLoading(const std::string& audioName);
    static std::shared_ptr<engine::audio::AudioPlayer> CachedPlayer(const std::string& audioName);
    static const std::optional<std::string>& LastBgmName();
    // Play requests whose load has not completed yet, cancelled ones included.
    static int PendingLoads() { return _pendingLoads; }

private:
    // The names and players belong to the audio engine they were played on: when
    // another engine is current (a new app, a new services root), they are forgotten.
    static void FollowEngine();
    static bool IsAudioRunning(const std::string& audioName, std::shared_ptr<engine::audio::AudioPlayer>& player);
    static engine::core::Task<void> PlayAsync(std::string audioName, float fadeTime, bool isBgm, bool loop);

    static std::unordered_map<std::string, std::shared_ptr<engine::audio::AudioPlayer>> runningCache;
    static std::set<std::string> loadingAudios;
    static std::optional<std::string> lastBgmName;
    static int _pendingLoads;
    static uint64_t _engineId;
};
