#include "core/strict_json.hpp"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

struct ScanCase {
    const char* json;
    bool strict;
};

TEST(StrictJson, KeysAndNumbersTable) {
    const ScanCase cases[] = {
        {R"({})", true},
        {R"({"a":1})", true},  // the closing brace follows the number directly
        {R"({"a": 1, "b": [1, 2, {"a": 3}]})", true},
        {R"({"a": {"a": {"a": 1}}})", true},  // the same key in nested objects
        {R"({"a": "b", "b": 1})", true},      // a string value equal to a key is not a key
        {R"({"n": -0})", true},
        {R"({"n": -9223372036854775808})", true},
        {R"({"n": 9223372036854775807})", true},
        {R"({"s": "{\"x\": 1} : \"}\""})", true},  // escaped braces, colons and quotes
        {R"({"a": 1, "a": 1})", false},
        {R"({"a": 1, "\u0061": 2})", false},  // an escape decoding to an earlier key
        {R"({"o": {"k": 1, "k": 2}})", false},
        {R"({"n": 0.5})", false},
        {R"({"n": 2.0})", false},
        {R"({"n": 1e3})", false},
        {R"({"n": 9223372036854775808})", false},
        {R"({"n": [1, 2.5]})", false},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.json);
        ASSERT_TRUE(QJsonDocument::fromJson(c.json).isObject());
        EXPECT_EQ(strictJsonTokens(QByteArray(c.json)), c.strict);
    }
}

TEST(StrictJson, MalformedTokensFailWithoutReading) {
    EXPECT_TRUE(strictJsonTokens(QByteArray()));
    EXPECT_FALSE(strictJsonTokens(QByteArray("}")));
    EXPECT_FALSE(strictJsonTokens(QByteArray("{\"unterminated")));
    EXPECT_FALSE(strictJsonTokens(QByteArray("{\"a\": 1")));
    EXPECT_FALSE(strictJsonTokens(QByteArray("\"")));
    EXPECT_FALSE(strictJsonTokens(QByteArray("\"key\": 1")));  // a key outside any object
}

}  // namespace
