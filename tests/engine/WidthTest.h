#pragma once
// Runs a test at each vector width of the engine: plain x86-64, AVX2 and
// AVX-512. A width the machine lacks is skipped with the reason printed.
#include "CpuWidth.h"

#include <gtest/gtest.h>

#include <string>

namespace widthtest
{
// Runs the stages at one width for the scope; the width before afterwards.
class ScopedWidth
{
public:
    explicit ScopedWidth(simd::Width w) : before(simd::activeWidth()), ok(simd::forceWidth(w)) {}
    ~ScopedWidth() { simd::forceWidth(before); }
    ScopedWidth(const ScopedWidth&) = delete;
    ScopedWidth& operator=(const ScopedWidth&) = delete;
    bool accepted() const { return ok; }

private:
    simd::Width before;
    bool ok;
};

// A parameterised fixture: each test runs with the stages at GetParam().
class EveryWidth : public ::testing::TestWithParam<simd::Width>
{
protected:
    void SetUp() override
    {
        if (!simd::supports(GetParam()))
            GTEST_SKIP() << "this CPU cannot run the " << simd::widthName(GetParam()) << " build (the widest here is "
                         << simd::widthName(simd::widestSupported()) << ")";
        ASSERT_TRUE(simd::forceWidth(GetParam()));
    }
    void TearDown() override { simd::forceWidth(simd::widestSupported()); }
};

inline std::string widthLabel(const ::testing::TestParamInfo<simd::Width>& info)
{
    switch (info.param)
    {
        case simd::Width::plain: return "Plain";
        case simd::Width::avx2: return "Avx2";
        case simd::Width::avx512: return "Avx512";
    }
    return "Unknown";
}
} // namespace widthtest

#define INSTANTIATE_WIDTHS(fixture)                                                                                    \
    INSTANTIATE_TEST_SUITE_P(Widths, fixture,                                                                          \
                             ::testing::Values(simd::Width::plain, simd::Width::avx2, simd::Width::avx512),            \
                             widthtest::widthLabel)
