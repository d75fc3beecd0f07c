// A native stand-in for the programs the launcher starts (the game runtime,
// the updater, a relaunched launcher, the importer's interpreter). Its script
// lies in files beside its own program file, named by suffix:
//   .calls        appended: "cwd=", one "arg=" line per argument, "end"
//   .env          written: the environment, one variable a line
//   .stdout[.R]   copied to standard output (R: the value after --renderer)
//   .stderr[.R]   copied to standard error
//   .exit[.R]     the exit status (default 0)
//   .sleep-ms     a pause after the output, before exiting
//   .hang         never exit after the output
//   .ignore-term  ignore SIGTERM
// A copy installed where it cannot write (a version tree) records into
// $VREL_DOUBLE_RECORD/<its file name> instead when that variable is set.
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

extern char** environ;

namespace {

std::string self;
std::string record;  // prefix of the .calls and .env files

bool exists(const std::string& suffix) {
    return std::filesystem::exists(self + suffix);
}

std::string read(const std::string& suffix) {
    std::ifstream in(self + suffix, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The renderer-specific file when there is one, else the plain one.
std::string pick(const std::string& suffix, const std::string& renderer) {
    if (!renderer.empty() && exists(suffix + "." + renderer)) return suffix + "." + renderer;
    return suffix;
}

void copy(const std::string& suffix, std::FILE* stream) {
    if (!exists(suffix)) return;
    const std::string bytes = read(suffix);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    self = std::filesystem::read_symlink("/proc/self/exe").string();
    record = self;
    if (const char* directory = std::getenv("VREL_DOUBLE_RECORD"))
        record = std::string(directory) + "/" + std::filesystem::path(self).filename().string();
    if (exists(".ignore-term")) std::signal(SIGTERM, SIG_IGN);
    std::string renderer;
    {
        std::ofstream calls(record + ".calls", std::ios::app);
        calls << "cwd=" << std::filesystem::current_path().string() << "\n";
        for (int i = 1; i < argc; ++i) {
            calls << "arg=" << argv[i] << "\n";
            if (std::string(argv[i]) == "--renderer" && i + 1 < argc) renderer = argv[i + 1];
        }
        calls << "end\n";
        std::ofstream env(record + ".env");
        for (char** variable = environ; *variable != nullptr; ++variable) env << *variable << "\n";
    }
    copy(pick(".stderr", renderer), stderr);
    copy(pick(".stdout", renderer), stdout);
    if (exists(".sleep-ms"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(read(".sleep-ms").c_str())));
    while (exists(".hang")) pause();
    const std::string status = pick(".exit", renderer);
    return exists(status) ? std::atoi(read(status).c_str()) : 0;
}
