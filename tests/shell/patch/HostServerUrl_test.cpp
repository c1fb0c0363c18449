/*
 * Checks how the resource server's address is assembled from a host, a platform folder and the app
 * id, and how file names are appended to it. The address is computed from the GameManager
 * singleton, so each case builds a PatchWorld for its platform and app id and then sets both
 * possible hosts before asking.
 */
#include <gtest/gtest.h>

#include "engine/core/Platform.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/FsmInitializePackage.h"
#include "tests/shell/support/PatchWorld.h"

namespace {

using engine::core::RuntimePlatform;

// A non-empty cdn wins over the default host. The host is used exactly as written, so the last
// row's trailing slash yields a double slash in the address.
TEST(HostServerUrl, HostRootPlatformAndAppId) {
    struct Case {
        RuntimePlatform platform;
        const char* cdn;
        int appID;
        const char* url; // "{default}" stands for AppSettings' default host
    };
    const Case cases[] = {
        {RuntimePlatform::Android, "", 3, "{default}/QvRes/Android/3"},
        {RuntimePlatform::Android, "http://cdn.example", 3, "http://cdn.example/QvRes/Android/3"},
        {RuntimePlatform::IPhone, "http://cdn.example", 1, "http://cdn.example/QvRes/Ios/1"},
        {RuntimePlatform::WebPlayer, "", 7, "{default}/QvRes/WebGL/7"},
        {RuntimePlatform::Desktop, "", 1, "{default}/QvRes/PC/1"},
        {RuntimePlatform::Desktop, "http://cdn.example/", 1, "http://cdn.example//QvRes/PC/1"},
    };
    for (const Case& c : cases) {
        patch_test::PatchWorld world(patch_test::WorldOptions{.platform = c.platform, .appID = c.appID});
        // Set in every case, also where a cdn is given, so that a wrong choice of host shows in
        // the result.
        world.settings->defaultHostServer = "http://default.example:8080";
        GameManager::Instance()->bootRespone.cdn = c.cdn;
        std::string expected = c.url;
        // The 9 is the length of "{default}"; rows with a cdn lack the marker and are compared
        // unchanged.
        if (auto at = expected.find("{default}"); at != std::string::npos)
            expected.replace(at, 9, "http://default.example:8080");
        EXPECT_EQ(FsmInitializePackage::GetHostServerURL(*GameManager::Instance()), expected) << c.url;
    }
}

// Both addresses get the same base, so main and fallback must agree, with one slash put before the
// file name.
TEST(HostServerUrl, RemoteFilesLiveBelowTheAddressWithAnIdenticalFallback) {
    FsmInitializePackage::RemoteServices services("http://h/QvRes/PC/1", "http://h/QvRes/PC/1");
    EXPECT_EQ(services.GetRemoteMainURL("DefaultPackage.version"), "http://h/QvRes/PC/1/DefaultPackage.version");
    EXPECT_EQ(services.GetRemoteFallbackURL("DefaultPackage.version"), "http://h/QvRes/PC/1/DefaultPackage.version");
}

} // namespace
