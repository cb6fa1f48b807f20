// The simulated server's refinement program and the files it writes.
#include "host/refinement_run.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "host/chart_document.h"
#include "host/host_call.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/in_memory_host.h"
#include "host/model_document.h"
#include "qor/qor_result.h"
#include "server/numerics/pattern_refinement.h"
#include "server/refinement_server.h"
#include "server/server_state.h"
#include "server/symmetry_expansion.h"
#include "server/trajectory_writer.h"

namespace Host {
namespace {

// What a run could not use; its text goes into the status text.
struct Unusable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What ReadInput gathers and the later steps share. The refinement and the writers take it as
// const, so the files describe the same input that was refined.
struct RunInput {
    std::string method;
    QorComPtr<CModelDocument> structure;  // a copy of the task's structure, the server's own
    std::string experimentName;
    // Angles and intensities in two vectors of equal length; the same index means the same point.
    Numerics::ObservedPattern observed;
    Numerics::PatternSettings settings;
    Numerics::RefinementControl control;
};

// The buffer bounds the text: snprintf cuts off what does not fit instead of writing past the end.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The refinement gives Rwp as a fraction: 0.12345 becomes "12.3450". The percent sign is left to
// the caller.
std::string Percent(double fraction) {
    return Fixed(100.0 * fraction, 4);
}

// Text inside an HTML attribute or element.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The task type decides the method. A value of that name that is not text is passed over like a
// missing one, and the exception ends up in the status text.
std::string Method(CManagedJob& job) {
    QorComPtr<IHFState> state(job.TemplateObject(), IID_IHFState, false);
    for (const StateValue& value : StateValuesOf(state.Get()))
        if (value.name == "TaskTypeDescription" && value.value.IsText()) return value.value.Text();
    throw Unusable("the job's state holds no \"TaskTypeDescription\"");
}

QorComPtr<IHFState> ProjectState(CManagedJob& job, const char* logic) {
    QorComPtr<IHFState> state;
    // The description is that of the last error, so it must be read before another host call can
    // replace it.
    if (FAILED(ExtensionLogicState(job.Root(), logic, state.Out())))
        throw Unusable(std::string("the project's \"") + logic +
                       "\" settings cannot be read: " + QorResult::LastDescription());
    return state;
}

// Checks run from the structure to the experiment to the settings, and the first thing missing
// ends the run with its reason. Nothing on the server is changed here.
RunInput ReadInput(CManagedJob& job, const std::string& method) {
    RunInput input;
    input.method = method;
    if (job.Modules().empty()) throw Unusable("the job's task holds no structure");
    auto* model = dynamic_cast<CModelDocument*>(DocumentOf(job.Modules().front().model.Get()));
    if (!model) throw Unusable("the job's structure is no 3D model");
    // Adopt takes over the reference the new document comes with, without adding one.
    input.structure = QorComPtr<CModelDocument>::Adopt(NewModelDocument());
    // Going through text gives a copy that shares nothing with the job's model, so later changes
    // of that model do not reach the run.
    if (FAILED(input.structure->ContentFromText(model->ToText())))
        throw Unusable("the job's structure cannot be read: " + QorResult::LastDescription());
    input.structure->SetName(model->Name());

    if (job.ScriptInputs().empty()) throw Unusable("the script names no experiment file");
    // The first input the script names is taken as the experiment; further ones are not read.
    input.experimentName = job.ScriptInputs().front();
    std::string text;
    if (FAILED(job.ReadServerFile(input.experimentName, &text)))
        throw Unusable("the experiment " + input.experimentName + " is not on the server");
    auto chart = QorComPtr<CChartDocument>::Adopt(NewChartDocument(0));
    if (FAILED(chart->FromText(text)))
        throw Unusable("the experiment " + input.experimentName +
                       " does not read: " + QorResult::LastDescription());
    // The pattern is the first graph of the first chart; a document without either is refused
    // below.
    const CChartGraph* graph = chart->Chart(1) ? chart->Chart(1)->Graph(1) : nullptr;
    if (!graph) throw Unusable("the experiment " + input.experimentName + " holds no pattern");
    input.observed = {graph->X(), graph->Y()};
    // Both vectors are brought to the graph's point count, so that an angle has its intensity at
    // the same index.
    input.observed.twoTheta.resize(graph->PointCount());
    input.observed.intensity.resize(graph->PointCount());

    // Lives to the end of the function, so both reads of the project's settings fall under it.
    UnloggedCalls server;
    input.settings = Server::PatternSettingsOf(ProjectState(job, "QuarzelState").Get());
    input.control = Server::RefinementControlOf(ProjectState(job, "PowderRefinement").Get());
    return input;
}

Numerics::PatternRefinement Refine(const RunInput& input) {
    Server::ModelCrystal crystal;
    {
        // The braces end this object's life as soon as the crystal is read, before the checks and
        // the refinement.
        UnloggedCalls server;
        crystal = Server::ReadModelCrystal(input.structure->Unknown());
    }
    // A model that was never built into a crystal ends here, with a reason a user can read, rather
    // than in the numerics.
    if (crystal.periodicity != 3)
        throw Unusable("the structure is not periodic in three dimensions");
    if (crystal.atoms.empty()) throw Unusable("the structure holds no atoms");
    if (input.method == "Pawley")
        return Numerics::RefinePawley(crystal.cell, crystal.operators, input.settings,
                                      input.observed, input.control);
    // RunRefinementProgram lets two methods through, so what is not Pawley is Rietveld here. This
    // one is given the atoms, while Pawley above works from the cell and operators alone.
    return Numerics::RefineRietveld(crystal.cell, crystal.atoms, crystal.operators, input.settings,
                                    input.observed, input.control);
}

// Six decimals for lengths and four for angles, the same as in the report's table, so the two can
// be compared figure by figure.
std::string CellText(const Numerics::UnitCell& cell) {
    return "a = " + Fixed(cell.a, 6) + ", b = " + Fixed(cell.b, 6) + ", c = " + Fixed(cell.c, 6) +
           " angstrom; alpha = " + Fixed(cell.alpha, 4) + ", beta = " + Fixed(cell.beta, 4) +
           ", gamma = " + Fixed(cell.gamma, 4) + " degrees";
}

std::string StatusText(const std::string& prefix, const RunInput& input,
                       const Numerics::PatternRefinement& result) {
    // A run that used up its cycles is still a result: it is marked as stopped at MaxCycles and
    // its files are written like those of a converged one.
    return "Powder refinement " + prefix + ": " + input.method + "\n" +
           "Structure: " + input.structure->Name() + "\n" + "Experiment: " + input.experimentName +
           "\n" + "Cycles: " + std::to_string(result.cycles) +
           (result.converged ? " (converged)" : " (stopped at MaxCycles)") + "\n" +
           "Rwp before: " + Percent(result.initialRwp) + " %\n" +
           "Rwp after: " + Percent(result.finalRwp) + " %\n" +
           "Refined cell: " + CellText(result.cell) + "\n";
}

std::string RefinedStructure(const std::string& prefix, const RunInput& input,
                             const Numerics::UnitCell& cell) {
    auto refined = QorComPtr<CModelDocument>::Adopt(NewModelDocument());
    // Loading must come before the changes below: it would bring back the cell from before the
    // refinement.
    refined->ContentFromText(input.structure->ToText());
    // The result is a document of its own, so it must not carry the identifier of the structure it
    // was copied from.
    refined->TakeNewIdentifier();
    refined->SetName(prefix);
    refined->SetCell(cell);
    return refined->ToText();
}

// The graphs share one set of x values, so each vector of y values must have as many entries as x.
std::string ChartText(const std::string& name, const std::string& title, const ChartLook& look,
                      const std::vector<std::pair<std::string, std::vector<double>>>& graphs,
                      const std::vector<double>& x) {
    auto chart = QorComPtr<CChartDocument>::Adopt(NewChartDocument(1));
    chart->SetName(name);
    // The document was made with a single chart, numbered 1, which it owns; the pointer is good as
    // long as the document lives.
    CChart2d* only = chart->Chart(1);
    only->SetTitle(title);
    only->Look() = look;
    for (const auto& [graphName, y] : graphs) {
        CChartGraph* graph = only->AddGraph();
        graph->SetName(graphName);
        graph->SetPoints(x, y);
    }
    return chart->ToText();
}

std::string PatternChart(const std::string& prefix, const RunInput& input,
                         const Numerics::PatternRefinement& result) {
    ChartLook look;
    look.xTitle = "2-Theta (degrees)";
    look.yTitle = "Intensity";
    // The calculated pattern is drawn over the observed angles, which requires one calculated
    // value for each observed point.
    return ChartText(prefix, prefix + ": observed and calculated pattern", look,
                     {{"Observed", input.observed.intensity}, {"Calculated", result.calculated}},
                     input.observed.twoTheta);
}

// Counts from 1 to match the report and the trajectory: a history of three cycles gives 1, 2, 3.
std::vector<double> CycleNumbers(const Numerics::PatternRefinement& result) {
    std::vector<double> cycles;
    for (std::size_t cycle = 1; cycle <= result.history.size(); ++cycle)
        cycles.push_back(static_cast<double>(cycle));
    return cycles;
}

std::vector<double> RwpPercentByCycle(const Numerics::PatternRefinement& result) {
    std::vector<double> rwp;
    // In percent, to fit the axis title; 0.1 is plotted as 10.
    for (const Numerics::RefinementCycle& cycle : result.history) rwp.push_back(100.0 * cycle.rwp);
    return rwp;
}

std::string RwpChart(const std::string& prefix, const Numerics::PatternRefinement& result) {
    ChartLook look;
    look.xTitle = "Cycle";
    look.yTitle = "Rwp (%)";
    // The file's name speaks of E, so the title tells the reader why no energy appears.
    return ChartText(prefix + " E vs Rwp",
                     "Rwp by cycle (this server has no energy model: no energy is plotted)", look,
                     {{"Rwp", RwpPercentByCycle(result)}}, CycleNumbers(result));
}

std::string TrajectoryText(const std::string& prefix, const RunInput& input,
                           const Numerics::PatternRefinement& result) {
    // One frame for each cycle of the history, as in the ".trj", so frame numbers mean the same in
    // both files.
    const auto frames = static_cast<LONG>(result.history.size());
    auto trajectory = QorComPtr<CModelDocument>::Adopt(NewTrajectoryDocument(frames));
    trajectory->TakeNewIdentifier();
    trajectory->SetName(prefix);
    const CModelDocument& structure = *input.structure.Get();
    trajectory->SetPeriodicity(structure.Periodicity());
    // This document carries the final cell alone; the cells of the single cycles go into the
    // ".trj".
    trajectory->SetCell(result.cell);
    trajectory->SetOperators(structure.Operators());
    // Atoms are numbered from 1 in the model, hence the loop's bounds.
    for (LONG atom = 1; atom <= structure.AtomCount(); ++atom)
        trajectory->AddAtom(structure.Atom(atom));
    // The search's trajectory type: what the ".xtd" holds of its own is read before the ".trj".
    trajectory->Trajectory()->SetTrajectoryType("trj");
    for (LONG frame = 1; frame <= frames; ++frame) {
        // Frames count from 1 and the history from 0: frame 1 takes history[0].
        trajectory->Trajectory()->SetFrameValue(frame, "Rwp",
                                                100.0 * result.history[frame - 1].rwp);
        trajectory->Trajectory()->SetFrameValue(frame, "Step Number", frame);
    }
    return trajectory->ToText();
}

void WriteTrajectoryFile(const std::string& path, const std::string& prefix, const RunInput& input,
                         const Numerics::PatternRefinement& result) {
    const CModelDocument& structure = *input.structure.Get();
    Server::TrajectoryHeader header;
    // The title is cut to 80 characters, so a long prefix shortens it instead of failing the run.
    header.title = (prefix + " " + input.method + " refinement").substr(0, 80);
    header.atomCount = structure.AtomCount();
    // The header's atom count is fixed before the first frame, so the loop below must give each
    // frame exactly that many coordinates.
    Server::TrajectoryWriter writer(path, header);
    std::int32_t step = 0;
    for (const Numerics::RefinementCycle& cycle : result.history) {
        Server::TrajectoryFrame frame;
        // Raised before use, so the first frame is step 1, equal to the "Step Number" of the
        // ".xtd".
        frame.stepNumber = ++step;
        frame.rwp = 100.0 * cycle.rwp;
        // Built anew from each cycle's own cell. The atoms' fractional positions are the same in
        // all frames, so what moves them is the change of the cell: x = 0.5 on a right-angled axis
        // of 10.0 lies at 5.0, and at 5.1 once the axis is 10.2.
        const Numerics::Orthogonalisation axes(cycle.cell);
        for (LONG atom = 1; atom <= structure.AtomCount(); ++atom) {
            const ModelAtom& held = structure.Atom(atom);
            const Numerics::Vector3 at = axes.ToCartesian({held.x, held.y, held.z});
            frame.x.push_back(at[0]);
            frame.y.push_back(at[1]);
            frame.z.push_back(at[2]);
        }
        writer.WriteFrame(frame);
    }
    writer.Close();
}

std::string Report(const std::string& prefix, const std::string& graphics, const RunInput& input,
                   const Numerics::PatternRefinement& result) {
    std::string rows;
    // The value before the first cycle gets a row named "start", so a run of three cycles shows
    // four rows.
    rows += "<TR><TD>start</TD><TD>" + Percent(result.initialRwp) + "</TD></TR>\n";
    std::size_t number = 0;
    for (const Numerics::RefinementCycle& cycle : result.history)
        rows += "<TR><TD>" + std::to_string(++number) + "</TD><TD>" + Percent(cycle.rwp) +
                "</TD></TR>\n";
    const Numerics::UnitCell& cell = result.cell;
    // Text from outside is escaped: method and structure name here, prefix, folder and experiment
    // name below. The numbers need none of it.
    const std::string title = Escaped(input.method + " refinement of " + input.structure->Name());
    return "<HTML>\n<HEAD>\n<TITLE>" + Escaped(prefix) + " " + title + "</TITLE>\n" +
           "<LINK REL=\"stylesheet\" TYPE=\"text/css\" HREF=\"" +
           Escaped(graphics + "/corlog.css") + "\">\n</HEAD>\n<BODY>\n<IMG src=\"" +
           Escaped(graphics + "/reportbanner.gif") + "\" ALT=\"\">\n<H1>" + title + "</H1>\n" +
           "<P>Experiment " + Escaped(input.experimentName) + ", " + std::to_string(result.cycles) +
           " cycles" + (result.converged ? ", converged" : ", stopped at MaxCycles") + ".</P>\n" +
           "<H2>Rwp by cycle</H2>\n<TABLE>\n<TR><TH>Cycle</TH><TH>Rwp (%)</TH></TR>\n" + rows +
           "</TABLE>\n<H2>Refined cell</H2>\n<TABLE>\n" +
           "<TR><TH>a (&Aring;)</TH><TH>b (&Aring;)</TH><TH>c (&Aring;)</TH>" +
           "<TH>alpha (&deg;)</TH><TH>beta (&deg;)</TH><TH>gamma (&deg;)</TH></TR>\n<TR><TD>" +
           Fixed(cell.a, 6) + "</TD><TD>" + Fixed(cell.b, 6) + "</TD><TD>" + Fixed(cell.c, 6) +
           "</TD><TD>" + Fixed(cell.alpha, 4) + "</TD><TD>" + Fixed(cell.beta, 4) + "</TD><TD>" +
           Fixed(cell.gamma, 4) + "</TD></TR>\n</TABLE>\n</BODY>\n</HTML>\n";
}

// The server's own copies of the reports' stylesheet and banner, beside the jobs' folders.
std::string ServerGraphicsFolder(const CManagedJob& job) {
    // "/srv/jobs/7" gives "/srv/jobs/Graphics". The job's folder must come without a slash at its
    // end, since parent_path would then take off just the slash and stay inside the job.
    return (std::filesystem::path(job.ServerFolder()).parent_path() / "Graphics").string();
}

// Writes a run's files under one rule: a file is listed and reported after it has been written. It
// holds references, so it must not outlive the job or the callback.
class RunFiles {
public:
    RunFiles(CManagedJob& job, const RunFileWritten& written) : m_job(job), m_written(written) {}

