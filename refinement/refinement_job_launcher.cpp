// The refinement job launcher. Refinement jobs are not built in this module yet: Launch answers
// E_NOTIMPL.
#include "refinement/refinement_job_launcher.h"

#include "frame/component_table.h"

HRESULT CreatePowderRefinementJobLauncher(CQorUnknown** out) {
    return CreatePlain<CPowderRefinementJobLauncher>(out);
}

HRESULT CPowderRefinementJobLauncher::Launch(IUnknown*, IUnknown*) {
    return E_NOTIMPL;
}
