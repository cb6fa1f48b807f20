// The import shared by the four importer components: the host's stream is read through the
// stream adapter, parsed into an IndexingResults and published into the target grid.
#pragma once

#include <istream>
#include <string>
#include <string_view>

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

// Import of IHFImporter: the input must be non-empty 8-bit text and the target a grid document
// with IHFBatchUpdate, which stays in one bulk update for the whole import. Runs inside the guard
// with the null identifiers; returns the status: S_OK, or S_FALSE with a description that says how
// many solutions were dropped (IndexingResults::GetDroppedSolutionCount), so that a listing cut
// short is told apart from a run that found nothing.

HRESULT ImportIndexingOutput(const ImporterTraits& traits, IHFStream* input, IUnknown* target);

// Why the start of an input (what one read-ahead holds) is no text that the output parsers read,
// or empty: UTF-16 or UTF-32, known by its byte-order mark or by the zero bytes that ASCII text
// has in it, or lines ended by carriage returns alone. Every line of such an input would read as
// garbage, and its import end as "No Solutions" in silence: the importers refuse it with E_ABORT
// and this text.
std::string UnreadableTextReason(std::string_view start);

// The name the results are published under: the stream's name up to its first '.', without the
// folders before the last '\'; a single blank for a stream without a name.
std::string SourceNameOfStream(IHFStream* input);
