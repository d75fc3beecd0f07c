#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vrel::test {

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs dorsac-kestavo with the arguments; `env` entries replace (or, with no
// value, remove) variables of this process's environment.
ProgramResult run_program(const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env = {},
                          const std::string& working_dir = "");

// The environment of a Vulkan run with the validation layer on.
inline const std::map<std::string, std::optional<std::string>> validated = {{"VREL_VULKAN_VALIDATION", "1"}};

// The arguments followed by more.
inline std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace vrel::test
