// The structure-solution entries of the server library: the search's input file, written on the
// client before the job goes to the server.
#include <stdexcept>

#include "host/whole_file.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"
#include "interfaces/pk_text.h"
#include "interfaces/scope_helper.h"
#include "qor/qor_types.h"
#include "server/numerics/unit_cell.h"
#include "server/quellan_input.h"
#include "server/quellan_run.h"
#include "server/server_library.h"
#include "server/server_state.h"

namespace {

// Three entries carry a structure search between the host's documents and the search code. One
// gathers states, model and pattern into a QuellanInput and writes it to a file; one reads an
// output file and puts its positions and curves into a model and chart; the last gathers the same
// input, runs the search in the process and writes the results directly. They share the helpers
// that read the model, so the atom order is the same on the way in and on the way out, and atoms
// are matched by that order alone. Helpers throw, and the entries turn the exception into a
// status.
void Check(HRESULT status, const std::string& what) {
    if (FAILED(status)) throw std::invalid_argument(what);
}

// Returns the name and value pairs in the state's own order, and a name that occurs twice is kept
// twice. The word in "which" only serves the messages, as in "the diffraction state cannot be
// read".
Server::QuellanInput::StateProperties PropertiesOf(IHFState* state, const char* which) {
    if (!state) throw std::invalid_argument(std::string("no ") + which + " state was given");
    const std::string unreadable = std::string("the ") + which + " state cannot be read";
    LONG count = 0;
    Check(state->get_PropertyCount(&count), unreadable);
    Server::QuellanInput::StateProperties properties;
    // Properties are numbered from 1. The holders are declared inside the loop so that each round
    // hands empty ones to the calls.
    for (LONG i = 1; i <= count; ++i) {
        QorComPtr<IHFStateProperty> property;
        QorBSTR name;
        QorVariant value;
        Check(state->GetPropertyAt(i, property.Out()), unreadable);
        // A call may succeed and still give no object, so the pointer is tested as well as the
        // status.
        if (!property) throw std::invalid_argument(unreadable);
        Check(property->get_Name(name.Out()), unreadable);
        Check(property->get_Value(value.Out()), unreadable);
        properties.emplace_back(name.ToString(), value);
    }
    return properties;
}

// Two results must both be good: the HRESULT says whether the call worked, the status whether the
// property was read. Either failure names the property in the message.
QorVariant AtomProperty(IPKModelObject* atom, const char* name) {
    LONG status = 0;
    QorVariant value;
    if (FAILED(atom->GetProperty(QorBSTR(name).Get(), &status, value.Out())) ||
        status != kPropertyDone)
        throw std::invalid_argument(std::string("an atom's \"") + name + "\" cannot be read");
    return value;
}

// Position is read as fractional coordinates, the form in which SetPosition writes it back. The
// braces below follow the field order of Numerics::Atom, so a new field there must be matched
// here.
Numerics::Atom AtomOf(IUnknown* object) {
    QorComPtr<IPKModelObject> atom(object, IID_IPKModelObject, false);
    if (!atom) throw std::invalid_argument("an object of the atom scope is no model object");
    QorVariant position = AtomProperty(atom.Get(), "Position");
    // Both the element type and the length are checked before the raw pointer is used, since three
    // doubles are read from it unconditionally.
    if (position.Type() != (VT_ARRAY | VT_R8) || !position.Get().parray ||
        WemuExports::SafeArrayCount(position.Get().parray) != 3)
        throw std::invalid_argument("an atom's position is not three coordinates");
    // Points into the array that "position" owns, so that variable must stay alive until the atom
    // is built.
    const auto* xyz = static_cast<const double*>(position.Get().parray->pvData);
    return {AtomProperty(atom.Get(), "ElementSymbol").Text(),
            xyz[0],
            xyz[1],
            xyz[2],
            AtomProperty(atom.Get(), "Occupancy").Double(),
            AtomProperty(atom.Get(), "UIso").Double()};
}

// The 3D model of the document a scope belongs to.
QorComPtr<IPKAtomistic3dDocument> ModelOf(IUnknown* scope, const std::string& noModel) {
    // Goes from scope to document to 3D model. Whichever step fails, the caller's one message is
    // given, as the user's remedy is the same: choose a scope inside a model.
    QorComPtr<IHFScope> asScope(scope, IID_IHFScope, false);
    QorComPtr<IUnknown> document;
    if (!asScope || FAILED(asScope->get_Document(document.Out())) || !document)
        throw std::invalid_argument(noModel);
    QorComPtr<IPKAtomistic3dDocument> model(document.Get(), IID_IPKAtomistic3dDocument, false);
    if (!model) throw std::invalid_argument(noModel);
    return model;
}

// The atoms of the model behind a scope in the order the trajectory's model numbers them: up to
// the model's tree root, its own objects (no displayed symmetry copies), its atoms.
std::vector<QorComPtr<IUnknown>> AtomScope(IUnknown* containerRoot, IUnknown* scope,
                                           const std::string& unreadable) {
    Nbu::CScopeHelper scopes(containerRoot);
    QorComPtr<IHFScope> root =
        scopes.UseNamedScopeProcessor(scope, "UpTreeCoercion:Model3d!TreeRoot");
    // Each step runs only if the one before gave a scope, so a failure anywhere falls through as
    // null to the single check below.
    QorComPtr<IHFScope> own = root ? scopes.GetSymmetrySafeModel3dScope(root.Get()) : nullptr;
    QorComPtr<IHFScope> atoms =
        own ? scopes.UseNamedScopeProcessor(own.Get(), "Filter:Model3d!Atom") : nullptr;
    QorComPtr<IHFObjectCollection> contents;
    LONG count = 0;
    if (!atoms || FAILED(atoms->GetContents(contents.Out())) || !contents ||
        FAILED(contents->get_Count(&count)))
        throw std::invalid_argument(unreadable);
    std::vector<QorComPtr<IUnknown>> listed;
    // The collection counts from 1 and the list from 0, so item 1 becomes element 0.
    // ReadMovingParts makes the same shift in its atom numbers, which keeps both in step.
    for (LONG i = 1; i <= count; ++i) {
        QorComPtr<IUnknown> atom;
        Check(contents->Item(i, atom.Out()), unreadable);
        listed.push_back(atom);
    }
    return listed;
}

// The motion groups and torsion twisters in the scope filters' order, the order the live
// messages number them in; their atom numbers are the model's, which its atom scope follows.
void ReadMovingParts(IUnknown* containerRoot, IUnknown* scope, LONG count,
                     Server::QuellanInput& input) {
    // The count is the number of atoms already read, and it bounds the atom numbers accepted
    // below.
    Nbu::CScopeHelper scopes(containerRoot);
    QorComPtr<IHFScope> root =
        scopes.UseNamedScopeProcessor(scope, "UpTreeCoercion:Model3d!TreeRoot");
    QorComPtr<IHFScope> own = root ? scopes.GetSymmetrySafeModel3dScope(root.Get()) : nullptr;
    if (!own) throw std::invalid_argument("the model's motion groups cannot be read");
    // Reads an array of atom numbers counted from 1 and returns them counted from 0, as indices
    // into input.atoms.
    const auto numbers = [&](IPKModelObject* object, const char* name) {
        QorVariant value = AtomProperty(object, name);
        if (value.Type() != (VT_ARRAY | VT_I4) || !value.Get().parray)
            throw std::invalid_argument(std::string("a model object's \"") + name +
                                        "\" are not atom numbers");
        const auto* data = static_cast<const LONG*>(value.Get().parray->pvData);
        std::vector<long> atoms;
        for (std::size_t k = 0; k < WemuExports::SafeArrayCount(value.Get().parray); ++k) {
            // In a model of 12 atoms, 1 to 12 are accepted and become 0 to 11, while 0 and 13 are
            // refused. Without the test a bad number would index outside the atom list later.
            if (data[k] < 1 || data[k] > count)
                throw std::invalid_argument(
                    "a motion group or twister names an atom the model "
                    "does not hold");
            atoms.push_back(data[k] - 1);
        }
        return atoms;
    };
    // Lists the model objects a filter lets through. A filter that gives no scope or no contents
    // counts as an empty list, so a model without motion groups or twisters is accepted.
    const auto objects = [&](const char* filter) {
        QorComPtr<IHFScope> filtered = scopes.UseNamedScopeProcessor(own.Get(), filter);
        QorComPtr<IHFObjectCollection> collection;
        LONG found = 0;
        std::vector<QorComPtr<IPKModelObject>> list;
        if (!filtered || FAILED(filtered->GetContents(collection.Out())) || !collection ||
            FAILED(collection->get_Count(&found)))
            return list;
        for (LONG i = 1; i <= found; ++i) {
            QorComPtr<IUnknown> object;
            // Once the collection has been counted, an item that cannot be fetched is an error:
            // skipping it would shift the numbers of the groups after it.
            Check(collection->Item(i, object.Out()), "the model's objects cannot be read");
            QorComPtr<IPKModelObject> modelObject(object.Get(), IID_IPKModelObject, false);
            if (modelObject) list.push_back(modelObject);
        }
        return list;
    };
    // The place in this list is the group's number, so the order must not be changed.
    for (const QorComPtr<IPKModelObject>& group : objects("Filter:Model3d!MotionGroup"))
        input.motionGroups.push_back(numbers(group.Get(), "Atoms"));
    for (const QorComPtr<IPKModelObject>& twister : objects("Filter:Model3d!TorsionTwister")) {
        // The four atoms keep their given order, which defines the torsion. The atoms that turn
        // with it are a separate list of free length.
        const std::vector<long> ends = numbers(twister.Get(), "Atoms");
        if (ends.size() != 4) throw std::invalid_argument("a torsion twister names four atoms");
        input.torsionTwisters.push_back(
            {ends[0], ends[1], ends[2], ends[3], numbers(twister.Get(), "MovingAtoms")});
    }
}

// The cell is filled in place through six output arguments, in the order a, b, c, alpha, beta,
// gamma.
Numerics::UnitCell CellOf(IPKAtomistic3dDocument* model, const std::string& noModel) {
    Numerics::UnitCell cell;
    Check(model->GetCell(&cell.a, &cell.b, &cell.c, &cell.alpha, &cell.beta, &cell.gamma), noModel);
    return cell;
}

// Fills the cell, periodicity, symmetry, atoms and moving parts of the input from the model behind
// a scope. Lists are appended to, so the input must arrive with these empty.
void ReadModel(IUnknown* containerRoot, IUnknown* scope, Server::QuellanInput& input) {
    const std::string noModel = "the job's scope leads to no 3D model";
    QorComPtr<IPKAtomistic3dDocument> model = ModelOf(scope, noModel);
    LONG periodicity = 0, operators = 0;
    Check(model->get_Periodicity(&periodicity), noModel);
    input.cell = CellOf(model.Get(), noModel);
    Check(model->get_SymmetryOperatorCount(&operators), noModel);
    input.periodicity = periodicity;
    // Operators are numbered from 1 and kept as text in the model's order.
    for (LONG i = 1; i <= operators; ++i) {
        QorBSTR triplet;
        Check(model->GetSymmetryOperator(i, triplet.Out()), noModel);
        input.symmetryOperators.push_back(triplet.ToString());
    }
    for (const QorComPtr<IUnknown>& atom :
         AtomScope(containerRoot, scope, "the atoms of the job's model cannot be read"))
        input.atoms.push_back(AtomOf(atom.Get()));
    // Must follow the atom loop, because the atom count it passes is the limit for the numbers in
    // groups and twisters.
    ReadMovingParts(containerRoot, scope, static_cast<LONG>(input.atoms.size()), input);
}

// The getter is passed as a member pointer, so the angles and the intensities go through the same
// checks.
std::vector<double> ValuesOf(IPKChart2dGraph* graph, HRESULT (IPKChart2dGraph::*get)(VARIANT*)) {
    QorVariant values;
    Check((graph->*get)(values.Out()), "the experimental pattern cannot be read");
    // An exact match is needed because the values are copied as raw doubles.
    if (values.Type() != (VT_ARRAY | VT_R8) || !values.Get().parray)
        throw std::invalid_argument("the experimental pattern holds no points");
    const auto* data = static_cast<const double*>(values.Get().parray->pvData);
    return std::vector<double>(data, data + WemuExports::SafeArrayCount(values.Get().parray));
}

void ReadPattern(IPKChart2dGraph* pattern, Server::QuellanInput& input) {
    if (!pattern) throw std::invalid_argument("no experimental pattern was given");
    input.twoTheta = ValuesOf(pattern, &IPKChart2dGraph::get_XValues);
    input.intensity = ValuesOf(pattern, &IPKChart2dGraph::get_YValues);
    // The pattern is cut to the shorter list, so 1000 angles with 998 intensities give 998 points.
    // Values are paired by index and the surplus at the end is dropped.
    std::size_t points = std::min(input.twoTheta.size(), input.intensity.size());
    if (points == 0) throw std::invalid_argument("the experimental pattern holds no points");
    input.twoTheta.resize(points);
    input.intensity.resize(points);
}

}  // namespace

