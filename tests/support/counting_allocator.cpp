/*
 * Routes every global operator new to one of two allocators over malloc or posix_memalign, and
 * every operator delete to free. Both allocators bump a single process-wide atomic counter that
 * allocation_count reads. Releases are never counted, so the count only rises.
 */
#include "support/counting_allocator.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// Every form is replaced so that no block can travel between this pair and
// the runtime's own: memory from one form must be released by its matching
// form, and a form left out (the nothrow ones that std::stable_sort's buffer
// uses, say) would hand the runtime's blocks to this free.
namespace {

// The counter is atomic so that allocations on any thread are counted. It is bumped before malloc,
// so a failed allocation still counts.
std::atomic<std::uint64_t> allocations{0};

void* allocate(std::size_t size) {
    ++allocations;
    // A zero size asks for one byte, so a successful new returns a non-null block even for size
    // zero.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocate(std::size_t size, std::align_val_t align) {
    ++allocations;
    std::size_t alignment = static_cast<std::size_t>(align);
    // posix_memalign rejects alignments smaller than sizeof(void*), so smaller requests are raised
    // to it; align_val_t values are powers of two.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size == 0 ? 1 : size) == 0) return p;
    throw std::bad_alloc();
}

// One body serves both nothrow forms: an empty Align pack calls the plain allocator and one
// align_val_t calls the aligned one. bad_alloc becomes nullptr, as the nothrow forms require.
template <typename... Align>
void* allocate_nothrow(std::size_t size, Align... align) noexcept {
    try {
        return allocate(size, align...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

namespace vrel::test {

// This counts calls to operator new, not live blocks.
std::uint64_t allocation_count() {
    return allocations.load();
}

}  // namespace vrel::test

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return allocate(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return allocate(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, align);
}

// free releases memory from both malloc and posix_memalign, so every delete form ignores its size
// and alignment arguments and calls it.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
