// The indexing job. Not built yet: the job operations answer E_NOTIMPL.
#include "indexing/powder_indexing.h"

HRESULT CPowderIndexing::ConfigureIndexingJob(IHFManagedJob*, LONG) { return E_NOTIMPL; }
HRESULT CPowderIndexing::StartIndexingJob(IUnknown*) { return E_NOTIMPL; }
void CPowderIndexing::AddIndexingServerCommands(IHFManagedJob*) {}
