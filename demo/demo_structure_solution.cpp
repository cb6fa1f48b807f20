// The structure-solution launch of the demo.
#include "demo/demo_structure_solution.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_host.h"
#include "demo/demo_job_events.h"
#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/grid_document.h"
#include "host/job_manager.h"
#include "host/model_document.h"
#include "host/whole_file.h"
#include "interfaces/pk_model.h"
#include "server/quellan_input.h"
#include "server/quellan_run.h"
#include "server/server_library.h"
#include "server/server_state.h"
#include "server/symmetry_expansion.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// The recovery molecule of the demo data: 3-chloro-5-nitrobenzoic acid without its hydrogens (13
// atoms: a benzene ring with a carboxyl group, a chlorine and a nitro group, standard bond
// lengths), as it lies in its P2_1/c crystal (Z = 4, a = 7.6, b = 11.9, c = 11.4 A, beta = 97
// degrees); the start model holds it turned and moved away, with its carboxyl turned to 70
// degrees, as one motion group and the carboxyl's torsion twister.
struct DemoAtom {
    const char* element;
    // x, y and z are fractions of the cell edges, and u is the isotropic displacement parameter
    // passed last to AddAtom.
    double x, y, z, u;
};
// The order is fixed by the numbers used elsewhere, which count from 1: 1 to 6 are the ring, 7 to
// 9 the carboxyl group, 10 the chlorine and 11 to 13 the nitro group. Moving a row would make the
// torsion twister turn the wrong atoms.
constexpr DemoAtom kTruth[] = {
    {"C", 0.29761, 0.53769, 0.29985, 0.025}, {"C", 0.43369, 0.54979, 0.22967, 0.025},
    {"C", 0.57972, 0.47865, 0.24559, 0.025}, {"C", 0.58966, 0.39541, 0.33168, 0.025},
    {"C", 0.45357, 0.38331, 0.40186, 0.025}, {"C", 0.30755, 0.45444, 0.38594, 0.025},
    {"C", 0.14108, 0.61394, 0.28279, 0.030}, {"O", 0.10704, 0.66469, 0.19085, 0.035},
    {"O", 0.04030, 0.62604, 0.36733, 0.035}, {"Cl", 0.75007, 0.49381, 0.15774, 0.030},
    {"N", 0.46409, 0.29527, 0.49290, 0.030}, {"O", 0.34465, 0.28465, 0.55449, 0.035},
    {"O", 0.59225, 0.23284, 0.50687, 0.035}};
// With these four operators the 13 atoms become 52 in the cell. The comparison with the truth goes
// through the same table.
constexpr const char* kP21c[] = {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"};

}  // namespace