// Prepares a search without running it: what the search needs is collected from the host's
// documents and written to the named file.
void qlExeMain(const char* inputPath, const char* trajectoryFile, IHFState* diffractionState,
               IHFState* solutionState, IHFState* refinementState, IUnknown* containerRoot,
               IHFScopeManager*, IUnknown* jobScope, IPKChart2dGraph* pattern, LONG* status) {
    try {
        // A null path becomes an empty one, so it can be logged first and refused afterwards.
        std::string path = inputPath ? inputPath : "";
        Server::QuellanInput input;
        input.trajectoryFile = trajectoryFile ? trajectoryFile : "";
        if (!Server::EnterEntry("qlExeMain",
                                QorFormat("%1 trajectory=%2", path, input.trajectoryFile), status))
            return;
        if (path.empty()) throw std::invalid_argument("no input file was named");
        // All three states are required here, whereas qlMain accepts a missing refinement state.
        input.diffractionState = PropertiesOf(diffractionState, "diffraction");
        input.solutionState = PropertiesOf(solutionState, "structure-solution");
        input.refinementState = PropertiesOf(refinementState, "refinement");
        ReadModel(containerRoot, jobScope, input);
        ReadPattern(pattern, input);
        // The search reads the pattern settings the state gives; a state that gives none is the
        // search's failure to report, not the launch's.
        try {
            input.patternSettings = Server::PatternSettingsOf(diffractionState);
        } catch (const std::exception& error) {
            input.patternSettingsProblem = error.what();
        }
        // Writing is the last step, so input that cannot be read leaves no new file behind.
        if (FAILED(Host::WriteWholeFile(path, Server::WriteQuellanInput(input))))
            throw std::invalid_argument("the input file " + path + " cannot be written");
        if (status) *status = 0;
    } catch (const std::exception& error) {
        Server::Fail(status, error.what());
    } catch (const QorResult& error) {
        Server::Fail(status, error.Message());
    }
}

