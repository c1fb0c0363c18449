#pragma once
// The game code's one entry point to analytics. Placed on a scene object by
// the scene data; its first frame starts the SDK and records the device
// activation. Every other operation is static and forwards its arguments
// unchanged to the SDK's default instance (app id "").

#include <optional>
#include <string>

#include "engine/analytics/Properties.h"
#include "engine/core/Component.h"

class AnalyticsBridge : public engine::core::Component {
public:
    using Properties = engine::analytics::Properties;

    static std::string GetDistinctId();
    static void SetDistinctId(const std::string& distinctId);
    static void Login(const std::string& account_id);
    static void Logout();
    static void SetSuperProperties(const Properties& superProperties);
    static void UnsetSuperProperty(const std::string& propertyName);
    static void ClearAllSuperProperties();
    static void TrackEvent(const std::string& eventName, const std::optional<Properties>& properties = std::nullopt);
    static void TrackFirstEvent(const std::string& eventName, const std::string& eventID = "",
                                const std::optional<Properties>& properties = std::nullopt);
    static void TrackUpdateEvent(const std::string& eventName, const std::string& eventID,
                                 const std::optional<Properties>& properties = std::nullopt);
    static void TrackOverwriteEvent(const std::string& eventName, const std::string& eventID,
                                    const std::optional<Properties>& properties = std::nullopt);
    static void TimeEvent(const std::string& eventName);

protected:
    void OnFirstFrame() override;
};
