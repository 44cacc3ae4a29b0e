/*
 * Keeps product and sum in one expression, which a compiler may fuse.
 */
#include "MultiplyAdd.h"

namespace corvane::test
{
float multiplyAdd (float a, float b, float c) noexcept
{
    return a * b + c;
}
} // namespace corvane::test
