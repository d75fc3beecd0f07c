// Walks a container table from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "assets/wrs3_container.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto entries = vrel::assets::detail::scan_container({data, size}, "fuzz.wrs");
        for (const auto& entry : entries) {
            // Each entry the scan returns must describe a data span inside the input; otherwise
            // the trap stops the run so the fuzzer keeps the input.
            if (entry.data_offset + entry.packed_size > size) __builtin_trap();
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
