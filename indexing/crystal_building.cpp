// The crystal of a chosen solution. Not built yet: it answers E_NOTIMPL.
#include "indexing/powder_indexing.h"

HRESULT CPowderIndexing::BuildCrystalFromSolution(IPKGridDocument*, IUnknown*, LONG) { return E_NOTIMPL; }
