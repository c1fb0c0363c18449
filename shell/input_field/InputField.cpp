/*
 * Edits UTF-8 text through a caret and an anchor, both byte offsets into _text on code point
 * boundaries; the selection is the range between them. Key, text and pointer events work only on a
 * focused field and end in Move, Insert or DeleteSelection. Edits go on through StoreText, which
 * stores the text, refreshes the label and raises onValueChanged. Text still being composed by an
 * input method stays in _composition and is only merged in for display. UpdateVisuals then derives
 * the caret, selection and underline images from the label's layout runs.
 */
#include "shell/input_field/InputField.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectTransformUtility.h"
#include "shell/input_field/Clipboard.h"
#include "shell/input_field/Utf16.h"

using namespace engine;
using engine::ui::KeyCode;

namespace Vantrel {

namespace {

// Working byte by byte is fine in UTF-8, where these two values do not occur inside a longer
// sequence. "a\r\nb" becomes "ab".
std::string WithoutLineBreaks(const std::string& s) {
    std::string flat;
    flat.reserve(s.size());
    for (char c : s)
        if (c != '\n' && c != '\r') flat += c;
    return flat;
}

// 0 space, 1 word character, 2 punctuation: word jumps stop where the class changes.
int ClassOf(char32_t cp) {
    if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0x3000) return 0;
    // The range test comes first so that isalnum only sees ASCII values. Other code points, such
    // as accented or Chinese letters, count as word characters.
    if (cp < 0x80 && !std::isalnum(static_cast<int>(cp)) && cp != '_') return 2;
    return 1;
}

char32_t At(std::string_view s, size_t i) { return utf::DecodeNext(s, i); }

// The first `n` code points of `s`.
std::string Prefix(const std::string& s, long long n) {
    // Cuts only between code points, so a multi-byte character is kept whole or dropped whole.
    size_t i = 0;
    for (long long k = 0; k < n && i < s.size(); ++k) i = utf::NextBoundary(s, i);
    return s.substr(0, i);
}

} // namespace

void InputField::OnCreate() {
    Selectable::OnCreate();
    UpdateLabel();
}

void InputField::OnDisable() {
    // Runs before the base class is disabled, so an edit in progress still ends with onEndEdit.
    DeactivateInputField();
    Selectable::OnDisable();
}

void InputField::OnDestroy() {
    // Drops the selection so that the event system does not go on pointing at an object that is
    // being destroyed.
    if (auto* es = ui::EventSystem::Current(); es && es->CurrentSelectedGameObject() == GetGameObject())
        es->SetSelectedGameObject(nullptr);
    Selectable::OnDestroy();
}

// ---- text -------------------------------------------------------------------

std::string InputField::Normalize(std::string value) const {
    // The order matters: cleaning first lets the limit count valid code points, and removing line
    // breaks before the cut keeps them from using up the limit. With a limit of 3, a single-line
    // field turns "a\nbcd" into "abc".
    value = utf::Sanitize(value);
    if (!IsMultiLine()) value = WithoutLineBreaks(value);
    if (characterLimit > 0) value = Prefix(value, characterLimit);
    return value;
}

void InputField::SetText(std::string value) { StoreText(Normalize(std::move(value))); }

void InputField::StoreText(std::string value) {
    // Equal text raises no event, but the label is still refreshed because the composition or the
    // caret may have changed.
    if (value == _text) {
        UpdateLabel();
        return;
    }
    _text = std::move(value);
    // Keep the caret where it was, as far as the new text allows.
    auto clamp = [this](size_t p) { return p >= _text.size() ? _text.size() : utf::PrevBoundary(_text, p + 1); };
    // Stepping back from p + 1 leaves an offset that is already on a boundary where it is, and
    // moves one inside a sequence to that sequence's start.
    _caret = clamp(_caret);
    _anchor = clamp(_anchor);
    UpdateLabel();
    // Raised last, so listeners find the text, caret and label already up to date.
    onValueChanged.Invoke(_text);
}

