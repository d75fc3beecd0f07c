#pragma once

#include <sndfile.h>

#include <cstdint>
#include <span>

namespace vrel::audio {

// The bytes libsndfile reads a sound from, with its read position.
struct MemoryReader {
    const std::uint8_t* data = nullptr;
    sf_count_t size = 0;
    sf_count_t cursor = 0;

    explicit MemoryReader(std::span<const std::uint8_t> bytes)
        : data(bytes.data()), size(static_cast<sf_count_t>(bytes.size())) {}
};

// libsndfile's virtual I/O callbacks over a MemoryReader (read-only: no write
// callback). Seeking outside [0, size] fails with -1 and keeps the cursor.
sf_count_t memory_length(void* reader);
sf_count_t memory_seek(sf_count_t offset, int whence, void* reader);
sf_count_t memory_read(void* destination, sf_count_t count, void* reader);
sf_count_t memory_tell(void* reader);

// The callback table to hand to sf_open_virtual.
SF_VIRTUAL_IO memory_reader_io();

}  // namespace vrel::audio
