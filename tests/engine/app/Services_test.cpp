// The services root: what it builds, in which order it stops, and that a new
// root starts from nothing the last one left behind.
#include "engine/app/Services.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/AssetSystem.h"
#include "engine/core/AppPaths.h"
#include "engine/core/Engine.h"
#include "engine/events/EventBus.h"
#include "engine/events/EventGroup.h"
#include "engine/net/NetworkService.h"
#include "tests/support/TempDir.h"

namespace {

using engine::app::Services;
using engine::app::ServicesSettings;
using engine::assets::AssetSystem;
using engine::events::EventBus;

// Carries no data; the bus test tells deliveries apart by what each listener adds, not by anything
// in the message.
struct Ping : engine::events::IEventMessage {};

// Records, when released, which services were still running.
struct Witness {
    // Keeps a reference to the log, so the log must outlive the services root that releases the
    // witness.
    explicit Witness(std::vector<std::string>& log, std::string name) : _log(log), _name(std::move(name)) {}
    // Each running service adds its name with a leading space, so a witness called "second"
    // released while all three run logs "second: engine bus assets", and one released after them
    // all would log just "second:".
    ~Witness() {
        std::string up;
        if (engine::core::Engine::Exists()) up += " engine";
        if (EventBus::IsInitialized()) up += " bus";
        if (AssetSystem::IsInitialized()) up += " assets";
        _log.push_back(_name + ":" + up);
    }
    std::vector<std::string>& _log;
    std::string _name;
};

TEST(Services, BuildsEveryServiceAndStopsThemAfterWhatItAdopted) {
    test_support::TempDir dir("vantrel-services");
    // Declared outside the inner block because the witnesses write to it while the root is being
    // destroyed and it is read after that.
    std::vector<std::string> released;
    {
        Services services(ServicesSettings{.engine = {.manual_clock = true}, .data_dir = (dir / "data").string()});
        EXPECT_TRUE(Services::Exists());
        EXPECT_EQ(&Services::Current(), &services);
        EXPECT_TRUE(engine::core::Engine::Exists());
        EXPECT_EQ(&engine::core::Engine::Get(), &services.Engine());
        EXPECT_TRUE(services.Engine().IsManualClock());
        EXPECT_TRUE(EventBus::IsInitialized());
        EXPECT_TRUE(AssetSystem::IsInitialized());
        EXPECT_FALSE(services.Workers().IsStopped());
        // No worker_threads was given here, so these bounds pin the default pool size: 2 to 4
        // threads.
        EXPECT_GE(services.Workers().ThreadCount(), 2u);
        EXPECT_LE(services.Workers().ThreadCount(), 4u);
        // Both witnesses are passed as temporaries. The test keeps no reference, so the moment
        // they are released is decided by the root alone.
        services.Adopt(std::make_shared<Witness>(released, "first"));
        services.Adopt(std::make_shared<Witness>(released, "second"));
        EXPECT_THROW(services.Adopt(nullptr), std::logic_error);
        // The constructor itself has to throw, and without touching the current root; the next
        // check would fail if the refused one had replaced or cleared it.
        EXPECT_THROW(Services{}, std::logic_error) << "one root at a time";
        EXPECT_EQ(&Services::Current(), &services) << "the refused root left the running one in place";
    }
    // Adopted objects go first, the last adopted first, while every service still runs.
    EXPECT_EQ(released, (std::vector<std::string>{"second: engine bus assets", "first: engine bus assets"}));
    // The inner block has ended, so the root's destructor has finished and no static accessor may
    // still report a running service.
    EXPECT_FALSE(Services::Exists());
    EXPECT_FALSE(engine::core::Engine::Exists());
    EXPECT_FALSE(EventBus::IsInitialized());
    EXPECT_FALSE(AssetSystem::IsInitialized());
    EXPECT_FALSE(engine::net::NetworkService::IsRunning());
    EXPECT_THROW(Services::Current(), std::logic_error);
}

TEST(Services, TheWorkerPoolHasTheThreadsAskedFor) {
    Services services(ServicesSettings{.engine = {.manual_clock = true}, .worker_threads = 3});
    EXPECT_EQ(services.Workers().ThreadCount(), 3u);
}

TEST(Services, ANewRootStartsFromAnEmptyBus) {
    // Outlives both roots because the listeners capture it by reference. The old listener adds 1
    // and the new one 10, so the total shows who ran: 10 is right, 11 would mean the old listener
    // survived, and 20 a double delivery.
    int heard = 0;
    {
        Services first(ServicesSettings{.engine = {.manual_clock = true}});
        EventBus::On<Ping>([&](const Ping&) { ++heard; });
        // Posting only queues the message. This root is never stepped, so the message is still
        // pending when the root goes.
        EventBus::PostMessage(std::make_unique<Ping>()); // left undelivered
    }
    Services second(ServicesSettings{.engine = {.manual_clock = true}});
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 0);
    EXPECT_EQ(EventBus::PendingCount(), 0u);
    // Declared after the second root and therefore destroyed before it, so the group goes while
    // the bus is still running.
    engine::events::EventGroup group;
    group.On<Ping>([&](const Ping&) { heard += 10; });
    EventBus::PostMessage(std::make_unique<Ping>());
    // The test never asks the bus to deliver; a single engine step has to do it.
    second.Engine().Step(1.0 / 60);
    EXPECT_EQ(heard, 10) << "one delivery, by the new root's driver, to the new listener";
}

