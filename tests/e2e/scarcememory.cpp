// A test-only LD_PRELOAD library: operator new finds no memory once the file YOLK_SCARCE_MEMORY
// names holds '1' (the test writes it when memory is to run out), and then does what the C++
// library's own does when malloc fails: calls the new-handler while there is one, else throws.
// Memory comes from malloc and goes back to free, so a sanitizer's checks still see every block.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// The switch: the file's first byte, mapped shared so the test's write is seen at once.
const volatile char* switch_byte = nullptr;
bool looked = false;

bool Scarce() {
    if (!looked) {
        looked = true;
        const char* path = std::getenv("YOLK_SCARCE_MEMORY");
        long fd = path == nullptr ? -1 : syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            void* page = mmap(nullptr, 1, PROT_READ, MAP_SHARED, static_cast<int>(fd), 0);
            syscall(SYS_close, fd);
            if (page != MAP_FAILED) switch_byte = static_cast<const volatile char*>(page);
        }
    }
    return switch_byte != nullptr && *switch_byte == '1';
}

void* Allocate(std::size_t size, std::size_t align) {
    if (size == 0) size = 1;
    for (;;) {
        void* block = nullptr;
        if (!Scarce()) {
            if (align <= alignof(std::max_align_t))
                block = std::malloc(size);
            else if (posix_memalign(&block, align, size) != 0)
                block = nullptr;
        }
        if (block != nullptr) return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* AllocateOrNull(std::size_t size, std::size_t align) noexcept {
    try {
        return Allocate(size, align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size, 0);
}
void* operator new[](std::size_t size) {
    return Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return Allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return Allocate(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size, static_cast<std::size_t>(align));
}

void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