// A model of the project, made through its document manager: the molecule in its cell and
// symmetry, a motion group of all of it and the carboxyl's twister (C2-C1-C7-O1 turning O1, O2).
QorComPtr<IHFDocumentRoot> NewMoleculeModel(Host::InMemoryHost& host) {
    QorComPtr<IHFDocumentManager> documents;
    Check(host.ContainerRoot()->get_DocumentManager(documents.Out()), "the document manager");
    QorComPtr<IHFDocumentRoot> made;
    Check(documents->NewDocument(QorBSTR("VORovodozar.Atomistic3dDocument").Get(),
                                 QorVariant().Get(), made.Out()),
          "a new model");
    QorComPtr<IPKAtomistic3dDocument> model(made.Get(), IID_IPKAtomistic3dDocument, true);
    Check(model->put_Periodicity(3), "the model's periodicity");
    Check(model->SetCell(7.6, 11.9, 11.4, 90, 97, 90), "the model's cell");
    for (const char* triplet : kP21c)
        Check(model->AddSymmetryOperator(QorBSTR(triplet).Get()), "the model's symmetry");
    for (const DemoAtom& atom : kTruth)
        Check(model->AddAtom(QorBSTR(atom.element).Get(), atom.x, atom.y, atom.z, 1, atom.u),
              "an atom");
    // Motion groups and twisters are added through the host's own class, so the model made by the
    // manager must be one of its documents.
    auto* own = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(made.Get()));
    if (!own) Fail("The model is not a model document of the host.");
    // The group and the twister name atoms by number, so they can be added only once the atoms are
    // in.
    own->AddMotionGroup({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    // The first four numbers define the torsion angle about the bond from atom 1 to atom 7; the
    // inner list holds the atoms that turn. Both oxygens are in it, so the carboxyl group turns as
    // a whole and stays flat.
    own->AddTorsionTwister({2, 1, 7, 8, {8, 9}});
    return made;
}

// The truth's pattern as the server library simulates it with the project's diffraction settings
// from 5 to 40 degrees, step 0.02, in a chart of the project.
QorComPtr<IPKChart2dDocument> SimulateMoleculePattern(Host::InMemoryHost& host,
                                                      IHFDocumentRoot* truth) {
    // The remaining settings come from the project's diffraction state; only the range and step
    // are replaced here. 35 degrees in steps of 0.02 are 1750 steps.
    Numerics::PatternSettings settings =
        Server::PatternSettingsOf(host.State("QuarzelState").Get());
    settings.twoThetaMin = 5.0;
    settings.twoThetaMax = 40.0;
    settings.twoThetaStep = 0.02;
    QorComPtr<IHFScope> scope;
    Check(truth->get_ContentAsScope(scope.Out()), "the truth's scope");
    const Server::ModelCrystal crystal = Server::ReadModelCrystal(scope.Get());
    const Numerics::PowderPattern pattern =
        Numerics::SimulatePowderPattern(crystal.cell, crystal.atoms, crystal.operators, settings);
    auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    // The new document already has its chart but needs a graph. The curve goes into graph 1 of
    // chart 1, where PatternGraph and ModuleRwp look for it.
    chart->Chart(1)->AddGraph()->SetPoints(pattern.twoTheta, pattern.intensity);
    return QorComPtr<IPKChart2dDocument>(static_cast<IPKChart2dDocument*>(chart.Get()),
                                         IID_IPKChart2dDocument, true);
}

// Starts from the true molecule and changes only its torsion, orientation and position, so bond
// lengths and angles stay right. That leaves the search seven unknowns: three for the place, three
// for the orientation and one torsion.
QorComPtr<IHFDocumentRoot> NewMoleculeStart(Host::InMemoryHost& host) {
    QorComPtr<IHFDocumentRoot> start = NewMoleculeModel(host);
    // The cast is not tested here because NewMoleculeModel has already failed for a model that is
    // not the host's.
    auto* own = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(start.Get()));
    own->TorsionTwister(1)->SetAngle(70.0);
    // The matrix takes nine rotation elements row by row, then the shift. With the quaternion
    // given below, the first is 1 - 2 * 0.64 * 0.64 = 0.1808, the second 2 * 0.48 * -0.64 =
    // -0.6144 and the third 2 * 0.6 * -0.64 = -0.768.
    QorComPtr<Host::CTransformMatrix> turn =
        QorComPtr<Host::CTransformMatrix>::Adopt(WemuNew<Host::CTransformMatrix>());
    // A turn of 106.26 degrees about (0.6, -0.8, 0) (the quaternion (0.6, 0.48, -0.64, 0)) and a
    // shift of 1.5 A along each axis.
    Check(turn->SetElements(0.1808, -0.6144, -0.768, -0.6144, 0.5392, -0.576, 0.768, 0.576, -0.28,
                            1.5, 1.5, 1.5),
          "the start's move");
    // The group holds all thirteen atoms, so the molecule moves as a rigid body and the torsion
    // set above stays at 70 degrees.
    Check(own->MotionGroup(1)->Transform(turn.Get()), "the start's move");
    return start;
}

