#pragma once

// A private Xvfb for tests that move the one X pointer or the keyboard
// focus, which tests sharing the suite's server would fight over, and the
// real X input they send through the XTEST extension.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

using Display = struct _XDisplay;

namespace vrel::test {

class PrivateXServer {
public:
    // Starts Xvfb on a free display with a screen of the given size and
    // connects to it; throws std::runtime_error when it cannot.
    PrivateXServer(int width, int height);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

    // A top-level window by its title, once it is mapped.
    std::optional<unsigned long> find_window(const std::string& title);
    // The window's top left corner on the screen.
    std::array<int, 2> origin(unsigned long window);
    // One pixel of the screen as the window system shows it.
    std::array<std::uint8_t, 3> pixel(int x, int y);
    void focus(unsigned long window);
    // A request to close the window, as a window manager sends it.
    void request_close(unsigned long window);

    // Real pointer input of the XTEST device.
    void move_to(int x, int y);
    void move_by(int dx, int dy);
    void button(unsigned button, bool down);

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

}  // namespace vrel::test
