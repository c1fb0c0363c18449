// The demo end to end: the real player, headless, against `vantrel-pack serve`
// on a free loopback port, patching the shipped 1.0.0 to the served 1.0.1 and
// starting the demo's hot-update module; a second run downloads nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"

namespace {

// Runs scripts/demo twice on one demo folder and checks the log of each run. RunDemo builds the
// shell command and returns the exit code with stdout and stderr merged. The second run depends on
// what the first left in the folder, so their order matters.
struct RunResult {
    int exit_code = -1;
    std::string output;
};

RunResult RunDemo(const std::string& demo_dir) {
    const char* build = VANTREL_BUILD_DIR;
    const char* source = VANTREL_SOURCE_DIR;
    // The cd makes the relative scripts/demo resolve. With stdin at /dev/null nobody can answer a
    // question, hence YES=1. timeout ends a hanging run after 120 seconds with a nonzero status,
    // which the exit code checks catch.
    std::string command = "cd '" + std::string(source) + "' && DEMO='" + demo_dir + "' BUILD='" + build +
                          "' YES=1 timeout 120 scripts/demo </dev/null 2>&1";
    auto run = test_support::RunShell(command);
    return {run.exit_code, std::move(run.output)};
}

using test_support::InOrder;

TEST(Demo, PatchesToTheServedVersionStartsTheModuleAndThenDownloadsNothing) {
    test_support::TempDir dir("vantrel-demo");
    std::string demo = (dir.Path() / "demo").string();

    RunResult first = RunDemo(demo);
    // ASSERT, because the second run means nothing unless the first one succeeded.
    ASSERT_EQ(first.exit_code, 0) << first.output;
    EXPECT_TRUE(InOrder(first.output, {"[info] 资源系统运行模式：HostPlayMode", "[info] 初始化资源包！",
                                       "[info] 请求本地资源版本 !", "[info] Local package version : 1.0.0",
                                       "[info] 请求远端资源版本 !", "[info] Remote package version : 1.0.1",
                                       "[info] 检测到需要需要更新！", "[info] 更新资源清单！", "[info] 创建资源下载器！",
                                       "[patch] 检测到补丁, 大小 1.5 MB，是否更新？ [更新] (--yes)",
                                       "[info] 开始下载资源文件！", "[info] 资源文件下载完毕！",
                                       "[info] 清理未使用的缓存文件！", "[info] 开始游戏！",
                                       "[info] Package DefaultPackage patch done !",
                                       "[info] APP.StartUp: notice \"欢迎来到 Vantrel 演示\", host \"demo-1\", resVersion 1.0.1"}));

    // Same folder on purpose: with a new one the files would have to be downloaded again.
    RunResult second = RunDemo(demo);
    ASSERT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(InOrder(second.output, {"[info] 初始化资源包！", "[info] 请求远端资源版本 !", "[info] 更新资源清单！",
                                        "[info] 创建资源下载器！", "[info] Not found any download files !",
                                        "[info] 开始游戏！", "[info] Package DefaultPackage patch done !",
                                        "[info] APP.StartUp: notice"}));
    // The list above names lines that must appear; the download start and the update question must
    // be checked for absence separately.
    EXPECT_EQ(second.output.find("开始下载资源文件！"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("是否更新？"), std::string::npos) << second.output;
}

} // namespace
