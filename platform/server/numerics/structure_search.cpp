// A direct-space structure search by simulated annealing.
//
// The walk follows the usual scheme of direct-space methods (W. I. F. David et al., "Structure
// determination from powder diffraction data", IUCr/OUP 2002, chapters 11-12; the Metropolis rule
// of N. Metropolis et al., J. Chem. Phys. 21 (1953) 1087, with geometric cooling after S.
// Kirkpatrick et al., Science 220 (1983) 671): each cycle starts from a random structure, moves
// one parameter set at a time (a group's centre, a group's orientation, a torsion angle), keeps
// each set's step width near a target acceptance, cools from a temperature taken from the spread
// of the cost over random structures, and ends with a quench of the cycle's best at zero
// temperature. The cost is Rwp in percent (plus the contact penalty under type 2).
#include "server/numerics/structure_search.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/numerics/angles.h"
#include "server/numerics/cell_content.h"
#include "server/numerics/random_stream.h"

namespace Numerics {
namespace {

// The walk's constants, in fractions of each parameter's range: a centre coordinate ranges over a
// cell edge, an orientation's turn over pi, a torsion angle over 2 pi.
constexpr double kStartWidth[3] = {0.1, 0.2, 0.1};    // position, orientation, torsion
constexpr double kLargestWidth[3] = {0.5, 1.0, 0.5};  // every value within one step
constexpr double kSmallestWidth = 1e-4;
constexpr double kRange[3] = {1.0, kPi, 2.0 * kPi};
constexpr double kTargetAcceptance = 0.4;
constexpr std::int64_t kAdaptEvery = 20;  // attempts of a set between width changes
constexpr double kWidthFactor = 1.25;
// The temperature falls geometrically from the start to this fraction of it over the annealing
// trials of a cycle; the last kQuenchFraction of the trials are at zero temperature.
constexpr double kFinalTemperatureRatio = 1e-2;
constexpr double kQuenchFraction = 0.1;
constexpr double kQuenchWidthFactor = 0.5;
// Random structures whose costs give the starting temperature: a tenth of a cycle, within these.
constexpr std::int64_t kFewestRandomStructures = 10;
constexpr std::int64_t kMostRandomStructures = 200;
// Random starts drawn again when no scale fits them.
constexpr int kStartRedraws = 100;

enum class SetKind { Position = 0, Orientation = 1, Torsion = 2 };

double Wrapped(double fraction) {
    const double wrapped = fraction - std::floor(fraction);
    return wrapped >= 1.0 ? 0.0 : wrapped;
}

// In (-pi, pi].
double WrappedAngle(double angle) {
    double wrapped = std::fmod(angle, 2.0 * kPi);
    if (wrapped <= -kPi) {
        wrapped += 2.0 * kPi;
    } else if (wrapped > kPi) {
        wrapped -= 2.0 * kPi;
    }
    return wrapped;
}

bool Better(double cost, double than) {
    return std::isfinite(cost) && (!std::isfinite(than) || cost < than);
}

}  // namespace

void ValidateSearchSettings(const SearchSettings& settings) {
    const auto type = static_cast<std::int32_t>(settings.figureOfMerit);
    if (type < 0 || type > 2) {
        throw std::invalid_argument("the figure of merit type is 0, 1 or 2 (got " +
                                    std::to_string(type) + ")");
    }
    const auto require = [](std::int64_t value, const char* what) {
        if (value < 1 || value > kMaxSearchTrials) {
            throw std::invalid_argument(std::string(what) + " must be between 1 and " +
                                        std::to_string(kMaxSearchTrials) + " (got " +
                                        std::to_string(value) + ")");
        }
    };
    require(settings.cycles, "the number of cycles");
    require(settings.trialsPerCycle, "the trials per cycle");
    require(settings.reportInterval, "the report interval");
    if (settings.cycles > kMaxSearchTrials / settings.trialsPerCycle) {
        throw std::invalid_argument("cycles times trials exceed " +
                                    std::to_string(kMaxSearchTrials));
    }
}

// The scorer keeps the structure the walk stands at and the candidate of the trial at hand. The
// structure factors are kept in shares of atoms that move together (a group's atoms that no
// twister moves, those that the same twisters move, the atoms of no group), each share with all
// its symmetry copies, so that a trial recomputes only the shares whose atoms moved.
class TrialScorer::Impl {
public:
    Impl(const SearchProblem& problem, FigureOfMerit figureOfMerit)
        : m_model(problem.cell, Fractional(problem.atoms), problem.groups, problem.twisters),
          m_type(figureOfMerit),
          m_problem(problem),
          m_operators(problem.operators.empty() ? std::vector<SymmetryOperator>{Identity()}
                                                : problem.operators) {
        if (problem.groups.empty() && problem.twisters.empty()) {
            throw std::invalid_argument(
                "nothing to move: the model has no motion group and no torsion twister");
        }
        if (problem.atoms.empty()) {
            throw std::invalid_argument("the structure has no atoms");
        }
        if (m_type == FigureOfMerit::SimulatedPattern) {
            // Checks the pattern and settings as the profile fit does, once.
            ProfileFit(problem.cell, m_operators, problem.pattern, problem.twoTheta,
                       problem.observed);
        } else {
            m_fit.emplace(problem.cell, m_operators, problem.pattern, problem.twoTheta,
                          problem.observed);
            std::vector<Hkl> hkl;
            for (const ReflectionSet& set : m_fit->Sets()) {
                hkl.push_back(set.hkl);
            }
            m_kernel.SetReflections(ReciprocalMetricOf(problem.cell), hkl);
            MakeShares();
        }
        if (m_type == FigureOfMerit::WithContactPenalty) {
            m_contacts.emplace(m_model, m_operators, kCloseContactDistance);
        }
    }