namespace {

// A parser error is thrown again as a std::exception with the path in front, so the message says
// which file was at fault.
Server::QuellanOutput ReadOutputFile(const std::string& path) {
    std::string text;
    if (FAILED(Host::ReadWholeFile(path, &text)))
        throw std::invalid_argument("the output file " + path + " cannot be read");
    try {
        return Server::ReadQuellanOutput(text);
    } catch (const QorResult& error) {
        throw std::invalid_argument("the output file " + path + ": " + error.Message());
    }
}

// Takes fractional coordinates; callers that hold Cartesian ones convert them first.
void SetPosition(IUnknown* object, const Numerics::Vector3& fractional) {
    QorComPtr<IPKModelObject> atom(object, IID_IPKModelObject, false);
    if (!atom) throw std::invalid_argument("an object of the atom scope is no model object");
    LONG done = 0;
    QorVariant position = Server::DoubleArray({fractional[0], fractional[1], fractional[2]});
    // As in AtomProperty, the call and the property status must both report success, or a refused
    // position would pass unnoticed.
    if (FAILED(atom->SetProperty(QorBSTR("Position").Get(), &done, position.Get())) ||
        done != kPropertyDone)
        throw std::invalid_argument("an atom of the target model refused its position");
}

// Graphs are numbered from 1. The caller builds the angles once and passes them for several
// curves, while the heights are converted here.
void PutCurve(IPKChart2d* chart, LONG index, const QorVariant& x, const std::vector<double>& y) {
    const std::string refused = QorFormat("graph %1 of the chart refused its curve", index);
    QorComPtr<IPKChart2dGraph> graph;
    Check(chart->get_Graph(index, graph.Out()), refused);
    if (!graph) throw std::invalid_argument(refused);
    Check(graph->put_XValues(x.Get()), refused);
    Check(graph->put_YValues(Server::DoubleArray(y).Get()), refused);
}

}  // namespace

