#pragma once

#include <cstdint>
#include <initializer_list>

namespace corvane::torture
{
/** A small deterministic generator (SplitMix64), so that one seed gives the same schedule with
    every compiler and standard library. */
class Randomness
{
public:
    explicit Randomness (std::uint64_t seed) noexcept : state (seed) {}

    std::uint64_t next() noexcept
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    /** Uniform in [0, 1). */
    double uniform() noexcept { return (double) (next() >> 11) * 0x1.0p-53; }

    /** Uniform in [low, high). */
    double between (double low, double high) noexcept { return low + (high - low) * uniform(); }

    /** Uniform in [0, count). */
    int below (int count) noexcept { return count <= 1 ? 0 : (int) (next() % (std::uint64_t) count); }

    bool chance (double probability) noexcept { return uniform() < probability; }

    template <typename T>
    T pick (std::initializer_list<T> choices) noexcept
    {
        return *(choices.begin() + below ((int) choices.size()));
    }

    /** A generator for an independent stream, derived from this one's seed and a stream number. */
    static Randomness stream (std::uint64_t seed, std::uint64_t streamNumber) noexcept
    {
        Randomness mixer (seed ^ (streamNumber * 0xd1b54a32d192ed03ull));
        return Randomness (mixer.next());
    }

private:
    std::uint64_t state;
};
} // namespace corvane::torture