    const SearchModel& Model() const { return m_model; }
    const SearchStructure& Current() const { return m_current; }
    const SearchStructure& Candidate() const { return m_candidate; }

    // Scores the parameters into the candidate.
    void Evaluate(const TrialParameters& parameters) {
        SearchStructure& s = m_candidate;
        s.parameters = parameters;
        m_model.Coordinates(parameters, s.cartesian);
        s.closeContacts = 0;
        double rwp = std::numeric_limits<double>::quiet_NaN();
        if (m_type == FigureOfMerit::SimulatedPattern) {
            rwp = SimulatedRwp(s.cartesian);
        } else {
            rwp = ProfileRwp(s.cartesian);
        }
        s.rwp = rwp;
        s.cost = rwp;
        if (m_contacts && std::isfinite(rwp)) {
            s.closeContacts = m_contacts->Count(s.cartesian);
            s.cost += kContactPenalty * static_cast<double>(s.closeContacts);
        }
    }

    // The candidate becomes the structure the walk stands at.
    void Accept() {
        for (Share& share : m_shares) {
            if (share.changed) {
                std::swap(share.f, share.candidate);
                share.changed = false;
            }
        }
        std::swap(m_currentKept, m_candidateKept);
        std::swap(m_current, m_candidate);
        m_haveCurrent = true;
    }

    // The moves and angles of a structure, which only reports and results need.
    void Describe(SearchStructure& s) const {
        s.moves.resize(m_model.GroupCount());
        for (std::size_t g = 0; g < m_model.GroupCount(); ++g) {
            s.moves[g] = m_model.MoveOf(g, s.parameters.groups[g]);
        }
        s.angles = s.parameters.angles;
    }

    // The P1 content of a structure, as the simulation places it (Numerics::CellContent).
    std::vector<Atom> CellContent(const std::vector<Vector3>& cartesian) const {
        std::vector<Atom> atoms = m_problem.atoms;
        for (std::size_t i = 0; i < cartesian.size(); ++i) {
            const Vector3 f = m_model.Frame().ToFractional(cartesian[i]);
            atoms[i].x = f[0];
            atoms[i].y = f[1];
            atoms[i].z = f[2];
        }
        return Numerics::CellContent(atoms, m_operators);
    }

    const std::vector<SymmetryOperator>& Operators() const { return m_operators; }

private:
    struct Share {
        std::vector<std::size_t> atoms;
        Scatterers scatterers;
        std::vector<std::complex<double>> f;
        std::vector<std::complex<double>> candidate;
        bool changed = false;
    };

    static SymmetryOperator Identity() {
        SymmetryOperator op{};
        for (int i = 0; i < 3; ++i) {
            op.rotation[i][i] = 1.0;
        }
        return op;
    }