    HRESULT Write(const std::string& name, const std::string& bytes, bool statusText = false) {
        HRESULT status = m_job.WriteServerFile(name, bytes);
        // A file that could not be written is neither added to the job's run files nor reported.
        if (FAILED(status)) return status;
        m_job.AddRunFile(name);
        // The flag tells the receiver which file is the status text, so that it need not go by the
        // name.
        m_written(name, statusText);
        return S_OK;
    }

private:
    CManagedJob& m_job;
    const RunFileWritten& m_written;
};

}  // namespace

// Answers S_OK when the refinement ran and its files were written, S_FALSE when there was nothing
// to refine or it failed and the status text says why, and a failure code when a file could not be
// written.
HRESULT RunRefinementProgram(CManagedJob& job, const RunFileWritten& written) {
    const std::string& prefix = job.Prefix();
    const std::string statusName = prefix + " Status.txt";
    RunFiles files(job, written);
    RunInput input;
    Numerics::PatternRefinement result;
    try {
        const std::string method = Method(job);
        // Settled before any input is read, so this answer comes even for a job without a
        // structure or experiment.
        if (method == "Pareto") {
            HRESULT status = files.Write(statusName,
                                         "Powder refinement " + prefix +
                                             ": Pareto\nThis server offers no Pareto refinement.\n"
                                             "Nothing was refined and no structure was written.\n",
                                         true);
            return FAILED(status) ? status : S_FALSE;
        }
        if (method != "Pawley" && method != "Rietveld")
            throw Unusable("the task type \"" + method +
                           "\" is no refinement this server runs (Pawley, Rietveld)");
        input = ReadInput(job, method);
        result = Refine(input);
    } catch (const std::exception& error) {
        HRESULT status = files.Write(
            statusName, "Powder refinement " + prefix + " failed: " + error.what() + "\n", true);
        return FAILED(status) ? status : S_FALSE;
    } catch (const QorResult& error) {
        // The host's own error type gives its text through Message() and so has a handler of its
        // own, with the same outcome.
        HRESULT status = files.Write(
            statusName, "Powder refinement " + prefix + " failed: " + error.Message() + "\n", true);
        return FAILED(status) ? status : S_FALSE;
    }

    // Each file is made whole before the first is written.
    const std::string structure = RefinedStructure(prefix, input, result.cell);
    // A text that cannot be made thus ends the run before the server's folder holds part of a
    // result.
    const std::string pattern = PatternChart(prefix, input, result);
    const std::string rwpChart = RwpChart(prefix, result);
    const std::string trajectory = TrajectoryText(prefix, input, result);
    const std::string report = Report(prefix, ServerGraphicsFolder(job), input, result);
    // From here on the first failure stops the rest: the later steps are skipped and its code is
    // returned, while files already written stay.
    HRESULT status = files.Write(statusName, StatusText(prefix, input, result), true);
    if (SUCCEEDED(status)) status = files.Write(prefix + ".xsd", structure);
    if (SUCCEEDED(status)) status = files.Write(prefix + ".xcd", pattern);
    if (SUCCEEDED(status)) status = files.Write(prefix + " E vs Rwp.xcd", rwpChart);
    if (SUCCEEDED(status)) {
        const std::string trajectoryName = prefix + ".trj";
        try {
            // The writer puts the frames straight into the file, so the name is added to the run
            // files here, once the file is closed. It comes before the ".xtd", so that document is
            // not reported before the frames it belongs to exist.
            WriteTrajectoryFile(job.ServerPath(trajectoryName), prefix, input, result);
            job.AddRunFile(trajectoryName);
        } catch (const std::runtime_error& error) {
            // The writer reports failure by exception; here it becomes a failure code like the
            // others, so the ".xtd" and the report are not written.
            status = Refuse(E_FAIL, error.what());
        }
    }
    if (SUCCEEDED(status)) status = files.Write(prefix + ".xtd", trajectory);
    if (SUCCEEDED(status)) status = files.Write(prefix + ".htm", report);
    return status;
}

}  // namespace Host
