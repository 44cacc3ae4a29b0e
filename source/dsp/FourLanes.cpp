#include "FourLanes.h"

#if ! CORVANE_PORTABLE_DSP
namespace corvane
{
namespace
{
bool processorHasAvx2AndFma() noexcept
{
    // Static initialisation may run before the compiler's own, which this call makes sure of.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}
} // namespace

const bool eightLaneCodeMatchesFour = processorHasAvx2AndFma();
} // namespace corvane
#endif
