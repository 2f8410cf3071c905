#pragma once

// Replaces the global operator new and delete of the executable one of whose
// source files includes this header, so that its tests can count or fail
// allocations through allocationHook.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// Runs before every allocation with its size; it may throw std::bad_alloc.
inline std::atomic<void (*)(std::size_t)> allocationHook{nullptr};

void* operator new(std::size_t bytes)
{
    if (const auto hook = allocationHook.load(std::memory_order_relaxed))
        hook(bytes);
    if (void* memory = std::malloc(bytes ? bytes : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
