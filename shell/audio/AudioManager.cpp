/*
 * Turns play and stop requests by name into calls on the current audio engine. PlayBGM and PlaySFX
 * both end in PlayAsync, which enters the name in loadingAudios, waits for the clip and goes on
 * only if the name is still there; Stop and StopAll cancel a load by removing it. Entry points
 * that use the remembered names call FollowEngine first, so the private helpers can rely on that.
 */
#include "shell/audio/AudioManager.h"

#include "engine/core/Log.h"
#include "shell/framework/ResourcesManager.h"

using engine::audio::AudioEngine;
using engine::audio::AudioPlayer;
using engine::audio::PlayerState;

std::unordered_map<std::string, std::shared_ptr<AudioPlayer>> AudioManager::runningCache;
std::set<std::string> AudioManager::loadingAudios;
std::optional<std::string> AudioManager::lastBgmName;
int AudioManager::_pendingLoads = 0;
uint64_t AudioManager::_engineId = 0;

// An id of 0 stands for no engine. Clearing loadingAudios also cancels loads in flight, while
// _pendingLoads is left alone because their coroutines still count themselves down.
void AudioManager::FollowEngine() {
    AudioEngine* audio = AudioEngine::Current();
    uint64_t id = audio ? audio->Id() : 0;
    if (id == _engineId) return;
    runningCache.clear();
    loadingAudios.clear();
    lastBgmName.reset();
    _engineId = id;
}

bool AudioManager::IsLoading(const std::string& audioName) {
    FollowEngine();
    return loadingAudios.contains(audioName);
}

const std::optional<std::string>& AudioManager::LastBgmName() {
    FollowEngine();
    return lastBgmName;
}

// Every state but Stopped counts as running. The player is filled in even when the result is
// false, so go by the return value.
bool AudioManager::IsAudioRunning(const std::string& audioName, std::shared_ptr<AudioPlayer>& player) {
    auto it = runningCache.find(audioName);
    player = it == runningCache.end() ? nullptr : it->second;
    return player && player->State() != PlayerState::Stopped;
}

std::shared_ptr<AudioPlayer> AudioManager::CachedPlayer(const std::string& audioName) {
    FollowEngine();
    auto it = runningCache.find(audioName);
    return it == runningCache.end() ? nullptr : it->second;
}

void AudioManager::PlayBGM(const std::string& audioName, float fadeTime, bool loop) {
    FollowEngine();
    std::shared_ptr<AudioPlayer> player;
    // The same music goes on; the new fade and loop are not applied.
    if (lastBgmName == audioName && IsAudioRunning(audioName, player)) return;
    // If the same music is still loading, Stop removes its name and PlayAsync enters it again with
    // a second load. The load that resumes first takes the name and plays; the other finds it gone
    // and releases its handle.
    if (lastBgmName) Stop(*lastBgmName, fadeTime);
    lastBgmName = audioName;
    PlayAsync(audioName, fadeTime, true, loop);
}

void AudioManager::PlaySFX(const std::string& audioName, float fadeTime, bool loop) {
    FollowEngine();
    PlayAsync(audioName, fadeTime, false, loop);
}

// The name is taken by value because the coroutine outlives the call: a temporary such as
// MenuScreen's "BGM/menu_0" is gone when it resumes.
engine::core::Task<void> AudioManager::PlayAsync(std::string audioName, float fadeTime, bool isBgm, bool loop) {
    if (loadingAudios.contains(audioName)) co_return; // a request for this name is already loading
    std::shared_ptr<AudioPlayer> running;
    if (IsAudioRunning(audioName, running)) {
        running->SetLoop(loop);
        running->Restart();
        co_return;
    }
    loadingAudios.insert(audioName);
    engine::assets::AssetHandle handle = Vantrel::ResourcesManager::LoadAudioAsync(audioName);
    ++_pendingLoads;
    co_await handle;
    --_pendingLoads;
    // A failed load keeps the name in loadingAudios until Stop or StopAll, so
    // later requests for it are dropped; its handle holds nothing worth keeping.
    if (!handle.AssetObject()) {
        Vantrel::ResourcesManager::Release(handle);
        co_return;
    }
    if (!loadingAudios.contains(audioName)) { // cancelled while loading
        Vantrel::ResourcesManager::Release(handle);
        co_return;
    }
    // Erased before the engine check, so that a missing engine does not leave the name blocked for
    // later requests.
    loadingAudios.erase(audioName);
    AudioEngine* audio = AudioEngine::Current();
    if (!audio) {
        engine::core::Log::Warning("AudioManager: no audio engine; \"" + audioName + "\" is not played");
        Vantrel::ResourcesManager::Release(handle);
        co_return;
    }
    // The clip stays loaded for the life of the process: the handle is kept, never released.
    auto clip = handle.GetAssetObject<engine::core::AudioClip>();
    auto player = isBgm ? audio->PlayBGM(clip, fadeTime) : audio->PlaySFX(clip, fadeTime);
    player->SetLoop(loop);
    // Replaces a stopped player of the same name; entries are not removed when a sound ends, only
    // when the engine changes.
    runningCache[audioName] = player;
}

void AudioManager::Stop(const std::string& audioName, float fadeTime) {
    FollowEngine();
    if (audioName.empty()) return;
    loadingAudios.erase(audioName);
    std::shared_ptr<AudioPlayer> player;
    if (IsAudioRunning(audioName, player)) player->Stop(fadeTime);
}

// The cached players can stay, since IsAudioRunning asks each for its state.
void AudioManager::StopAll(float fadeTime) {
    FollowEngine();
    loadingAudios.clear();
    lastBgmName.reset();
    if (AudioEngine* audio = AudioEngine::Current()) audio->StopAll(fadeTime);
}

void AudioManager::PauseAllBGM(float fadeTime) {
    FollowEngine();
    if (AudioEngine* audio = AudioEngine::Current()) audio->PauseAllBGM(fadeTime);
}

void AudioManager::UnPauseAllBGM(float fadeTime) {
    FollowEngine();
    if (AudioEngine* audio = AudioEngine::Current()) audio->ResumeAllBGM(fadeTime);
}

// The volume is not remembered here: without a current engine the call has no effect.
void AudioManager::SetBGMVolume(float volume) {
    if (AudioEngine* audio = AudioEngine::Current()) audio->SetVolume(engine::audio::Channel::BGM, volume);
}

void AudioManager::SetSFXVolume(float volume) {
    if (AudioEngine* audio = AudioEngine::Current()) audio->SetVolume(engine::audio::Channel::SFX, volume);
}

