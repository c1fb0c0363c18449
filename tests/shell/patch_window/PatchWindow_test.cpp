// The patch window built from the app's template: what each patch message
// shows, what each button sends, and how the message-box pool behaves.
#include "shell/patch_window/PatchWindow.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/Services.h"
#include "engine/core/AssetTypes.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/SceneData.h"
#include "engine/core/Transform.h"
#include "engine/events/EventBus.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "shell/boot/GameConfig.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/UserEventDefine.h"
#include "shell/patch_window/PatchWindowTerminal.h"

namespace {

using engine::events::EventBus;
using engine::events::IEventMessage;
using P = PatchEventDefine;
using U = UserEventDefine;

// Gives each test fresh services and a window built from the demo's template. A test sends a patch
// message over the event bus, the window answers with a box, and pressing the box sends a user
// event whose name ends up in `sent`. That makes the bus the whole link between the tests and the
// patch flow: no patch operation runs here.
class PatchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        services = std::make_unique<engine::app::Services>();
        auto doc = engine::core::SceneData::LoadFile(std::string(VANTREL_SOURCE_DIR) +
                                                     "/samples/demo/resources/UI/PatchWindow.json");
        engine::core::ObjectTemplate tmpl("UI/PatchWindow", doc);
        root = engine::core::Instantiate(tmpl, nullptr);
        window = root->GetComponent<PatchWindow>();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use `window`
        // without checking it.
        ASSERT_NE(window, nullptr);
        // Every user choice the buttons send, by class name.
        Listen<U::UserTryInitialize>("UserTryInitialize");
        Listen<U::UserBeginDownloadWebFiles>("UserBeginDownloadWebFiles");
        Listen<U::UserTryRequestLocalPackageVersion>("UserTryRequestLocalPackageVersion");
        Listen<U::UserTryRequestRemotePackageVersion>("UserTryRequestRemotePackageVersion");
        Listen<U::UserTryLoadLocalPackageManifest>("UserTryLoadLocalPackageManifest");
        Listen<U::UserTryUpdatePackageManifest>("UserTryUpdatePackageManifest");
        Listen<U::UserTryDownloadWebFiles>("UserTryDownloadWebFiles");
    }
    void TearDown() override {
        // The listeners added by Listen() hold `this` and are not removed one by one. The services
        // go here, while `sent` and `reactions` still exist.
        services.reset();
    }
    template <class M>
    void Listen(std::string name) {
        // `name` is captured by value because the listener outlives this call. The name is
        // recorded before the reaction runs, so events that a reaction causes come after it in
        // `sent`.
        EventBus::AddListener<M>([this, name](const IEventMessage&) {
            sent.push_back(name);
            // Looked up at delivery, so a test can set or clear a reaction long after SetUp has
            // added the listener.
            if (auto it = reactions.find(name); it != reactions.end()) it->second();
        });
    }
    // Boxes come in pool order, oldest first, which need not be the order on screen;
    // TopMessageBox() tells which one is in front. The pointers stay owned by the window's pool.
    std::vector<PatchWindow::MessageBox*> Shown() const {
        std::vector<PatchWindow::MessageBox*> out;
        for (const auto& box : window->MessageBoxes())
            if (box->ActiveSelf()) out.push_back(box.get());
        return out;
    }
    static void Progress(int current, int total, int64_t current_bytes, int64_t total_bytes) {
        engine::assets::DownloadUpdateData data;
        data.CurrentDownloadCount = current;
        data.TotalDownloadCount = total;
        data.CurrentDownloadBytes = current_bytes;
        data.TotalDownloadBytes = total_bytes;
        P::DownloadUpdate::SendEventMessage(data);
    }
    // Static, so that the table of failures below can hold its address as a plain function.
    static void DownloadFailed() {
        engine::assets::DownloadErrorData data;
        data.FileName = "abc.bytes";
        data.ErrorInfo = "HTTP 503";
        P::WebFileDownloadFailed::SendEventMessage(data);
    }

    std::unique_ptr<engine::app::Services> services;
    engine::core::GameObject* root = nullptr;
    PatchWindow* window = nullptr;
    std::vector<std::string> sent;
    // Actions keyed by user event name, run inside the button press that sends the event. They
    // stand in for the patch operation's answer.
    std::map<std::string, std::function<void()>> reactions;
};

