// An allocation failure stops the process at once with one line giving the size, without unwinding.
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
// Prints the size the caller asked for, not any rounded size, then aborts: no std::bad_alloc is
// thrown, so no destructor or catch block runs.
[[noreturn]] void allocation_failed(std::size_t size) {
    std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
    std::abort();
}
// A zero-byte request asks malloc for one byte, so a successful new always returns a non-null
// pointer.
void* allocate(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    allocation_failed(size);
}
void* allocate_aligned(std::size_t size, std::align_val_t align) {
    auto a = static_cast<std::size_t>(align);
    // aligned_alloc takes a size that is a multiple of the alignment, so the size is rounded up:
    // 10 bytes at alignment 16 becomes 16, 17 becomes 32, and 0 becomes one full unit of 16.
    std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded)) return p;
    allocation_failed(size);
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
// Every delete form passes the pointer to free, which releases both malloc and aligned_alloc
// blocks; the size and alignment arguments go unused.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