std::string InputField::DisplayText() const {
    if (_composition.empty()) return _text;
    // The composition appears at the selection start, which is the caret when nothing is selected.
    // With "ab", the caret at 1 and "x" being composed, this gives "axb" while _text stays "ab".
    size_t at = SelectionStart();
    return _text.substr(0, at) + _composition + _text.substr(at);
}

void InputField::Insert(std::string insert) {
    if (readOnly) return;
    insert = utf::Sanitize(insert);
    if (!IsMultiLine()) insert = WithoutLineBreaks(insert);
    size_t start = SelectionStart(), end = SelectionEnd();
    if (characterLimit > 0) {
        // The selected characters are about to go, so they do not count against the limit. With a
        // limit of 5, "hello" and two characters selected, kept is 3 and "xyz" is cut to "xy".
        long long kept = static_cast<long long>(utf::CodePointCount(_text)) -
                         static_cast<long long>(utf::CodePointCount(std::string_view(_text).substr(start, end - start)));
        insert = Prefix(insert, std::max(0LL, characterLimit - kept));
    }
    // With nothing to add or remove the label is still refreshed, since OnTextInput may just have
    // cleared a composition. An empty insert over a selection goes on and removes the selection.
    if (insert.empty() && start == end) return UpdateLabel();
    std::string next = _text.substr(0, start) + insert + _text.substr(end);
    // Set before StoreText, which clamps both offsets against the new text, draws the caret and
    // notifies listeners.
    _caret = _anchor = start + insert.size();
    StoreText(std::move(next));
}

void InputField::DeleteSelection() {
    if (readOnly || !HasSelection()) return;
    size_t start = SelectionStart(), end = SelectionEnd();
    std::string next = _text.substr(0, start) + _text.substr(end);
    _caret = _anchor = start;
    StoreText(std::move(next));
}

std::string InputField::SelectedText() const { return _text.substr(SelectionStart(), SelectionEnd() - SelectionStart()); }

void InputField::Copy() const {
    // Without a selection the clipboard keeps its content.
    if (HasSelection()) Clipboard::SetText(SelectedText());
}

void InputField::Paste() { Insert(Clipboard::GetText()); }

// ---- caret ------------------------------------------------------------------

void InputField::SetCaretPosition(size_t byte_offset, bool extend) {
    size_t at = std::min(byte_offset, _text.size());
    // Step back onto a boundary if the offset falls inside a sequence.
    if (at < _text.size()) at = utf::PrevBoundary(_text, at + 1);
    Move(at, extend);
}

void InputField::Move(size_t to, bool extend) {
    _caret = to;
    // When extending, the anchor stays put and the selection runs from it to the new caret, in
    // either direction.
    if (!extend) _anchor = to;
    UpdateVisuals();
}

void InputField::SelectAll() {
    _anchor = 0;
    _caret = _text.size();
    UpdateVisuals();
}

// Skips the run of one class at i and then the spaces after it. In "foo, bar", 0 goes to 3 (the
// comma) and 3 goes to 5 (the "b").
size_t InputField::WordRight(size_t i) const {
    if (i >= _text.size()) return _text.size();
    int cls = ClassOf(At(_text, i));
    if (cls != 0)
        while (i < _text.size() && ClassOf(At(_text, i)) == cls) i = utf::NextBoundary(_text, i);
    while (i < _text.size() && ClassOf(At(_text, i)) == 0) i = utf::NextBoundary(_text, i);
    return i;
}

// The mirror of WordRight: spaces before i are skipped first, then one run of a single class. In
// "foo, bar", 5 goes to 3 and 3 goes to 0.
size_t InputField::WordLeft(size_t i) const {
    auto prev = [&](size_t k) { return ClassOf(At(_text, utf::PrevBoundary(_text, k))); };
    while (i > 0 && prev(i) == 0) i = utf::PrevBoundary(_text, i);
    if (i == 0) return 0;
    int cls = prev(i);
    while (i > 0 && prev(i) == cls) i = utf::PrevBoundary(_text, i);
    return i;
}

