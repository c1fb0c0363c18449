/*
 * Passes analytics calls from game code to the SDK's default instance, and on the component's
 * first frame starts that SDK and tracks the activation. The static calls look the instance up
 * through Sdk() each time and do nothing without one, so callers need no check of their own.
 * Events of a special kind are built as an EventModel and given their properties by WithProperties
 * before they are tracked.
 */
#include "shell/bridges/AnalyticsBridge.h"

#include "engine/analytics/Analytics.h"
#include "engine/core/Log.h"
#include "engine/core/TypeRegistry.h"

namespace analytics = engine::analytics;

namespace {

// The default instance. Without one (no services root made it) the calls do
// nothing; that is said once rather than at every call.
analytics::Analytics* Sdk() {
    analytics::Analytics* sdk = analytics::Analytics::Instance("");
    // One flag serves every caller, so the warning appears at most once per process. The instance
    // itself is not cached, so one created later is picked up by the next call.
    static bool warned = false;
    if (!sdk && !warned) {
        warned = true;
        engine::core::Log::Warning("AnalyticsBridge: no analytics SDK in this process; calls are ignored");
    }
    return sdk;
}

// Takes the model by value so a factory's temporary can be passed straight in; nullopt replaces
// properties the model already had.
analytics::EventModel WithProperties(analytics::EventModel model,
                                     const std::optional<analytics::Properties>& properties) {
    model.properties = properties;
    return model;
}

} // namespace

void AnalyticsBridge::OnFirstFrame() {
    analytics::Analytics* sdk = Sdk();
    if (!sdk) return;
    sdk->Init();
    // Super properties set before this point are dropped, so game code has to set its own after
    // this frame.
    sdk->ClearSuperProperties();
    sdk->EnableAutoTrack(analytics::kAllAutoTrack);
    Properties properties{{"device_activate_time", analytics::DateTime::Now()}};
    // This is reached in each run that has an SDK; no flag is kept here, and only the First model
    // marks the event as a first-time one.
    sdk->Track(WithProperties(analytics::EventModel::First("device_activiate", std::nullopt), properties));
}

std::string AnalyticsBridge::GetDistinctId() {
    auto* sdk = Sdk();
    // Without an SDK the caller gets an empty string, not an error.
    return sdk ? sdk->GetDistinctId() : std::string();
}

void AnalyticsBridge::SetDistinctId(const std::string& distinctId) {
    if (auto* sdk = Sdk()) sdk->SetDistinctId(distinctId);
}

void AnalyticsBridge::Login(const std::string& account_id) {
    if (auto* sdk = Sdk()) sdk->Login(account_id);
}

void AnalyticsBridge::Logout() {
    if (auto* sdk = Sdk()) sdk->Logout();
}

void AnalyticsBridge::SetSuperProperties(const Properties& superProperties) {
    if (auto* sdk = Sdk()) sdk->SetSuperProperties(superProperties);
}

void AnalyticsBridge::UnsetSuperProperty(const std::string& propertyName) {
    if (auto* sdk = Sdk()) sdk->UnsetSuperProperty(propertyName);
}

void AnalyticsBridge::ClearAllSuperProperties() {
    if (auto* sdk = Sdk()) sdk->ClearSuperProperties();
}

void AnalyticsBridge::TrackEvent(const std::string& eventName, const std::optional<Properties>& properties) {
    if (auto* sdk = Sdk()) sdk->Track(eventName, properties);
}

void AnalyticsBridge::TrackFirstEvent(const std::string& eventName, const std::string& eventID,
                                      const std::optional<Properties>& properties) {
    // An omitted eventID arrives here as "" and is passed on as such, whereas the activation event
    // above passes nullopt.
    if (auto* sdk = Sdk()) sdk->Track(WithProperties(analytics::EventModel::First(eventName, eventID), properties));
}

void AnalyticsBridge::TrackUpdateEvent(const std::string& eventName, const std::string& eventID,
                                       const std::optional<Properties>& properties) {
    // Differs from TrackOverwriteEvent only in the factory used. Neither gives eventID a default,
    // so the caller has to name the event meant.
    if (auto* sdk = Sdk())
        sdk->Track(WithProperties(analytics::EventModel::Updatable(eventName, eventID), properties));
}

void AnalyticsBridge::TrackOverwriteEvent(const std::string& eventName, const std::string& eventID,
                                          const std::optional<Properties>& properties) {
    if (auto* sdk = Sdk())
        sdk->Track(WithProperties(analytics::EventModel::Overwritable(eventName, eventID), properties));
}

void AnalyticsBridge::TimeEvent(const std::string& eventName) {
    if (auto* sdk = Sdk()) sdk->TimeEvent(eventName);
}

#if __has_include("engine/core/FieldCodecs.h")
// The component has no fields to fill from scene data; the cast keeps the unused parameter from
// raising a warning.
VANTREL_REGISTER_COMPONENT(AnalyticsBridge, "AnalyticsBridge") { (void)type; }
#endif
