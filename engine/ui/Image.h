#pragma once
// Shows a sprite (or plain colour without one) over its rectangle, tinted by
// its colour.
//   Simple: the sprite stretched over the rectangle; with preserveAspect it
//           keeps its proportions, centred.
//   Sliced: nine-slice by the sprite's border: corners keep their pixel size,
//           edges stretch along one axis, the centre (when fillCenter) both.
//           Borders wider than the rectangle shrink in proportion.
//   Filled: the part fillAmount (0..1) of the sprite shown, growing from
//           fillOrigin horizontally, vertically, or as a pie (radial 90, 180,
//           360 degrees about a corner, an edge's middle, or the centre).

#include <memory>

#include "engine/core/AssetTypes.h"
#include "engine/core/Resources.h"
#include "engine/ui/LayoutInterfaces.h"
#include "engine/ui/MaskableGraphic.h"

namespace engine::ui {

class Image : public MaskableGraphic, public ILayoutElement {
public:
    enum class Type { Simple = 0, Sliced = 1, Filled = 3 };
    enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
    // fillOrigin values: Horizontal 0 left, 1 right; Vertical 0 bottom, 1 top;
    // Radial90 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right;
    // Radial180 and Radial360 0 bottom, 1 left, 2 top, 3 right.

    core::AssetRef<core::Sprite> sprite;
    bool preserveAspect = false;
    Type type = Type::Simple;
    bool fillCenter = true;
    FillMethod fillMethod = FillMethod::Radial360;
    float fillAmount = 1;
    bool fillClockwise = true;
    int fillOrigin = 0;

    void SetType(Type t);
    void SetFillAmount(float amount); // clamped to 0..1

    core::Sprite* Sprite() const { return sprite.Get(); }
    void SetSprite(std::shared_ptr<core::Sprite> s);
    // Sizes the rectangle to the sprite's pixel size.
    void SetNativeSize();

    core::Texture2D* MainTexture() const override;

    // Preferred size is the sprite's pixel size.
    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override { return 0; }
    float PreferredWidth() const override;
    float FlexibleWidth() const override { return -1; }
    float MinHeight() const override { return 0; }
    float PreferredHeight() const override;
    float FlexibleHeight() const override { return -1; }
    int LayoutPriority() const override { return 0; }

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    void PopulateSimple(VertexHelper& vh, core::Rect r, core::Vector2 uv0, core::Vector2 uv1);
    void PopulateSliced(VertexHelper& vh, core::Rect r, core::Vector2 uv0, core::Vector2 uv1);
    void PopulateFilled(VertexHelper& vh, core::Rect r, core::Vector2 uv0, core::Vector2 uv1);
};

} // namespace engine::ui
