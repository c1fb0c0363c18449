#pragma once
// Keeps the text of the input field on its object within a budget in which
// wide characters cost two units and narrow ones one, cutting it back to the
// longest fitting prefix after every change. Costs are counted per UTF-16
// unit under one of four rules; the cut works on UTF-16 units and may fall
// between the halves of a surrogate pair (the lone half is stored as U+FFFD,
// which costs the same under every rule, so the cut text fits again).

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "shell/input_field/InputField.h"

enum class SplitType { ASCII = 1, GB = 2, Unicode = 3, UTF8 = 4 };

class InputLengthLimit : public engine::core::Component {
public:
    engine::core::Ref<Vantrel::InputField> input;
    int CHARACTER_LIMIT = 10;
    SplitType m_SplitType = SplitType::ASCII;

    void Check();
    // The longest prefix of the field's text (UTF-16) that fits under rule
    // `checkType` (1 to 4); empty for any other value.
    std::u16string GetSplitName(int checkType) const;

    // The `GB` rule counts with the platform's default encoding, GB18030
    // unless set otherwise. An encoding the system's converter does not know
    // is refused with an error naming it; the previous one stays.
    static const std::string& DefaultEncoding();
    static bool SetDefaultEncoding(const std::string& name, std::string* error = nullptr);

    std::u16string SplitNameByASCII(std::u16string_view temp) const;
    std::u16string SplitNameByGB(std::u16string_view temp) const;
    std::u16string SplitNameByUnicode(std::u16string_view temp) const;
    std::u16string SplitNameByUTF8(std::u16string_view temp) const;

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    int Budget() const { return CHARACTER_LIMIT < 0 ? 0 : CHARACTER_LIMIT; }
    template <class Cost>
    std::u16string Walk(std::u16string_view temp, Cost cost) const;

    uint64_t _listener = 0;
    // Set while Check writes the text, so the field's change report of that
    // write does not start another check.
    bool _checking = false;
};