namespace {

// "Molecule start", saved in the project.
QorComPtr<IHFDocumentRoot> SaveStartModel(Host::InMemoryHost& host) {
    QorComPtr<IHFDocumentRoot> start = NewMoleculeStart(host);
    QorComPtr<IHFDocumentManager> documents;
    Check(host.ContainerRoot()->get_DocumentManager(documents.Out()), "the document manager");
    std::string path = host.DocumentsFolder() + "/Molecule start.xsd";
    QorVariant none, target = QorVariant::Text(path);
    Check(documents->SaveDocumentAs(start.Get(), 0, none.Get(), none.Get(), target.Get()),
          "saving the start model");
    std::printf(
        "\nA structure solution on the simulated server: \"Molecule start.xsd\", a molecule of 13\n"
        "atoms (3-chloro-5-nitrobenzoic acid) in P2_1/c, turned and moved from where it lies and "
        "its\n"
        "carboxyl turned to 70 degrees, one motion group and one torsion twister, against the\n"
        "pattern of the true crystal from 5 to 40 degrees, launched by the \"Quellan\" "
        "component's\n"
        "Solve and run by the server's structure search:\n");
    return start;
}

// Quotes mark a real value, so an empty field cannot be mistaken for one that holds the word
// empty.
std::string Shown(const std::string& text) {
    return text.empty() ? "empty" : "\"" + text + "\"";
}

// A directory iterator gives entries in no fixed order, so the names are sorted to make the
// printout the same from run to run. Subfolders appear by name only and are not entered.
void PrintFolder(const char* title, const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::printf("  %s:", title);
    for (const std::string& name : names) std::printf(" \"%s\"", name.c_str());
    std::printf("\n");
}

// The counts of the input's sections, and its opening lines.
void PrintInput(const std::string& path) {
    std::string text;
    Check(Host::ReadWholeFile(path, &text), "dcInFile.dat");
    std::istringstream lines(text);
    std::string line, counts;
    std::vector<std::string> opening;
    while (std::getline(lines, line)) {
        if (opening.size() < 6) opening.push_back(line);
        // The space at the end of each keyword keeps longer words with the same beginning from
        // matching. The whole heading line is kept, so headings "atoms 13" and "groups 1" would be
        // joined as "atoms 13, groups 1".
        for (const char* section :
             {"state ", "symmetry ", "atoms ", "groups ", "twisters ", "pattern "})
            if (line.rfind(section, 0) == 0) counts += (counts.empty() ? "" : ", ") + line;
    }
    std::printf("  dcInFile.dat, %zu bytes: %s; its first lines:\n", text.size(), counts.c_str());
    for (const std::string& first : opening) std::printf("    %s\n", first.c_str());
}

// The host's document of a file of the project, opened; fails when there is none.
Host::CDocumentBase* OpenedDocument(Host::InMemoryHost& host, const std::string& path) {
    // The caller gets a plain pointer without a reference of its own: it must not release it, and
    // it relies on the project to keep the document open.
    QorComPtr<IHFDocumentManager> documents;
    Check(host.ContainerRoot()->get_DocumentManager(documents.Out()), "the document manager");
    QorComPtr<IHFDocumentInfo> info;
    QorComPtr<IHFDocumentRoot> content;
    Check(documents->FindDocument(QorBSTR(path).Get(), info.Out()), "finding " + path);
    // Finding nothing is tested apart from the status, because an empty info would otherwise be
    // used in the next call.
    if (!info) Fail("The project has no document " + path + ".");
    Check(info->get_Content(QorVariant().Get(), content.Out()), "opening " + path);
    Host::CDocumentBase* document = Host::DocumentOf(content.Get());
    if (!document) Fail(path + " is not a document of the host.");
    return document;
}

// A returned document has a first chart, which is why the callers use Chart(1) without testing it.
Host::CChartDocument* OpenedChart(Host::InMemoryHost& host, const std::string& path) {
    auto* chart = dynamic_cast<Host::CChartDocument*>(OpenedDocument(host, path));
    if (!chart || !chart->Chart(1)) Fail(path + " is not a chart document.");
    return chart;
}

// Four significant digits, with no zeros at the end: 12.3456 gives 12.35 and 0.5 stays 0.5.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// Each graph of the chart's first chart on a line: its title, then its points (x, y), or only
// their count and the first and last when there are more than the line shows.
void PrintGraphs(const Host::CChart2d& chart, std::size_t shown = 8) {
    for (LONG g = 1; g <= chart.GraphCount(); ++g) {
        const Host::CChartGraph& graph = *chart.Graph(g);
        const std::vector<double>& x = graph.X();
        const std::vector<double>& y = graph.Y();
        std::string points;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Once there are more points than the limit, only the two ends are printed, and the
            // second point puts in the dots for everything between. With a limit of 8, ten points
            // print as the first, " ..." and the tenth, while eight are printed in full.
            if (x.size() > shown && i > 0 && i + 1 < x.size()) {
                if (i == 1) points += " ...";
                continue;
            }
            points += " (" + Number(x[i]) + ", " + Number(y[i]) + ")";
        }
        std::printf("      \"%s\", %zu points:%s\n", graph.Name().c_str(), x.size(),
                    points.c_str());
    }
}

