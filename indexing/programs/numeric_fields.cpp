// The field readers: the scanf tests " %lf%1s" and " %d%1s" must find exactly one item.
#include "indexing/programs/numeric_fields.h"

#include "indexing/programs/scan_format.h"
#include "qor/qor_types.h"

namespace {

constexpr char kInvalidNumericField[] = "\nInvalid data in numeric field: %1";

template <typename Number>
bool ParseField(std::string_view field, Number& value, const char* format) {
    if (IsScanBlank(field)) {
        value = 0;
        return true;
    }
    Number number{};
    std::size_t consumed = 0;
    if (ScanText(field, format, {&number}, &consumed) != 1 || !IsScanBlank(field.substr(consumed)))
        throw QorResult(E_INVALIDARG, QorFormat(kInvalidNumericField, field), 0);
    value = number;
    return true;
}

}  // namespace

bool ParseDoubleField(std::string_view field, double& value) {
    return ParseField(field, value, "%lf");
}

bool ParseIntField(std::string_view field, std::int32_t& value) {
    return ParseField(field, value, "%d");
}

bool IsBlankField(std::string_view field) {
    return IsScanBlank(field);
}
