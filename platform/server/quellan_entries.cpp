// The structure-solution entries of the server library: the search's input file, written on the
// client before the job goes to the server.
#include <stdexcept>

#include "host/whole_file.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"
#include "interfaces/scope_helper.h"
#include "qor/qor_types.h"
#include "server/quellan_input.h"
#include "server/server_library.h"
#include "server/server_state.h"

namespace {

void Check(HRESULT status, const std::string& what) {
    if (FAILED(status)) throw std::invalid_argument(what);
}

Server::QuellanInput::StateProperties PropertiesOf(IHFState* state, const char* which) {
    if (!state) throw std::invalid_argument(std::string("no ") + which + " state was given");
    const std::string unreadable = std::string("the ") + which + " state cannot be read";
    LONG count = 0;
    Check(state->get_PropertyCount(&count), unreadable);
    Server::QuellanInput::StateProperties properties;
    for (LONG i = 1; i <= count; ++i) {
        QorComPtr<IHFStateProperty> property;
        QorBSTR name;
        QorVariant value;
        Check(state->GetPropertyAt(i, property.Out()), unreadable);
        if (!property) throw std::invalid_argument(unreadable);
        Check(property->get_Name(name.Out()), unreadable);
        Check(property->get_Value(value.Out()), unreadable);
        properties.emplace_back(name.ToString(), value);
    }
    return properties;
}

QorVariant AtomProperty(IPKModelObject* atom, const char* name) {
    LONG status = 0;
    QorVariant value;
    if (FAILED(atom->GetProperty(QorBSTR(name).Get(), &status, value.Out())) ||
        status != kPropertyDone)
        throw std::invalid_argument(std::string("an atom's \"") + name + "\" cannot be read");
    return value;
}

Numerics::Atom AtomOf(IUnknown* object) {
    QorComPtr<IPKModelObject> atom(object, IID_IPKModelObject, false);
    if (!atom) throw std::invalid_argument("an object of the atom scope is no model object");
    QorVariant position = AtomProperty(atom.Get(), "Position");
    if (position.Type() != (VT_ARRAY | VT_R8) || !position.Get().parray ||
        WemuExports::SafeArrayCount(position.Get().parray) != 3)
        throw std::invalid_argument("an atom's position is not three coordinates");
    const auto* xyz = static_cast<const double*>(position.Get().parray->pvData);
    return {AtomProperty(atom.Get(), "ElementSymbol").Text(),
            xyz[0],
            xyz[1],
            xyz[2],
            AtomProperty(atom.Get(), "Occupancy").Double(),
            AtomProperty(atom.Get(), "UIso").Double()};
}

// The model behind the job's scope, its atoms in the order the trajectory's model numbers them:
// up to the model's tree root, its own objects (no displayed symmetry copies), its atoms.
void ReadModel(IUnknown* containerRoot, IUnknown* scope, Server::QuellanInput& input) {
    const std::string noModel = "the job's scope leads to no 3D model";
    QorComPtr<IHFScope> asScope(scope, IID_IHFScope, false);
    QorComPtr<IUnknown> document;
    if (!asScope || FAILED(asScope->get_Document(document.Out())) || !document)
        throw std::invalid_argument(noModel);
    QorComPtr<IPKAtomistic3dDocument> model(document.Get(), IID_IPKAtomistic3dDocument, false);
    if (!model) throw std::invalid_argument(noModel);
    LONG periodicity = 0, operators = 0;
    Numerics::UnitCell& cell = input.cell;
    Check(model->get_Periodicity(&periodicity), noModel);
    Check(model->GetCell(&cell.a, &cell.b, &cell.c, &cell.alpha, &cell.beta, &cell.gamma), noModel);
    Check(model->get_SymmetryOperatorCount(&operators), noModel);
    input.periodicity = periodicity;
    for (LONG i = 1; i <= operators; ++i) {
        QorBSTR triplet;
        Check(model->GetSymmetryOperator(i, triplet.Out()), noModel);
        input.symmetryOperators.push_back(triplet.ToString());
    }

    Nbu::CScopeHelper scopes(containerRoot);
    QorComPtr<IHFScope> root =
        scopes.UseNamedScopeProcessor(scope, "UpTreeCoercion:Model3d!TreeRoot");
    QorComPtr<IHFScope> own = root ? scopes.GetSymmetrySafeModel3dScope(root.Get()) : nullptr;
    QorComPtr<IHFScope> atoms =
        own ? scopes.UseNamedScopeProcessor(own.Get(), "Filter:Model3d!Atom") : nullptr;
    QorComPtr<IHFObjectCollection> contents;
    LONG count = 0;
    if (!atoms || FAILED(atoms->GetContents(contents.Out())) || !contents ||
        FAILED(contents->get_Count(&count)))
        throw std::invalid_argument("the atoms of the job's model cannot be read");
    for (LONG i = 1; i <= count; ++i) {
        QorComPtr<IUnknown> atom;
        Check(contents->Item(i, atom.Out()), "the atoms of the job's model cannot be read");
        input.atoms.push_back(AtomOf(atom.Get()));
    }
}

std::vector<double> ValuesOf(IPKChart2dGraph* graph, HRESULT (IPKChart2dGraph::*get)(VARIANT*)) {
    QorVariant values;
    Check((graph->*get)(values.Out()), "the experimental pattern cannot be read");
    if (values.Type() != (VT_ARRAY | VT_R8) || !values.Get().parray)
        throw std::invalid_argument("the experimental pattern holds no points");
    const auto* data = static_cast<const double*>(values.Get().parray->pvData);
    return std::vector<double>(data, data + WemuExports::SafeArrayCount(values.Get().parray));
}

void ReadPattern(IPKChart2dGraph* pattern, Server::QuellanInput& input) {
    if (!pattern) throw std::invalid_argument("no experimental pattern was given");
    input.twoTheta = ValuesOf(pattern, &IPKChart2dGraph::get_XValues);
    input.intensity = ValuesOf(pattern, &IPKChart2dGraph::get_YValues);
    std::size_t points = std::min(input.twoTheta.size(), input.intensity.size());
    if (points == 0) throw std::invalid_argument("the experimental pattern holds no points");
    input.twoTheta.resize(points);
    input.intensity.resize(points);
}

}  // namespace

void qlExeMain(const char* inputPath, const char* trajectoryFile, IHFState* diffractionState,
               IHFState* solutionState, IHFState* refinementState, IUnknown* containerRoot,
               IHFScopeManager*, IUnknown* jobScope, IPKChart2dGraph* pattern, LONG* status) {
    try {
        std::string path = inputPath ? inputPath : "";
        Server::QuellanInput input;
        input.trajectoryFile = trajectoryFile ? trajectoryFile : "";
        if (!Server::EnterEntry("qlExeMain",
                                QorFormat("%1 trajectory=%2", path, input.trajectoryFile), status))
            return;
        if (path.empty()) throw std::invalid_argument("no input file was named");
        input.diffractionState = PropertiesOf(diffractionState, "diffraction");
        input.solutionState = PropertiesOf(solutionState, "structure-solution");
        input.refinementState = PropertiesOf(refinementState, "refinement");
        ReadModel(containerRoot, jobScope, input);
        ReadPattern(pattern, input);
        if (FAILED(Host::WriteWholeFile(path, Server::WriteQuellanInput(input))))
            throw std::invalid_argument("the input file " + path + " cannot be written");
        if (status) *status = 0;
    } catch (const std::exception& error) {
        Server::Fail(status, error.what());
    } catch (const QorResult& error) {
        Server::Fail(status, error.Message());
    }
}
