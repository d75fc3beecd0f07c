/*
 * Implements libsndfile's virtual I/O over a MemoryReader. sf_open_virtual gets the table from
 * memory_reader_io and calls these functions with the reader as the opaque pointer; they move one
 * cursor over a fixed byte span and never write.
 */
#include "audio/memory_reader.hpp"

#include <algorithm>
#include <cstring>

namespace vrel::audio {

namespace {
MemoryReader& as_reader(void* reader) {
    return *static_cast<MemoryReader*>(reader);
}
}  // namespace

sf_count_t memory_length(void* reader) {
    return as_reader(reader).size;
}

// With size 100 and cursor 40, SEEK_CUR with offset 70 would reach 110, so it returns -1 and the
// cursor stays at 40.
sf_count_t memory_seek(sf_count_t offset, int whence, void* reader) {
    MemoryReader& memory = as_reader(reader);
    sf_count_t base = 0;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = memory.cursor;
            break;
        case SEEK_END:
            base = memory.size;
            break;
        default:
            return -1;
    }
    // Checked without forming base + offset first, which could overflow.
    if (offset < -base || offset > memory.size - base) return -1;
    memory.cursor = base + offset;
    return memory.cursor;
}

sf_count_t memory_read(void* destination, sf_count_t count, void* reader) {
    MemoryReader& memory = as_reader(reader);
    if (count <= 0) return 0;
    // A read near the end is shortened to what remains; with the cursor at the end it copies
    // nothing and returns 0.
    const sf_count_t copied = std::min(count, memory.size - memory.cursor);
    if (copied <= 0) return 0;
    std::memcpy(destination, memory.data + memory.cursor, static_cast<std::size_t>(copied));
    memory.cursor += copied;
    return copied;
}

sf_count_t memory_tell(void* reader) {
    return as_reader(reader).cursor;
}

SF_VIRTUAL_IO memory_reader_io() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = &memory_length;
    io.seek = &memory_seek;
    io.read = &memory_read;
    io.write = nullptr;
    io.tell = &memory_tell;
    return io;
}

}  // namespace vrel::audio