// The found molecule against the truth, compared as the search's own tests compare them: the one
// operator of P2_1/c, origin shift (half an edge along any axis) and lattice translation of the
// whole molecule that brings its atoms nearest to true atoms of their elements; each atom is
// then shown beside its nearest true atom of its element, with the distance in angstrom.
void PrintFoundAgainstTrue(const Host::CModelDocument& found) {
    // These must be the cell constants NewMoleculeModel sets, as they turn differences of
    // fractional coordinates into angstrom.
    const Numerics::Orthogonalisation frame({7.6, 11.9, 11.4, 90, 97, 90});
    const LONG count = found.AtomCount();
    // Gives the distance from p to the closest true atom of the same element, and its index when
    // which is not null. Atoms are not paired off: two found atoms may have the same true
    // neighbour. An element that the truth lacks gives infinity.
    auto nearestTrue = [&](const std::string& element, const Numerics::Vector3& p,
                           std::size_t* which) {
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t t = 0; t < std::size(kTruth); ++t) {
            // Without this test a found oxygen lying on a true carbon would count as a perfect
            // hit.
            if (element != kTruth[t].element) continue;
            const Numerics::Vector3 d =
                frame.ToCartesian({p[0] - kTruth[t].x, p[1] - kTruth[t].y, p[2] - kTruth[t].z});
            const double distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (distance < nearest) {
                nearest = distance;
                if (which) *which = t;
            }
        }
        return nearest;
    };
    double best = std::numeric_limits<double>::infinity();
    std::vector<Numerics::Vector3> bestImage;
    std::string bestMove;
    // One structure can be described in many equivalent ways, so the found atoms are tried under 4
    // operators, 8 origins and 27 translations, 864 combinations in all, and the closest is kept.
    for (const char* triplet : kP21c) {
        const Numerics::SymmetryOperator op = Server::ParseTriplet(triplet);
        // The three bits of shift choose half an edge along a, b and c: 5 is binary 101 and gives
        // (0.5, 0, 0.5). P2_1/c has inversion centres at these half-edge points, so moving the
        // origin to one of them describes the same crystal.
        for (int shift = 0; shift < 8; ++shift) {
            const double origin[3] = {0.5 * (shift & 1), 0.5 * ((shift >> 1) & 1),
                                      0.5 * ((shift >> 2) & 1)};
            std::vector<Numerics::Vector3> image;
            Numerics::Vector3 centre{};
            for (LONG i = 1; i <= count; ++i) {
                const Host::ModelAtom& atom = found.Atom(i);
                const double f[3] = {atom.x, atom.y, atom.z};
                Numerics::Vector3 p;
                for (int r = 0; r < 3; ++r) {
                    // Rotation first, then the operator's own translation and the origin shift.
                    // The centre builds up as a mean, each atom adding its share of 1/count.
                    p[r] = op.rotation[r][0] * f[0] + op.rotation[r][1] * f[1] +
                           op.rotation[r][2] * f[2] + op.translation[r] + origin[r];
                    centre[r] += p[r] / static_cast<double>(count);
                }
                image.push_back(p);
            }
            Numerics::Vector3 truthCentre{};
            for (const DemoAtom& atom : kTruth) {
                truthCentre[0] += atom.x / static_cast<double>(std::size(kTruth));
                truthCentre[1] += atom.y / static_cast<double>(std::size(kTruth));
                truthCentre[2] += atom.z / static_cast<double>(std::size(kTruth));
            }
            // The rounded difference of the two centres brings the molecule to about the right
            // cell, and t, read as three base-3 digits, tries that cell and its 26 neighbours: 13
            // gives (0,0,0) and 5 gives (1,0,-1). The neighbours are needed because a difference
            // close to one half may round the wrong way. Whole-number steps leave the crystal
            // unchanged.
            for (int t = 0; t < 27; ++t) {
                const double translation[3] = {
                    std::round(truthCentre[0] - centre[0]) + (t % 3 - 1),
                    std::round(truthCentre[1] - centre[1]) + (t / 3 % 3 - 1),
                    std::round(truthCentre[2] - centre[2]) + (t / 9 - 1)};
                // Each translation starts from the untranslated image, so the shifts do not add up
                // from one turn to the next.
                std::vector<Numerics::Vector3> moved = image;
                // A combination is judged by its worst atom and not by a mean, so one misplaced
                // atom cannot hide behind twelve good ones.
                double worst = 0.0;
                for (LONG i = 1; i <= count; ++i) {
                    Numerics::Vector3& p = moved[std::size_t(i - 1)];
                    for (int r = 0; r < 3; ++r) p[r] += translation[r];
                    worst = std::max(worst, nearestTrue(found.Atom(i).element, p, nullptr));
                }
                // The strict comparison keeps the first of several equally good combinations.
                if (worst < best) {
                    best = worst;
                    bestImage = moved;
                    bestMove = std::string(triplet) + ", origin shifted by (" + Number(origin[0]) +
                               ", " + Number(origin[1]) + ", " + Number(origin[2]) +
                               "), translated by (" + Number(translation[0]) + ", " +
                               Number(translation[1]) + ", " + Number(translation[2]) + ")";
                }
            }
        }
    }
    std::printf("  the found atoms beside the true ones, after %s:\n", bestMove.c_str());
    for (LONG i = 1; i <= count; ++i) {
        const Numerics::Vector3& p = bestImage[std::size_t(i - 1)];
        std::size_t t = 0;
        // The search kept only distances, so the neighbour is looked up again to learn its index,
        // which is printed from 1 like the found atom's.
        const double distance = nearestTrue(found.Atom(i).element, p, &t);
        std::printf(
            "    %-2s %2ld (%8.5f %8.5f %8.5f)  true %-2s %2zu (%8.5f %8.5f %8.5f)  %.3f A\n",
            found.Atom(i).element.c_str(), static_cast<long>(i), p[0], p[1], p[2],
            kTruth[t].element, t + 1, kTruth[t].x, kTruth[t].y, kTruth[t].z, distance);
    }
    std::printf("  largest distance %.3f A\n", best);
}