TEST_F(PatchWindowTest, StartsWithTheInitialTextAndAHiddenTemplate) {
    EXPECT_EQ(window->TipsText(), "初始化中...");
    // The path has to match the object names in the template letter for letter.
    EXPECT_FALSE(root->FindPath("UIWindow/MessgeBox")->ActiveSelf());
    EXPECT_TRUE(window->MessageBoxes().empty());
    // The fixture listens to user events alone, so the one listener counted here is the window's
    // own.
    EXPECT_EQ(EventBus::ListenerCount<P::PatchStepsChange>(), 1);
}

TEST_F(PatchWindowTest, StatusTextIsShownAndLogged) {
    // The capture must exist before the message is sent. An exact count of one also catches a
    // status that is logged twice.
    engine::core::LogCapture log;
    P::PatchStepsChange::SendEventMessage("请求远端资源版本 !");
    EXPECT_EQ(window->TipsText(), "请求远端资源版本 !");
    EXPECT_EQ(log.Count(engine::core::LogLevel::Info, "请求远端资源版本 !"), 1);
}

TEST_F(PatchWindowTest, ProgressFollowsTheFileCountAndShowsUnraisedMebibytes) {
    // The counts and the bytes give different shares on purpose: 3 of 10 files is 0.3, while
    // 1048576 of 5242880 bytes is 0.2. A slider that followed the bytes would fail the next check.
    Progress(3, 10, 1048576, 5242880);
    EXPECT_FLOAT_EQ(window->SliderValue(), 0.3f);
    EXPECT_EQ(window->TipsText(), "3/10 1.0MB/5.0MB");
    // The template's widgets show the same.
    EXPECT_FLOAT_EQ(root->FindPath("UIWindow/Slider")->GetComponent<engine::ui::Slider>()->Value(), 0.3f);
    EXPECT_EQ(root->FindPath("UIWindow/Slider/txt_tips")->GetComponent<engine::ui::Text>()->GetText(), "3/10 1.0MB/5.0MB");
    // 52428 bytes is just under 0.05 MiB and prints as 0.0, while 100000 bytes is about 0.095 and
    // rounds to 0.1. If progress had the size prompt's minimum of 0.1, the first number would read
    // 0.1 too.
    Progress(1, 4, 52428, 100000);
    EXPECT_FLOAT_EQ(window->SliderValue(), 0.25f);
    EXPECT_EQ(window->TipsText(), "1/4 0.0MB/0.1MB");
}

TEST_F(PatchWindowTest, SizePromptRaisesToOneTenthAndSendsConsent) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // One tenth is a minimum, not a step to round up to: 1 byte shows as 0.1, but 123456789 bytes
    // is about 117.74 MiB and shows as 117.7, not 117.8. 1572864 bytes is exactly 1.5.
    for (const Case& c : {Case{100000, "检测到补丁, 大小 0.1 MB，是否更新？"}, Case{1, "检测到补丁, 大小 0.1 MB，是否更新？"},
                          Case{1572864, "检测到补丁, 大小 1.5 MB，是否更新？"},
                          Case{123456789, "检测到补丁, 大小 117.7 MB，是否更新？"}}) {
        sent.clear();
        P::FoundUpdateFiles::SendEventMessage(3, c.bytes);
        auto shown = Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->Content(), c.text);
        EXPECT_EQ(shown[0]->ButtonText(), "更新");
        shown[0]->PressButton();
        EXPECT_EQ(sent, (std::vector<std::string>{"UserBeginDownloadWebFiles"}));
        EXPECT_TRUE(Shown().empty());
        // The pool still holds one box after each of the four rounds, because the press hides the
        // box before the next prompt asks for one.
        EXPECT_EQ(window->MessageBoxes().size(), 1u) << "a hidden box is reused";
    }
}

