// The importer components and their plain create functions.
#include "indexing/programs/importer_components.h"

#include "frame/component_table.h"

// Answers interface queries for all four importers from one table and sends their Import calls to
// one shared algorithm, told apart by the traits. The casts matter, as each interface is a
// separate base with its own pointer.
const InterfaceMapEntry<CIndexingImporter> CIndexingImporter::kInterfaceMap[2] = {
    {&IID_IHFImporter, [](Self* c) -> IUnknown* { return static_cast<IHFImporter*>(c); }},
    {&IID_ISupportErrorInfo,
     [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
};

// Parsed results live only within the call, so nothing carries over to the next import.
HRESULT CIndexingImporter::Import(IHFStream* input, IUnknown* target) {
    return ImportIndexingOutput(m_traits, input, target);
}

HRESULT CreateQuarzelTreor90Import(CQorUnknown** out) {
    return CreatePlain<CQuarzelTreor90Import>(out);
}
HRESULT CreateQuarzelDicvol91Import(CQorUnknown** out) {
    return CreatePlain<CQuarzelDicvol91Import>(out);
}
HRESULT CreateQuarzelIto15Import(CQorUnknown** out) {
    return CreatePlain<CQuarzelIto15Import>(out);
}
HRESULT CreateQuarzelVormixImport(CQorUnknown** out) {
    return CreatePlain<CQuarzelVormixImport>(out);
}
