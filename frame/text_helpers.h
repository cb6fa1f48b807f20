// Tests and conversions of the texts that grid cells hold.
#pragma once

#include <string>

#include "qor/qor_types.h"

// The number at the start of the text (leading white space skipped, as "%lf" reads it); raises
// E_INVALIDARG when no number can be read.
double StringToDouble(QorBSTR text);
std::string ToUpper(const std::string& text);
std::string RemoveSpaces(const std::string& text);
bool IsBooleanText(QorBSTR text);
bool TextToBool(QorBSTR text);
bool IsNumberText(QorBSTR text);
bool IsRealText(QorBSTR text);
bool IsIntegerText(QorBSTR text);

// The number at the start of a narrow text as "%lf" reads it; false when none can be read.
bool ScanLeadingDouble(const std::string& text, double* value);
