// The analyser runs on the audio thread: once prepared, nothing it does may
// allocate. Counting replacements of the global allocation functions catch
// any allocation made while the flag is up.
#include "HitAnalyser.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace
{
std::atomic<bool> watching { false };
std::atomic<int> allocations { 0 };

void* counted(std::size_t size)
{
    if (watching.load())
        allocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* countedAligned(std::size_t size, std::align_val_t align)
{
    if (watching.load())
        allocations.fetch_add(1);
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace
{
TEST(HitAnalyser, RunsWithoutAllocatingOncePrepared)
{
    const double rate = 48000.0;
    std::vector<std::pair<double, std::vector<float>>> hits;
    for (int i = 0; i < 6; ++i)
        hits.push_back({ 0.05 + 0.3 * i, i % 2 ? signals::snareHit(rate, 200.0, 700.0, 0.05, 0.5, 3)
                                               : signals::sweepKick(rate, 120.0, 50.0, 0.04, 0.3, 0.8, 0.1) });
    const auto x = signals::arrange(rate, 2.0, hits);
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);

    // The counter itself works.
    watching = true;
    auto probe = std::make_unique<std::vector<float>>(16);
    watching = false;
    ASSERT_EQ(allocations.load(), 2);

    for (const Mode mode : allModes)
    {
        allocations = 0;
        watching = true;
        a->start(mode);
        for (size_t k = 0; k < x.size(); ++k)
        {
            a->processSample(x[k], x[k]);
            if (k % 2400 == 0)
            {
                volatile float p = a->progress();
                const AnalysisSummary s = a->makeSummary();
                (void) p;
                (void) s;
            }
        }
        a->finish();
        const AnalysisSummary s = a->makeSummary();
        watching = false;
        EXPECT_EQ(allocations.load(), 0) << "mode " << modeIndex(mode);
        EXPECT_GE(s.hitCount, 5) << "mode " << modeIndex(mode);
    }
}
} // namespace
