// Pi and the degree, for the stand-in's numerics and documents. The module's indexing code keeps
// its own written constant (indexing/programs/angles.h), as the diffraction rules keep theirs.
#pragma once

namespace Numerics {

constexpr double kPi = 3.14159265358979323846;
// Radians per degree, and degrees per radian.
constexpr double kDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;

}  // namespace Numerics
