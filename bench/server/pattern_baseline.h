// The pattern simulation's kernels as they stood before they were vectorised: the benchmark's
// baselines, measured beside the library in the same run.
#pragma once

#include <cstddef>
#include <vector>

#include "server/numerics/powder_pattern.h"

namespace pattern_baseline {

// |F|^2 of the sets by the direct sum over per-atom phase tables, two complex products per term.
void StructureFactors(const std::vector<Numerics::Atom>& atoms, const Numerics::ReciprocalMetric& g,
                      const std::vector<Numerics::ReflectionSet>& sets, std::vector<double>& f2);

// The profiles of pattern.reflections drawn on the settings' grid into pattern.twoTheta and
// pattern.intensity: one exp and one division per sample.
void DrawProfiles(const Numerics::PatternSettings& settings, Numerics::PowderPattern& pattern);

// The whole pattern with both kernels, one structure factor per Friedel pair.
Numerics::PowderPattern SimulatePowderPattern(const Numerics::UnitCell& cell,
                                              const std::vector<Numerics::Atom>& atoms,
                                              const Numerics::PatternSettings& settings);

}  // namespace pattern_baseline