size_t InputField::LineStart(size_t i) const {
    // The search starts at i - 1 so that a caret just before a line break still belongs to the
    // line which that break ends. In "ab\ncd", 2 gives 0 and 3 gives 3. Zero is handled apart
    // because i - 1 would wrap around.
    size_t nl = i == 0 ? std::string::npos : _text.rfind('\n', i - 1);
    return nl == std::string::npos ? 0 : nl + 1;
}

size_t InputField::LineEnd(size_t i) const {
    size_t nl = _text.find('\n', i);
    return nl == std::string::npos ? _text.size() : nl;
}

// Moves one line up or down by the sign of `lines`, counting lines by '\n' and not by visual
// wrapping. The column is kept in code points and cut at the end of a shorter line: in "abcd\nx",
// moving down from 3 lands on 6, after the "x". Moving past the first or last line goes to the
// start or end of the text.
size_t InputField::VerticalMove(size_t from, int lines) const {
    if (!IsMultiLine()) return lines < 0 ? 0 : _text.size();
    size_t start = LineStart(from);
    size_t column = utf::CodePointCount(std::string_view(_text).substr(start, from - start));
    size_t target;
    if (lines < 0) {
        if (start == 0) return 0;
        // start - 1 is the line break that ends the previous line, so its LineStart is where that
        // line begins.
        target = LineStart(start - 1);
    } else {
        size_t end = LineEnd(from);
        if (end == _text.size()) return _text.size();
        target = end + 1;
    }
    size_t end = LineEnd(target), i = target;
    for (size_t k = 0; k < column && i < end; ++k) i = utf::NextBoundary(_text, i);
    return i;
}

// ---- focus and events -------------------------------------------------------

void InputField::ActivateInputField() {
    if (auto* es = ui::EventSystem::Current()) es->SetSelectedGameObject(GetGameObject());
    // Covers a missing event system, and a selection that did not give the field focus.
    if (!_focused) OnSelect();
}

void InputField::DeactivateInputField() {
    if (!_focused) return;
    // Cleared before the event and the deselection below, so a nested call through OnDeselect
    // returns at once and onEndEdit fires once per edit. An unfinished composition is dropped, not
    // committed.
    _focused = false;
    _composition.clear();
    UpdateLabel();
    onEndEdit.Invoke(_text);
    // Checked after onEndEdit because a listener may already have selected something else, which
    // must be left alone.
    if (auto* es = ui::EventSystem::Current(); es && es->CurrentSelectedGameObject() == GetGameObject())
        es->SetSelectedGameObject(nullptr);
}

void InputField::OnSelect() {
    // An inactive or non-interactable field can be selected without gaining focus, and so ignores
    // keys and text.
    if (_focused || !IsActiveAndEnabled() || !IsInteractable()) return;
    _focused = true;
    UpdateVisuals();
}

void InputField::OnDeselect() { DeactivateInputField(); }

void InputField::OnPointerDown(ui::PointerEventData& eventData) {
    Selectable::OnPointerDown(eventData);
    if (!IsInteractable() || eventData.button != ui::PointerEventData::InputButton::Left) return;
    ActivateInputField();
    if (!_composition.empty()) return; // the input method owns the caret until it commits
    // Also moves the anchor here, which is the fixed end that OnDrag then extends from.
    SetCaretPosition(OffsetAt(eventData.position, eventData.pressEventCamera));
}

void InputField::OnBeginDrag(ui::PointerEventData& eventData) { OnDrag(eventData); }

void InputField::OnDrag(ui::PointerEventData& eventData) {
    if (!_focused || !_composition.empty() || eventData.button != ui::PointerEventData::InputButton::Left) return;
    SetCaretPosition(OffsetAt(eventData.position, eventData.pressEventCamera), true);
}

