// The import is compared with the parser run straight on the text the stream hands over: the
// stream adapter must deliver the same lines, the import must end in the same outcome, and what
// it publishes must be the grid that the parsed results publish, in the shape the readers accept.
#include "fuzz/import_fuzz.h"

#include <cmath>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/grid_from_bytes.h"
#include "fuzz/planned_fault.h"
#include "fuzz/results_grid_check.h"
#include "host/grid_document.h"
#include "host/memory_stream.h"
#include "indexing/programs/hf_stream_buf.h"
#include "indexing/programs/indexing_results.h"

namespace fuzz {
namespace {

constexpr std::uint8_t kHeaderMark = 0xF8;
constexpr char kStreamName[] = "C:\\jobs\\run.1\\out.dvout";
constexpr char kInvalidField[] = "\nInvalid data in numeric field: ";
constexpr char kShortLine[] = "Line ";
constexpr char kTooLarge[] = "\nThe results are too large for a results grid";
constexpr char kTooManyLines[] = "\nThe output lists more observed lines";
constexpr char kTooManySolutions[] = "\nThe ITO15 listing holds more solutions";
constexpr char kDropped[] = "\nSolutions dropped: ";

// A text-mode stream hands a stored CR LF over as one '\n'; a lone CR or LF stays.
std::string AsTextModeDelivers(const std::string& stored) {
    std::string delivered;
    delivered.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        bool pair = stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n';
        delivered += pair ? '\n' : stored[i];
        if (pair) ++i;
    }
    return delivered;
}

struct Outcome {
    HRESULT status = S_OK;
    std::string message;
};

// A failure's description, or the remark of a success other than S_OK.
Outcome OutcomeOf(HRESULT status) {
    return Outcome{status, status != S_OK ? QorResult::LastDescription() : std::string()};
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// What a parse may end in besides success: a malformed numeric field (nan and inf among them), a
// field that starts beyond the end of its line, more than a results grid holds, or more solutions
// than a run of ITO15 lists.
void CheckParseFailure(const Outcome& parsed) {
    bool field = parsed.status == E_INVALIDARG && (StartsWith(parsed.message, kInvalidField) ||
                                                   StartsWith(parsed.message, kTooManySolutions));
    bool shortLine = parsed.status == E_FAIL && StartsWith(parsed.message, kShortLine);
    bool tooLarge = parsed.status == E_OUTOFMEMORY && (StartsWith(parsed.message, kTooLarge) ||
                                                       StartsWith(parsed.message, kTooManyLines));
    FUZZ_CHECK(field || shortLine || tooLarge,
               "the parse failed with " + std::to_string(parsed.status) + ": " + parsed.message);
}

// Every solution published has a cell: edges and volume above 0, angles strictly between 0 and
// 180 degrees, all finite; its reflections finite too.
void CheckPublishedModel(const IndexingResults& results) {
    for (int index = 0; index < results.GetSolutionCount(); ++index) {
        const IndexingResults::IndexingSolution& solution = *results.GetSolution(index);
        for (double length :
             {solution.GetA(), solution.GetB(), solution.GetC(), solution.GetVolume()})
            FUZZ_CHECK(std::isfinite(length) && length > 0, "an edge or volume published");
        for (double angle : {solution.GetAlpha(), solution.GetBeta(), solution.GetGamma()})
            FUZZ_CHECK(angle > 0 && angle < 180, "an angle published");
        FUZZ_CHECK(std::isfinite(solution.GetFom()), "a figure of merit published");
        for (int peak = 0; peak < solution.GetPeakCount(); ++peak) {
            const IndexingResults::IndexingPeak& line = *solution.GetPeak(peak);
            FUZZ_CHECK(std::isfinite(line.GetTwoThetaObs()) &&
                           std::isfinite(line.GetTwoThetaCalc()) &&
                           std::isfinite(line.GetDifference()),
                       "a reflection published");
        }
    }
}

}  // namespace

void FuzzImport(const ImporterTraits& traits, const std::uint8_t* data, std::size_t size) {
    Host::ResetObservations();
    if (size == 0) return;
    bool binary = data[0] & 1;
    bool header = data[0] >= kHeaderMark;
    std::size_t skipped = header ? 3 : 0;
    std::string stored(reinterpret_cast<const char*>(data) + (size < skipped ? size : skipped),
                       size < skipped ? 0 : size - skipped);
    if (stored.empty()) return;

    IndexingResults parsed;
    const std::string text = binary ? stored : AsTextModeDelivers(stored);
    std::istringstream delivered(text);
    // What the importer sees of the text before it parses: one read-ahead of the adapter.
    std::string unreadable =
        UnreadableTextReason(std::string_view(text).substr(0, CHFStreamBuf::kBufferSize));
    Outcome direct{E_ABORT, unreadable};
    auto reference = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    if (unreadable.empty()) {
        direct = OutcomeOf(CaughtToResult([&] {
            traits.parser(delivered, parsed);
            parsed.Publish(traits.program, "run", reference.Get(), traits.bestOnly);
            return S_OK;
        }));
        if (FAILED(direct.status)) CheckParseFailure(direct);
    }
    if (SUCCEEDED(direct.status)) {
        CheckPublishedModel(parsed);
        // A solution dropped is told: the import succeeds with S_FALSE and says how many.
        if (int dropped = parsed.GetDroppedSolutionCount()) {
            direct.status = S_FALSE;
            direct.message = kDropped + std::to_string(dropped) + " of " +
                             std::to_string(dropped + parsed.GetSolutionCount()) + ",";
        }
    }

    ByteCursor faultBytes(data + 1, header ? 2 : 0);
    PlannedFault fault = PlanFault(
        faultBytes,
        {"IHFStream::get_Size", "IHFStream::Read", "IHFStream::Seek", "IHFStream::get_Binary",
         "IHFNamedStream::get_Name", "IHFBatchUpdate::BeginUpdate", "IHFBatchUpdate::EndUpdate",
         "IPKGridDocument::get_SheetCount", "IPKGridDocument::AddSheets",
         "IPKGridDocument::get_Sheet", "IPKGridSheet::put_Name", "IPKGridSheet::put_ColumnCount",
         "IPKGridSheet::put_ColumnTitle", "IPKGridSheet::AddRows", "IPKGridSheet::put_Cell",
         "IPKGridSheet::LayoutColumn", "IPKGridSheet::SetColumnFormat"});
    auto stream = QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream(stored, binary, kStreamName));
    auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    Outcome imported = OutcomeOf(ImportIndexingOutput(traits, stream.Get(), grid.Get()));
    bool fired = fault.Fired();
    Host::ClearFaults();