TEST_F(PatchWindowTest, EachFailureOffersItsRetry) {
    struct Case {
        std::function<void()> send;
        const char* text;
        const char* choice;
        const char* cause; // shown on the box's second line
    };
    // Each row sends one failure message and names the box text, the retry event its button must
    // send and the cause line. A message sent without a reason must leave the cause empty; a
    // failed download joins the file name and the error with a colon.
    const Case cases[] = {
        {[] { P::InitializeFailed::SendEventMessage(); }, "初始化失败，请重试！", "UserTryInitialize", ""},
        {[] { P::InitializeFailed::SendEventMessage("disk full"); }, "初始化失败，请重试！", "UserTryInitialize",
         "disk full"},
        {[] { P::LocalPackageVersionRequestFailed::SendEventMessage("DefaultPackage.version: missing"); },
         "获取本地版本号失败, 请检查网络状态.", "UserTryRequestLocalPackageVersion", "DefaultPackage.version: missing"},
        {[] { P::RemotePackageVersionRequestFailed::SendEventMessage("connection refused"); },
         "获取远端版本号失败, 请检查网络状态.", "UserTryRequestRemotePackageVersion", "connection refused"},
        {[] { P::LoadLocalPackageManifestFailed::SendEventMessage(); }, "获取本地资源清单失败, 请检查本地文件.",
         "UserTryLoadLocalPackageManifest", ""},
        {[] { P::PackageManifestUpdateFailed::SendEventMessage("bad signature on DefaultPackage_1.0.1.manifest.json"); },
         "获取更新清单失败, 请检查网络状态.", "UserTryUpdatePackageManifest",
         "bad signature on DefaultPackage_1.0.1.manifest.json"},
        {&DownloadFailed, "下载文件失败，是否重试", "UserTryDownloadWebFiles", "abc.bytes: HTTP 503"},
    };
    for (const Case& c : cases) {
        sent.clear();
        c.send();
        auto shown = Shown();
        // Stops the test when the count is wrong, since the lines below index into `shown`. The
        // row's text in the message tells which case failed.
        ASSERT_EQ(shown.size(), 1u) << c.text;
        EXPECT_EQ(shown[0]->Content(), c.text);
        EXPECT_EQ(shown[0]->ButtonText(), "重试");
        EXPECT_EQ(shown[0]->Cause(), c.cause);
        // The pointer stays good after the press, because hiding a box keeps it in the pool. The
        // checks below rely on that.
        shown[0]->PressButton();
        EXPECT_EQ(sent, (std::vector<std::string>{c.choice}));
        EXPECT_EQ(shown[0]->Content(), "") << "a hidden box keeps no text";
        EXPECT_EQ(shown[0]->Cause(), "") << "nor cause";
    }
}

TEST_F(PatchWindowTest, TwoPromptsShowTwoBoxesTheLaterOnTop) {
    // This box is left unpressed, so it is still in use when the second prompt arrives and the
    // pool has to clone another.
    P::InitializeFailed::SendEventMessage();
    P::FoundUpdateFiles::SendEventMessage(1, 2048);
    ASSERT_EQ(window->MessageBoxes().size(), 2u);
    auto* first = window->MessageBoxes()[0].get();
    auto* second = window->MessageBoxes()[1].get();
    EXPECT_TRUE(first->ActiveSelf() && second->ActiveSelf());
    // A later sibling is drawn over an earlier one, so the index decides which box the player sees
    // in front.
    EXPECT_GT(second->CloneObject()->GetTransform()->GetSiblingIndex(),
              first->CloneObject()->GetTransform()->GetSiblingIndex());
    EXPECT_EQ(window->TopMessageBox(), second);
    // Clones are siblings of the template.
    EXPECT_EQ(first->CloneObject()->GetTransform()->Parent(), root->FindPath("UIWindow")->GetTransform());
}

