#include "MultiplyAdd.h"

#include <gtest/gtest.h>

#include <cmath>

// The build rounds a product before it adds, also where the processor could fuse the two: (1 + 2^-12)²
// rounds to 1 + 2^-11, so the sum below is 0, where a fused multiply-add leaves 2^-24. The DSP
// results that the tests compare with the direct evaluation, and the parameter values the saved
// state holds, depend on that on every processor.
TEST (FloatContraction, AProductRoundsBeforeItIsAdded)
{
    if (! corvane::test::processorCanFuse())
        GTEST_SKIP() << "this processor has no fused multiply-add";

    volatile float factor = 1.0f + std::ldexp (1.0f, -12);
    volatile float addend = -(1.0f + std::ldexp (1.0f, -11));
    EXPECT_EQ (corvane::test::multiplyAdd (factor, factor, addend), 0.0f);
}
