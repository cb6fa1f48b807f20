// A seeded stream of random numbers whose values are fixed by its algorithm alone: PCG32
// (M. E. O'Neill, "PCG: A Family of Simple Fast Space-Efficient Statistically Good Algorithms for
// Random Number Generation", 2014; the XSH RR output of a 64-bit linear congruential state), with
// the draws a search needs built on it by hand. The standard library's distributions differ
// between implementations, so none is used.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "server/numerics/angles.h"

namespace Numerics {

class RandomStream {
public:
    // The stream of seed on the sequence `stream` (any value; different sequences of one seed
    // are independent streams).
    explicit RandomStream(std::uint64_t seed, std::uint64_t stream = 0x5851f42d4c957f2dULL)
        : m_increment((stream << 1U) | 1U) {
        Next();
        m_state += seed;
        Next();
    }

    std::uint32_t Next() {
        const std::uint64_t old = m_state;
        m_state = old * 6364136223846793005ULL + m_increment;
        const auto shifted = static_cast<std::uint32_t>(((old >> 18U) ^ old) >> 27U);
        const auto rotation = static_cast<std::uint32_t>(old >> 59U);
        return (shifted >> rotation) | (shifted << ((32U - rotation) & 31U));
    }

    // Uniform in [0, 1), with the 53 bits of a double from two draws.
    double Uniform() {
        const std::uint64_t high = Next() >> 5U;  // 27 bits
        const std::uint64_t low = Next() >> 6U;   // 26 bits
        return static_cast<double>((high << 26U) | low) * 0x1.0p-53;
    }

    // Uniform in [-1, 1).
    double Symmetric() { return 2.0 * Uniform() - 1.0; }

    // Uniform over 0 ... count - 1 (count > 0), without the bias of a plain modulo (Lemire's
    // multiply and reject, "Fast Random Integer Generation in an Interval", 2019).
    std::uint32_t Below(std::uint32_t count) {
        std::uint64_t product = static_cast<std::uint64_t>(Next()) * count;
        auto low = static_cast<std::uint32_t>(product);
        if (low < count) {
            const std::uint32_t threshold = (0U - count) % count;
            while (low < threshold) {
                product = static_cast<std::uint64_t>(Next()) * count;
                low = static_cast<std::uint32_t>(product);
            }
        }
        return static_cast<std::uint32_t>(product >> 32U);
    }

    // A unit vector uniform over the sphere: z uniform in [-1, 1] and the azimuth uniform
    // (Archimedes' hat-box theorem).
    std::array<double, 3> UnitVector() {
        const double z = Symmetric();
        const double azimuth = 2.0 * kPi * Uniform();
        const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
        return {r * std::cos(azimuth), r * std::sin(azimuth), z};
    }

    // A unit quaternion (w, x, y, z) uniform over the rotations (K. Shoemake, "Uniform random
    // rotations", Graphics Gems III, 1992).
    std::array<double, 4> Rotation() {
        const double u1 = Uniform();
        const double u2 = 2.0 * kPi * Uniform();
        const double u3 = 2.0 * kPi * Uniform();
        const double a = std::sqrt(1.0 - u1);
        const double b = std::sqrt(u1);
        return {b * std::cos(u3), a * std::sin(u2), a * std::cos(u2), b * std::sin(u3)};
    }

private:
    std::uint64_t m_state = 0;
    std::uint64_t m_increment;
};

}  // namespace Numerics