TEST_F(PatchWindowTest, RetryingADownloadLeavesTheSizePromptShownAndTheRetryBoxHidden) {
    // As the patch operation does: the retry leads at once to a new size prompt.
    reactions["UserTryDownloadWebFiles"] = [] { P::FoundUpdateFiles::SendEventMessage(1, 1572864); };
    DownloadFailed();
    auto* retry_box = Shown().at(0);
    retry_box->PressButton();

    ASSERT_EQ(window->MessageBoxes().size(), 2u);
    auto shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0], retry_box);
    EXPECT_EQ(shown[0]->Content(), "检测到补丁, 大小 1.5 MB，是否更新？");
    EXPECT_FALSE(retry_box->ActiveSelf());
    EXPECT_EQ(retry_box->Content(), "");

    // A second failure reuses the hidden box instead of cloning a third.
    shown[0]->PressButton();
    reactions.clear();
    DownloadFailed();
    EXPECT_EQ(window->MessageBoxes().size(), 2u);
    // Both boxes are hidden by now, and the pool hands out the first one it made.
    EXPECT_EQ(Shown().at(0), retry_box);
}

TEST_F(PatchWindowTest, TheBoxIsDrawnByTheTemplatesWidgetsAndItsButtonClicks) {
    P::LocalPackageVersionRequestFailed::SendEventMessage();
    auto* box = Shown().at(0);
    engine::core::GameObject* clone = box->CloneObject();
    EXPECT_EQ(clone->FindPath("txt_content")->GetComponent<engine::ui::Text>()->GetText(),
              "获取本地版本号失败, 请检查网络状态.");
    EXPECT_EQ(clone->FindPath("btn_ok/Text")->GetComponent<engine::ui::Text>()->GetText(), "重试");
    // Goes through the clone's own button widget instead of the box's PressButton(), which shows
    // that the widget is wired to the box's action.
    clone->FindPath("btn_ok")->GetComponent<engine::ui::Button>()->Press(); // as a pointer click does
    EXPECT_EQ(sent, (std::vector<std::string>{"UserTryRequestLocalPackageVersion"}));
    EXPECT_FALSE(clone->ActiveSelf());
}

TEST_F(PatchWindowTest, AReusedBoxRunsOnlyItsLatestAction) {
    P::InitializeFailed::SendEventMessage();
    auto* box = Shown().at(0);
    box->PressButton();
    // The hidden box is given a new action here. Had the first one stayed attached, the next press
    // would send UserTryInitialize as well.
    P::PackageManifestUpdateFailed::SendEventMessage();
    ASSERT_EQ(Shown().at(0), box);
    // The first press has already recorded its event, so the list is emptied to judge the second
    // press alone.
    sent.clear();
    box->PressButton();
    EXPECT_EQ(sent, (std::vector<std::string>{"UserTryUpdatePackageManifest"}));
}

TEST_F(PatchWindowTest, DestructionRemovesItsListeners) {
    // Takes effect at once, so the listener counts can be checked without stepping the engine.
    // `root` and `window` must not be used after this line.
    engine::core::DestroyImmediate(root);
    EXPECT_EQ(EventBus::ListenerCount<P::PatchStepsChange>(), 0);
    EXPECT_EQ(EventBus::ListenerCount<P::WebFileDownloadFailed>(), 0);
    P::InitializeFailed::SendEventMessage(); // goes nowhere
}

