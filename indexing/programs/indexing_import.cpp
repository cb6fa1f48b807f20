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

namespace {

constexpr char kWideText[] =
    "\nThe input is %1 text; the importer reads an indexing program's "
    "output as 8-bit text\n";
constexpr char kCarriageReturnsAlone[] =
    "\nThe input ends its lines with carriage returns alone (old Mac line ends); the importer "
    "reads lines that end with a line feed\n";
constexpr char kDroppedSolutions[] =
    "\nSolutions dropped: %1 of %2, whose cells are incomplete or out of range (an edge or the "
    "volume not above 0, an angle not between 0 and 180 degrees)\n";

// The encoding of wide text: its byte-order mark, or the zero bytes of its first character, an
// ASCII one in any listing ("D\0\0\0" is UTF-32 little-endian, "\0D" UTF-16 big-endian).
const char* WideEncoding(std::string_view start) {
    auto byte = [&](std::size_t i) {
        return i < start.size() ? static_cast<unsigned char>(start[i]) : 0x100u;
    };
    if (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0)
        return "UTF-32 (little-endian)";
    if (byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF)
        return "UTF-32 (big-endian)";
    if (byte(0) == 0xFF && byte(1) == 0xFE) return "UTF-16 (little-endian)";
    if (byte(0) == 0xFE && byte(1) == 0xFF) return "UTF-16 (big-endian)";
    if (byte(0) != 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0)
        return "UTF-32 (little-endian)";
    if (byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) != 0 && byte(3) != 0x100u)
        return "UTF-32 (big-endian)";
    if (byte(0) != 0 && byte(1) == 0) return "UTF-16 (little-endian)";
    if (byte(0) == 0 && byte(1) != 0 && byte(1) != 0x100u) return "UTF-16 (big-endian)";
    return nullptr;
}

}  // namespace

std::string UnreadableTextReason(std::string_view start) {
    if (const char* encoding = WideEncoding(start)) return QorFormat(kWideText, encoding);
    if (start.find('\r') != std::string_view::npos && start.find('\n') == std::string_view::npos)
        return kCarriageReturnsAlone;
    return std::string();
}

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
        if (traits.parser) {
            std::string unreadable = UnreadableTextReason(buffer.Lookahead());
            if (!unreadable.empty()) throw QorResult(E_ABORT, unreadable, 0);
        }
        CDocumentUpdateGuard update(grid.Get(), true);

        IndexingResults results;
        // Whether the parser found a solution does not matter here: an output without solutions
        // is published all the same, as the "No Solutions" row.
        if (traits.parser) static_cast<void>(traits.parser(text, results));
        results.Publish(traits.program, SourceNameOfStream(input), grid.Get(), traits.bestOnly);
        if (int dropped = results.GetDroppedSolutionCount()) {
            // The import succeeds with a remark, recorded for the host as a failure's would be.
            std::int32_t found = dropped + results.GetSolutionCount();
            return Qor::CaughtQorResult(
                QorResult(S_FALSE, QorFormat(kDroppedSolutions, dropped, found), 0), GUID_NULL,
                GUID_NULL);
        }
        return S_OK;
    });
}
