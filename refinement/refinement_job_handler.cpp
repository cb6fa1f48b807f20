// The refinement job handler. Refinement jobs are not built in this module yet: it follows no job
// event of its own.
#include "refinement/refinement_job_handler.h"

#include "frame/component_table.h"

HRESULT CreatePowderRefinementJobHandler(CQorUnknown** out) {
    return CreatePlain<CPowderRefinementJobHandler>(out);
}
