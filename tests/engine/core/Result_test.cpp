/*
 * Tests Result through two small functions built like real callers: one parses a port or returns
 * an Error, the other passes that error up with context added. The tests read both outcomes, then
 * check that asking for the side that is absent throws std::logic_error. The last one moves a
 * move-only value out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/Result.h"

using engine::core::Error;
using engine::core::Ok;
using engine::core::Result;

namespace {

Result<int> ParsePort(const std::string& text) {
    // The length check has to come before stoi: five digits reach 99999 at most, which fits an
    // int, while a longer run could make stoi throw.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5)
        return Error("not a port: \"" + text + "\"");
    int port = std::stoi(text);
    if (port > 65535) return Error("port out of range: " + text);
    return port;
}

// Passes a failure up unchanged, the way callers are meant to.
Result<void> Configure(const std::string& text, int& out) {
    auto port = ParsePort(text);
    // Returns before out is assigned, so the caller's value survives a failure. The context is put
    // in front of the message, followed by a colon.
    if (!port) return port.error().WithContext("reading settings.json");
    out = *port;
    return Ok();
}

} // namespace

TEST(Result, HoldsTheValueOrTheError) {
    auto good = ParsePort("8080");
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(static_cast<bool>(good));
    EXPECT_EQ(*good, 8080);
    EXPECT_EQ(good.value(), 8080);
    EXPECT_EQ(good.value_or(1), 8080);

    auto bad = ParsePort("80a");
    ASSERT_FALSE(bad.ok());
    EXPECT_FALSE(static_cast<bool>(bad));
    EXPECT_EQ(bad.error().message, "not a port: \"80a\"");
    EXPECT_EQ(bad.value_or(1), 1);
}

TEST(Result, MisuseIsAProgrammingErrorNotUndefinedBehaviour) {
    auto bad = ParsePort("");
    EXPECT_THROW((void)bad.value(), std::logic_error);
    EXPECT_THROW((void)*bad, std::logic_error);
    try {
        (void)bad.value();
    } catch (const std::logic_error& e) {
        // The failure it hid is in the text, so the log says why.
        EXPECT_NE(std::string(e.what()).find("not a port"), std::string::npos);
    }
    auto good = ParsePort("1");
    EXPECT_THROW((void)good.error(), std::logic_error);
    Result<void> fine = Ok();
    EXPECT_TRUE(fine.ok());
    EXPECT_THROW((void)fine.error(), std::logic_error);
}

TEST(Result, VoidResultsCarryContextUpTheCallChain) {
    int port = 0;
    EXPECT_TRUE(Configure("443", port).ok());
    EXPECT_EQ(port, 443);

    auto failed = Configure("70000", port);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "reading settings.json: port out of range: 70000");
    EXPECT_EQ(port, 443) << "a failed step leaves what was stored";
}

TEST(Result, MovesOutMoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->get(), 7);
    // value() has to be called on an rvalue here, since a unique_ptr can be moved out but not
    // copied.
    std::unique_ptr<int> taken = std::move(r).value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 7);
}
