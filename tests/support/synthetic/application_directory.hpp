#pragma once

// The synthetic game's application directory as an installed copy holds it:
// the runtime's files plus the main program and the other files of an
// installation, exactly as many as the launcher's catalog lists.

#include <cstddef>
#include <string_view>
#include <vector>

#include "support/synthetic/synthetic_files.hpp"

namespace vrel::test::synthetic {

inline constexpr std::size_t application_file_count = 73;
inline constexpr std::string_view application_main_program = "Kestavo.exe";
// The help page's folder, which also holds the title artwork the launcher shows.
inline constexpr std::string_view application_help_folder = "Kestavo Yardım_files";

// Completes the runtime's files to the whole application directory: the
// installation's own files, then help pictures until there are exactly
// application_file_count files. The result is sorted by path and passes
// check_application_directory. Throws std::runtime_error when the runtime's
// files leave no room or take a name of the installation's.
std::vector<AppFile> application_directory(std::vector<AppFile> runtime_files);

// Throws std::runtime_error naming the first file that breaks a rule of the
// application directory: the file count, the main program, unique portable
// UTF-8 paths without ':' or '\', no file where another needs a folder, and
// containers in the top folder of at least 4 bytes.
void check_application_directory(const std::vector<AppFile>& files);

}  // namespace vrel::test::synthetic
