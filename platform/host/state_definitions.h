// State definitions of the extension's logics: property names, kinds, enumeration labels and
// defaults. The module sets no defaults of its own; they come from here.
#pragma once

#include <string>
#include <vector>

#include "qor/qor_types.h"
#include "wemu/wemu.h"

namespace Host {

enum class PropertyKind { Double, Long, Bool, Text, Enumeration, TextArray };

struct EnumLabel {
    LONG value;
    std::string label;
};

struct PropertyDefinition {
    std::string name;
    PropertyKind kind;
    // VT_R8, VT_I4 (also enumerations), VT_BOOL, VT_BSTR or VT_ARRAY | VT_BSTR
    QorVariant defaultValue;
    std::vector<EnumLabel> labels;
};

using StateDefinition = std::vector<PropertyDefinition>;

PropertyDefinition DoubleProperty(const std::string& name, double value);
PropertyDefinition LongProperty(const std::string& name, LONG value);
PropertyDefinition BoolProperty(const std::string& name, bool value);
PropertyDefinition TextProperty(const std::string& name, const std::string& value);
PropertyDefinition EnumerationProperty(const std::string& name, std::vector<EnumLabel> labels,
                                       LONG value);
PropertyDefinition TextArrayProperty(const std::string& name,
                                     const std::vector<std::string>& items);

// The value of a text array: VT_ARRAY | VT_BSTR with lower bound 0.
QorVariant TextArrayValue(const std::vector<std::string>& items);
// The items of such a value; false for a value of any other kind.
bool TextArrayItems(const QorVariant& value, std::vector<std::string>* items);

// Replaces the definition of a logic's state.
void DefineLogicState(const std::string& logic, StateDefinition definition);
// Null when the logic has no definition (its state is then empty).
const StateDefinition* FindLogicState(const std::string& logic);

// The definitions of the diffraction state, the job template, the refinement logic, the
// structure-solution logic and the trajectory analysis.
void DefineQuarzelState();
void DefineDiffJobTemplateState();
void DefinePowderRefinementState();
void DefineQuellanState();
void DefineTRJAnalysisState();

}  // namespace Host
