// Strict readers of the fixed-column numeric fields of program output and of grid cells: one
// number with optional blanks around it, or nothing but blanks (read as 0).
#pragma once

#include <cstdint>
#include <string_view>

// Stores the number of the field, or 0 for a blank field, and returns true. Any other text
// raises E_INVALIDARG "\nInvalid data in numeric field: %1" with the field text unchanged.
bool ParseDoubleField(std::string_view field, double& value);
// The same for a whole number: "12.5" is not one.
bool ParseIntField(std::string_view field, std::int32_t& value);
// True when the field holds nothing but blanks; a carriage return or a tab counts as a blank.
bool IsBlankField(std::string_view field);
