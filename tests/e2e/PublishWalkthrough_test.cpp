// The "publish your first update" walk-through of docs/PUBLISHING.md, run as a
// newcomer would: docs/publish-first-update.sh in an empty folder with the
// built binaries. It must end with the real player starting the module on the
// update, with everything it wrote inside that folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exit_code = -1;
    std::string output;
};

// Runs the walk-through in `dir` with HOME pointed at `home`, so a write
// outside the folder (a default data dir) shows up there.
RunResult RunWalkthrough(const fs::path& dir, const fs::path& home) {
    const std::string build = VANTREL_BUILD_DIR;
    const std::string source = VANTREL_SOURCE_DIR;
    // Font caches are not the app's data; they go beside, not into HOME.
    std::string command = "cd '" + dir.string() + "' && env -u VANTREL_DATA_DIR -u XDG_DATA_HOME HOME='" +
                          home.string() + "' XDG_CACHE_HOME='" + (home.parent_path() / "cache").string() +
                          "' SDL_AUDIODRIVER=dummy YES=1 VANTREL_BIN='" + build +
                          "/bin' MODULE='" + build + "/demo/Remote.dll' timeout 120 '" + source +
                          "/docs/publish-first-update.sh' </dev/null 2>&1";
    auto run = test_support::RunShell(command);
    return {run.exit_code, std::move(run.output)};
}

using test_support::InOrder;

bool IsEmptyDir(const fs::path& p) { return fs::is_directory(p) && fs::is_empty(p); }

TEST(PublishWalkthrough, FromAnEmptyFolderTheAppPatchesToTheUpdateAndStartsIt) {
    test_support::TempDir tmp("vantrel-publish");
    fs::path work = tmp / "first-update";
    fs::path home = tmp / "home";
    fs::create_directories(work);
    fs::create_directories(home);

    RunResult run = RunWalkthrough(work, home);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(InOrder(run.output, {"[info] Local package version : 1.0.0", "[info] Remote package version : 1.0.1",
                                     "是否更新？", "[info] 开始下载资源文件！", "[info] 资源文件下载完毕！",
                                     "[info] Package DefaultPackage patch done !",
                                     "[info] APP.StartUp: notice \"Hello from the first update\", host "
                                     "\"first-update\", resVersion 1.0.1"}));

    // The server layout the doc describes, and the device state under VANTREL_DATA_DIR.
    EXPECT_TRUE(fs::is_regular_file(work / "server/QvRes/PC/1/DefaultPackage.version"));
    // A signed build's version file is a signed statement naming the version.
    const std::string statement = test_support::ReadFile(work / "server/QvRes/PC/1/DefaultPackage.version");
    EXPECT_NE(statement.find("\"statement\""), std::string::npos) << statement;
    EXPECT_NE(statement.find("1.0.1"), std::string::npos) << statement;
    EXPECT_TRUE(fs::is_directory(work / "device/PackageCache/DefaultPackage/files"));
    EXPECT_FALSE(IsEmptyDir(work / "device/PackageCache/DefaultPackage/files")) << "the update was downloaded";
    EXPECT_TRUE(IsEmptyDir(home)) << "nothing is written outside the walk-through's folder";
}

TEST(PublishWalkthrough, RefusesAFolderThatIsNotEmptyAndTouchesNothingInIt) {
    test_support::TempDir tmp("vantrel-publish");
    fs::path work = tmp / "busy";
    fs::path home = tmp / "home";
    fs::create_directories(home);
    test_support::WriteFile(work / "keep.txt", "mine");

    RunResult run = RunWalkthrough(work, home);
    EXPECT_NE(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("is not empty"), std::string::npos) << run.output;
    EXPECT_EQ(test_support::ReadFile(work / "keep.txt"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
}

} // namespace
