// MyImage over a package with real sprites: one live handle per image, the
// asset manager's reference count back at 0 after replacement and after
// destruction, late completions of let-go loads ignored. Also the toolkit
// image's sliced and filled meshes that tabs and buttons are drawn with.

#include "tests/engine/assets/AssetsFixture.h"

#include <cmath>
#include <set>

#include "engine/core/AssetTypes.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Screen.h"
#include "shell/framework/MyImage.h"
#include "shell/framework/ResourcesManager.h"

namespace my_image_test {

using engine::core::GameObject;
using Vantrel::MyImage;

class MyImageTest : public assets_test::AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        std::string png = test_support::ReadFile(std::filesystem::path(VANTREL_SOURCE_DIR) / "samples/demo/package/Sprites/logo.png");
        ShipWith({{"Sprites/a.png", png}, {"Sprites/b.png", png}});
        engine::ui::Screen::SetSize(800, 600);
        auto* canvas = GameObject::CreateUI("Canvas");
        canvas->AddComponent<engine::ui::Canvas>();
        go = GameObject::Create("image", canvas->GetTransform(), true);
        image = go->AddComponent<MyImage>();
    }
    int Refs(const std::string& address) { return engine::assets::AssetSystem::RefCount("DefaultPackage", address); }
    std::string Shown() const { return image->Sprite() ? image->Sprite()->Name() : std::string("<none>"); }
    void Settle() {
        ASSERT_TRUE(test_support::PumpUntil([&] { return !image->Handle() || image->Handle().IsDone(); }));
        engine->StepFrames(2, 1.0 / 60);
    }
    GameObject* go = nullptr;
    MyImage* image = nullptr;
};

TEST_F(MyImageTest, OneAddressLoadsOnceAndIsShown) {
    image->LoadSprite("Sprites/a");
    image->LoadSprite("Sprites/a");
    EXPECT_EQ(Refs("Sprites/a"), 1) << "the second call does nothing while the first handle is valid";
    EXPECT_EQ(image->Sprite(), nullptr) << "not loaded yet";
    Settle();
    ASSERT_NE(image->Sprite(), nullptr);
    auto expected = image->Handle().GetAssetObject<engine::core::Sprite>();
    EXPECT_EQ(image->Sprite(), expected.get());
    EXPECT_EQ(Refs("Sprites/a"), 1);

    // Loaded already elsewhere: assigned before the call returns.
    auto* second_go = GameObject::Create("second", go->GetTransform()->Parent(), true);
    auto* second = second_go->AddComponent<MyImage>();
    second->LoadSprite("Sprites/a");
    EXPECT_EQ(second->Sprite(), expected.get());
    EXPECT_EQ(Refs("Sprites/a"), 2);

    // The shown sprite stays until the next one arrives; its handle goes at once.
    image->LoadSprite("Sprites/b");
    EXPECT_EQ(image->Sprite(), expected.get());
    EXPECT_EQ(Refs("Sprites/a"), 1) << "only the second image's";
    Settle();
    EXPECT_EQ(Shown(), image->Handle().GetAssetObject<engine::core::Sprite>()->Name());
    EXPECT_NE(image->Sprite(), expected.get());
}

TEST_F(MyImageTest, ReplacingALoadReleasesItAndIgnoresItsLateCompletion) {
    // B is loaded already (the test holds it), so LoadSprite(B) shows it at
    // once while A's load is still on its way.
    auto hold_b = Vantrel::ResourcesManager::LoadSpriteAsync("Sprites/b");
    WaitHandle(hold_b);
    image->LoadSprite("Sprites/a");
    EXPECT_EQ(Refs("Sprites/a"), 1);
    image->LoadSprite("Sprites/b");
    EXPECT_EQ(Refs("Sprites/a"), 0) << "A's handle is released at once";
    EXPECT_EQ(image->Sprite(), hold_b.GetAssetObject<engine::core::Sprite>().get());
    // Someone else completes a load of A: the image keeps B.
    auto hold_a = Vantrel::ResourcesManager::LoadSpriteAsync("Sprites/a");
    WaitHandle(hold_a);
    Settle();
    EXPECT_EQ(image->Sprite(), hold_b.GetAssetObject<engine::core::Sprite>().get());
    EXPECT_EQ(Refs("Sprites/b"), 2);

    // After replacement and after destruction the image holds no reference.
    image->LoadSprite("Sprites/a");
    Settle();
    EXPECT_EQ(image->Sprite(), hold_a.GetAssetObject<engine::core::Sprite>().get());
    EXPECT_EQ(Refs("Sprites/b"), 1) << "only the test's own";
    hold_a.Release();
    hold_b.Release();
    EXPECT_EQ(Refs("Sprites/b"), 0);
    EXPECT_EQ(Refs("Sprites/a"), 1) << "the image's";
    engine::core::DestroyImmediate(go);
    EXPECT_EQ(Refs("Sprites/a"), 0);
}

TEST_F(MyImageTest, DestroyingDuringTheLoadReleasesAndAssignsNothing) {
    image->LoadSprite("Sprites/a");
    EXPECT_EQ(Refs("Sprites/a"), 1);
    engine::core::Destroy(go); // at the end of the frame
    engine->Step(1.0 / 60);
    EXPECT_EQ(Refs("Sprites/a"), 0);
    auto hold = Vantrel::ResourcesManager::LoadSpriteAsync("Sprites/a");
    WaitHandle(hold); // the load completes; nothing reaches the destroyed image
    EXPECT_EQ(Refs("Sprites/a"), 1);
    hold.Release();
}

