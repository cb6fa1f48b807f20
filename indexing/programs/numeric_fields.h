// The numbers of the programs' files and of the results grid. Read: strict readers of the
// fixed-column numeric fields of program output and of grid cells, one number with optional
// blanks around it, or nothing but blanks (read as 0). Written: printf's notations in the "C"
// locale whatever the process locale is, and the fields of a file read by fixed columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Stores the number of the field, or 0 for a blank field, and returns true. Any other text
// raises E_INVALIDARG "\nInvalid data in numeric field: %1" with the field text unchanged.
bool ParseDoubleField(std::string_view field, double& value);
// The same for a whole number: "12.5" is not one.
bool ParseIntField(std::string_view field, std::int32_t& value);
// True when the field holds nothing but blanks; a carriage return or a tab counts as a blank.
bool IsBlankField(std::string_view field);

// printf's "%.<decimals>f", right-aligned in width columns (a wider text is left whole).
std::string FixedText(double value, int decimals, std::size_t width = 0);
// printf's "%g": six significant digits.
std::string GeneralText(double value);

// A field of a file that its program reads by fixed columns, named for the refusal below.
struct FieldName {
    const char* program;
    const char* setting;
};
// As FixedText and as a right-aligned whole number, for a file read by fixed columns: a value
// wider than its field would shift every later field, so it (or a value that is not finite)
// raises E_INVALIDARG "The value %1 of %2 does not fit its %3 field (width %4).".
std::string FixedField(double value, int decimals, std::size_t width, FieldName name);
std::string IntegerField(std::int32_t value, std::size_t width, FieldName name);
