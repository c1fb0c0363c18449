/*
 * OnFirstFrame records the rectangle's own size, makes sure the shared root reference is filled,
 * fits once and starts the routine that fits again a frame later. Auto works from the recorded
 * size and not from the current one, so it must run after that recording; with the zero defaults
 * it reports and changes nothing. A root found by one instance stays in the static reference, so
 * later instances skip the search.
 */
#include "shell/widgets/misc/AutoSetRectSize.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/TypeRegistry.h"

using namespace engine;

core::Ref<core::RectTransform> AutoSetRectSize::GUIROOT;

namespace {

// The first active object of that name in any open scene, depth first.
core::GameObject* FindActive(core::GameObject* go, std::string_view name) {
    // An inactive object ends the search of its whole branch, since nothing below it can be active
    // in the hierarchy.
    if (!go->ActiveInHierarchy()) return nullptr;
    if (go->Name() == name) return go;
    core::Transform* t = go->GetTransform();
    for (int i = 0; i < t->ChildCount(); ++i)
        if (auto* hit = FindActive(t->GetChild(i)->GetGameObject(), name)) return hit;
    return nullptr;
}

core::GameObject* FindObject(std::string_view name) {
    std::vector<core::Scene*> scenes = core::SceneManager::OpenScenes();
    // Appended last, so a match in an open scene wins over one in the persistent scene.
    scenes.push_back(core::SceneManager::PersistentScene());
    for (core::Scene* scene : scenes)
        if (scene)
            for (core::GameObject* root : scene->Roots())
                if (auto* hit = FindActive(root, name)) return hit;
    return nullptr;
}

} // namespace

void AutoSetRectSize::OnFirstFrame() {
    RECT = GetRectTransform();
    if (auto* rect = RECT.Get()) {
        rectw = rect->SizeDelta().x;
        recth = rect->SizeDelta().y;
        // The 0 for a zero height only avoids the division; Auto turns such a size away before it
        // uses the ratio.
        rectAspect = recth != 0 ? rectw / recth : 0;
    }
    // When nothing is found the reference stays empty, and the next instance to start searches
    // again.
    if (!GUIROOT)
        if (core::GameObject* gui = FindObject("GUI")) GUIROOT = gui->GetRectTransform();
    Auto();
    StartRoutine(WaitAuto());
}

void AutoSetRectSize::ReportOnce(const std::string& why) {
    // One flag covers all reasons: after the first report a different failure in the second fit
    // stays silent.
    if (_reported) return;
    _reported = true;
    core::Log::Error("AutoSetRectSize on \"" + GetGameObject()->Name() + "\": " + why + "; the rectangle is left as it is");
}

void AutoSetRectSize::Auto() {
    core::RectTransform* root = GUIROOT.Get();
    core::RectTransform* rect = RECT.Get();
    if (!rect) return ReportOnce("no rectangle transform on the object");
    if (!root) return ReportOnce("no object named \"GUI\" with a rectangle transform");
    // A zero side would make the aspect ratio, and with it the new size, infinite or undefined.
    if (rectw <= 0 || recth <= 0)
        return ReportOnce("its own first-frame size has no area (" + std::to_string(rectw) + " x " +
                          std::to_string(recth) + ")");
    screenw = root->SizeDelta().x;
    screenh = root->SizeDelta().y;
    if (screenw <= 0 || screenh <= 0)
        return ReportOnce("the \"GUI\" rectangle has no area (" + std::to_string(screenw) + " x " +
                          std::to_string(screenh) + ")");
    // On a 1600 x 900 root (ratio 1.78) a 200 x 100 rectangle (ratio 2) takes the root's height
    // and becomes 1800 x 900; a 100 x 100 one (ratio 1) takes the width and becomes 1600 x 1600.
    core::Vector2 size = rectAspect >= screenw / screenh ? core::Vector2{rectw * screenh / recth, screenh}
                                                         : core::Vector2{screenw, recth * screenw / rectw};
    rect->SetSizeDelta(size);
}

core::Routine AutoSetRectSize::WaitAuto() {
    co_await core::NextFrame{};
    Auto();
}

#if __has_include("engine/core/FieldCodecs.h")
VANTREL_REGISTER_COMPONENT(AutoSetRectSize, "AutoSetRectSize") {
    type.Field("rectw", &AutoSetRectSize::rectw)
        .Field("recth", &AutoSetRectSize::recth)
        .Field("rectAspect", &AutoSetRectSize::rectAspect)
        .Field("screenw", &AutoSetRectSize::screenw)
        .Field("screenh", &AutoSetRectSize::screenh);
}
#endif
