#include "NetworkArithmetic.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr long kRounds = 20000000;

// Twelve independent chains hide the latency of the multiply-add units.
__attribute__((target("avx2,fma"))) double fusedRate()
{
    __m256 chains[12];
    for (__m256& chain : chains)
        chain = _mm256_set1_ps(1.0f);
    const __m256 scale = _mm256_set1_ps(0.9999999f);
    const __m256 offset = _mm256_set1_ps(1e-7f);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < kRounds; ++i)
        for (__m256& chain : chains)
            chain = _mm256_fmadd_ps(chain, scale, offset);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    __m256 sum = chains[0];
    for (int k = 1; k < 12; ++k)
        sum = _mm256_add_ps(sum, chains[k]);
    volatile float keep = _mm256_cvtss_f32(sum); // the chains must not be optimised away
    (void)keep;
    return double(kRounds) * 12 * 8 * 2 / seconds / 1e9;
}

double separateRate()
{
    __m128 chains[12];
    for (__m128& chain : chains)
        chain = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(0.9999999f);
    const __m128 offset = _mm_set1_ps(1e-7f);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < kRounds; ++i)
        for (__m128& chain : chains)
            chain = _mm_add_ps(_mm_mul_ps(chain, scale), offset);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    __m128 sum = chains[0];
    for (int k = 1; k < 12; ++k)
        sum = _mm_add_ps(sum, chains[k]);
    volatile float keep = _mm_cvtss_f32(sum);
    (void)keep;
    return double(kRounds) * 12 * 4 * 2 / seconds / 1e9;
}

} // namespace

double benchsupport::peakGflopsPerCore()
{
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return fusedRate();
    return separateRate();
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