    static std::vector<Vector3> Fractional(const std::vector<Atom>& atoms) {
        std::vector<Vector3> positions;
        for (const Atom& atom : atoms) {
            positions.push_back({atom.x, atom.y, atom.z});
        }
        return positions;
    }

    // Atoms of one group (or of none) that the same twisters move share their structure factors.
    void MakeShares() {
        const std::size_t n = m_model.AtomCount();
        std::vector<std::vector<std::size_t>> movedBy(n);
        for (std::size_t t = 0; t < m_model.TwisterCount(); ++t) {
            for (std::size_t atom : m_model.Twisters()[t].moving) {
                if (movedBy[atom].empty() || movedBy[atom].back() != t) {
                    movedBy[atom].push_back(t);
                }
            }
        }
        std::map<std::pair<std::size_t, std::vector<std::size_t>>, std::size_t> shareOf;
        std::vector<std::vector<std::size_t>> members;
        for (std::size_t atom = 0; atom < n; ++atom) {
            const auto key = std::make_pair(m_model.GroupOf(atom), movedBy[atom]);
            const auto found = shareOf.emplace(key, members.size());
            if (found.second) {
                members.emplace_back();
            }
            members[found.first->second].push_back(atom);
        }
        for (std::vector<std::size_t>& atoms : members) {
            std::vector<Atom> content;
            for (std::size_t atom : atoms) {
                for (std::size_t o = 0; o < m_operators.size(); ++o) {
                    content.push_back(m_problem.atoms[atom]);
                }
            }
            m_shares.push_back({std::move(atoms), Scatterers(content), {}, {}, false});
        }
        m_total.resize(m_fit->Sets().size());
        // Image o of atom i is image i * operators + o; its label tells the elements apart.
        for (const std::size_t label : ElementLabels(m_problem.atoms)) {
            m_imageLabel.insert(m_imageLabel.end(), m_operators.size(), label);
        }
        m_images.resize(m_imageLabel.size());
    }

    // The images are placed as CellContent places them, those on one site once: an atom that
    // comes onto a special position, or onto an image of another atom of its element, loses the
    // images that fall together, and the share that holds them is recomputed even if it did not
    // move.
    double ProfileRwp(const std::vector<Vector3>& cartesian) {
        const Orthogonalisation& frame = m_model.Frame();
        const std::size_t copies = m_operators.size();
        for (std::size_t atom = 0; atom < cartesian.size(); ++atom) {
            const Vector3 f = frame.ToFractional(cartesian[atom]);
            for (std::size_t o = 0; o < copies; ++o) {
                m_images[atom * copies + o] = WrappedImage(m_operators[o], f);
            }
        }
        m_sites.Mark(m_images, m_imageLabel, m_candidateKept);
        for (Share& share : m_shares) {
            share.changed = !m_haveCurrent;
            for (std::size_t atom : share.atoms) {
                share.changed = share.changed || cartesian[atom] != m_current.cartesian[atom] ||
                                !std::equal(m_candidateKept.begin() + atom * copies,
                                            m_candidateKept.begin() + (atom + 1) * copies,
                                            m_currentKept.begin() + atom * copies);
            }
            if (!share.changed) {
                continue;
            }
            std::size_t slot = 0;
            for (std::size_t atom : share.atoms) {
                for (std::size_t image = atom * copies; image < (atom + 1) * copies; ++image) {
                    const Vector3& p = m_images[image];
                    share.scatterers.SetPosition(slot, p[0], p[1], p[2]);
                    share.scatterers.SetOccupancy(
                        slot++, m_candidateKept[image] ? m_problem.atoms[atom].occupancy : 0.0);
                }
            }
            m_kernel.Compute(share.scatterers, share.candidate);
        }
        std::fill(m_total.begin(), m_total.end(), std::complex<double>());
        for (const Share& share : m_shares) {
            const std::vector<std::complex<double>>& f = share.changed ? share.candidate : share.f;
            for (std::size_t i = 0; i < m_total.size(); ++i) {
                m_total[i] += f[i];
            }
        }
        m_fit->Intensities(m_total, m_intensities);
        const ProfileFit::Fit fit = m_fit->Evaluate(m_intensities);
        return fit.defined ? 100.0 * fit.rwp : std::numeric_limits<double>::quiet_NaN();
    }

