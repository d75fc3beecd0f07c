/*
 * Runs a private Xvfb child process and holds one Xlib connection to it, which tests use to find
 * windows, read screen pixels, move keyboard focus and send pointer input. The constructor forks
 * Xvfb, reads the display number it chose from a pipe, connects, and requires the XTEST extension.
 * The destructor closes the connection before it terminates and reaps the server. Every method
 * uses the single connection opened in the constructor. The input, focus and close methods end
 * with XSync, so the server has taken the request before the test continues.
 */
#include "private_x_server.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vrel::test {

PrivateXServer::PrivateXServer(int width, int height) {
    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of any program this process execs. In the child, dup2
    // onto descriptor 3 makes a copy without that flag, so only descriptor 3 reaches Xvfb.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe for Xvfb");
    // For example, 640 and 480 give "640x480x24", a screen of depth 24.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork for Xvfb");
    if (pid_ == 0) {
        // Xvfb picks a free display and writes its number to descriptor 3.
        dup2(pipe_fds[1], 3);
        // Xvfb's own messages go to /dev/null so they do not mix with the test's output.
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               "+extension", "GLX", static_cast<char*>(nullptr));
        // Exit code 127 marks a failed exec. _exit skips the atexit handlers and stdio buffers
        // copied by fork.
        _exit(127);
    }
    ::close(pipe_fds[1]);
    std::string number;
    pollfd fd{pipe_fds[0], POLLIN, 0};
    // Reads until a newline arrives. Each poll waits up to 30 seconds; a timeout or a poll error
    // ends the loop.
    while (number.find('\n') == std::string::npos && poll(&fd, 1, 30000) > 0) {
        char buffer[16];
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    // Without a complete line, Xvfb failed or timed out. It is killed and reaped so no server or
    // zombie is left behind.
    if (number.empty() || number.find('\n') == std::string::npos) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    // Keeps the digits before the newline, so "42\n" becomes ":42".
    name_ = std::string(":").append(number, 0, number.find('\n'));
    // A window can go between listing and asking about it; Xlib's default
    // handler would end the test for that.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(name_.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    if (display_ == nullptr || !XTestQueryExtension(display_, &event, &error, &major, &minor))
        throw std::runtime_error("no XTEST on " + name_);
}

PrivateXServer::~PrivateXServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::optional<unsigned long> PrivateXServer::find_window(const std::string& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<unsigned long> found;
    // Only direct children of the root are searched, so only top-level windows can match. A failed
    // query returns an empty optional.
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // Windows that are not viewable are skipped, so a title only matches once its window is
        // mapped.
        if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) && name != nullptr) {
            // Setting found ends the loop, so the first viewable match in stacking order wins.
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    // XQueryTree allocates the child list, so it has to be released with XFree.
    if (children != nullptr) XFree(children);
    return found;
}

std::array<int, 2> PrivateXServer::origin(unsigned long window) {
    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's own (0,0) into root coordinates. The child window it reports is not
    // used.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
}

std::array<std::uint8_t, 3> PrivateXServer::pixel(int x, int y) {
    // Copies a 1x1 region of the root window, so it shows whatever is on screen at that point,
    // including overlapping windows.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("XGetImage");
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Splits the value as 0xRRGGBB, the layout of the 24-bit screen requested above. For example,
    // 0xFF8000 gives {255, 128, 0}.
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

void PrivateXServer::focus(unsigned long window) {
    // With RevertToParent, focus moves to the parent if this window later becomes unviewable.
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

void PrivateXServer::request_close(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // This follows the ICCCM WM_DELETE_WINDOW protocol: l[0] names the protocol atom and l[1]
    // carries the timestamp.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the X server delivers the event to the client that created the
    // window, the same path a window manager's request takes.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

void PrivateXServer::move_to(int x, int y) {
    // Coordinates are absolute on the default screen.
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

void PrivateXServer::move_by(int dx, int dy) {
    // Moves the pointer relative to its current position.
    XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime);
    XSync(display_, False);
}

void PrivateXServer::button(unsigned button, bool down) {
    // Button numbers follow X, where 1 is the primary button. Passing true presses it and false
    // releases it.
    XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
    XSync(display_, False);
}

}  // namespace vrel::test