void InputField::OnKeyDown(ui::KeyEventData& e) {
    if (!_focused || !_composition.empty()) return; // keys belong to the input method while it composes
    const bool shift = e.Shift(), action = e.Action();
    switch (e.key) {
    case KeyCode::LeftArrow:
        // A plain arrow key first collapses a selection to the edge on its side, without moving
        // any further.
        if (HasSelection() && !shift) return Move(SelectionStart(), false);
        return Move(action ? WordLeft(_caret) : utf::PrevBoundary(_text, _caret), shift);
    case KeyCode::RightArrow:
        if (HasSelection() && !shift) return Move(SelectionEnd(), false);
        return Move(action ? WordRight(_caret) : utf::NextBoundary(_text, _caret), shift);
    case KeyCode::UpArrow: return Move(VerticalMove(_caret, -1), shift);
    case KeyCode::DownArrow: return Move(VerticalMove(_caret, 1), shift);
    case KeyCode::Home: return Move(action || !IsMultiLine() ? 0 : LineStart(_caret), shift);
    case KeyCode::End: return Move(action || !IsMultiLine() ? _text.size() : LineEnd(_caret), shift);
    case KeyCode::Backspace:
        if (readOnly) return;
        // With no selection, the anchor is moved to span what should go, and DeleteSelection then
        // removes that range just like a user's selection.
        if (!HasSelection()) _anchor = action ? WordLeft(_caret) : utf::PrevBoundary(_text, _caret);
        return DeleteSelection();
    case KeyCode::Delete:
        if (readOnly) return;
        if (!HasSelection()) _anchor = action ? WordRight(_caret) : utf::NextBoundary(_text, _caret);
        return DeleteSelection();
    case KeyCode::Return:
    case KeyCode::KeypadEnter:
        // In a single-line or read-only field, Enter ends the edit instead.
        if (IsMultiLine() && !readOnly) return Insert("\n");
        return DeactivateInputField();
    case KeyCode::Escape: return DeactivateInputField();
    case KeyCode::A:
        if (action) SelectAll();
        return;
    case KeyCode::C:
        if (action) Copy();
        return;
    case KeyCode::X:
        if (action) {
            // Copy has to come first, while the selection still exists. In a read-only field
            // DeleteSelection does nothing, so cutting acts as copying.
            Copy();
            DeleteSelection();
        }
        return;
    case KeyCode::V:
        if (action) Paste();
        return;
    default: return;
    }
}

void InputField::OnTextInput(ui::TextEventData& e) {
    if (!_focused || readOnly) return;
    // The committed text takes the place of the composition. Clearing it first keeps the refresh
    // inside Insert from showing both.
    _composition.clear();
    Insert(e.text);
}

void InputField::OnTextComposition(ui::TextEventData& e) {
    if (!_focused || readOnly) return;
    std::string text = WithoutLineBreaks(utf::Sanitize(e.text));
    // Composing over a selection replaces it, as typing would.
    if (_composition.empty() && !text.empty() && HasSelection()) DeleteSelection();
    // Each event replaces the whole composition, and an empty one cancels it. No onValueChanged is
    // raised for this, as _text is unchanged.
    _composition = std::move(text);
    UpdateLabel();
}

// ---- drawing ----------------------------------------------------------------

std::vector<InputField::Segment> InputField::Segments() const {
    std::vector<Segment> out;
    ui::Text* label = textComponent.Get();
    if (!label) return out;
    const std::string display = DisplayText();
    const auto& layout = label->Layout();
    size_t cursor = 0;
    for (const auto& run : layout.runs) {
        if (run.text.empty()) continue;
        // Finds the byte range of each layout run in the displayed text. Searching on from the
        // previous match keeps repeated text in order: two runs "a" in "aa" map to 0..1 and 1..2.
        // A run that is not found is left out and does not move the cursor.
        size_t pos = display.find(run.text, cursor);
        if (pos == std::string::npos) continue;
        out.push_back({pos, pos + run.text.size(), run.x, run.y, run.height, run.size ? run.size : label->fontSize,
                       run.bold, run.line});
        cursor = pos + run.text.size();
    }
    return out;
}

