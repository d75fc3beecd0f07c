#pragma once

#include <string>
#include <string_view>

namespace vrel::assets {

// Appends `text` as a JSON string: control bytes and bytes that are not part
// of valid UTF-8 as \u00xx (their Latin-1 reading), quote and backslash
// escaped, so the result is always valid JSON.
void append_json_text(std::string& out, std::string_view text);

}  // namespace vrel::assets
