#pragma once
// Local saving of texts by key, for platforms whose build provides it. This
// platform keeps nothing: every operation is empty and Load finds nothing.

#include <optional>
#include <string>

class WebLocalSaveBridge {
public:
    WebLocalSaveBridge() = default;

    static void Save(const std::string& key, const std::string& data);
    static std::optional<std::string> Load(const std::string& key);
    static void Delete(const std::string& key);
    static void DeleteAll(const std::string& prefix);
};
