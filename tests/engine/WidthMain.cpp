// The engine tests' entry point. --width=plain|avx2|avx512 runs every stage
// at that vector width (ctest runs the stage tests once per width); on a
// machine without it, every test is skipped with the reason printed.
#include "CpuWidth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
class SkipEverything : public ::testing::Environment
{
public:
    explicit SkipEverything(std::string why) : reason(std::move(why)) {}
    void SetUp() override { GTEST_SKIP() << reason; }

private:
    std::string reason;
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
    {
        const char* prefix = "--width=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) != 0)
            continue;
        const std::string name = argv[i] + std::strlen(prefix);
        simd::Width w = simd::Width::plain;
        if (name == "avx2")
            w = simd::Width::avx2;
        else if (name == "avx512")
            w = simd::Width::avx512;
        else if (name != "plain")
        {
            std::fprintf(stderr, "unknown width %s (plain, avx2 or avx512)\n", name.c_str());
            return 2;
        }
        if (simd::forceWidth(w))
            std::printf("stages run at the %s width\n", simd::widthName(w));
        else
            ::testing::AddGlobalTestEnvironment(new SkipEverything(std::string("this CPU cannot run the ")
                                                                   + simd::widthName(w) + " build (the widest here is "
                                                                   + simd::widthName(simd::widestSupported()) + ")"));
    }
    return RUN_ALL_TESTS();
}
