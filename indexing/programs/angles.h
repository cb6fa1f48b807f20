// Degrees and radians in the indexing code: the ITO15 parser turns the program's radians into the
// degrees of a solution, and the grid readers turn a grid's degrees into the radians of a cell,
// both with this written constant, not one made from pi.
#pragma once

constexpr double kDegreesPerRadian = 57.2957795130823;
