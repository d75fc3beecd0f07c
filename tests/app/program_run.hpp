#pragma once

#include <sys/types.h>

#include <filesystem>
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

// Variables that replace (or, with no value, remove) variables of this
// process's environment for a child.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// Runs dorsac-kestavo with the arguments and waits for it.
ProgramResult run_program(const std::vector<std::string>& args, const EnvironmentChanges& env = {},
                          const std::string& working_dir = "");

// dorsac-kestavo started in the background while a test drives it; its
// standard output and error go to files in `output_dir`. Killed when
// destroyed still running.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& args, const EnvironmentChanges& env,
                   const std::filesystem::path& output_dir);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool running();
    // What it wrote to standard error so far.
    std::string err() const;
    // Waits for the end, at most `seconds` (then it is killed).
    ProgramResult wait(int seconds);

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The environment of a Vulkan run with the validation layer on.
inline const EnvironmentChanges validated = {{"VREL_VULKAN_VALIDATION", "1"}};

// The arguments followed by more.
inline std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace vrel::test