    double SimulatedRwp(const std::vector<Vector3>& cartesian) const {
        try {
            return 100.0 * FitToPattern(m_problem.cell, CellContent(cartesian), m_operators,
                                        m_problem.pattern, m_problem.twoTheta, m_problem.observed)
                               .rwp;
        } catch (const std::domain_error&) {
            // No scale fits a pattern that is zero wherever it is weighted.
            return std::numeric_limits<double>::quiet_NaN();
        }
    }

    SearchModel m_model;
    FigureOfMerit m_type;
    SearchProblem m_problem;
    std::vector<SymmetryOperator> m_operators;
    std::optional<ProfileFit> m_fit;
    StructureFactorKernel m_kernel;
    std::vector<Share> m_shares;
    std::vector<std::complex<double>> m_total;
    std::vector<double> m_intensities;
    std::vector<std::size_t> m_imageLabel;
    std::vector<Vector3> m_images;
    DistinctSites m_sites;
    std::vector<char> m_candidateKept;
    std::vector<char> m_currentKept;
    std::optional<CloseContacts> m_contacts;
    SearchStructure m_current;
    SearchStructure m_candidate;
    bool m_haveCurrent = false;
};

TrialScorer::TrialScorer(const SearchProblem& problem, FigureOfMerit figureOfMerit)
    : m_impl(std::make_unique<Impl>(problem, figureOfMerit)) {}

TrialScorer::~TrialScorer() = default;

const SearchModel& TrialScorer::Model() const {
    return m_impl->Model();
}

SearchStructure TrialScorer::Score(const TrialParameters& parameters) {
    m_impl->Evaluate(parameters);
    m_impl->Accept();
    SearchStructure structure = m_impl->Current();
    m_impl->Describe(structure);
    return structure;
}

namespace {

// One cycle's walk and its statistics.
class Annealing {
public:
    Annealing(TrialScorer::Impl& scorer, const SearchSettings& settings, RandomStream& random,
              SearchSink& sink)
        : m_scorer(scorer),
          m_settings(settings),
          m_random(random),
          m_sink(sink),
          m_groups(scorer.Model().GroupCount()),
          m_sets(2 * m_groups + scorer.Model().TwisterCount()) {}

    TrialParameters RandomParameters() {
        TrialParameters p;
        for (std::size_t g = 0; g < m_groups; ++g) {
            GroupPlacement placement;
            for (double& coordinate : placement.centre) {
                coordinate = m_random.Uniform();
            }
            const std::array<double, 4> q = m_random.Rotation();
            placement.orientation = {q[0], q[1], q[2], q[3]};
            p.groups.push_back(placement);
        }
        for (std::size_t t = 0; t < m_scorer.Model().TwisterCount(); ++t) {
            p.angles.push_back(WrappedAngle(kPi * m_random.Symmetric()));
        }
        return p;
    }

    // The spread (standard deviation) of the cost over random structures.
    double StartingTemperature(std::int64_t structures) {
        double sum = 0.0, squares = 0.0;
        std::int64_t finite = 0;
        for (std::int64_t i = 0; i < structures; ++i) {
            m_scorer.Evaluate(RandomParameters());
            const double cost = m_scorer.Candidate().cost;
            if (std::isfinite(cost)) {
                sum += cost;
                squares += cost * cost;
                ++finite;
            }
        }
        if (finite < 2) {
            return 1.0;
        }
        const double mean = sum / static_cast<double>(finite);
        const double variance =
            std::max(0.0, (squares - mean * sum) / static_cast<double>(finite - 1));
        const double spread = std::sqrt(variance);
        return spread > 1e-9 ? spread : 1.0;
    }

