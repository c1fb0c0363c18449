#include <gtest/gtest.h>

#include <string>

#include "engine/assets/PackageManifest.h"

namespace {

using engine::assets::PackageManifest;

const std::string kHash(64, 'a');

std::string ManifestWithFiles(const std::string& files) {
    return R"({"format": 1, "package": "DefaultPackage", "version": "2", "assets": [], "files": [)" + files + "]}";
}

std::string File(const std::string& name, const std::string& size, const std::string& sha = kHash) {
    return R"({"name": ")" + name + R"(", "size": )" + size + R"(, "sha256": ")" + sha + R"("})";
}

struct HostileCase {
    const char* what;
    std::string text;
    const char* cause;
};

// What a compromised resource server could send: every one is refused with
// the file's name and the cause, and nothing of it reaches the caller's manifest.
TEST(ManifestHostileTest, RefusedWithTheFileAndTheCause) {
    const std::string b(64, 'b');
    const HostileCase cases[] = {
        {"sizes summing past int64", ManifestWithFiles(File(kHash, "9223372036854775807") + "," + File(b, "1", b)),
         "file sizes add up past 9223372036854775807 bytes"},
        {"size beyond int64", ManifestWithFiles(File(kHash, "18446744073709551615")), "is too large"},
        {"negative size", ManifestWithFiles(File(kHash, "-1")), "negative size"},
        {"fractional size", ManifestWithFiles(File(kHash, "1.5")), "needs \"name\", \"size\" and \"sha256\""},
        {"path in a file name", ManifestWithFiles(File("../" + kHash, "1")), "bad content file name"},
        {"name and hash disagree", ManifestWithFiles(File(kHash, "1", b)), "does not match its sha256"},
        {"number too large for JSON", ManifestWithFiles(File(kHash, "1e400")), "not valid JSON"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        PackageManifest out;
        out.version = "untouched";
        std::string error;
        EXPECT_FALSE(PackageManifest::Parse(c.text, "DefaultPackage_2.manifest.json", out, error));
        EXPECT_EQ(error.rfind("DefaultPackage_2.manifest.json: malformed manifest: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
        EXPECT_EQ(out.version, "untouched");
    }
}

TEST(ManifestHostileTest, LargestTotalThatFitsIsAccepted) {
    const std::string b(64, 'b');
    PackageManifest out;
    std::string error;
    ASSERT_TRUE(PackageManifest::Parse(
        ManifestWithFiles(File(kHash, "9223372036854775806") + "," + File(b, "1", b)), "m.json", out, error))
        << error;
    EXPECT_EQ(out.TotalBytes(), INT64_MAX);
}

} // namespace
