// The automatic peak search. Not built yet: it answers E_NOTIMPL.
#include "indexing/powder_indexing.h"

HRESULT CPowderIndexing::AutomaticPeakSearch(IUnknown*, IHFState*, IUnknown*, IPKChart2dDocument*) { return E_NOTIMPL; }