// Brings a finished search back into the host: the atoms of the target model move to the positions
// in the file, and the first three graphs of the chart get the final curves.
void qlCorvaneUpdateFromFile(const char* outputPath, IHFState*, IUnknown* containerRoot,
                             IHFScopeManager*, IUnknown* targetScope, IPKChart2d* chart,
                             LONG* status) {
    try {
        std::string path = outputPath ? outputPath : "";
        if (!Server::EnterEntry("qlCorvaneUpdateFromFile", path, status)) return;
        if (path.empty()) throw std::invalid_argument("no output file was named");
        Server::QuellanOutput output = ReadOutputFile(path);

        // Everything is checked before the model or the chart changes.
        if (!chart) throw std::invalid_argument("no chart for the final curves was given");
        // Graphs 1 to 3 are overwritten, and any further ones are left alone. None are added here,
        // unlike in the pattern simulation.
        LONG graphs = 0;
        Check(chart->get_GraphCount(&graphs), "the chart's graphs cannot be counted");
        if (graphs < 3)
            throw std::invalid_argument(
                QorFormat("the chart has %1 graphs, fewer than the 3 of the final curves", graphs));
        const std::string noModel = "the target scope leads to no 3D model";
        QorComPtr<IPKAtomistic3dDocument> model = ModelOf(targetScope, noModel);
        std::vector<QorComPtr<IUnknown>> atoms =
            AtomScope(containerRoot, targetScope, "the atoms of the target model cannot be read");
        // Atoms are paired by index only, with no comparison of elements, so equal counts are the
        // least that must hold. A file of 24 atoms is refused for a model of 23.
        if (atoms.size() != output.atoms.size())
            throw std::invalid_argument(
                QorFormat("the output file holds %1 atoms, the target model %2",
                          static_cast<LONG>(output.atoms.size()), static_cast<LONG>(atoms.size())));
        // The file holds Cartesian positions and the model takes fractional ones; the cell used
        // for the conversion is the target model's own.
        Numerics::Orthogonalisation frame(CellOf(model.Get(), noModel));
        std::vector<Numerics::Vector3> fractional;
        for (const Server::QuellanOutput::Atom& atom : output.atoms)
            fractional.push_back(frame.ToFractional(atom.cartesian));

        // The first change to the caller's documents; the converted positions are all ready by
        // now.
        for (std::size_t i = 0; i < atoms.size(); ++i) SetPosition(atoms[i].Get(), fractional[i]);
        std::vector<double> difference(output.observed.size());
        // Observed minus calculated, so a point measured at 120 and calculated at 100 gives 20,
        // and a negative value means the calculation is too high.
        for (std::size_t i = 0; i < difference.size(); ++i)
            difference[i] = output.observed[i] - output.calculated[i];
        QorVariant twoTheta = Server::DoubleArray(output.twoTheta);
        PutCurve(chart, 1, twoTheta, output.observed);
        PutCurve(chart, 2, twoTheta, output.calculated);
        PutCurve(chart, 3, twoTheta, difference);
        if (status) *status = 0;
    } catch (const std::exception& error) {
        Server::Fail(status, error.what());
    } catch (const QorResult& error) {
        Server::Fail(status, error.Message());
    }
}