    CycleSummary Run(std::int64_t cycle, double startingTemperature, SearchStructure& best) {
        const std::int64_t trials = m_settings.trialsPerCycle;
        const std::int64_t quench =
            trials >= 10 ? static_cast<std::int64_t>(kQuenchFraction * static_cast<double>(trials))
                         : 0;
        const std::int64_t annealing = trials - quench;

        // A random start; one that no scale fits is drawn again.
        m_scorer.Evaluate(RandomParameters());
        for (int redraw = 0; redraw < kStartRedraws && !std::isfinite(m_scorer.Candidate().cost);
             ++redraw) {
            m_scorer.Evaluate(RandomParameters());
        }
        m_scorer.Accept();
        best = m_scorer.Current();
        double lowestRwp = best.rwp;
        std::size_t lowestContacts = best.closeContacts;
        m_width.assign(m_sets, 0.0);
        for (std::size_t s = 0; s < m_sets; ++s) {
            m_width[s] = kStartWidth[static_cast<int>(KindOf(s))];
        }
        m_attempts.assign(m_sets, 0);
        m_accepts.assign(m_sets, 0);

        std::int64_t accepted = 0;
        std::int64_t intervalTrials = 0, intervalAccepted = 0;
        double intervalStep = 0.0;
        double temperature = startingTemperature;
        for (std::int64_t step = 1; step <= trials; ++step) {
            if (step <= annealing) {
                const double progress = annealing > 1 ? static_cast<double>(step - 1) /
                                                            static_cast<double>(annealing - 1)
                                                      : 0.0;
                temperature = startingTemperature * std::pow(kFinalTemperatureRatio, progress);
            } else {
                if (step == annealing + 1) {
                    // The quench starts from the cycle's best with narrower steps.
                    m_scorer.Evaluate(best.parameters);
                    m_scorer.Accept();
                    for (double& width : m_width) {
                        width = std::max(kSmallestWidth, width * kQuenchWidthFactor);
                    }
                }
                temperature = 0.0;
            }

            const std::size_t set = m_random.Below(static_cast<std::uint32_t>(m_sets));
            double stepFraction = 0.0;
            const TrialParameters proposal = Propose(set, stepFraction);
            m_scorer.Evaluate(proposal);
            const double cost = m_scorer.Candidate().cost;
            const double now = m_scorer.Current().cost;
            // The acceptance draw is taken for every trial, so that the stream does not depend on
            // the costs' comparisons.
            const double draw = m_random.Uniform();
            bool accept = false;
            if (std::isfinite(cost)) {
                if (!std::isfinite(now) || cost <= now) {
                    accept = true;
                } else if (temperature > 0.0) {
                    accept = draw < std::exp(-(cost - now) / temperature);
                }
            }
            ++m_attempts[set];
            if (accept) {
                m_scorer.Accept();
                ++accepted;
                ++intervalAccepted;
                ++m_accepts[set];
                const SearchStructure& current = m_scorer.Current();
                if (Better(current.cost, best.cost)) {
                    best = current;
                }
                if (current.rwp < lowestRwp || !std::isfinite(lowestRwp)) {
                    lowestRwp = current.rwp;
                }
                lowestContacts = std::min(lowestContacts, current.closeContacts);
            }
            Adapt(set);
            ++intervalTrials;
            intervalStep += stepFraction;

            if (step % m_settings.reportInterval == 0 || step == trials) {
                SearchStructure& current = m_reported;
                current = m_scorer.Current();
                m_scorer.Describe(current);
                SearchReport report;
                report.cycle = cycle;
                report.step = step;
                report.temperature = temperature;
                report.bestRwp = lowestRwp;
                report.stepWidth = intervalStep / static_cast<double>(intervalTrials);
                report.acceptance =
                    static_cast<double>(intervalAccepted) / static_cast<double>(intervalTrials);
                report.lowestContacts = lowestContacts;
                report.current = &current;
                m_sink.Report(report);
                intervalTrials = intervalAccepted = 0;
                intervalStep = 0.0;
            }
        }
        m_scorer.Describe(best);
        CycleSummary summary;
        summary.cycle = cycle;
        summary.trials = trials;
        summary.bestRwp = best.rwp;
        summary.bestCost = best.cost;
        summary.acceptance = static_cast<double>(accepted) / static_cast<double>(trials);
        summary.finalTemperature = temperature;
        summary.lowestContacts = lowestContacts;
        return summary;
    }

private:
    SetKind KindOf(std::size_t set) const {
        if (set < 2 * m_groups) {
            return set % 2 == 0 ? SetKind::Position : SetKind::Orientation;
        }
        return SetKind::Torsion;
    }