TEST(Services, TheDataDirIsTheOneSettingAndHoldsTheCache) {
    test_support::TempDir dir("vantrel-services");
    // This is only a path. Nothing creates the folder, which is what lets the last check prove
    // that the services did not create it either.
    const std::string data = (dir / "data").string();
    {
        Services services(ServicesSettings{.engine = {.manual_clock = true}, .data_dir = data});
        EXPECT_EQ(services.DataDir(), data);
        EXPECT_EQ(engine::core::AppPaths::DataDir(), data);
        // No cache root was set, so it is derived from the data folder.
        EXPECT_EQ(AssetSystem::Settings().cache_root, data + "/PackageCache");

        // A cache root given explicitly wins; a restart keeps the engine.
        engine::core::Engine* before = &services.Engine();
        engine::assets::AssetSystemSettings own;
        own.cache_root = (dir / "elsewhere").string();
        services.RestartAssets(own);
        EXPECT_EQ(AssetSystem::Settings().cache_root, own.cache_root);
        EXPECT_EQ(&engine::core::Engine::Get(), before);

        // The start scene's settings replace them before any package exists, not after.
        engine::assets::AssetSystemSettings scene;
        // Only the key is set here and cache_root is left at its default. The checks below
        // therefore show two things: the new key is taken over, and the cache root returns to the
        // one under the data folder instead of keeping own.cache_root from the restart.
        scene.manifest_public_key = std::string(64, 'a');
        AssetSystem::Reconfigure(scene);
        EXPECT_EQ(AssetSystem::Settings().cache_root, data + "/PackageCache");
        EXPECT_EQ(AssetSystem::Settings().manifest_public_key, scene.manifest_public_key);
        // Creating the first package ends the time in which settings may be replaced; from here
        // Reconfigure throws.
        AssetSystem::CreatePackage("DefaultPackage");
        EXPECT_THROW(AssetSystem::Reconfigure(scene), std::logic_error);
    }
    // Nothing was written by starting and stopping.
    EXPECT_FALSE(std::filesystem::exists(data));
}

TEST(Services, TheDefaultDataDirFollowsTheEnvironment) {
    // A null pointer means the variable is unset, while "" means it is set but empty.
    struct Case {
        const char* vantrel;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // Each row drops the source that won before it: VANTREL_DATA_DIR is used as it stands,
    // XDG_DATA_HOME gets "/vantrel" appended, HOME gets "/.local/share/vantrel", and with none of
    // them a relative folder is left. The second row also shows that an empty VANTREL_DATA_DIR
    // counts as unset.
    const Case cases[] = {
        {"/v", "/x", "/h", "/v"},
        {"", "/x", "/h", "/x/vantrel"},
        {nullptr, nullptr, "/h", "/h/.local/share/vantrel"},
        {nullptr, nullptr, nullptr, "vantrel-data"},
    };
    // Copies the text, because a later setenv or unsetenv may invalidate the pointer from getenv.
    // Null records that the variable was unset, which differs from empty when it is put back.
    auto keep = [](const char* name) -> std::unique_ptr<std::string> {
        const char* v = std::getenv(name);
        return v ? std::make_unique<std::string>(v) : nullptr;
    };
    auto put = [](const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    };
    // All three are saved before the loop changes the first one.
    auto saved_v = keep("VANTREL_DATA_DIR"), saved_x = keep("XDG_DATA_HOME"), saved_h = keep("HOME");
    for (const Case& c : cases) {
        put("VANTREL_DATA_DIR", c.vantrel);
        put("XDG_DATA_HOME", c.xdg);
        put("HOME", c.home);
        // EXPECT rather than ASSERT: a mismatch must not leave the function before the environment
        // is restored below.
        EXPECT_EQ(engine::core::AppPaths::DefaultDataDir(), c.expected);
    }
    // The environment belongs to the whole process, so tests that run later would otherwise see
    // the values of the last row.
    put("VANTREL_DATA_DIR", saved_v ? saved_v->c_str() : nullptr);
    put("XDG_DATA_HOME", saved_x ? saved_x->c_str() : nullptr);
    put("HOME", saved_h ? saved_h->c_str() : nullptr);
}

} // namespace
