// Reading the diffraction state inside the server library: doubles by name, enumeration labels,
// and the pattern settings they describe (failures throw std::invalid_argument); how an entry
// starts and fails; and the array of doubles an entry hands to a graph.
#pragma once

#include <string>
#include <vector>

#include "interfaces/hf_core.h"
#include "qor/qor_types.h"
#include "server/numerics/powder_pattern.h"

namespace Server {

double StateDouble(IHFState* state, const char* name);
std::string StateLabel(IHFState* state, const char* name);

// The settings of an X-ray pattern: the range and step, the emission lines (K-alpha-1 and
// K-alpha-2 with the ratio for tube anodes, the one line "Wavelength1" for synchrotron light),
// polarisation, monochromator and peak shape. Neutron and electron radiation are refused: the
// X-ray form factors do not hold for them.
Numerics::PatternSettings PatternSettingsOf(IHFState* state);

// Turns what an entry raised into its failure status and the library's description.
void Fail(LONG* status, const std::string& description);
// Logs the entry with what it was asked for; a planned fault makes it fail (false) as the entry
// itself would: a failure status with status 1 and the host text, a planned positive status
// (other than S_FALSE) with that number as the entry's status.
bool EnterEntry(const char* entry, const std::string& arguments, LONG* status);

// The values as a VARIANT holding a SAFEARRAY of VT_R8; raises std::bad_alloc when it cannot be
// made.
QorVariant DoubleArray(const std::vector<double>& values);

}  // namespace Server
