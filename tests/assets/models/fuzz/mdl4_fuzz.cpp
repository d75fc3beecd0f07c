// Fuzz entry: MDL4 legacy model decoding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "assets/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        // Only std::runtime_error is caught, so the decoder's refusals end a run normally and
        // anything else escapes to the fuzzer.
        vrel::assets::decode_legacy_model(std::span<const std::uint8_t>(data, size));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
