#include "NetworkArithmetic.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr long kRounds = 20000000;

// Twelve independent chains of multiply-adds on vectors of `Lanes` floats
// hide the latency of the arithmetic units. Built with contraction on, so a
// multiply and add are one fused instruction wherever the target has it.
template <int Lanes>
inline __attribute__((always_inline)) double chainRate()
{
    typedef float Vector __attribute__((vector_size(Lanes * sizeof(float))));
    // Values the compiler cannot know, or it works the chains out itself.
    volatile float one = 1.0f, factor = 0.9999999f, step = 1e-7f;
    Vector chains[12];
    for (Vector& chain : chains)
        chain = Vector{} + float(one);
    const Vector scale = Vector{} + float(factor);
    const Vector offset = Vector{} + float(step);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < kRounds; ++i)
#pragma GCC unroll 12
        for (Vector& chain : chains)
            chain = chain * scale + offset;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Vector sum = chains[0];
    for (int k = 1; k < 12; ++k)
        sum += chains[k];
    float first;
    std::memcpy(&first, &sum, sizeof(first));
    volatile float keep = first; // the chains must not be optimised away
    (void)keep;
    return double(kRounds) * 12 * Lanes * 2 / seconds / 1e9;
}

__attribute__((target("avx512f"))) double rate512()
{
    return chainRate<16>();
}

__attribute__((target("avx2,fma"))) double rate256()
{
    return chainRate<8>();
}

double rate128()
{
    return chainRate<4>();
}

} // namespace

double benchsupport::peakGflopsPerCore()
{
    if (__builtin_cpu_supports("avx512f"))
        return rate512();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return rate256();
    return rate128();
}

double benchsupport::peakGflops(int cores)
{
    // All at once: cores that share their arithmetic units (two threads of
    // one physical core) reach less together than alone.
    std::vector<double> rates(std::size_t(std::max(1, cores)));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < rates.size(); ++i)
        threads.emplace_back([&rates, i] { rates[i] = peakGflopsPerCore(); });
    for (std::thread& thread : threads)
        thread.join();
    double total = 0.0;
    for (double rate : rates)
        total += rate;
    return total;
}
