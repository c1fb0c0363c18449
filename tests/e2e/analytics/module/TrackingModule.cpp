// A hot-update module ("Remote") for the analytics crash test: from StartUp on,
// every frame tracks one event naming its run and frame, and records in a file
// which frames have ended. A frame is written there only from the next frame's
// update, after the end-of-frame commit of the frame it names has run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/hotupdate/ModuleRegistry.h"
#include "shell/bridges/AnalyticsBridge.h"

namespace {

class TrackingLoop : public engine::core::Component {
public:
    void Setup() {
        const char* run = std::getenv("VANTREL_TEST_RUN");
        const char* frames = std::getenv("VANTREL_TEST_FRAMES_FILE");
        const char* track = std::getenv("VANTREL_TEST_TRACK");
        _run = run ? std::atoi(run) : 0;
        _track = !track || std::string(track) != "0";
        if (frames) _fd = ::open(frames, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }

protected:
    void OnUpdate() override {
        if (!_track) return;
        if (_fd >= 0 && _frame > 0) {
            std::string line = std::to_string(_frame) + "\n";
            (void)!::write(_fd, line.data(), line.size());
        }
        ++_frame;
        AnalyticsBridge::TrackEvent("tick", AnalyticsBridge::Properties{{"run", _run}, {"frame", _frame}});
    }
    void OnDestroy() override {
        if (_fd >= 0) ::close(_fd);
    }

private:
    int _fd = -1;
    int _run = 0;
    int _frame = 0;
    bool _track = true;
};

struct APP {
    static void StartUp() {
        auto* go = engine::core::GameObject::Create("TrackingLoop");
        go->MarkSurviveSceneChanges();
        go->AddComponent<TrackingLoop>()->Setup();
    }
};

} // namespace

VANTREL_MODULE_ENTRY(registry) {
    registry.SetName("Remote");
    registry.Type("APP").StaticMethod("StartUp", &APP::StartUp);
}