TEST_F(PatchWindowTest, TerminalShowsStatusProgressAndPromptsAndConsentsOnlyWhenAsked) {
    char* buffer = nullptr;
    size_t size = 0;
    // The stream allocates and may move `buffer` as it grows; both `buffer` and `size` are valid
    // only after a flush or close. That is why text() flushes before each read.
    std::FILE* out = open_memstream(&buffer, &size);
    // With stdin left unread, the test's own PressEnter() calls take the place of typed lines.
    PatchWindowTerminal::Enable({.auto_consent = true, .out = out, .read_stdin = false});
    auto text = [&] {
        std::fflush(out);
        return std::string(buffer, size);
    };

    P::PatchStepsChange::SendEventMessage("开始下载资源文件！");
    services->Engine().Step(1.0 / 60);
    EXPECT_NE(text().find("[patch] 开始下载资源文件！\n"), std::string::npos) << text();
    Progress(3, 10, 1048576, 5242880);
    services->Engine().Step(1.0 / 60);
    // The bar has 20 cells, and 3 of 10 files fill 20 * 3 / 10 = 6 of them, leaving 14 dashes.
    EXPECT_NE(text().find("[######--------------] 3/10 1.0MB/5.0MB\n"), std::string::npos) << text();

    // The size prompt is consented to at once; a retry waits for Enter.
    P::FoundUpdateFiles::SendEventMessage(2, 1572864);
    services->Engine().Step(1.0 / 60);
    EXPECT_NE(text().find("检测到补丁, 大小 1.5 MB，是否更新？ [更新] (--yes)"), std::string::npos) << text();
    EXPECT_EQ(sent, (std::vector<std::string>{"UserBeginDownloadWebFiles"}));
    P::RemotePackageVersionRequestFailed::SendEventMessage();
    services->Engine().Step(1.0 / 60);
    services->Engine().Step(1.0 / 60);
    EXPECT_NE(text().find("获取远端版本号失败, 请检查网络状态. [重试] (press Enter)"), std::string::npos) << text();
    // Two steps have passed and the count is still one: consent given in advance covers the size
    // prompt, not a retry.
    EXPECT_EQ(sent.size(), 1u);
    // Presses the waiting box within the call; the event is checked without another step.
    PatchWindowTerminal::PressEnter();
    EXPECT_EQ(sent, (std::vector<std::string>{"UserBeginDownloadWebFiles", "UserTryRequestRemotePackageVersion"}));
    EXPECT_TRUE(Shown().empty());

    // The terminal has to let go of the stream before it is closed, and the buffer may be freed
    // only after the close, which can still write to it.
    PatchWindowTerminal::Disable();
    std::fclose(out);
    std::free(buffer);
}

// Nobody at the keyboard: the retry budget presses first, then the run gives
// up with the box's text; a line typed before a box is kept for it; the end
// of stdin gives up a box left waiting; consent waits for a line until then.
TEST_F(PatchWindowTest, TerminalRetriesTypedAheadAndEndOfInput) {
    std::FILE* out = std::fopen("/dev/null", "w");
    // Collects the text handed to each give-up call, so the checks see both how often the terminal
    // gave up and on which box.
    std::vector<std::string> gave_up;
    auto step = [&] {
        services->Engine().Step(1.0 / 60);
        services->Engine().Step(1.0 / 60);
    };
    auto fail_remote = [&] {
        P::RemotePackageVersionRequestFailed::SendEventMessage();
        step();
    };
    const std::string remote_failed = "获取远端版本号失败, 请检查网络状态.";

    // Two retries, no person: pressed twice, then given up (no third press).
    PatchWindowTerminal::Enable({.out = out, .read_stdin = false, .retries = 2, .wait_for_person = false,
                                 .give_up = [&](const std::string& text) { gave_up.push_back(text); }});
    for (int i = 0; i < 3; ++i) fail_remote();
    EXPECT_EQ(sent, (std::vector<std::string>{"UserTryRequestRemotePackageVersion", "UserTryRequestRemotePackageVersion"}));
    EXPECT_EQ(gave_up, std::vector<std::string>{remote_failed});
    PatchWindowTerminal::Disable();
    // The box that was given up on was never pressed and is still shown. Left there, it could take
    // the key press meant for the next part.
    for (auto* box : Shown()) box->Hide();
    sent.clear();
    gave_up.clear();

    // A line typed ahead presses the next box, even with no budget; the one after waits for a person.
    PatchWindowTerminal::Enable({.out = out, .read_stdin = false, .retries = 0, .wait_for_person = true,
                                 .give_up = [&](const std::string& text) { gave_up.push_back(text); }});
    // No box is open yet, so this press is stored. The first failure below uses it up, and the
    // second finds neither a stored line nor a retry left.
    PatchWindowTerminal::PressEnter();
    fail_remote();
    EXPECT_EQ(sent, std::vector<std::string>{"UserTryRequestRemotePackageVersion"});
    fail_remote();
    EXPECT_EQ(sent.size(), 1u);
    // Waiting for a person means exactly this: the box is neither pressed nor given up on,
    // although the budget is zero.
    EXPECT_TRUE(gave_up.empty());
    // ...until stdin ends.
    PatchWindowTerminal::EndOfInput();
    // Giving up happens inside the EndOfInput() call, with no step in between.
    EXPECT_EQ(gave_up, std::vector<std::string>{remote_failed});
    PatchWindowTerminal::Disable();
    for (auto* box : Shown()) box->Hide();
    sent.clear();
    gave_up.clear();

    // Without --yes the size prompt waits for a line, whoever is at stdin; its end gives up.
    PatchWindowTerminal::Enable({.out = out, .read_stdin = false, .retries = 5, .wait_for_person = false,
                                 .give_up = [&](const std::string& text) { gave_up.push_back(text); }});
    // Five retries are available and nobody is expected at the keyboard, yet the prompt is neither
    // pressed nor given up on. In the first part the same `wait_for_person = false` gave up at
    // once, because that box was a retry whose budget was spent.
    P::FoundUpdateFiles::SendEventMessage(2, 1572864);
    step();
    EXPECT_TRUE(sent.empty()) << "retries never consent";
    EXPECT_TRUE(gave_up.empty());
    PatchWindowTerminal::PressEnter();
    EXPECT_EQ(sent, std::vector<std::string>{"UserBeginDownloadWebFiles"});
    // A second prompt is opened because the first was answered; this one is left for the end of
    // input to settle.
    P::FoundUpdateFiles::SendEventMessage(2, 1572864);
    step();
    PatchWindowTerminal::EndOfInput();
    ASSERT_EQ(gave_up.size(), 1u);
    EXPECT_NE(gave_up[0].find("是否更新"), std::string::npos) << gave_up[0];
    PatchWindowTerminal::Disable();
    std::fclose(out);
}