// The Rwp of a model against the demo's pattern as the module's "PowderDiffractionServer"
// computes it (CalculateFOMs, through dcCalculateFOMs), the pattern made the experiment of the
// diffraction state for the call and the state's choice of experiment put back after it.
double ModuleRwp(Host::InMemoryHost& host, IHFDocumentRoot* model, IPKChart2dDocument* pattern) {
    // The three settings are read before the first change, so that later steps find the state as
    // they left it.
    QorComPtr<IHFStateValues> state = host.StateValues("QuarzelState");
    char* text = nullptr;
    Check(state->GetString(u"ExpDocumentID", &text), "ExpDocumentID");
    // The string belongs to the caller, so it is copied before it is freed; a null pointer becomes
    // an empty string.
    const std::string formerDocument = text ? text : "";
    WemuExports::CoTaskMemFree(text);
    LONG formerPattern = 0;
    VARIANT_BOOL formerUse = VARIANT_FALSE;
    Check(state->GetLong(u"PatternID", &formerPattern), "PatternID");
    Check(state->GetBool(u"UseExpData", &formerUse), "UseExpData");

    auto* chart = static_cast<Host::CChartDocument*>(pattern);
    QorComPtr<IHFDocumentManager> manager;
    Check(host.ContainerRoot()->get_DocumentManager(manager.Out()), "document manager");
    // The state names its experiment by document and pattern identifier, so the pattern has to be
    // among the project's documents and its graph must carry the number set below.
    static_cast<Host::CDocumentManager*>(manager.Get())->AddDocument(pattern);
    Check(chart->Chart(1)->Graph(1)->put_PatternID(1), "pattern identifier");
    Check(state->SetString(u"ExpDocumentID", chart->Identifier().c_str()), "ExpDocumentID");
    Check(state->SetLong(u"PatternID", 1), "PatternID");
    QorComPtr<IHFScope> scope;
    Check(model->get_ContentAsScope(scope.Out()), "the model's scope");
    QorComPtr<IKTPowderDiffractionServer> server(host.Logic("PowderDiffractionServer").Get(),
                                                 IID_IKTPowderDiffractionServer, true);
    double rwp = 0, rp = 0, chi2 = 0;
    // Rp and chi-squared are needed only to complete the call. The returned Rwp is a fraction.
    Check(server->CalculateFOMs(scope.Get(), &rwp, &rp, &chi2), "CalculateFOMs");
    Check(state->SetString(u"ExpDocumentID", formerDocument.c_str()), "ExpDocumentID");
    Check(state->SetLong(u"PatternID", formerPattern), "PatternID");
    Check(state->SetBool(u"UseExpData", formerUse), "UseExpData");
    return rwp;
}

