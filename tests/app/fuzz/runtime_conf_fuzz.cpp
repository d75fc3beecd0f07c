// runtime.conf texts: the reader must refuse or accept without crashing, and
// whatever it accepts and validates must survive a write and a read.
#include "app/runtime_config.hpp"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vrel::Settings settings;
    try {
        settings = vrel::parse_settings_text(std::string(reinterpret_cast<const char*>(data), size));
        vrel::validate_persistent(settings);
    } catch (const std::exception&) {
        return 0;
    }
    if (vrel::parse_settings_text(vrel::settings_text(settings)) != settings) std::abort();
    return 0;
}
