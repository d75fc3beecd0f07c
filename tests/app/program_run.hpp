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

}  // namespace vrel::test