// What the end of the job left, once FinishJob has run: the results folder, the Rwp chart with
// its link to the trajectory document, the solution chart and the target model against the truth.
void PrintJobEnd(Host::InMemoryHost& host, Host::CManagedJob& job, IPKChart2dDocument* pattern,
                 double bestRwp) {
    const std::string prefix = job.Prefix();
    std::printf("  the live charts as the job left them (each restarts with a cycle):\n");
    // The live charts have fixed names, while the files of the finished job start with its prefix.
    for (const char* live : {"Rwp.xcd", "ControlParameters.xcd"}) {
        std::printf("    %s:\n", live);
        PrintGraphs(*OpenedChart(host, job.ResultsPath(live))->Chart(1));
    }
    std::printf("  the results folder after FinishJob:\n");
    for (const Host::ResultFile& file : job.FolderFiles()) {
        // The results folder is cut off by its length, which relies on the listed path starting
        // with it.
        std::printf("    %s%s", file.path.substr(job.ResultsFolder().size()).c_str(),
                    file.visible ? "" : " (hidden)");
        if (file.flags != 0) std::printf(" (flags %ld)", static_cast<long>(file.flags));
        std::printf("\n");
    }

    Host::CChartDocument* rwp = OpenedChart(host, job.ResultsPath(prefix + " RWP vs Step.xcd"));
    std::printf("  \"%s RWP vs Step.xcd\": %ld graphs, one per cycle, (step, Rwp %%):\n",
                prefix.c_str(), static_cast<long>(rwp->Chart(1)->GraphCount()));
    PrintGraphs(*rwp->Chart(1));
    // The trajectory file opens as a model document, so both the type and the presence of a
    // trajectory are tested before the frames are used.
    auto* trajectory =
        dynamic_cast<Host::CModelDocument*>(OpenedDocument(host, job.ResultsPath(prefix + ".xtd")));
    if (!trajectory || !trajectory->Trajectory()) Fail("The job's .xtd holds no trajectory.");
    Host::CTrajectoryObject& frames = *trajectory->Trajectory();
    std::printf("  \"%s.xtd\": %ld frames, frame %ld current\n", prefix.c_str(),
                static_cast<long>(frames.FrameCount()), static_cast<long>(frames.CurrentFrame()));
    Host::CChartLinkedValue& linked = rwp->Chart(1)->LinkedValue();
    // The link is tried in both directions: first a value put in the chart, after which the
    // trajectory's frame is read, then a frame set in the trajectory, after which the chart's
    // value is read. Two different numbers, 37 and 12, keep a leftover of the first try from
    // looking like success in the second.
    Check(linked.put_Value(QorVariant::Int(37).Get()), "the chart's linked value");
    std::printf("    the chart's linked value put at 37: the trajectory shows frame %ld\n",
                static_cast<long>(frames.CurrentFrame()));
    if (!frames.SetCurrentFrame(12)) Fail("The trajectory refused frame 12.");
    // The type is tested before the integer is read. The temporary string lives until printf has
    // returned, so its characters can be passed on directly.
    std::printf("    frame 12 made current: the chart's linked value is %s\n",
                linked.Value().Type() == VT_I4 ? std::to_string(linked.Value().GetInteger()).c_str()
                                               : "not a number");

    Host::CChartDocument* solution = OpenedChart(host, job.ResultsPath(prefix + " Solution.xcd"));
    std::printf("  \"%s Solution.xcd\", the best structure's curves:\n", prefix.c_str());
    // A limit of 2 prints only the end points of these long curves, with the number of points.
    PrintGraphs(*solution->Chart(1), 2);

    auto* target = dynamic_cast<Host::CModelDocument*>(
        OpenedDocument(host, job.ResultsPath(prefix + " Solution.xsd")));
    if (!target) Fail("The job's solution is not a model.");
    // The angle and the monitor are asked for only when there is a twister; without one the line
    // shows 0.0 and "hidden".
    std::printf(
        "  \"%s Solution.xsd\", the target model: %ld atoms, %ld motion group, "
        "%ld torsion twister at %.1f degrees, its monitor %s\n",
        prefix.c_str(), static_cast<long>(target->AtomCount()),
        static_cast<long>(target->MotionGroupCount()),
        static_cast<long>(target->TorsionTwisterCount()),
        target->TorsionTwisterCount() ? target->TorsionTwister(1)->Angle() : 0.0,
        target->TorsionTwisterCount() && target->TorsionTwister(1)->MonitorVisible() ? "shown"
                                                                                     : "hidden");
    QorComPtr<IHFDocumentRoot> targetRoot(target->Unknown(), IID_IHFDocumentRoot, true);
    // ModuleRwp gives a fraction and is multiplied by 100, while the search's record is already in
    // per cent. The two come by different ways, the module's component and the search's output
    // file, so their agreement checks the saved model.
    std::printf(
        "  Rwp of the target from CalculateFOMs %.6f %%, the best the search recorded %.6f %%\n",
        100.0 * ModuleRwp(host, targetRoot.Get(), pattern), bestRwp);
    PrintFoundAgainstTrue(*target);
}

