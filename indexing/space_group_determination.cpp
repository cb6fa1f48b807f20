// The automatic space-group determination. Not built yet: it answers E_NOTIMPL.
#include "indexing/powder_indexing.h"

HRESULT CPowderIndexing::DetermineSpaceGroup(IUnknown*, IUnknown*, IUnknown*) { return E_NOTIMPL; }
