#include <gtest/gtest.h>

#include <string>

#include "engine/assets/PackageManifest.h"

namespace {

using engine::assets::PackageManifest;

// Has the shape of a valid content file name, so a case built on it fails for the fault it plants
// and not for the name. It also sorts before the 'b' name used beside it.
const std::string kHash(64, 'a');

// Both arguments go between the brackets verbatim: the caller supplies the commas between entries,
// and an empty string gives an empty list.
std::string ManifestWithFiles(const std::string& files, const std::string& assets = "") {
    return R"({"format": 3, "package": "DefaultPackage", "version": "2", "files": [)" + files + R"(], "assets": [)" +
           assets + "]}";
}

// The size is left unquoted and unchecked so that it can be any JSON text: "1, 2" makes a
// three-element entry, and "\"1\"" makes the size a string.
std::string File(const std::string& name, const std::string& size) { return R"([")" + name + R"(", )" + size + "]"; }

struct HostileCase {
    const char* what;
    std::string text;
    // Matched as a substring of the error, so it may leave out the entry index or the exact
    // wording around it.
    std::string cause;
};

// What a compromised resource server could send: every one is refused with
// the file's name and the cause, and nothing of it reaches the caller's manifest.
TEST(ManifestHostileTest, RefusedWithTheFileAndTheCause) {
    const std::string b(64, 'b');
    const HostileCase cases[] = {
        {"sizes summing past int64", ManifestWithFiles(File(kHash, "9223372036854775807") + "," + File(b, "1")),
         "files[1]: file sizes add up past 9223372036854775807 bytes"},
        {"size beyond int64", ManifestWithFiles(File(kHash, "18446744073709551615")), "files[0]: size of"},
        {"size beyond uint64", ManifestWithFiles(File(kHash, "123456789012345678901234567890")), "is too large"},
        {"negative size", ManifestWithFiles(File(kHash, "-1")), "files[0]: negative size"},
        {"negative size past int64", ManifestWithFiles(File(kHash, "-123456789012345678901234567890")),
         "files[0]: negative size"},
        {"negative size within 64 bits", ManifestWithFiles(File(kHash, "-9223372036854775808")), "negative size"},
        {"fractional size", ManifestWithFiles(File(kHash, "1.5")), "files[0]: a file entry is [name, size]"},
        {"size in exponent form", ManifestWithFiles(File(kHash, "1e3")), "a file entry is [name, size]"},
        {"file entry of another shape", ManifestWithFiles(File(kHash, "1, 2")), "a file entry is [name, size]"},
        {"file entry as an object", ManifestWithFiles(File(kHash, "1") + R"(, {"name": "x"})"),
         "files[1]: a file entry is [name, size]"},
        {"size as text", ManifestWithFiles(File(kHash, "\"1\"")), "a file entry is [name, size]"},
        {"path in a file name", ManifestWithFiles(File("../" + kHash, "1")), "bad content file name"},
        {"files out of order", ManifestWithFiles(File(b, "1") + "," + File(kHash, "1")),
         "files not sorted by name (" + kHash + " after " + b + ")"},
        {"asset naming a file past the list", ManifestWithFiles(File(kHash, "1"), R"(["A", "bytes", 1])"),
         "assets[0]: asset A names file 1 of 1"},
        {"asset naming a file by a negative number", ManifestWithFiles(File(kHash, "1"), R"(["A", "bytes", -1])"),
         "assets[0]: an asset entry is [address, type, file number]"},
        {"unknown asset type", ManifestWithFiles(File(kHash, "1"), R"(["A", "bytes", 0], ["B", "model", 0])"),
         "assets[1]: unknown asset type \"model\" of \"B\""},
        {"empty address", ManifestWithFiles(File(kHash, "1"), R"(["", "bytes", 0])"), "assets[0]: empty asset address"},
        {"NUL in an address", ManifestWithFiles(File(kHash, "1"), R"(["A\u0000B", "bytes", 0])"),
         "assets[0]: bad asset address \"A\\x00B\""},
        {"duplicate address", ManifestWithFiles(File(kHash, "1"), R"(["A", "bytes", 0], ["A", "audio", 0])"),
         "assets[1]: duplicate address A"},
        {"duplicate file", ManifestWithFiles(File(kHash, "1") + "," + File(kHash, "2")), "files[1]: duplicate file"},
        {"asset naming a file by a huge number", ManifestWithFiles(File(kHash, "1"), R"(["A", "bytes", 99999999999999999999])"),
         "asset A names file past the list of 1"},
        {"asset naming a file by a number past int32", ManifestWithFiles(File(kHash, "1"), R"(["A", "bytes", 9999999999])"),
         "assets[0]: asset A names file past the list of 1"},
        {"assets out of order", ManifestWithFiles(File(kHash, "1"), R"(["B", "bytes", 0], ["A", "bytes", 0])"),
         "assets not sorted by address (\"A\" after \"B\")"},
        {"asset entry of another shape", ManifestWithFiles(File(kHash, "1"), R"({"address": "A"})"),
         "an asset entry is [address, type, file number]"},
        {"number too large for JSON", ManifestWithFiles(File(kHash, "1e400")), "not valid JSON"},
        {"more files than the limit", R"({"format": 3, "files": [)" + [] {
             std::string many = "[]";
             for (int i = 1; i < 500'001; ++i) many += ",[]";
             return many;
         }() + "]}", "more than 500000 files"},
        {"nesting without end", "{\"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}",
         "nested deeper than 64 levels"},
        {"nesting past the bound", "{\"x\": " + std::string(65, '[') + std::string(65, ']') + "}",
         "nested deeper than 64 levels"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto out = PackageManifest::Parse(c.text, "DefaultPackage_2.manifest.json");
        ASSERT_FALSE(out) << "accepted";
        const std::string& error = out.error().message;
        EXPECT_EQ(error.rfind("DefaultPackage_2.manifest.json: malformed manifest: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    }
}

TEST(ManifestHostileTest, BoundsAndOddButValidJsonAreAccepted) {
    // Nesting up to the bound, members it does not know, escapes in every text, -0 as a size.
    std::string nested = std::string(64, '[') + std::string(64, ']');
    auto parsed = PackageManifest::Parse(
        "{\"x\": " + nested + R"(, "format": 3, "package": "Default\u0050ackage", "version": "2", "files": [[")" +
            kHash + R"(", -0]], "assets": [["A\/\u00e9", "by\u0074es", 0]], "y": {"z": [null, true, 1.5e3]}})",
        "m.json");
    ASSERT_TRUE(parsed) << parsed.error().message;
    const PackageManifest& out = *parsed;
    EXPECT_EQ(out.package, "DefaultPackage");
    ASSERT_EQ(out.assets.size(), 1u);
    EXPECT_EQ(out.assets[0].address, "A/\xc3\xa9");
    EXPECT_EQ(out.assets[0].type, "bytes");
    EXPECT_EQ(out.assets[0].file, kHash);
    EXPECT_EQ(out.files[0].size, 0);
}

TEST(ManifestHostileTest, LargestTotalThatFitsIsAccepted) {
    const std::string b(64, 'b');
    auto out = PackageManifest::Parse(ManifestWithFiles(File(kHash, "9223372036854775806") + "," + File(b, "1")),
                                      "m.json");
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->TotalBytes(), INT64_MAX);
}

} // namespace