// The job played to its end by the server, which runs the search: every tenth statistics message
// as the job received it, the best Rwp, the files left in the server folder.
void FollowJob(Host::InMemoryHost& host, Host::CManagedJob& job, IPKChart2dDocument* pattern) {
    std::printf("  the server runs the job's program:\n");
    // The job is played to its end before anything below reads its log, its output or its folders.
    HRESULT status = Host::PlayJob(job, Host::ProgramRunScript());
    if (FAILED(status))
        Fail(QorFormat("the job %1 failed: 0x%2 %3", job.Prefix(), HexStatus(status),
                       QorResult::LastDescription()));
    int statistics = 0;
    const std::vector<std::string> live =
        Host::CallLog::EntriesOf("IHFManagedJobEvents::OnLiveMessage");
    for (const std::string& entry : live) {
        const std::size_t at = entry.find("Statistic_interm.txt");
        // The counter goes up only for statistics entries, because the first test ends the
        // condition for the others. Of 25 such entries the 1st, 11th and 21st are printed, and the
        // counter still ends at the 25 that the summary needs.
        if (at == std::string::npos || statistics++ % 10 != 0) continue;
        // Keeps the text from the file name up to the last arrow, which drops the start of the
        // call and the answer after it.
        std::printf("    %s\n", entry.substr(at, entry.rfind(" -> ") - at).c_str());
    }
    std::printf("  %zu live messages reached the job, %d of them statistics\n", live.size(),
                statistics);
    std::string text;
    Check(Host::ReadWholeFile(job.ServerPath(Server::kQuellanOutputFile), &text), "dcOutFile.dat");
    const Server::QuellanOutput output = Server::ReadQuellanOutput(text);
    std::printf("  best Rwp %.3f %%\n", output.bestRwp);
    PrintFolder("left in the server folder", job.ServerFolder());
    std::string log;
    Check(Host::ReadWholeFile(job.ServerPath(Server::kLogFile), &log), "the log");
    // Only the line that begins at "Result: " is shown, up to its line break.
    const std::size_t result = log.find("Result: ");
    std::printf("  log: %s\n", log.substr(result, log.find('\n', result) - result).c_str());
    PrintFollowedJob(host, job, false);
    PrintJobEnd(host, job, pattern, output.bestRwp);
}

}  // namespace

