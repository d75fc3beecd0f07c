#pragma once

// The command line of dorsac-kestavo and its help text.

#include "app/settings.hpp"

#include <string_view>

namespace vrel {

// Reads runtime.conf (unless "--help" is given) and applies the command line
// on top of it. Throws std::runtime_error for a bad option, option
// combination or configuration entry, std::system_error for an unreadable
// configuration file.
ParsedArguments parse_arguments(int argc, const char* const* argv);

// The text "--help" prints.
std::string_view help_text();

}  // namespace vrel
