/*
 * Starts the program under test as a child process with an edited environment and collects what it
 * writes, either in one blocking call or in the background. run_program reads both output streams
 * through pipes with poll until both close or the child stays silent too long, then reaps it.
 * RunningProgram instead sends the streams to files, so a test can act on the running program and
 * read its output later. Both go through spawn, which builds the argument and environment vectors
 * before fork, so the child only redirects descriptors, changes directory and execs.
 * RunningProgram stores the exit status once it has reaped the child.
 */
#include "program_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The child's environment starts as a copy of this process's environ.
extern char** environ;

namespace vrel::test {

namespace {

// Starts the program with standard output and error on the two descriptors.
pid_t spawn(const std::vector<std::string>& args, const EnvironmentChanges& env, const std::string& working_dir,
            int out_fd, int err_fd) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Each variable named in env is dropped whether or not it has a value. For example, with
        // HOME=/x in the environment, {HOME, nullopt} removes it and {HOME, "/y"} replaces it
        // through the loop below.
        if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (value) environment.push_back(name + "=" + *value);

    // VREL_PROGRAM is both argv[0] and the path given to execve, which does not search PATH.
    std::vector<char*> argv{const_cast<char*>(VREL_PROGRAM)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // The pointers refer into environment, which the forked child receives as a copy, so they stay
    // valid until execve.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // Exit code 126 means chdir failed and 127 means exec failed, so a test can tell the two
        // apart from the status.
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

int exit_status(int status) {
    // A child ended by a signal reports -1, the same value as ProgramResult's default.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& args, const EnvironmentChanges& env,
                          const std::string& working_dir) {
    int out_pipe[2], err_pipe[2];
    // Every pipe end is close-on-exec. The child's dup2 onto 1 and 2 gives it copies without that
    // flag.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = spawn(args, env, working_dir, out_pipe[1], err_pipe[1]);
    // The parent must drop its write ends, or the read ends would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);

    ProgramResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    // A loaded machine can keep a starting program silent for a long while (shader compiles on
    // llvmpipe); only a child silent for minutes is taken as hung, and then it is killed rather
    // than left to die on a closed pipe.
    constexpr int silence_limit_ms = 240000;
    while (open_count > 0) {
        // The timeout restarts each time data arrives, so it limits silence, not total run time.
        const int ready = poll(fds, 2, silence_limit_ms);
        if (ready < 0 && errno == EINTR) continue;
        // A timeout or a poll error kills the child. The descriptors still open are closed below
        // and waitpid then reaps it, so status becomes -1.
        if (ready <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed stream's fd is set to -1, which poll ignores, and it is also skipped here.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    // A blocking wait. After a SIGKILL above, the child ends, so this returns.
    waitpid(pid, &status, 0);
    result.status = exit_status(status);
    return result;
}

RunningProgram::RunningProgram(const std::vector<std::string>& args, const EnvironmentChanges& env,
                               const std::filesystem::path& output_dir)
    : out_(output_dir / "program.out"), err_(output_dir / "program.err") {
    // Each run truncates the files of an earlier run in the same directory.
    const int out_fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("cannot create the program's output files");
    // An empty working directory leaves the child in this process's current directory.
    pid_ = spawn(args, env, "", out_fd, err_fd);
    // The child has its own copies, so the parent closes its copies at once.
    close(out_fd);
    close(err_fd);
}

RunningProgram::~RunningProgram() {
    // running() also reaps a child that has already exited, so only a live child is killed.
    if (!running()) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool RunningProgram::running() {
    // Once the status is stored, waitpid is never called again for this pid.
    if (status_) return false;
    int status = 0;
    // Any result other than the pid, including 0 while the child still runs, counts as running.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = exit_status(status);
    return false;
}

std::string RunningProgram::err() const {
    return read_text(err_);
}

ProgramResult RunningProgram::wait(int seconds) {
    // For example, wait(10) checks every 50 ms for up to 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Checked once more after the loop, so a child that ends right at the deadline is reaped, not
    // killed.
    if (running()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        // A child killed here reports -1, not the status of its signal.
        status_ = -1;
    }
    // status_ holds a value on both paths. The files are read only after the end, so they hold the
    // complete output.
    return {*status_, read_text(out_), read_text(err_)};
}

}  // namespace vrel::test