void InputField::PositionOf(const std::vector<Segment>& segs, size_t offset, float& x, float& y, float& h,
                            int& line) const {
    // Needs a live label; UpdateVisuals checks for one before it calls this.
    ui::Text* label = textComponent.Get();
    const text::FontMetrics& m = label->Metrics();
    const std::string display = DisplayText();
    // With no run at or before the offset, as in an empty text, the caret stands at the top left
    // with the height of one line.
    x = 0, y = 0, h = m.LineHeight(label->fontSize) * label->lineSpacing, line = 0;
    const Segment* seg = nullptr;
    for (const auto& s : segs)
        if (s.begin <= offset) seg = &s;
    if (!seg) return;
    x = seg->x, y = seg->y, h = seg->height, line = seg->line;
    // An offset beyond the run is first placed at the run's right edge. For "ab\n" and offset 3
    // that is the end of "ab", and the loop below then moves x to 0 and y down one line.
    size_t upto = std::min(offset, seg->end);
    x += m.Width(std::string_view(display).substr(seg->begin, upto - seg->begin), seg->size, seg->bold);
    // Past the run's end: after line breaks the caret opens the next lines.
    for (size_t i = seg->end; i < offset && i < display.size(); ++i)
        if (display[i] == '\n') x = 0, y += h, ++line;
}

// Measures against _text and not the displayed text, so it must not run during a composition, when
// the two differ. Both pointer handlers return early in that case.
size_t InputField::OffsetAt(core::Vector2 screen, const ui::Camera* camera) const {
    ui::Text* label = textComponent.Get();
    if (!label) return _text.size();
    core::Vector2 local;
    // If the point cannot be projected onto the label, the caret stays where it is.
    if (!ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(label->GetRectTransform(), screen, camera, local))
        return _caret;
    core::Rect r = label->GetRectTransform()->GetRect();
    // Layout coordinates run down from the top left of the label's rect, while local y runs up,
    // hence the subtraction from yMax.
    const float lx = local.x - r.xMin(), ly = r.yMax() - local.y;
    const auto segs = Segments();
    if (segs.empty()) return _text.size();
    // The line under the point, or the nearest one above or below the text.
    int line = segs.front().line;
    for (const auto& s : segs)
        if (ly >= s.y) line = s.line;
    size_t best = segs.front().begin;
    float best_dist = INFINITY;
    const text::FontMetrics& m = label->Metrics();
    for (const auto& s : segs) {
        if (s.line != line) continue;
        // Tests every caret position of the run including its end, which is why the exit check
        // follows the measurement. On a tie the earlier offset wins.
        for (size_t i = s.begin;; i = utf::NextBoundary(_text, i)) {
            float x = s.x + m.Width(std::string_view(_text).substr(s.begin, i - s.begin), s.size, s.bold);
            if (std::fabs(x - lx) < best_dist) best_dist = std::fabs(x - lx), best = i;
            if (i >= s.end) break;
        }
    }
    return best;
}

core::Rect InputField::LayoutToLocal(float x, float y, float w, float h) const {
    core::Rect r = textComponent->GetRectTransform()->GetRect();
    // Turns a top edge measured downwards into a bottom edge measured upwards: with yMax 100, y 10
    // and h 20 the rect starts at 70.
    return {r.xMin() + x, r.yMax() - y - h, w, h};
}

ui::Image* InputField::MakeImage(const char* name) {
    auto* go = core::GameObject::Create(name, textComponent->GetTransform(), true);
    auto* img = go->AddComponent<ui::Image>();
    // Otherwise the caret and marks, lying over the text, could catch pointer events meant for the
    // field.
    img->raycastTarget = false;
    return img;
}

void InputField::UpdateLabel() {
    std::string shown = DisplayText();
    if (auto* label = textComponent.Get()) {
        label->supportRichText = richText;
        label->SetText(shown);
    }
    // Goes by the displayed text, so the placeholder already disappears while the first characters
    // are being composed.
    if (auto* ph = placeholder.Get()) ph->SetEnabled(shown.empty());
    UpdateVisuals();
}

