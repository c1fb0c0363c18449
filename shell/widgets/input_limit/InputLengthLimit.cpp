#include "shell/widgets/input_limit/InputLengthLimit.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/TypeRegistry.h"
#include "shell/input_field/Utf16.h"

using namespace engine;

namespace {

// One open converter from UTF-16LE per encoding name; main thread only.
class Encoder {
public:
    explicit Encoder(const std::string& name) : _cd(iconv_open(name.c_str(), "UTF-16LE")) {}
    ~Encoder() {
        if (Ok()) iconv_close(_cd);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    bool Ok() const { return _cd != reinterpret_cast<iconv_t>(-1); }

    // Bytes of one unit encoded alone (shift sequences of stateful encodings
    // included), or -1 when the encoding cannot represent it.
    int Bytes(char16_t unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD; // a lone half is encoded as the replacement
        char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        char out[32];
        char* in_p = in;
        size_t in_left = sizeof in;
        char* out_p = out;
        size_t out_left = sizeof out;
        iconv(_cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        if (iconv(_cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1)) return -1;
        if (iconv(_cd, nullptr, nullptr, &out_p, &out_left) == static_cast<size_t>(-1)) return -1;
        return static_cast<int>(out_p - out);
    }

private:
    iconv_t _cd;
};

std::string& EncodingName() {
    static std::string name = "GB18030";
    return name;
}

Encoder& DefaultEncoder() {
    static std::map<std::string, std::unique_ptr<Encoder>> open;
    auto& slot = open[EncodingName()];
    if (!slot) slot = std::make_unique<Encoder>(EncodingName());
    return *slot;
}

std::string Binary(unsigned char byte) {
    std::string bits;
    for (int b = 7; b >= 0; --b)
        if (!bits.empty() || (byte >> b) & 1 || b == 0) bits += ((byte >> b) & 1) ? '1' : '0';
    return bits;
}

} // namespace

const std::string& InputLengthLimit::DefaultEncoding() { return EncodingName(); }

bool InputLengthLimit::SetDefaultEncoding(const std::string& name, std::string* error) {
    Encoder probe(name);
    if (name.empty() || !probe.Ok()) {
        if (error) *error = "text encoding \"" + name + "\" is not known to the system's converter";
        return false;
    }
    EncodingName() = name;
    return true;
}

void InputLengthLimit::OnCreate() {
    input = GetComponent<Vantrel::InputField>();
    if (auto* field = input.Get()) _listener = field->onValueChanged.AddListener([this](const std::string&) { Check(); });
}

void InputLengthLimit::OnDestroy() {
    if (auto* field = input.Get(); field && _listener) field->onValueChanged.RemoveListener(_listener);
    _listener = 0;
}

void InputLengthLimit::Check() {
    if (_checking) return;
    auto* field = input.Get();
    if (!field) return;
    _checking = true;
    try {
        field->SetText(Vantrel::utf::ToUtf8(GetSplitName(static_cast<int>(m_SplitType))));
    } catch (...) {
        _checking = false;
        throw;
    }
    _checking = false;
}

std::u16string InputLengthLimit::GetSplitName(int checkType) const {
    const auto* field = input.Get();
    std::u16string text = field ? Vantrel::utf::ToUtf16(field->Text()) : std::u16string{};
    // Every unit costs at least 1, so no longer prefix than budget + 1 units can fit.
    size_t keep = static_cast<size_t>(Budget()) + 1;
    std::u16string_view temp(text);
    temp = temp.substr(0, std::min(temp.size(), keep));
    switch (checkType) {
    case 1: return SplitNameByASCII(temp);
    case 2: return SplitNameByGB(temp);
    case 3: return SplitNameByUnicode(temp);
    case 4: return SplitNameByUTF8(temp);
    default: return {};
    }
}

template <class Cost>
std::u16string InputLengthLimit::Walk(std::u16string_view temp, Cost cost) const {
    long long sum = 0;
    for (size_t i = 0; i < temp.size(); ++i) {
        sum += cost(temp[i]);
        if (sum > Budget()) return std::u16string(temp.substr(0, i));
    }
    return std::u16string(temp);
}

std::u16string InputLengthLimit::SplitNameByASCII(std::u16string_view temp) const {
    // The ASCII encoding keeps 7-bit units and turns every other unit into
    // one '?', so a '?' byte marks both a replaced unit and a real question mark.
    return Walk(temp, [](char16_t u) { return (u > 0x7F || u == u'?') ? 2 : 1; });
}

std::u16string InputLengthLimit::SplitNameByGB(std::u16string_view temp) const {
    Encoder& enc = DefaultEncoder();
    // A unit the encoding cannot write at all is counted wide, so it can never
    // slip past the budget as a one-byte replacement.
    return Walk(temp, [&enc](char16_t u) { return enc.Bytes(u) == 1 ? 1 : 2; });
}

std::u16string InputLengthLimit::SplitNameByUnicode(std::u16string_view temp) const {
    // UTF-16LE: the high byte is zero for U+0000..U+00FF; lone halves become U+FFFD.
    return Walk(temp, [](char16_t u) { return u <= 0xFF ? 1 : 2; });
}

std::u16string InputLengthLimit::SplitNameByUTF8(std::u16string_view temp) const {
    // Built in steps: g++ 12 at -O3 misreads `"[" + text + "]"` as an overlapping copy (-Wrestrict).
    std::string shown = "[";
    shown += Vantrel::utf::ToUtf8(temp);
    shown += ']';
    return Walk(temp, [&shown](char16_t u) {
        std::string bytes;
        Vantrel::utf::AppendUtf8(bytes, u); // a lone half is written as U+FFFD, three bytes
        std::string line = shown;
        for (char b : bytes) line += Binary(static_cast<unsigned char>(b)) + "  ";
        core::Log::Info(line);
        core::Log::Info("字节数=" + std::to_string(bytes.size()));
        return bytes.size() == 1 ? 1 : 2;
    });
}

#if __has_include("engine/core/FieldCodecs.h")
VANTREL_REGISTER_COMPONENT(InputLengthLimit, "InputLengthLimit") {
    type.Field("CHARACTER_LIMIT", &InputLengthLimit::CHARACTER_LIMIT).Field("m_SplitType", &InputLengthLimit::m_SplitType);
}
#endif
