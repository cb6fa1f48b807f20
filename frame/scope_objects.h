// Objects held by a host scope.
#pragma once

#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"

class CQorUnknown;

// The scope's only object: the out pointer is filled when the scope holds exactly one object and
// left null when it holds none or several. A failing host call raises its recorded error. The
// owner is the asking component; it plays no part in the lookup.
QorComPtr<IUnknown>& GetSingleScopeObject(const CQorUnknown* owner, QorComPtr<IUnknown>& object,
                                          IHFScope* scope);