    // Only a failing EndUpdate, which the host itself refused, may leave the update open.
    FUZZ_CHECK(Host::GridUpdateDepth(grid.Get()) == 0 ||
                   (fired && fault.call == "IHFBatchUpdate::EndUpdate"),
               "the import left the grid in a bulk update");
    if (!fired) {
        // The remark of a drop is compared up to its count.
        if (imported.status == S_FALSE) imported.message.resize(direct.message.size());
        FUZZ_CHECK(imported.status == direct.status && imported.message == direct.message,
                   "the import ended in " + std::to_string(imported.status) + " \"" +
                       imported.message + "\", the parse in " + std::to_string(direct.status) +
                       " \"" + direct.message + "\"");
        if (FAILED(imported.status)) return;
        FUZZ_CHECK(GridSnapshot(grid.Get()) == GridSnapshot(reference.Get()),
                   "the import published another grid than the parsed results");
        int solutions = parsed.GetSolutionCount();
        if (traits.bestOnly && solutions > 1) solutions = 1;
        CheckPublishedGrid(grid.Get(), traits.program, solutions);
    } else if (SUCCEEDED(imported.status)) {
        // A read failure ends the listing early, as its end would: still a whole results grid.
        CheckPublishedGrid(grid.Get(), traits.program, -1);
    }
}

}  // namespace fuzz