TEST_F(MyImageTest, LoadsThatYieldNoSpriteClearTheImage) {
    for (const char* address : {"Sprites/missing", "Config"}) { // unknown; a text asset
        SCOPED_TRACE(address);
        image->LoadSprite("Sprites/a");
        Settle();
        ASSERT_NE(image->Sprite(), nullptr);
        image->LoadSprite(address);
        Settle();
        EXPECT_EQ(image->Sprite(), nullptr);
        EXPECT_EQ(Refs("Sprites/a"), 0);
    }
}

// ---- the toolkit image's mesh types ----

class ImageMeshTest : public ::testing::Test {
protected:
    ImageMeshTest() {
        engine::ui::Screen::SetSize(800, 600);
        auto* canvas = GameObject::CreateUI("Canvas");
        canvas->AddComponent<engine::ui::Canvas>();
        go = GameObject::Create("image", canvas->GetTransform(), true);
        image = go->AddComponent<engine::ui::Image>();
        auto tex = std::make_shared<engine::core::Texture2D>("t", 30, 30, std::vector<uint8_t>(30 * 30 * 4, 255));
        sprite = engine::core::Sprite::FromTexture(tex, "s");
        sprite->SetBorder({10, 10, 10, 10});
        image->SetSprite(sprite);
    }
    void Size(float w, float h) { go->GetRectTransform()->SetSizeDelta({w, h}); }
    static float Area(const engine::ui::Mesh& m) {
        float a = 0;
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            auto p = m.vertices[m.indices[i]].position, q = m.vertices[m.indices[i + 1]].position,
                 r = m.vertices[m.indices[i + 2]].position;
            a += std::abs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) / 2;
        }
        return a;
    }
    engine::core::Engine engine{engine::core::EngineSettings{.manual_clock = true}};
    GameObject* go = nullptr;
    engine::ui::Image* image = nullptr;
    std::shared_ptr<engine::core::Sprite> sprite;
};

TEST_F(ImageMeshTest, SlicedKeepsCornersAtPixelSizeAndStretchesTheRest) {
    Size(100, 50);
    image->SetType(engine::ui::Image::Type::Sliced);
    auto mesh = image->BuildMesh();
    ASSERT_EQ(mesh.vertices.size(), 36u) << "nine quads";
    std::set<float> xs, us;
    for (const auto& v : mesh.vertices) {
        xs.insert(v.position.x);
        us.insert(std::round(v.uv0.x * 300) / 300);
    }
    EXPECT_EQ(xs, (std::set<float>{-50, -40, 40, 50}));
    EXPECT_EQ(us, (std::set<float>{0, std::round(100.0f) / 300, std::round(200.0f) / 300, 1}));
    EXPECT_FLOAT_EQ(Area(mesh), 100 * 50);

    image->fillCenter = false;
    mesh = image->BuildMesh();
    EXPECT_EQ(mesh.vertices.size(), 32u);
    EXPECT_FLOAT_EQ(Area(mesh), 100 * 50 - 80 * 30);

    Size(15, 50); // borders of 10 + 10 do not fit in 15: they shrink to 7.5 each
    mesh = image->BuildMesh();
    xs.clear();
    for (const auto& v : mesh.vertices) xs.insert(v.position.x);
    EXPECT_EQ(xs, (std::set<float>{-7.5f, 0, 7.5f}));
}

TEST_F(ImageMeshTest, FilledShowsTheFilledPartOnly) {
    Size(100, 100);
    image->SetType(engine::ui::Image::Type::Filled);
    using M = engine::ui::Image::FillMethod;
    struct Case {
        M method;
        int origin;
        float amount;
        float area; // share of the whole
    } cases[] = {
        {M::Horizontal, 0, 0.25f, 0.25f}, {M::Horizontal, 1, 0.6f, 0.6f}, {M::Vertical, 0, 0.5f, 0.5f},
        {M::Radial360, 0, 0.25f, 0.25f},  {M::Radial360, 2, 0.5f, 0.5f},  {M::Radial360, 1, 1.0f, 1.0f},
        {M::Radial180, 0, 0.5f, 0.5f},    {M::Radial180, 3, 1.0f, 1.0f},  {M::Radial90, 0, 0.5f, 0.5f},
        {M::Radial90, 2, 1.0f, 1.0f},     {M::Radial360, 0, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.method)) + " origin " + std::to_string(c.origin) + " amount " +
                     std::to_string(c.amount));
        image->fillMethod = c.method;
        image->fillOrigin = c.origin;
        image->SetFillAmount(c.amount);
        EXPECT_NEAR(Area(image->BuildMesh()), c.area * 10000, 1.0);
    }
    // Horizontal from the right: the right part, with its own texture coordinates.
    image->fillMethod = M::Horizontal;
    image->fillOrigin = 1;
    image->SetFillAmount(0.25f);
    auto mesh = image->BuildMesh();
    for (const auto& v : mesh.vertices) {
        EXPECT_GE(v.position.x, 25.0f);
        EXPECT_NEAR(v.uv0.x, (v.position.x + 50) / 100, 1e-5);
    }
    // Half a clockwise pie from the bottom covers the left half.
    image->fillMethod = M::Radial360;
    image->fillOrigin = 0;
    image->SetFillAmount(0.5f);
    for (const auto& v : image->BuildMesh().vertices) EXPECT_LE(v.position.x, 1e-3f);
    image->fillClockwise = false;
    for (const auto& v : image->BuildMesh().vertices) EXPECT_GE(v.position.x, -1e-3f);
    image->SetFillAmount(7.0f);
    EXPECT_EQ(image->fillAmount, 1.0f) << "clamped";
}

} // namespace my_image_test
