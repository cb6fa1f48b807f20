// The indexing road from a pattern to a crystal: peaks found in the simulated rutile pattern, the
// ITO15 job's results grid, the chosen tetragonal solution built as a crystal, and the
// space-group candidates of that crystal against the pattern's peaks.
#include <cstdio>
#include <string>

#include "demo/demo_host.h"
#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/grid_document.h"
#include "host/model_document.h"
#include "qor/qor_types.h"

namespace demo {
namespace {
// Takes a powder pattern to a crystal and its possible space groups in three steps, run by the
// caller in order. FindPeaks marks the pattern, BuildChosenCrystal turns one solution of an
// indexing results grid into a model, and DetermineSpaceGroups tests that model against the marked
// pattern. The steps hand their results on as documents and keep no variables in common; each asks
// the host for the indexing component again. The crystal and the candidates are also saved in the
// documents folder.
QorComPtr<IKTPowderIndexing> Indexing(Host::InMemoryHost& host) {
    QorComPtr<IHFLogic> logic = host.Logic("PowderIndexing");
    if (!logic) Check(QorResult::LastStatus() ? QorResult::LastStatus() : E_FAIL, "PowderIndexing");
    return QorComPtr<IKTPowderIndexing>(logic.Get(), IID_IKTPowderIndexing, true);
}

// A cell may hold text or a number, and both come back as text. Callers that need a number parse
// it with std::stod, which throws when the text does not begin with one.
std::string CellText(IPKGridSheet* sheet, LONG column, LONG row) {
    QorVariant value;
    Check(sheet->get_Cell(column, row, value.Out()), "a grid cell");
    return value.IsText() ? value.Text() : QorFormat("%1", value.Double());
}
}  // namespace

void FindPeaks(Host::InMemoryHost& host, IPKChart2dDocument* pattern) {
    QorComPtr<IHFStateValues> settings = host.StateValues("PowderIndexing");
    // The search gets its options from the state passed to it below, so they are all written
    // before that call.
    Check(settings->SetTextValue(u"SearchMethod", "Parabolic"), "SearchMethod");
    Check(settings->SetDouble(u"LowAmplitudeCutoff", 1.0), "LowAmplitudeCutoff");
    Check(settings->SetDouble(u"StartTwoTheta", 10.0), "StartTwoTheta");
    Check(settings->SetLong(u"MaxNumberOfPeaks", 40), "MaxNumberOfPeaks");
    Check(settings->SetLong(u"SavitskyGolayOrder", 3), "SavitskyGolayOrder");
    QorComPtr<IHFState> state = host.State("PowderIndexing");
    Check(Indexing(host)->AutomaticPeakSearch(host.ContainerRoot(), state.Get(), pattern, pattern),
          "AutomaticPeakSearch");
    // The order, the fit and the cut-off are fixed words in this message, so a change to the
    // settings above has to be made here too.
    std::printf(
        "\nThe automatic peak search (Savitzky-Golay order 3, parabola fit, cut-off 1%%) marked "
        "the\n"
        "simulated rutile pattern; the status bar reads \"%s\".\n",
        host.StatusBarText().c_str());
}

QorComPtr<IPKAtomistic3dDocument> BuildChosenCrystal(Host::InMemoryHost& host,
                                                     IPKGridDocument* results) {
    // The tetragonal solution of the smallest cell: the primitive cell of the lattice, of which the
    // other tetragonal solution is a centred supercell.
    QorComPtr<IPKGridSheet> summary;
    Check(results->get_Sheet(1, summary.Out()), "the Summary sheet");
    LONG rows = 0;
    Check(summary->get_RowCount(&rows), "the Summary rows");
    LONG chosen = 0;
    double smallest = 0.0;
    for (LONG row = 1; row <= rows; ++row) {
        // Rows of other systems are skipped before their volume is parsed, so what column 11 holds
        // in them does not matter.
        if (CellText(summary.Get(), 4, row) != "Tetragonal") continue;
        double volume = std::stod(CellText(summary.Get(), 11, row));
        // Rows start at 1, which leaves 0 free to mean that nothing is chosen yet. With tetragonal
        // volumes of 124.8 in row 2 and 62.4 in row 5, row 2 is taken first and row 5 replaces it.
        // The comparison is strict, so of two equal volumes the earlier row stays.
        if (chosen == 0 || volume < smallest) {
            chosen = row;
            smallest = volume;
        }
    }
    // Stops here when no row matched, since the selection below would otherwise be made with row
    // 0.
    if (chosen == 0) Check(E_FAIL, "a tetragonal solution in the results grid");
    // GetSelectedSolution receives the grid but no row number, so the choice has to be made as a
    // selection before it is called.
    Check(results->SetSelection(1, chosen, chosen, 1, 12), "the selection");

    QorComPtr<IKTPowderIndexing> indexing = Indexing(host);
    QorComPtr<IPKGridDocument> selected;
    LONG number = 0;
    Check(indexing->GetSelectedSolution(results, selected.Out(), 1, &number),
          "GetSelectedSolution");
    std::printf("\nChosen in the results grid: solution %ld (Tetragonal, the smallest cell).\n",
                static_cast<long>(number));

    QorComPtr<Host::CModelDocument> model =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    model->SetName("Rutile from ITO15");
    // Fills the empty model made above, so the cell and the symmetry operators can be read from it
    // only after this call.
    Check(indexing->BuildCrystalFromSolution(selected.Get(), model->Unknown(), 1),
          "BuildCrystalFromSolution");
    double a = 0, b = 0, c = 0, alpha = 0, beta = 0, gamma = 0;
    // The printed cell is read back from the model and not from the results grid, so it shows what
    // was really built. The symmetry name "P 4" in the message is fixed text, while the operator
    // count is read.
    Check(model->GetCell(&a, &b, &c, &alpha, &beta, &gamma), "the crystal's cell");
    LONG operators = 0;
    Check(model->get_SymmetryOperatorCount(&operators), "the crystal's symmetry");
    Check(model->Save(host.DocumentsFolder() + "/Rutile from ITO15.xsd"), "saving the crystal");
    std::printf(
        "Built its crystal (symmetry \"P 4\", %ld operators): a = %.5f, b = %.5f, c = %.5f,\n"
        "alpha = %.3f, beta = %.3f, gamma = %.3f; saved \"Rutile from ITO15.xsd\".\n",
        static_cast<long>(operators), a, b, c, alpha, beta, gamma);
    return QorComPtr<IPKAtomistic3dDocument>(model.Get(), IID_IPKAtomistic3dDocument, true);
}

void DetermineSpaceGroups(Host::InMemoryHost& host, IPKAtomistic3dDocument* crystal,
                          IPKChart2dDocument* pattern) {
    QorComPtr<IHFDocumentRoot> root(crystal, IID_IHFDocumentRoot, true);
    QorComPtr<IHFScope> scope;
    Check(root->get_ContentAsScope(scope.Out()), "the crystal's scope");
    QorComPtr<IPKGridDocument> candidates =
        QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    // The candidates go into the empty grid created just above. It is saved before printing, so
    // the file holds every candidate although the list shows six at most.
    Check(Indexing(host)->DetermineSpaceGroup(scope.Get(), pattern, candidates.Get()),
          "DetermineSpaceGroup");
    Check(
        Host::SaveGridDocumentFile(candidates.Get(), host.DocumentsFolder() + "/Space groups.xgd"),
        "saving the candidates");

    QorComPtr<IPKGridSheet> sheet;
    Check(candidates->get_Sheet(1, sheet.Out()), "the candidates sheet");
    LONG rows = 0;
    Check(sheet->get_RowCount(&rows), "the candidates");
    std::printf(
        "\nThe automatic space-group determination on that crystal and the pattern's peaks (cell\n"
        "refined on the peaks, \"Space groups.xgd\"); the leading candidates:\n"
        "  rank  space group   extinction class  peaks explained  a         c\n");
    // Stops at the sixth row or at the last one, whichever comes first. The columns are not
    // printed in grid order: 4 comes before 3, and the lengths a and c are taken from 8 and 10.
    for (LONG row = 1; row <= rows && row <= 6; ++row)
        std::printf("  %-5s %-13s %-17s %-16s %-9.5f %.5f\n", CellText(sheet.Get(), 1, row).c_str(),
                    CellText(sheet.Get(), 4, row).c_str(), CellText(sheet.Get(), 3, row).c_str(),
                    CellText(sheet.Get(), 7, row).c_str(), std::stod(CellText(sheet.Get(), 8, row)),
                    std::stod(CellText(sheet.Get(), 10, row)));
}

}  // namespace demo
