// The import algorithm of the four importers.
#include "indexing/programs/indexing_import.h"

#include "indexing/programs/document_update_guard.h"
#include "indexing/programs/hf_stream_buf.h"
#include "indexing/programs/output_parsers.h"
#include "qor/qor_types.h"

const ImporterTraits kTreor90ImporterTraits{ParseTreor90Output, "TREOR90", true};
const ImporterTraits kDicvol91ImporterTraits{ParseDicvol91Output, "DICVOL91", false};
const ImporterTraits kIto15ImporterTraits{ParseIto15Output, "ITO15", false};
const ImporterTraits kVormixImporterTraits{nullptr, "Vormix", false};

std::string SourceNameOfStream(IHFStream* input) {
    QorComPtr<IHFNamedStream> named(input, IID_IHFNamedStream, false);
    if (!named) return " ";
    QorBSTR name;
    // A name that is not delivered leaves the text empty, which is all that matters here.
    named->get_Name(name.Out());
    std::string text = name.ToString();
    // The first '.', not the last: 'C:\runs\job.1\out.dvout' is published as 'job'.
    text = text.substr(0, text.find('.'));
    std::size_t folder = text.rfind('\\');
    if (folder != std::string::npos) text.erase(0, folder + 1);
    return text;
}

HRESULT ImportIndexingOutput(const ImporterTraits& traits, IHFStream* input, IUnknown* target) {
    return CaughtToResult([&] {
        if (!input || !target) throw E_INVALIDARG;
        ULONG size = 0;
        CheckStatus(input->get_Size(&size), E_ABORT, "\nFailed to find the size of the input\n");
        if (size == 0) throw QorResult(E_ABORT, "\nThe input is empty\n", 0);

        QorComPtr<IPKGridDocument> grid(target, IID_IPKGridDocument, false);
        CHFStreamBuf buffer(input);
        std::istream text(&buffer);
        if (text.bad()) throw E_FAIL;
        CDocumentUpdateGuard update(grid.Get(), true);

        IndexingResults results;
        // Whether the parser found a solution does not matter here: an output without solutions
        // is published all the same, as the "No Solutions" row.
        if (traits.parser) static_cast<void>(traits.parser(text, results));
        results.Publish(traits.program, SourceNameOfStream(input), grid.Get(), traits.bestOnly);
        return S_OK;
    });
}
