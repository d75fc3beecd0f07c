#include "assets/json_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vrel::assets {
namespace {

TEST(JsonString, EscapesAndKeepsEveryDocumentValid) {
    // The NUL case is built with an explicit length, since a plain literal would end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"tab\there", R"("tab\u0009here")"},
        {"line\n", R"("line\u000a")"},
        {"say \"hi\" \\", R"("say \"hi\" \\")"},
        {"\x7f", "\"\x7f\""},
        {"g\xc3\xbc\xc3\xa7 \xe2\x82\xac \xf0\x9f\x9a\x97", "\"g\xc3\xbc\xc3\xa7 \xe2\x82\xac \xf0\x9f\x9a\x97\""},
        {"\xff", R"("\u00ff")"},
        {"a\xc3", R"("a\u00c3")"},
        {"\xc0\xaf", R"("\u00c0\u00af")"},
        {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
        {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
        {"\xe2\x82x", R"("\u00e2\u0082x")"},
        {std::string("nul\0", 4), R"("nul\u0000")"},
    };
    for (const auto& [text, expected] : cases) {
        // The function appends, so starting from an empty string makes the expected text the whole
        // output.
        std::string out;
        append_json_text(out, text);
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
}  // namespace vrel::assets
