#include <gtest/gtest.h>

#include <string>

#include "engine/assets/PackageManifest.h"

namespace {

using engine::assets::PackageManifest;

const std::string kHash(64, 'a');

std::string ManifestWithFiles(const std::string& files, const std::string& assets = "") {
    return R"({"format": 2, "package": "DefaultPackage", "version": "2", "files": [)" + files + R"(], "assets": [)" +
           assets + "]}";
}

std::string File(const std::string& name, const std::string& size) { return R"([")" + name + R"(", )" + size + "]"; }

struct HostileCase {
    const char* what;
    std::string text;
    std::string cause;
};

// What a compromised resource server could send: every one is refused with
// the file's name and the cause, and nothing of it reaches the caller's manifest.
TEST(ManifestHostileTest, RefusedWithTheFileAndTheCause) {
    const std::string b(64, 'b');
    const HostileCase cases[] = {
        {"sizes summing past int64", ManifestWithFiles(File(kHash, "9223372036854775807") + "," + File(b, "1")),
         "file sizes add up past 9223372036854775807 bytes"},
        {"size beyond int64", ManifestWithFiles(File(kHash, "18446744073709551615")), "is too large"},
        {"negative size", ManifestWithFiles(File(kHash, "-1")), "negative size"},
        // The writer puts the signature back as it stands: a control character would break the file.
        {"signature that is not hex",
         R"({"format": 2, "package": "DefaultPackage", "version": "2", "files": [], "assets": [], "signature": "ab\fcd"})",
         "\"signature\" is not hex"},
        {"fractional size", ManifestWithFiles(File(kHash, "1.5")), "a file entry is [name, size]"},
        {"file entry of another shape", ManifestWithFiles(File(kHash, "1, 2")), "a file entry is [name, size]"},
        {"path in a file name", ManifestWithFiles(File("../" + kHash, "1")), "bad content file name"},
        {"files out of order", ManifestWithFiles(File(b, "1") + "," + File(kHash, "1")),
         "files not sorted by name (" + kHash + " after " + b + ")"},
        {"asset naming a file past the list", ManifestWithFiles(File(kHash, "1"), R"(["A", "bytes", 1])"),
         "asset A names file 1 of 1"},
        {"asset naming a file by a huge number", ManifestWithFiles(File(kHash, "1"), R"(["A", "bytes", 99999999999999999999])"),
         "asset A names file past the list of 1"},
        {"assets out of order", ManifestWithFiles(File(kHash, "1"), R"(["B", "bytes", 0], ["A", "bytes", 0])"),
         "assets not sorted by address (\"A\" after \"B\")"},
        {"asset entry of another shape", ManifestWithFiles(File(kHash, "1"), R"({"address": "A"})"),
         "an asset entry is [address, type, file number]"},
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
        ManifestWithFiles(File(kHash, "9223372036854775806") + "," + File(b, "1")), "m.json", out, error))
        << error;
    EXPECT_EQ(out.TotalBytes(), INT64_MAX);
}

} // namespace