    // The current parameters with one set moved by up to its width.
    TrialParameters Propose(std::size_t set, double& stepFraction) {
        TrialParameters p = m_scorer.Current().parameters;
        const double width = m_width[set];
        switch (KindOf(set)) {
            case SetKind::Position: {
                Vector3& centre = p.groups[set / 2].centre;
                double moved = 0.0;
                for (double& coordinate : centre) {
                    const double delta = width * m_random.Symmetric();
                    coordinate = Wrapped(coordinate + delta);
                    moved += std::fabs(delta);
                }
                stepFraction = moved / 3.0 / kRange[0];
                break;
            }
            case SetKind::Orientation: {
                const std::array<double, 3> axis = m_random.UnitVector();
                const double angle = width * kPi * m_random.Symmetric();
                Quaternion& q = p.groups[set / 2].orientation;
                q = Rotated(q, axis, angle);
                stepFraction = std::fabs(angle) / kRange[1];
                break;
            }
            case SetKind::Torsion: {
                const double delta = width * 2.0 * kPi * m_random.Symmetric();
                double& angle = p.angles[set - 2 * m_groups];
                angle = WrappedAngle(angle + delta);
                stepFraction = std::fabs(delta) / kRange[2];
                break;
            }
        }
        return p;
    }

    // Every kAdaptEvery attempts of a set its width grows when more than the target were
    // accepted, else shrinks.
    void Adapt(std::size_t set) {
        if (m_attempts[set] < kAdaptEvery) {
            return;
        }
        const double ratio =
            static_cast<double>(m_accepts[set]) / static_cast<double>(m_attempts[set]);
        const int kind = static_cast<int>(KindOf(set));
        double& width = m_width[set];
        width = ratio > kTargetAcceptance ? width * kWidthFactor : width / kWidthFactor;
        width = std::clamp(width, kSmallestWidth, kLargestWidth[kind]);
        m_attempts[set] = m_accepts[set] = 0;
    }

    TrialScorer::Impl& m_scorer;
    const SearchSettings& m_settings;
    RandomStream& m_random;
    SearchSink& m_sink;
    std::size_t m_groups;
    std::size_t m_sets;
    std::vector<double> m_width;
    std::vector<std::int64_t> m_attempts;
    std::vector<std::int64_t> m_accepts;
    SearchStructure m_reported;
};

}  // namespace

SearchResult RunStructureSearch(const SearchProblem& problem, const SearchSettings& settings,
                                SearchSink& sink) {
    ValidateSearchSettings(settings);
    TrialScorer::Impl scorer(problem, settings.figureOfMerit);
    RandomStream random(settings.seed);
    Annealing annealing(scorer, settings, random, sink);

    SearchResult result;
    const std::int64_t randomStructures =
        std::clamp(settings.trialsPerCycle / 10, kFewestRandomStructures, kMostRandomStructures);
    result.startingTemperature = annealing.StartingTemperature(randomStructures);
    sink.Started(result.startingTemperature, randomStructures);

    SearchStructure cycleBest;
    for (std::int64_t cycle = 1; cycle <= settings.cycles; ++cycle) {
        const CycleSummary summary = annealing.Run(cycle, result.startingTemperature, cycleBest);
        result.cycles.push_back(summary);
        result.trials += summary.trials;
        if (result.bestCycle == 0 || Better(cycleBest.cost, result.best.cost)) {
            result.best = cycleBest;
            result.bestCycle = cycle;
        }
        sink.CycleEnded(summary, cycleBest);
    }
    if (!std::isfinite(result.best.cost)) {
        throw std::domain_error(
            "no trial structure fits the pattern: every calculated pattern "
            "is zero where the observed one is weighted");
    }

    result.twoTheta = problem.twoTheta;
    result.observed = problem.observed;
    result.fit =
        FitToPattern(problem.cell, scorer.CellContent(result.best.cartesian), scorer.Operators(),
                     problem.pattern, problem.twoTheta, problem.observed, &result.calculated);
    result.difference.resize(result.observed.size());
    for (std::size_t i = 0; i < result.observed.size(); ++i) {
        result.difference[i] = result.observed[i] - result.calculated[i];
    }
    return result;
}

}  // namespace Numerics
