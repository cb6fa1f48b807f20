// The chosen solution of a results grid. Not built yet: it answers E_NOTIMPL.
#include "indexing/powder_indexing.h"

HRESULT CPowderIndexing::GetSelectedSolution(IUnknown*, IPKGridDocument**, LONG, LONG*) { return E_NOTIMPL; }
