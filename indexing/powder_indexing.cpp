// The indexing component.
#include "indexing/powder_indexing.h"

#include "frame/component_table.h"

HRESULT CreatePowderIndexing(CQorUnknown** out) {
    return CreateGuarded<CPowderIndexing>(CLSID_PowderIndexing, IID_IKTPowderIndexing,
                                          "Coulld not create an instance of PowderIndexing", out);
}

HRESULT CPowderIndexing::ConfigureIndexingJob(IHFManagedJob*, LONG) { return E_NOTIMPL; }
HRESULT CPowderIndexing::StartIndexingJob(IUnknown*) { return E_NOTIMPL; }
HRESULT CPowderIndexing::GetSelectedSolution(IUnknown*, IPKGridDocument**, LONG, LONG*) { return E_NOTIMPL; }
HRESULT CPowderIndexing::BuildCrystalFromSolution(IPKGridDocument*, IUnknown*, LONG) { return E_NOTIMPL; }
HRESULT CPowderIndexing::AutomaticPeakSearch(IUnknown*, IHFState*, IUnknown*, IPKChart2dDocument*) { return E_NOTIMPL; }
HRESULT CPowderIndexing::DetermineSpaceGroup(IUnknown*, IUnknown*, IUnknown*) { return E_NOTIMPL; }