namespace {

// Writes Cartesian positions into the atoms of a model through their "Position", from whatever
// they held before: each write is the trial's own, so writes never add up.
void WritePositions(IUnknown* containerRoot, IUnknown* scope, const Numerics::UnitCell& cell,
                    const std::vector<Numerics::Vector3>& cartesian, const std::string& which) {
    // The atoms are listed again on each call, so a model edited during a run is noticed by its
    // count before a position is written.
    std::vector<QorComPtr<IUnknown>> atoms =
        AtomScope(containerRoot, scope, "the atoms of the " + which + " cannot be read");
    if (atoms.size() != cartesian.size())
        throw std::invalid_argument(QorFormat("the %1 holds %2 atoms, the search %3", which,
                                              static_cast<LONG>(atoms.size()),
                                              static_cast<LONG>(cartesian.size())));
    // The cell comes from the caller, not from the model being written. qlMain passes the solution
    // model's cell for both of its models, so a trial has the same fractional coordinates in each.
    const Numerics::Orthogonalisation frame(cell);
    for (std::size_t i = 0; i < atoms.size(); ++i)
        SetPosition(atoms[i].Get(), frame.ToFractional(cartesian[i]));
}

}  // namespace

// Runs the whole search inside the call. Slot 0 of the documents is the solution model and slot 2
// the experimental pattern, both required; slot 3 is the chart, 5 the status text and 6 the
// working model, which may be missing. The other slots are only noted in the log.
void qlMain(IHFState* diffractionState, IHFState* solutionState, IHFState* refinementState,
            IUnknown* containerRoot, IHFScopeManager*, IUnknown** runDocuments, LONG count,
            const char* trajectoryPath, LONG* status) {
    try {
        std::string trajectory = trajectoryPath ? trajectoryPath : "";
        // Turns a path such as runs\a\b into runs/a/b, so the later code sees one separator.
        for (char& c : trajectory)
            if (c == '\\') c = '/';
        // The log names the entries that hold a document, so that a caller's list can be seen.
        std::string present;
        // The list is read before its length has been checked below, so the length is tested here
        // too. With documents in slots 0, 2 and 3 the text is "0,2,3".
        if (runDocuments && count == 8)
            for (LONG i = 0; i < count; ++i)
                if (runDocuments[i]) present += (present.empty() ? "" : ",") + std::to_string(i);
        if (!Server::EnterEntry(
                "qlMain",
                QorFormat("documents=%1 present=%2 trajectory=%3", count, present, trajectory),
                status))
            return;
        // A null list is reported as a length of 0, whatever count was passed.
        if (count != 8 || !runDocuments)
            throw std::invalid_argument(
                QorFormat("the run documents are a list of 8, not %1", runDocuments ? count : 0));
        IUnknown* solution = runDocuments[0];
        if (!solution) throw std::invalid_argument("the run documents hold no solution model");
        // Tested after the conversion, so an object of the wrong kind in the slot is refused. For
        // the optional slots the same mismatch counts as a missing document.
        QorComPtr<IPKChart2dGraph> pattern(runDocuments[2], IID_IPKChart2dGraph, false);
        if (!pattern) throw std::invalid_argument("the run documents hold no experimental pattern");
        QorComPtr<IPKChart2d> chart(runDocuments[3], IID_IPKChart2d, false);
        QorComPtr<IPKTextDocument> statusText(runDocuments[5], IID_IPKTextDocument, false);
        IUnknown* working = runDocuments[6];

        Server::QuellanInput input;
        input.diffractionState = PropertiesOf(diffractionState, "diffraction");
        input.solutionState = PropertiesOf(solutionState, "structure-solution");
        // Without a refinement state the input simply carries no refinement properties.
        if (refinementState) input.refinementState = PropertiesOf(refinementState, "refinement");
        ReadModel(containerRoot, solution, input);
        ReadPattern(pattern.Get(), input);
        // Here a state without usable pattern settings ends the call, while qlExeMain records the
        // problem and goes on: this entry runs the search itself and needs them now.
        input.patternSettings = Server::PatternSettingsOf(diffractionState);
        const Server::QuellanRunInput run = Server::RunInputOf(input);

        Server::QuellanRecorder::Callbacks callbacks;
        // The callback is set only when there is a working model. It captures by reference, which
        // holds because the input and the document pointers outlive the recorder and the search in
        // this block.
        if (working)
            callbacks.report = [&](const Numerics::SearchStructure& trial) {
                WritePositions(containerRoot, working, input.cell, trial.cartesian,
                               "working model");
            };
        if (statusText)
            callbacks.status = [&](const std::vector<std::string>& lines) {
                // The text is built afresh from all the lines and replaces the document's content,
                // so earlier text is not repeated.
                std::string text;
                for (const std::string& line : lines) text += line + "\n";
                Check(statusText->put_Text(QorBSTR(text).Get()),
                      "the status text refused its text");
            };
        Server::QuellanRecorder recorder(run, {std::string(), "Test", trajectory}, callbacks);
        // Blocks until the search ends; trials reach the host only through the recorder's
        // callbacks.
        const Numerics::SearchResult result =
            Numerics::RunStructureSearch(run.problem, run.settings, recorder);
        // Told of the result before the solution model is written, so the record does not depend
        // on that write.
        recorder.Finished(result);

        // The solution model changes only here, with the best structure; trials during the run go
        // to the working model. The atoms are in the order ReadModel read them, so the indices
        // still fit.
        WritePositions(containerRoot, solution, input.cell, result.best.cartesian,
                       "solution model");
        // The curves come from the result as they are, including the difference, which the file
        // entry has to compute. A chart with fewer than three graphs fails in PutCurve, after the
        // positions have been written.
        if (chart) {
            const QorVariant twoTheta = Server::DoubleArray(result.twoTheta);
            PutCurve(chart.Get(), 1, twoTheta, result.observed);
            PutCurve(chart.Get(), 2, twoTheta, result.calculated);
            PutCurve(chart.Get(), 3, twoTheta, result.difference);
        }
        if (status) *status = 0;
    } catch (const std::exception& error) {
        Server::Fail(status, error.what());
    } catch (const QorResult& error) {
        Server::Fail(status, error.Message());
    }
}