void InputField::UpdateVisuals() {
    _selectionRects.clear();
    _underlineRects.clear();
    ui::Text* label = textComponent.Get();
    if (!label) return;
    const auto segs = Segments();
    // Adds one rect per layout run that overlaps a..b, so a range across lines or styles is drawn
    // in pieces. For 2..8 over runs 0..5 and 5..9 the pieces are 2..5 and 5..8.
    auto span = [&](size_t a, size_t b, std::vector<core::Rect>& out, bool underline) {
        for (const auto& s : segs) {
            size_t lo = std::max(a, s.begin), hi = std::min(b, s.end);
            if (lo >= hi) continue;
            float x0, x1, y, h;
            int line;
            PositionOf(segs, lo, x0, y, h, line);
            PositionOf(segs, hi, x1, y, h, line);
            out.push_back(underline ? LayoutToLocal(x0, s.y + s.height - 2, x1 - x0, 2)
                                    : LayoutToLocal(x0, s.y, x1 - x0, s.height));
        }
    };
    // Selection offsets refer to _text and match the displayed text only while nothing is being
    // composed.
    if (_focused && HasSelection() && _composition.empty()) span(SelectionStart(), SelectionEnd(), _selectionRects, false);
    if (!_composition.empty()) span(SelectionStart(), SelectionStart() + _composition.size(), _underlineRects, true);

    if (!_caretImage) _caretImage = MakeImage("Caret");
    float x, y, h;
    int line;
    // While composing, the caret follows the end of the composed text.
    PositionOf(segs, _composition.empty() ? _caret : SelectionStart() + _composition.size(), x, y, h, line);
    core::Rect caret = LayoutToLocal(x, y, caretWidth, h);
    core::Rect r = label->GetRectTransform()->GetRect();
    auto place = [&](ui::Image* img, core::Rect rect, core::Color c) {
        auto* rt = img->GetRectTransform();
        rt->SetSizeDelta(rect.size());
        // Positions are the distance between the centre of the label's rect and the centre of the
        // mark.
        rt->SetAnchoredPosition(rect.center() - r.center());
        img->SetColor(c);
    };
    place(_caretImage.Get(), caret, caretColor);
    _caretImage->SetEnabled(_focused && !readOnly && !HasSelection());

    // Mark images are pooled: the list grows to the largest number needed and is not shrunk. After
    // a three-line selection, a one-line selection uses the first image and the last loop disables
    // the other two.
    size_t marks = _selectionRects.size() + _underlineRects.size();
    while (_markImages.size() < marks) _markImages.push_back(MakeImage("Mark"));
    // One index runs through both lists, so selection and underline marks take separate images
    // from the pool.
    size_t k = 0;
    for (const auto& rect : _selectionRects) place(_markImages[k++].Get(), rect, selectionColor);
    for (const auto& rect : _underlineRects) place(_markImages[k++].Get(), rect, label->color);
    for (size_t i = 0; i < _markImages.size(); ++i)
        if (auto* img = _markImages[i].Get()) img->SetEnabled(i < marks);
}

} // namespace Vantrel

#if __has_include("engine/core/FieldCodecs.h")
// Compiled only where the field codec header is present; the class itself does not depend on it.
VANTREL_REGISTER_COMPONENT(Vantrel::InputField, "Vantrel.InputField") {
    type.Field("textComponent", &Vantrel::InputField::textComponent)
        .Field("placeholder", &Vantrel::InputField::placeholder)
        .Field("characterLimit", &Vantrel::InputField::characterLimit)
        .Field("lineType", &Vantrel::InputField::lineType)
        .Field("readOnly", &Vantrel::InputField::readOnly)
        .Field("richText", &Vantrel::InputField::richText)
        .Field("keyboardType", &Vantrel::InputField::keyboardType)
        .Field("shouldHideMobileInput", &Vantrel::InputField::shouldHideMobileInput)
        .Field("shouldHideSoftKeyboard", &Vantrel::InputField::shouldHideSoftKeyboard)
        .Field("caretColor", &Vantrel::InputField::caretColor)
        .Field("selectionColor", &Vantrel::InputField::selectionColor)
        .Field("caretWidth", &Vantrel::InputField::caretWidth);
}
#endif
