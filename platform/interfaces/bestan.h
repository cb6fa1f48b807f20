// The host's document addresses, as the module uses them.
#pragma once

#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"

namespace Bestan {

// The address of the document (get_URL): the full path of the file it is bound to, empty for one
// bound to none. A document that is not loaded is opened for it. A failing host call raises the
// host's error (QorResult). Logged and breakable under "Bestan::GetDocURL".
QorBSTR GetDocURL(IHFDocumentInfo* info);
QorBSTR GetDocURL(IHFDocumentRoot* document);

}  // namespace Bestan
