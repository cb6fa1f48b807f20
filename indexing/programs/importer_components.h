// The four importer components: they differ only in the parser, the program name and whether
// only the best solution is published.
#pragma once

#include "frame/component_glue.h"
#include "indexing/programs/indexing_import.h"

// Gives four importers one Import method and one interface table; each derived class only binds
// its constant traits, which select parser, program name and publishing mode.
class CIndexingImporter
    : public CInterfaceMapped<CIndexingImporter, CQorUnknown, ISupportErrorInfo, IHFImporter> {
public:
    HRESULT Import(IHFStream* input, IUnknown* target) override;

protected:
    explicit CIndexingImporter(const ImporterTraits& traits) : m_traits(traits) {}
    // Protected, so outside code cannot delete an importer directly.
    ~CIndexingImporter() override = default;

private:
    friend Mapped;
    using Self = CIndexingImporter;
    // The size must match the entries in the definition: a shorter list would leave null entries.
    static const InterfaceMapEntry<Self> kInterfaceMap[2];
    // A reference, not a copy: the traits must outlive the component, as the namespace-level
    // constants do.
    const ImporterTraits& m_traits;
};

class CQuarzelTreor90Import : public CIndexingImporter {
protected:
    CQuarzelTreor90Import() : CIndexingImporter(kTreor90ImporterTraits) {}
};
class CQuarzelDicvol91Import : public CIndexingImporter {
protected:
    CQuarzelDicvol91Import() : CIndexingImporter(kDicvol91ImporterTraits) {}
};
class CQuarzelIto15Import : public CIndexingImporter {
protected:
    CQuarzelIto15Import() : CIndexingImporter(kIto15ImporterTraits) {}
};
class CQuarzelVormixImport : public CIndexingImporter {
protected:
    CQuarzelVormixImport() : CIndexingImporter(kVormixImporterTraits) {}
};
