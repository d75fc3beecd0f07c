#include "app/run_loop.hpp"

#include <stdexcept>

namespace vrel {

// Stands in until the window run loop lands: every start that passed the
// entry's checks ends here with one line and status 1, saving nothing.
int run_runtime(Settings&) {
    throw std::runtime_error("the windowed runtime is not part of this build yet");
}

}  // namespace vrel
