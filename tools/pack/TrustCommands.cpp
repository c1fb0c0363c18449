#include "tools/pack/TrustCommands.h"

#include <cstdio>

#include "engine/assets/VersionStatement.h"
#include "tools/pack/PackBuilder.h"

namespace vantrel_pack {

bool ExpiresOption(const std::map<std::string, std::string>& args, int64_t fallback, int64_t& seconds,
                   std::string& error) {
    auto it = args.find("--expires");
    if (it == args.end()) {
        seconds = fallback;
        return true;
    }
    if (!engine::assets::ParseDuration(it->second, seconds)) {
        error = "bad --expires \"" + it->second + "\" (a number with d, h, m or s, at most ten years)";
        return false;
    }
    return true;
}

int RunStamp(std::map<std::string, std::string>& a) {
    StampOptions o;
    o.dir = a["--dir"];
    o.name = a["--name"];
    o.version = a.count("--version") ? a["--version"] : std::string();
    o.key_path = a["--key"];
    std::string error;
    if (!ExpiresOption(a, o.expires_seconds, o.expires_seconds, error)) {
        std::fprintf(stderr, "vantrel-pack stamp: %s\n", error.c_str());
        return 2;
    }
    if (a.count("--downgrade")) {
        if (a["--downgrade"] != "yes" && a["--downgrade"] != "no") {
            std::fprintf(stderr, "vantrel-pack stamp: --downgrade takes yes or no\n");
            return 2;
        }
        o.downgrade = a["--downgrade"] == "yes";
    }
    if (!StampPackage(o, error)) {
        std::fprintf(stderr, "vantrel-pack stamp: %s\n", error.c_str());
        return 1;
    }
    std::printf("stamped %s %s, expires in %lld s%s\n", o.name.c_str(),
                o.version.empty() ? "(current version)" : o.version.c_str(),
                static_cast<long long>(o.expires_seconds), o.downgrade ? ", downgrade allowed" : "");
    return 0;
}

} // namespace vantrel_pack
