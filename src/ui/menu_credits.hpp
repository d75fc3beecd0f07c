#pragma once

#include <string_view>

namespace vrel::ui::menu {

// The credits screen's roll: 529 bytes, opened by 24 empty lines so that it
// starts below the visible band and scrolls into it. It names the parts of
// this rebuild and no person.
std::string_view credits_text();

}  // namespace vrel::ui::menu
