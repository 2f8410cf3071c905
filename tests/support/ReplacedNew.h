#pragma once

// Replaces the global operator new and delete of the executable one of whose
// source files includes this header, so that its tests can count, weigh or
// fail allocations through the hooks.
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// Runs before every allocation with its size; it may throw std::bad_alloc.
inline std::atomic<void (*)(std::size_t)> allocationHook{nullptr};
// Runs with the size of every block made, and negated, of every block freed.
inline std::atomic<void (*)(std::ptrdiff_t)> blockHook{nullptr};

void* operator new(std::size_t bytes)
{
    if (const auto hook = allocationHook.load(std::memory_order_relaxed))
        hook(bytes);
    void* memory = std::malloc(bytes ? bytes : 1);
    if (!memory)
        throw std::bad_alloc();
    if (const auto hook = blockHook.load(std::memory_order_relaxed))
        hook(static_cast<std::ptrdiff_t>(malloc_usable_size(memory)));
    return memory;
}

void operator delete(void* memory) noexcept
{
    if (const auto hook = blockHook.load(std::memory_order_relaxed); hook && memory)
        hook(-static_cast<std::ptrdiff_t>(malloc_usable_size(memory)));
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    operator delete(memory);
}

// The array forms too: the standard library's own forward to the ones above,
// but a sanitizer's runtime brings array forms of its own that do not.
void* operator new[](std::size_t bytes)
{
    return operator new(bytes);
}

void operator delete[](void* memory) noexcept
{
    operator delete(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    operator delete(memory);
}