// The steps depend on one another: the job manager must be in the host before Solve launches a
// job, the pattern must come from the true model, and the search settings must be in the state
// before Solve. What the launch left is printed before FollowJob runs the job and adds to the same
// folders.
void LaunchStructureSolution(Host::InMemoryHost& host) {
    auto jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(host));
    host.SetJobManager(jobs.Get());
    QorComPtr<IHFDocumentRoot> truth = NewMoleculeModel(host);
    QorComPtr<IPKChart2dDocument> pattern = SimulateMoleculePattern(host, truth.Get());
    // The start is a second model of its own, so turning and moving it leaves the truth, and the
    // pattern made from it, as they were.
    QorComPtr<IHFDocumentRoot> start = SaveStartModel(host);
    QorComPtr<IHFScope> scope;
    Check(start->get_ContentAsScope(scope.Out()), "the start model's scope");
    QorComPtr<IPKChart2dGraph> graph = PatternGraph(pattern.Get());

    QorComPtr<IKTQuellan> quellan(host.Logic("Quellan").Get(), IID_IKTQuellan, true);
    // A budget of 20 cycles of 2000 trials, a report every 500, and a seed that finds the
    // molecule within it.
    IHFState* settings = host.State("Quellan").Get();
    // 20 cycles of 2000 trials are 40000 trials, and a report every 500 makes four a cycle. The
    // fixed seed belongs to this budget: changing either may leave the molecule unfound.
    CQuarzelCommon::SetPropertyValue(Server::kNumberOfCycles, settings, QorVariant::Int(20));
    CQuarzelCommon::SetPropertyValue(Server::kReportInterval, settings, QorVariant::Int(500));
    CQuarzelCommon::SetPropertyValue(Server::kRandomSeed, settings, QorVariant::Int(3));
    ObserveHostCalls();
    Check(quellan->Solve(scope.Get(), graph.Get()), "Solve");
    // The manager was made for this launch, so the job at the back of its list is the one Solve
    // has just added.
    Host::CManagedJob& job = *jobs->Jobs().back().Get();
    std::printf("  job %s of type %s, results in %s\n", job.Prefix().c_str(), job.JobType().c_str(),
                job.ResultsFolder().c_str());
    std::printf(
        "  file-transfer items (name -> server name, flags, kind, key, document,\n"
        "  import/export and viewer ProgIDs):\n");
    for (const QorComPtr<Host::CFileTransferItem>& item : job.Items()) {
        const Host::FileTransferFields& fields = item->Fields();
        std::printf("    %s -> %s, 0x%X, %ld, %s, %s, %s, %s\n", fields.name.c_str(),
                    item->ServerName().c_str(), static_cast<unsigned>(fields.flags1),
                    static_cast<long>(fields.flags2), Shown(fields.key).c_str(),
                    Shown(fields.documentProgId).c_str(), Shown(fields.importExportProgId).c_str(),
                    Shown(fields.viewerProgId).c_str());
    }
    for (const auto& [command, value] : job.ServerCommands())
        std::printf("  server command %s = \"%s\"; the job is %s\n", command.c_str(), value.c_str(),
                    job.Started() ? "started" : "not started");
    // FollowJob lists the server folder again after the run, so the two printouts together show
    // what the run added.
    PrintFolder("on the server", job.ServerFolder());
    PrintFolder("in the results folder", job.ResultsFolder());
    PrintInput(job.ResultsPath("dcInFile.dat"));
    ObserveHostCalls();
    FollowJob(host, job, pattern.Get());
}

}  // namespace demo
