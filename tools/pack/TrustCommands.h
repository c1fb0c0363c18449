#pragma once
// vantrel-pack's trust commands (stamp), kept apart from the option parsing.

#include <map>
#include <string>

namespace vantrel_pack {

// `vantrel-pack stamp`; the exit code.
int RunStamp(std::map<std::string, std::string>& args);
// The seconds of an --expires value ("7d", "12h", ...); false with `error`.
bool ExpiresOption(const std::map<std::string, std::string>& args, int64_t fallback, int64_t& seconds,
                   std::string& error);

} // namespace vantrel_pack
