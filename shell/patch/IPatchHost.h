#pragma once
// What the patch states need from the app that runs them. They reach it
// through their machine's owner, the PatchOperation, so the patch subsystem
// does not reach up into the boot's singletons; the boot hands its game
// manager in as the host.

#include <cstdint>
#include <string>

#include "engine/core/Routine.h"

class IPatchHost {
public:
    virtual ~IPatchHost() = default;

    // Runs `routine` on the permanent component the patch routines live on.
    virtual engine::core::RoutineHandle StartCoroutine(engine::core::Routine routine) = 0;
    // The boot reply's cdn; empty when the reply named none.
    virtual std::string BootCdn() const = 0;
    // The built-in resource host used when the cdn is empty.
    virtual std::string DefaultHostServer() const = 0;
    // The app's id, the last segment of the resource server address.
    virtual int32_t AppID() const = 0;
    // Publishes, for the game, the shipped package version and the one in use.
    virtual void SetAppVersion(const std::string& version) = 0;
    virtual void SetResVersion(const std::string& version) = 0;
};
