// The import shared by the four importer components: the host's stream is read through the
// stream adapter, parsed into an IndexingResults and published into the target grid.
#pragma once

#include <istream>
#include <string>

#include "indexing/programs/indexing_results.h"
#include "interfaces/hf_documents.h"

using IndexingOutputParser = bool (*)(std::istream& input, IndexingResults& results);

// What tells the importers apart.
struct ImporterTraits {
    IndexingOutputParser parser;  // null for Vormix, whose results come back as a grid file
    const char* program;          // the name the results are published under
    bool bestOnly;
};

extern const ImporterTraits kTreor90ImporterTraits;
extern const ImporterTraits kDicvol91ImporterTraits;
extern const ImporterTraits kIto15ImporterTraits;
extern const ImporterTraits kVormixImporterTraits;

// Import of IHFImporter: the input must be non-empty and the target a grid document with
// IHFBatchUpdate, which stays in one bulk update for the whole import. Runs inside the guard
// with the null identifiers; returns the status.
HRESULT ImportIndexingOutput(const ImporterTraits& traits, IHFStream* input, IUnknown* target);

// The name the results are published under: the stream's name up to its first '.', without the
// folders before the last '\'; a single blank for a stream without a name.
std::string SourceNameOfStream(IHFStream* input);