// The app's artwork on the window: the built-in "UI/PatchBackground" and
// "UI/PatchLogo" when the resources folder has them, the template's own
// sprite when it names one, hidden when there is neither or the file is bad.
struct ArtworkCase {
    // Used in the temp folder's name and as the gtest case name, so it must be unique and made of
    // letters, digits or underscores.
    const char* name;
    // What is put into the resources folder. `logo_corrupt` takes precedence over `logo_file`: the
    // real picture is then not copied.
    bool background_file, logo_file, logo_corrupt;
    // What the window must make of it, the object being active or hidden.
    bool background_shown, logo_shown;
    bool template_names_logo = false; // the template's Logo names "UI/OwnLogo" (a 640 x 360 picture)
};

// Runs each case on a resources folder of its own, so a missing picture is really missing and the
// demo's files cannot fill the gap.
class PatchWindowArtworkTest : public ::testing::TestWithParam<ArtworkCase> {
protected:
    void SetUp() override {
        // The process id keeps test runs side by side apart, and the case name keeps the cases of
        // one run apart.
        dir = std::filesystem::temp_directory_path() /
              ("vantrel-patch-art-" + std::to_string(::getpid()) + "-" + GetParam().name);
        std::filesystem::create_directories(dir / "UI");
    }
    void TearDown() override {
        // The resources root is static and would outlive the test, so it is moved off the folder
        // before the folder is deleted.
        engine::core::Resources::SetRoot("");
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

TEST_P(PatchWindowArtworkTest, ShowsTheBuiltInBackgroundAndLogoWhenThereAreAny) {
    const ArtworkCase& c = GetParam();
    const std::filesystem::path ui = std::filesystem::path(VANTREL_SOURCE_DIR) / "samples/demo/resources/UI";
    if (c.background_file) std::filesystem::copy_file(ui / "PatchBackground.png", dir / "UI/PatchBackground.png");
    if (c.logo_file && !c.logo_corrupt) std::filesystem::copy_file(ui / "PatchLogo.png", dir / "UI/PatchLogo.png");
    // The file exists under the right name but cannot be decoded, which must be told apart from a
    // file that is not there.
    if (c.logo_corrupt) std::ofstream(dir / "UI/PatchLogo.png") << "not a picture";
    // The background picture doubles as the template's own logo because its height of 360 differs
    // from the built-in logo's 96, so the height alone shows which one was used.
    if (c.template_names_logo) std::filesystem::copy_file(ui / "PatchBackground.png", dir / "UI/OwnLogo.png");
    engine::app::Services services;
    // Has to come before Instantiate, since the window picks its artwork while it is being
    // created.
    engine::core::Resources::SetRoot(dir.string());
    std::ifstream in(ui / "PatchWindow.json");
    nlohmann::json json = nlohmann::json::parse(in);
    if (c.template_names_logo) {
        // Guards the edit below: if the template's layout changed and no Logo were found, the case
        // would quietly test the unchanged template.
        bool named = false;
        for (auto& child : json["root"]["children"][0]["children"])
            if (child["name"] == "Logo") {
                // Expects the Logo's first component to be the image that holds the sprite field.
                child["components"][0]["fields"]["sprite"] = {{"asset", "UI/OwnLogo"}};
                named = true;
            }
        ASSERT_TRUE(named);
    }
    engine::core::ObjectTemplate tmpl("UI/PatchWindow", engine::core::SceneData::Parse(json.dump(), "PatchWindow.json"));
    // Opened before the window is created, because a warning about a bad picture is logged during
    // creation.
    engine::core::LogCapture logs;
    engine::core::GameObject* root = engine::core::Instantiate(tmpl, nullptr);
    ASSERT_NE(root->GetComponent<PatchWindow>(), nullptr);

    auto* background = root->FindPath("UIWindow/Background");
    auto* logo = root->FindPath("UIWindow/Logo");
    ASSERT_TRUE(background && logo);
    EXPECT_EQ(background->ActiveSelf(), c.background_shown);
    EXPECT_EQ(logo->ActiveSelf(), c.logo_shown);
    if (c.background_shown) {
        auto* sprite = background->GetComponent<engine::ui::Image>()->Sprite();
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->TextureRect().width, 640) << "the background is the app's picture";
    }
    if (c.logo_shown) {
        EXPECT_EQ(logo->GetComponent<engine::ui::Image>()->Sprite()->TextureRect().height,
                  c.template_names_logo ? 360 : 96)
            << "the template's own sprite wins over the built-in one";
    }
    // An app without artwork is no fault; a file that is there and cannot be read is.
    EXPECT_EQ(logs.Count(engine::core::LogLevel::Warning, "PatchLogo") > 0, c.logo_corrupt);
    // No case damages the background, and two of them leave it out, so this also checks that a
    // missing picture is not warned about.
    EXPECT_EQ(logs.Count(engine::core::LogLevel::Warning, "PatchBackground"), 0);
    engine::core::Destroy(root);
}

// In the last case both the template's logo and the built-in one can be loaded, so it settles
// which one wins; with only one of them there it would prove nothing.
INSTANTIATE_TEST_SUITE_P(
    Resources, PatchWindowArtworkTest,
    ::testing::Values(ArtworkCase{"Both", true, true, false, true, true},
                      ArtworkCase{"None", false, false, false, false, false},
                      ArtworkCase{"BackgroundOnly", true, false, false, true, false},
                      ArtworkCase{"CorruptLogo", true, true, true, true, false},
                      ArtworkCase{"TemplateNamesItsOwnLogo", false, true, false, false, true, true}),
    [](const ::testing::TestParamInfo<ArtworkCase>& info) { return std::string(info.param.name); });

// The shipped and target versions, once the remote version step has set both
// (every update message comes after it), on the template's version line.
TEST_F(PatchWindowTest, TheVersionLineShowsTheShippedAndTargetVersionsOnceAnUpdateIsFound) {
    auto* line = root->FindPath("UIWindow/txt_version")->GetComponent<engine::ui::Text>();
    ASSERT_NE(line, nullptr);
    // Made with its versions still unset, the state before the remote version step. The window
    // finds it through GameConfig::Instance().
    GameConfig* config = engine::core::GameObject::Create("GameConfig")->AddComponent<GameConfig>();
    ASSERT_EQ(GameConfig::Instance(), config);
    EXPECT_EQ(window->VersionText(), "");
    P::PatchStepsChange::SendEventMessage("请求资源版本 !");
    EXPECT_EQ(window->VersionText(), "") << "the versions are not known yet";

    config->appVersion = "1.0.0";
    config->resVersion = "1.0.1";
    P::FoundUpdateFiles::SendEventMessage(3, 2 * 1024 * 1024);
    EXPECT_EQ(window->VersionText(), "1.0.0 → 1.0.1");
    EXPECT_EQ(line->text, "1.0.0 → 1.0.1") << "drawn by the template's label";

    config->resVersion = "1.0.2";
    // The target version was changed without any notice to the window, so the new text can come
    // only from reading the config again on this message.
    Progress(1, 3, 1024, 2 * 1024 * 1024);
    EXPECT_EQ(window->VersionText(), "1.0.0 → 1.0.2") << "progress keeps it current";

    config->resVersion = std::string(500, '9');
    Progress(2, 3, 2048, 2 * 1024 * 1024);
    // size() counts bytes. The start "1.0.0 → " takes 10 of them, as the arrow is three bytes in
    // UTF-8, which leaves at most 49 for the target version.
    EXPECT_LT(window->VersionText().size(), 60u) << "a runaway version does not fill the screen";
    // Searching backwards from position 0 tests for a prefix: the long version must be cut short,
    // not dropped.
    EXPECT_EQ(window->VersionText().rfind("1.0.0 → 999", 0), 0u);
}

TEST_F(PatchWindowTest, WithoutAGameConfigTheVersionLineStaysEmpty) {
    // A precondition, not a result: a config left behind by another test would make the checks
    // below meaningless.
    ASSERT_EQ(GameConfig::Instance(), nullptr);
    P::FoundUpdateFiles::SendEventMessage(3, 2 * 1024 * 1024);
    EXPECT_EQ(window->VersionText(), "");
    EXPECT_EQ(Shown().size(), 1u) << "the prompt is shown all the same";
}

// A template whose box has no "txt_cause" still shows the cause: on a line
// made from the text line, smaller, below it, as its own label.
TEST(PatchWindowCauseLine, ATemplateWithoutACauseLineGetsOneMadeFromTheText) {
    // Not on the fixture, since that instantiates the unchanged template; this test has to edit
    // the JSON before the window is made.
    engine::app::Services services;
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/samples/demo/resources/UI/PatchWindow.json");
    nlohmann::json doc = nlohmann::json::parse(in);
    bool removed = false;
    // A std::function, because the lambda calls itself to walk the whole tree, at whatever depth
    // the line sits.
    std::function<void(nlohmann::json&)> strip = [&](nlohmann::json& node) {
        if (!node.contains("children")) return;
        auto& children = node["children"];
        for (auto it = children.begin(); it != children.end();) {
            if ((*it)["name"] == "txt_cause") {
                // erase() returns the next child, so the iterator moves on by itself here and is
                // advanced by hand only in the other branch.
                it = children.erase(it);
                removed = true;
            } else {
                strip(*it);
                ++it;
            }
        }
    };
    strip(doc["root"]);
    // Without this the test could pass on a template that never had the line, or one where it goes
    // by another name.
    ASSERT_TRUE(removed) << "the demo's box has its own cause line";
    auto parsed = engine::core::SceneData::Parse(doc.dump(), "PatchWindow without txt_cause");
    engine::core::ObjectTemplate tmpl("UI/PatchWindow", parsed);
    engine::core::GameObject* root = engine::core::Instantiate(tmpl, nullptr);
    PatchWindow* window = root->GetComponent<PatchWindow>();
    ASSERT_NE(window, nullptr);
    P::RemotePackageVersionRequestFailed::SendEventMessage("connection refused");
    PatchWindow::MessageBox* box = window->TopMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Content(), "获取远端版本号失败, 请检查网络状态.");
    EXPECT_EQ(box->Cause(), "connection refused");
    // The window must create the line under the name a template would use, so the same path finds
    // it either way.
    auto* made = box->CloneObject()->FindPath("txt_cause");
    ASSERT_NE(made, nullptr);
    auto* cause = made->GetComponent<engine::ui::Text>();
    auto* content = box->CloneObject()->FindPath("txt_content")->GetComponent<engine::ui::Text>();
    ASSERT_TRUE(cause && content);
    // Were both paths to lead to one label, writing the cause would overwrite the failure text.
    EXPECT_NE(cause, content);
    EXPECT_EQ(cause->text, "connection refused");
    EXPECT_LT(cause->fontSize, content->fontSize);
    engine::core::Destroy(root);
}

} // namespace
