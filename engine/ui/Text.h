#pragma once
// A rich-text label: markup (colour and link tags, see engine/text/RichText.h)
// laid out in its rectangle with the default CJK-capable face and drawn as one
// textured quad. Its preferred width is the unwrapped text's, its preferred
// height that of the text wrapped at the current width.

#include <memory>
#include <string>

#include "engine/core/AssetTypes.h"
#include "engine/text/RichText.h"
#include "engine/text/TextLayout.h"
#include "engine/ui/LayoutInterfaces.h"
#include "engine/ui/MaskableGraphic.h"

namespace engine::ui {

class Camera;

enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };

class Text : public MaskableGraphic, public ILayoutElement {
public:
    Text();
    ~Text() override;

    std::string text;
    int fontSize = 14;
    text::TextAnchor alignment = text::TextAnchor::UpperLeft;
    bool supportRichText = true;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    float lineSpacing = 1;

    const std::string& GetText() const { return text; }
    void SetText(std::string value);

    // The layout of the current text in the current rectangle (cached).
    const text::TextLayoutResult& Layout();
    const text::RichTextDocument& Document();
    int LinkCount() { return static_cast<int>(Document().link_ids.size()); }
    // Identifier of link `index` as written in <link="id">; empty when out of range.
    std::string LinkId(int index);
    // The link under a screen point, or -1 (the point is mapped into the
    // label's plane with `camera`; null for overlay canvases).
    int FindIntersectingLink(core::Vector2 screen, const Camera* camera);

    // Metrics used for layout; the default face unless a test supplies others.
    void SetMetricsForTesting(const text::FontMetrics* metrics) { _metrics = metrics; _key.clear(); }
    // The metrics the layout is made with (for editors that place a caret in it).
    const text::FontMetrics& Metrics() const;

    core::Texture2D* MainTexture() const override { return _texture.get(); }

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
    void Poll() override;

private:
    std::string LayoutKey() const;
    text::LayoutSettings Settings(float width, float height, bool wrap) const;
    float PixelScale() const;

    const text::FontMetrics* _metrics = nullptr;
    std::string _key;         // inputs of the cached layout
    std::string _doc_key;
    std::string _bitmap_key;
    std::string _layout_state; // change detection for relayout of parents
    text::RichTextDocument _doc;
    text::TextLayoutResult _layout;
    std::shared_ptr<core::Texture2D> _texture;
    float _bitmap_scale = 1;
    core::Rect _bitmap_rect; // layout-space rectangle the texture covers
};

} // namespace engine::ui
