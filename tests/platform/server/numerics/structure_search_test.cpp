// The structure search: its score against the simulated pattern, the trials it builds, its
// determinism, and the recovery of a known molecule from its own pattern.
#include "server/numerics/structure_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "search_problems.h"
#include "server/numerics/pattern_fit.h"
#include "server/numerics/random_stream.h"
#include "test_structures.h"

namespace {

using namespace NumericsTest;
using Numerics::FigureOfMerit;
using Numerics::SearchSettings;
using Numerics::TrialParameters;
using Numerics::Vector3;

// A sink that keeps what the search sends it. Entry i of reports and entry i of positions belong
// to the same call, so the tests can compare two runs report by report.
struct Recorder : Numerics::SearchSink {
    std::vector<Numerics::SearchReport> reports;
    std::vector<std::vector<Vector3>> positions;
    std::vector<Numerics::CycleSummary> cycles;
    double started = 0.0;
    void Started(double temperature, std::int64_t) override { started = temperature; }
    void Report(const Numerics::SearchReport& report) override {
        reports.push_back(report);
        // The coordinates are copied during the call, since the report only points at the current
        // structure.
        positions.push_back(report.current->cartesian);
        // The stored copy drops its pointer, so that no test can follow it after the search has
        // moved on or ended.
        reports.back().current = nullptr;
    }
    void CycleEnded(const Numerics::CycleSummary& summary,
                    const Numerics::SearchStructure&) override {
        cycles.push_back(summary);
    }
};

// Starts from the reference parameters so that the numbers of groups and angles fit the model,
// then overwrites every placement and angle. The draws come in a fixed order, centre, rotation,
// then angles, so a seeded stream gives the same trials each time.
TrialParameters RandomTrial(const Numerics::SearchModel& model, Numerics::RandomStream& random) {
    TrialParameters p = model.ReferenceParameters();
    for (Numerics::GroupPlacement& g : p.groups) {
        // Centres are fractional coordinates, so three uniform numbers spread the group over the
        // cell whatever its shape.
        g.centre = {random.Uniform(), random.Uniform(), random.Uniform()};
        const auto q = random.Rotation();
        g.orientation = {q[0], q[1], q[2], q[3]};
    }
    for (double& angle : p.angles) {
        angle = Numerics::kPi * random.Symmetric();
    }
    return p;
}

// Atoms carry fractional coordinates, while distances and dihedrals need Cartesian ones in the
// model's own frame.
Vector3 CartesianOf(const Numerics::SearchModel& model, const Numerics::Atom& atom) {
    return model.Frame().ToCartesian({atom.x, atom.y, atom.z});
}

// The parameters that put the displaced reference back on the truth: the inverse of the
// displacing turn and shift, and the truth's own torsion.
TrialParameters TrueParameters(const Numerics::SearchModel& model) {
    const std::vector<Numerics::Atom> truth = RecoveryMolecule();
    TrialParameters p = model.ReferenceParameters();
    const Numerics::Quaternion turn = DisplacingTurn();
    // The inverse of a unit quaternion is its conjugate: same w, opposite vector part.
    p.groups[0].orientation = {turn.w, -turn.x, -turn.y, -turn.z};
    Vector3 centre{};
    // Averages the reference atoms with the shift already taken off, which gives the centroid as
    // it was after the turn but before the shift.
    for (const Vector3& r : model.Reference()) {
        for (int a = 0; a < 3; ++a) {
            centre[a] += (r[a] - kDisplacingShift) / static_cast<double>(model.AtomCount());
        }
    }
    // The displacement turned first and shifted second, so the shift is undone first and the turn
    // last. Rotating before subtracting the shift would put the centre in the wrong place.
    const Numerics::Matrix3 back = Numerics::RotationOf(p.groups[0].orientation);
    Vector3 placed{};
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            placed[a] += back[a][b] * centre[b];
        }
    }
    p.groups[0].centre = model.Frame().ToFractional(placed);
    // A rigid motion does not change a dihedral, so the angle can be read straight from the true
    // atoms. Without twisters the loop does nothing, and the same function serves the rigid
    // problem.
    for (std::size_t t = 0; t < model.TwisterCount(); ++t) {
        const Numerics::TorsionTwister& twister = model.Twisters()[t];
        p.angles[t] = Numerics::SearchModel::Dihedral(
            CartesianOf(model, truth[twister.a]), CartesianOf(model, truth[twister.b]),
            CartesianOf(model, truth[twister.c]), CartesianOf(model, truth[twister.d]));
    }
    return p;
}

// Ties the parameters to coordinates in three steps: the reference parameters reproduce the
// reference atoms, a random trial keeps the bonded geometry and takes the dihedral it was given,
// and the true parameters land on the known molecule. The later score tests rest on that last
// step.
TEST(SearchModel, TheReferenceParametersGiveTheReferenceAndAnAngleSetsTheDihedral) {
    const Numerics::SearchProblem problem =
        RecoveryProblem(TruthPattern(RecoveryPatternSettings()), true, 70.0);
    Numerics::TrialScorer scorer(problem, FigureOfMerit::ProfileFromIntensities);
    const Numerics::SearchModel& model = scorer.Model();
    std::vector<Vector3> cartesian;
    model.Coordinates(model.ReferenceParameters(), cartesian);
    for (std::size_t i = 0; i < cartesian.size(); ++i) {
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(cartesian[i][a], model.Reference()[i][a], 1e-12);
        }
    }
    // The problem is built with its torsion in degrees, but the model holds angles in radians: 70
    // degrees is about 1.2217.
    EXPECT_NEAR(model.ReferenceParameters().angles[0], 70.0 * Numerics::kDegree, 1e-9);

    // Any placement keeps the molecule rigid and sets the dihedral it is given.
    Numerics::RandomStream random(5);
    const TrialParameters p = RandomTrial(model, random);
    model.Coordinates(p, cartesian);
    const Numerics::TorsionTwister& t = model.Twisters()[0];
    EXPECT_NEAR(Numerics::SearchModel::Dihedral(cartesian[t.a], cartesian[t.b], cartesian[t.c],
                                                cartesian[t.d]),
                p.angles[0], 1e-9);
    const auto distance = [](const Vector3& u, const Vector3& v) {
        return std::sqrt((u[0] - v[0]) * (u[0] - v[0]) + (u[1] - v[1]) * (u[1] - v[1]) +
                         (u[2] - v[2]) * (u[2] - v[2]));
    };
    // The random trial turns the torsion too, so the distances stay equal only for pairs that the
    // twist does not pull apart. Keep that in mind when adding an index. The two lists share no
    // atom, so none of the 20 pairs is an atom with itself.
    for (std::size_t i : {0, 2, 5, 9, 12}) {
        for (std::size_t j : {1, 4, 6, 10}) {
            EXPECT_NEAR(distance(cartesian[i], cartesian[j]),
                        distance(model.Reference()[i], model.Reference()[j]), 1e-9);
        }
    }
    // The true parameters put every atom on the truth.
    const std::vector<Numerics::Atom> truth = RecoveryMolecule();
    model.Coordinates(TrueParameters(model), cartesian);
    for (std::size_t i = 0; i < truth.size(); ++i) {
        // The limit is looser than the 1e-9 above because here the coordinates are compared with
        // the separately defined molecule, after the displacement has been undone.
        EXPECT_LT(distance(cartesian[i], CartesianOf(model, truth[i])), 1e-4) << "atom " << i;
    }
}

// Each case breaks one rule of the model's constructor and names a piece of the message it must
// give, so a case refused for the wrong reason fails as well.
TEST(SearchModel, RefusesGroupsAndTwistersThatDoNotFit) {
    const std::vector<Vector3> four = {{0, 0, 0}, {0.1, 0, 0}, {0.1, 0.1, 0}, {0.2, 0.1, 0.1}};
    const Numerics::UnitCell cell{10, 10, 10, 90, 90, 90};
    struct Case {
        std::vector<Numerics::MotionGroup> groups;
        std::vector<Numerics::TorsionTwister> twisters;
        const char* says;
    };
    // Indices count from 0 but messages count from 1: index 4 among four atoms is reported as
    // \"atom 5 of 4\". A twister lists a, b, c, d and then the atoms it moves. Those must include
    // d and leave out a, b and c, otherwise turning them would not set the dihedral a-b-c-d.
    const Case cases[] = {
        {{{{0, 4}}}, {}, "atom 5 of 4"},
        {{{{0, 1}}, {{1, 2}}}, {}, "atom 2 is in two motion groups"},
        {{{{}}}, {}, "motion group 1 has no atoms"},
        {{}, {{0, 1, 2, 2, {3}}}, "names one atom twice"},
        {{}, {{0, 1, 2, 3, {2, 3}}}, "moves an atom of its axis"},
        {{}, {{0, 1, 2, 3, {0}}}, "moves an atom of its axis"},
        {{}, {{0, 1, 2, 3, {}}}, "does not move its last atom"},
    };
    for (const Case& c : cases) {
        try {
            Numerics::SearchModel model(cell, four, c.groups, c.twisters);
            // Reached only if the constructor accepted the case. An exception of another type
            // passes the handler below and fails the test through the framework.
            ADD_FAILURE() << "accepted: " << c.says;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// Small models with distances that can be worked out by hand fix how contacts are counted; the
// real crystal then shows that the truth pays no penalty.
TEST(CloseContacts, CountsNeighboursOfOtherUnitsAndSymmetryCopies) {
    // Two one-atom groups 2 angstrom apart in P1, and the same atom with its inversion image.
    const Numerics::UnitCell cell{10, 10, 10, 90, 90, 90};
    // The positions are fractions of a 10 angstrom edge, so 0.3 - 0.1 = 0.2 is 2 angstrom. Each
    // atom is its own group, which makes the pair count as two units.
    Numerics::SearchModel pair(cell, {{0.1, 0.1, 0.1}, {0.3, 0.1, 0.1}}, {{{0}}, {{1}}}, {});
    Numerics::SymmetryOperator identity{};
    for (int i = 0; i < 3; ++i) {
        identity.rotation[i][i] = 1.0;
    }
    Numerics::SymmetryOperator inversion{};
    for (int i = 0; i < 3; ++i) {
        inversion.rotation[i][i] = -1.0;
    }
    // The single pair at 2 angstrom counts 2, once from each atom. With the limit at 1.9 the same
    // pair is too far apart and counts 0.
    EXPECT_EQ(Numerics::CloseContacts(pair, {identity}, 2.5).Count(pair.Reference()), 2u);
    EXPECT_EQ(Numerics::CloseContacts(pair, {identity}, 1.9).Count(pair.Reference()), 0u);
    // An atom at 0.09 near the centre of inversion: its image lies 1.8 angstrom away.
    Numerics::SearchModel single(cell, {{0.09, 0.0, 0.0}}, {{{0}}}, {});
    // The image of 0.09 is at -0.09, and 0.18 of 10 angstrom is 1.8. There is one atom to count
    // from, hence 1 and not 2.
    EXPECT_EQ(Numerics::CloseContacts(single, {identity, inversion}, 2.5).Count(single.Reference()),
              1u);
    // The atoms of one group never count against each other.
    Numerics::SearchModel one(cell, {{0.1, 0.1, 0.1}, {0.2, 0.1, 0.1}}, {{{0, 1}}}, {});
    // These atoms are 1 angstrom apart, well under the limit, but they share a group and move
    // together, so no trial could change their distance.
    EXPECT_EQ(Numerics::CloseContacts(one, {identity}, 2.5).Count(one.Reference()), 0u);
    // The true crystal has no contact below 3 angstrom between molecules.
    const Numerics::SearchProblem problem =
        RecoveryProblem(TruthPattern(RecoveryPatternSettings()), false);
    Numerics::TrialScorer scorer(problem, FigureOfMerit::WithContactPenalty);
    const Numerics::SearchStructure truth = scorer.Score(TrueParameters(scorer.Model()));
    EXPECT_EQ(truth.closeContacts, 0u);
    // Exact equality is meant: with no contacts the penalty term is zero and the cost is the Rwp
    // itself.
    EXPECT_EQ(truth.cost, truth.rwp);
}

// The score is the simulation's: on the noisy pattern of the truth, the truth and random
// structures score under type 0 (from reflection intensities) what their simulated patterns
// score (FitToPattern, as dcCalculateFOMs computes it) and what type 1 scores.
TEST(StructureSearch, TheScoreIsTheRwpOfTheSimulatedPattern) {
    const ObservedPattern noisy = TruthPattern(RecoveryPatternSettings(), true, 1e5, 11);
    for (const bool torsion : {false, true}) {
        const Numerics::SearchProblem problem =
            torsion ? RecoveryProblem(noisy, true, 50.0) : RecoveryProblem(noisy, false);
        Numerics::TrialScorer fast(problem, FigureOfMerit::ProfileFromIntensities);
        Numerics::TrialScorer slow(problem, FigureOfMerit::SimulatedPattern);
        Numerics::RandomStream random(3);
        // The truth comes first, and the checks on i == 0 below depend on that place. The six
        // trials after it are random.
        std::vector<TrialParameters> trials = {TrueParameters(fast.Model())};
        for (int i = 0; i < 6; ++i) {
            trials.push_back(RandomTrial(fast.Model(), random));
        }
        for (std::size_t i = 0; i < trials.size(); ++i) {
            const Numerics::SearchStructure a = fast.Score(trials[i]);
            const Numerics::SearchStructure b = slow.Score(trials[i]);
            // Copies the problem's atoms to keep element, occupancy and displacement, and replaces
            // only the positions with those the scorer built. FitToPattern then judges the same
            // structure by a separate route.
            std::vector<Numerics::Atom> content = problem.atoms;
            for (std::size_t k = 0; k < content.size(); ++k) {
                const Vector3 f = fast.Model().Frame().ToFractional(a.cartesian[k]);
                content[k].x = f[0];
                content[k].y = f[1];
                content[k].z = f[2];
            }
            // FitToPattern returns Rwp as a fraction while the scorers give percent, hence the
            // factor 100. The tolerance is relative: at 30 percent it is 3e-5.
            const double simulated =
                100.0 * Numerics::FitToPattern(problem.cell, Numerics::CellContent(content, P21c()),
                                               P21c(), problem.pattern, problem.twoTheta,
                                               problem.observed)
                            .rwp;
            EXPECT_NEAR(a.rwp, simulated, 1e-6 * simulated) << "trial " << i;
            EXPECT_NEAR(b.rwp, simulated, 1e-6 * simulated) << "trial " << i;
            // This type adds no contact penalty, so cost and Rwp must be the same number.
            EXPECT_EQ(a.cost, a.rwp);
            if (i == 0) {
                EXPECT_LT(a.rwp, 5.0);  // the noise alone
            } else {
                EXPECT_GT(a.rwp, 20.0);
            }
        }
    }
}

// Atoms on special positions score as the simulation places them (CellContent, one atom per
// site): rutile with Ti left at 2a and O a one-atom group. The truth, O on 4f, scores about 0
// under both types; a walk that takes O onto 4f, along it, off it and onto 2a (where it meets
// nothing of its element) scores what fresh scorers and FitToPattern give.
TEST(StructureSearch, AtomsOnSpecialPositionsScoreAsTheSimulationPlacesThem) {
    Numerics::SearchProblem problem;
    problem.cell = Rutile().cell;
    problem.operators = RutileOperators();
    problem.atoms = {{"Ti", 0, 0, 0, 1, 0.006}, {"O", 0.3048, 0.3048, 0, 1, 0.008}};
    // Only atom 1, the oxygen, is in a group. Titanium belongs to none, so it stays where it is in
    // every trial.
    problem.groups = {{{1}}};
    problem.pattern = KAlpha1Settings(20.0, 80.0);
    const Numerics::PowderPattern truth = Numerics::SimulatePowderPattern(
        problem.cell, Rutile().atoms, problem.operators, problem.pattern);
    problem.twoTheta = truth.twoTheta;
    problem.observed = truth.intensity;

    Numerics::TrialScorer walking(problem, FigureOfMerit::ProfileFromIntensities);
    Numerics::TrialScorer slow(problem, FigureOfMerit::SimulatedPattern);
    // The walk returns to the true site after leaving it, so anything kept from the site before
    // would show. The last two sites bracket the merging distance: 3e-5 off the plane must still
    // count as one atom on 4f, while 3e-4 must count as an atom and its close mirror image, which
    // doubles the oxygen there.
    const Vector3 sites[] = {{0.3048, 0.3048, 0.0},  {0.31, 0.29, 0.05},    {0.3048, 0.3048, 0.0},
                             {0.25, 0.25, 0.0},      {0.0, 0.0, 0.0},       {0.5, 0.5, 0.5},
                             {0.3048, 0.3048, 3e-5}, {0.3048, 0.3048, 3e-4}};
    for (std::size_t i = 0; i < std::size(sites); ++i) {
        // A group of one atom has no orientation to speak of, so its centre alone places the
        // oxygen.
        TrialParameters p = walking.Model().ReferenceParameters();
        p.groups[0].centre = sites[i];
        std::vector<Numerics::Atom> content = problem.atoms;
        content[1].x = sites[i][0];
        content[1].y = sites[i][1];
        content[1].z = sites[i][2];
        const double simulated =
            100.0 * Numerics::FitToPattern(
                        problem.cell, Numerics::CellContent(content, problem.operators),
                        problem.operators, problem.pattern, problem.twoTheta, problem.observed)
                        .rwp;
        const double fast = walking.Score(p).rwp;
        // A new scorer has nothing kept from earlier sites, so it shows what the walking one
        // should give.
        Numerics::TrialScorer fresh(problem, FigureOfMerit::ProfileFromIntensities);
        EXPECT_DOUBLE_EQ(fast, fresh.Score(p).rwp) << "site " << i;
        // Near 0, 1 - (b.J)^2 / (S J.A.J) keeps about half the digits: 1e-5 percent absolute.
        EXPECT_NEAR(fast, simulated, 1e-6 * simulated + 1e-5) << "site " << i;
        EXPECT_NEAR(slow.Score(p).rwp, simulated, 1e-6 * simulated + 1e-5) << "site " << i;
        // Sites 0 and 2 are the truth and site 6 merges onto it, so all three score near 0. Site 7
        // differs from site 6 by less than 3e-4 in z and still has to score above 5.
        if (i == 0 || i == 2 || i == 6) {
            EXPECT_LT(fast, 1e-3) << "site " << i;
        } else {
            EXPECT_GT(fast, 5.0) << "site " << i;
        }
    }
}

// A scorer keeps each share of the structure factors between trials; scoring a walk of trials
// one after another gives exactly what a fresh scorer gives for each.
TEST(StructureSearch, AMoveRecomputesOnlyWhatMovedAndGivesTheSameScore) {
    const Numerics::SearchProblem problem =
        RecoveryProblem(TruthPattern(RecoveryPatternSettings()), true, 50.0);
    Numerics::TrialScorer walking(problem, FigureOfMerit::ProfileFromIntensities);
    Numerics::RandomStream random(9);
    TrialParameters p = RandomTrial(walking.Model(), random);
    // Changes one kind of parameter per trial, in turn: centre, torsion, orientation. The changes
    // add up in p, so a share of the structure factors that was not refreshed would spoil that
    // trial and could spoil later ones.
    for (int i = 0; i < 12; ++i) {
        if (i % 3 == 0) {
            p.groups[0].centre[0] += 0.01;
        } else if (i % 3 == 1) {
            p.angles[0] += 0.3;
        } else {
            p.groups[0].orientation = Numerics::Rotated(p.groups[0].orientation, {0, 0, 1}, 0.2);
        }
        Numerics::TrialScorer fresh(problem, FigureOfMerit::ProfileFromIntensities);
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so a kept share that slowly
        // drifts from the fresh sum is caught.
        EXPECT_DOUBLE_EQ(walking.Score(p).rwp, fresh.Score(p).rwp) << "trial " << i;
    }
}

// A run of 2 x 150 = 300 trials, short enough to repeat in several tests. The interval of 40 does
// not divide 150 on purpose for the report test: the end of a cycle then needs a report of its
// own.
SearchSettings SmallBudget(FigureOfMerit type, std::uint64_t seed) {
    SearchSettings settings;
    settings.figureOfMerit = type;
    settings.cycles = 2;
    settings.trialsPerCycle = 150;
    settings.reportInterval = 40;
    settings.seed = seed;
    return settings;
}

// Follows one short run through its reports, its cycle summaries and its final result, and checks
// that the three agree.
TEST(StructureSearch, ReportsEveryIntervalAndAtTheEndOfEachCycle) {
    const Numerics::SearchProblem problem =
        RecoveryProblem(TruthPattern(RecoveryPatternSettings()), true, 50.0);
    Recorder recorder;
    const Numerics::SearchResult result = Numerics::RunStructureSearch(
        problem, SmallBudget(FigureOfMerit::ProfileFromIntensities, 4), recorder);
    const std::int64_t steps[] = {40, 80, 120, 150};
    // Each cycle reports at 40, 80, 120 and 150, and two cycles make 8. The assertion stops the
    // test here, before the loop picks its expected values by position.
    ASSERT_EQ(recorder.reports.size(), 8u);
    for (std::size_t i = 0; i < recorder.reports.size(); ++i) {
        const Numerics::SearchReport& r = recorder.reports[i];
        // Four reports to a cycle: i = 5 gives cycle 5 / 4 + 1 = 2 and step steps[1] = 80.
        EXPECT_EQ(r.cycle, static_cast<std::int64_t>(i / 4 + 1));
        EXPECT_EQ(r.step, steps[i % 4]);
        // The last trials of a cycle are its quench, at zero temperature.
        if (i % 4 == 3) {
            EXPECT_EQ(r.temperature, 0.0);
        } else {
            EXPECT_GT(r.temperature, 0.0);
        }
        EXPECT_GE(r.acceptance, 0.0);
        EXPECT_LE(r.acceptance, 1.0);
        EXPECT_GT(r.stepWidth, 0.0);
        EXPECT_LT(r.stepWidth, 1.0);
        EXPECT_TRUE(std::isfinite(r.bestRwp));
        // The best Rwp may only fall or stay within a cycle. The first report of a cycle is not
        // compared with the last one of the cycle before, since each cycle has its own best.
        if (i % 4 != 0) {
            EXPECT_LE(r.bestRwp, recorder.reports[i - 1].bestRwp);
        }
    }
    ASSERT_EQ(result.cycles.size(), 2u);
    EXPECT_EQ(result.trials, 300);
    // Under this type cost is Rwp, so the best of the run is simply the lower of the two cycle
    // bests. With a contact penalty the lowest cost need not have the lowest Rwp.
    EXPECT_EQ(result.best.rwp, std::min(result.cycles[0].bestRwp, result.cycles[1].bestRwp));
    // On a tie the earlier cycle keeps the title.
    EXPECT_EQ(result.bestCycle, result.cycles[0].bestRwp <= result.cycles[1].bestRwp ? 1 : 2);
    // The final curves are the best structure's simulated pattern after the scale.
    EXPECT_NEAR(100.0 * result.fit.rwp, result.best.rwp, 1e-6 * result.best.rwp);
    ASSERT_EQ(result.calculated.size(), problem.twoTheta.size());
    // Every 97th point is enough to check that the difference is observed minus calculated.
    for (std::size_t i = 0; i < result.calculated.size(); i += 97) {
        EXPECT_DOUBLE_EQ(result.difference[i], result.observed[i] - result.calculated[i]);
    }
}

// Checks the penalty from both ends: the cost of the best structure is rebuilt from its contact
// count, and the count of each cycle is recovered from its cost.
TEST(StructureSearch, TheContactPenaltyAddsToTheCost) {
    const Numerics::SearchProblem problem =
        RecoveryProblem(TruthPattern(RecoveryPatternSettings()), false);
    Recorder recorder;
    const Numerics::SearchResult result = Numerics::RunStructureSearch(
        problem, SmallBudget(FigureOfMerit::WithContactPenalty, 2), recorder);
    EXPECT_EQ(result.best.cost,
              result.best.rwp +
                  Numerics::kContactPenalty * static_cast<double>(result.best.closeContacts));
    for (const Numerics::CycleSummary& c : result.cycles) {
        // Dividing the excess cost by the penalty per contact must give a whole number, zero or
        // more. The subtraction rounds, hence the small tolerance.
        const double contacts = (c.bestCost - c.bestRwp) / Numerics::kContactPenalty;
        EXPECT_NEAR(contacts, std::round(contacts), 1e-9);
        EXPECT_GE(contacts, 0.0);
    }
}

// Same seed, same walk, bit for bit; another seed, another walk.
TEST(StructureSearch, ASeedFixesTheWalk) {
    const Numerics::SearchProblem problem =
        RecoveryProblem(TruthPattern(RecoveryPatternSettings()), true, 50.0);
    // Three recorders: two runs with seed 21 and one with seed 22 on the same problem and budget.
    Recorder first, second, other;
    const auto settings = SmallBudget(FigureOfMerit::ProfileFromIntensities, 21);
    Numerics::RunStructureSearch(problem, settings, first);
    Numerics::RunStructureSearch(problem, settings, second);
    Numerics::RunStructureSearch(problem, SmallBudget(FigureOfMerit::ProfileFromIntensities, 22),
                                 other);
    ASSERT_EQ(first.reports.size(), second.reports.size());
    for (std::size_t i = 0; i < first.reports.size(); ++i) {
        // EXPECT_EQ on doubles, not a tolerance: one different rounding could change an accepted
        // move, and from there the whole walk.
        EXPECT_EQ(first.reports[i].bestRwp, second.reports[i].bestRwp);
        EXPECT_EQ(first.reports[i].temperature, second.reports[i].temperature);
        EXPECT_EQ(first.reports[i].stepWidth, second.reports[i].stepWidth);
        EXPECT_EQ(first.reports[i].acceptance, second.reports[i].acceptance);
        EXPECT_EQ(first.positions[i], second.positions[i]);
    }
    EXPECT_EQ(first.started, second.started);
    // Compares the last recorded positions, where two walks have had the whole run to part. It
    // shows that the seed is really used.
    EXPECT_NE(first.positions.back(), other.positions.back());
}

// Covers input that leaves nothing to search or score, then settings out of range. Unusable
// arguments give invalid_argument; data for which no finite score exists gives domain_error.
TEST(StructureSearch, RefusesWhatItCannotSearch) {
    const ObservedPattern pattern = TruthPattern(RecoveryPatternSettings());
    Recorder recorder;
    Numerics::SearchProblem still = RecoveryProblem(pattern, false);
    // Without motion groups, and with no torsion in this problem, there is nothing to move.
    still.groups.clear();
    EXPECT_THROW(Numerics::RunStructureSearch(still, SearchSettings{}, recorder),
                 std::invalid_argument);
    Numerics::SearchProblem empty = RecoveryProblem(pattern, false);
    // Both arrays are cleared so that their lengths still agree and the emptiness itself is what
    // gets refused.
    empty.twoTheta.clear();
    empty.observed.clear();
    EXPECT_THROW(Numerics::RunStructureSearch(empty, SearchSettings{}, recorder),
                 std::invalid_argument);
    Numerics::SearchProblem dark = RecoveryProblem(pattern, false);
    // Rwp divides by the weighted sum of the observed intensities, which is zero for a pattern of
    // zeros.
    std::fill(dark.observed.begin(), dark.observed.end(), 0.0);
    EXPECT_THROW(Numerics::RunStructureSearch(dark, SearchSettings{}, recorder), std::domain_error);
    // Atoms that scatter nothing: no trial has a finite cost, so none is taken.
    Numerics::SearchProblem ghosts = RecoveryProblem(pattern, false);
    for (Numerics::Atom& atom : ghosts.atoms) {
        atom.occupancy = 0.0;
    }
    EXPECT_THROW(Numerics::RunStructureSearch(
                     ghosts, SmallBudget(FigureOfMerit::ProfileFromIntensities, 1), recorder),
                 std::domain_error);

    const Numerics::SearchProblem good = RecoveryProblem(pattern, false);
    // Each change goes into fresh settings, so one thing is wrong at a time. In the last case 2^30
    // cycles of 2^30 trials make 2^60, which still fits in 64 bits: the refusal comes from a limit
    // on the budget, not from overflow.
    for (const auto& change : std::vector<void (*)(SearchSettings&)>{
             [](SearchSettings& s) { s.figureOfMerit = static_cast<FigureOfMerit>(3); },
             [](SearchSettings& s) { s.cycles = 0; },
             [](SearchSettings& s) { s.trialsPerCycle = -1; },
             [](SearchSettings& s) { s.reportInterval = 0; },
             [](SearchSettings& s) { s.cycles = s.trialsPerCycle = std::int64_t{1} << 30; },
         }) {
        SearchSettings settings;
        change(settings);
        EXPECT_THROW(Numerics::RunStructureSearch(good, settings, recorder), std::invalid_argument);
    }
}

// The trials after which the best Rwp of a run first reached the target, or -1.
std::int64_t TrialsToReach(const Recorder& recorder, std::int64_t trialsPerCycle, double target) {
    // Reports come in order, so the first one at or below the target gives the answer, to within
    // one report interval. For example cycle 2, step 80 with 150 trials per cycle gives 1 * 150 +
    // 80 = 230.
    for (const Numerics::SearchReport& r : recorder.reports) {
        if (r.bestRwp <= target) {
            return (r.cycle - 1) * trialsPerCycle + r.step;
        }
    }
    return -1;
}

// One run of the recovery test: with or without the free torsion, and the seed and number of
// cycles that go with it.
struct RecoveryCase {
    bool torsion;
    std::uint64_t seed;
    std::int64_t cycles;
};

// From a random placement the search finds the molecule: Rwp at most 5 % and every atom within
// 0.3 angstrom of a true atom of its element, up to the symmetry of P2_1/c. The seeds and cycle
// counts are fixed, so each run is the same walk every time.
TEST(StructureSearch, RecoversTheMoleculeFromItsPattern) {
    const ObservedPattern pattern = TruthPattern(RecoveryPatternSettings());
    const RecoveryCase cases[] = {{false, 5, 30}, {true, 6, 6}};
    for (const RecoveryCase& c : cases) {
        const Numerics::SearchProblem problem =
            c.torsion ? RecoveryProblem(pattern, true, 70.0) : RecoveryProblem(pattern, false);
        // Only the cycles and the seed are set; figure of merit, trials per cycle and report
        // interval keep their defaults. A change to those defaults therefore changes these walks
        // and can call for new seeds.
        SearchSettings settings;
        settings.cycles = c.cycles;
        settings.seed = c.seed;
        Recorder recorder;
        const Numerics::SearchResult result =
            Numerics::RunStructureSearch(problem, settings, recorder);
        EXPECT_LE(result.best.rwp, 5.0) << "torsion " << c.torsion;
        // A low Rwp alone is not proof of the right structure, so the atoms are compared with the
        // molecule too.
        EXPECT_LE(MatchDistance(result.best.cartesian), 0.3) << "torsion " << c.torsion;
        EXPECT_LT(TrialsToReach(recorder, settings.trialsPerCycle, 5.0),
                  c.cycles * settings.trialsPerCycle);
    }
}

// Over seeds, for the closing note: RECOVERY_SEEDS=10 prints the successes and the trials each
// run took to reach 5 %.
TEST(StructureSearch, RecoveryOverSeeds) {
    // The run is skipped unless the variable is set, because it is a measurement with full-length
    // searches and checks nothing. A value that is not a number reads as 0 and runs no seeds.
    const char* seeds = std::getenv("RECOVERY_SEEDS");
    if (seeds == nullptr) {
        GTEST_SKIP() << "set RECOVERY_SEEDS to run";
    }
    const ObservedPattern pattern = TruthPattern(RecoveryPatternSettings());
    const char* torsionOnly = std::getenv("RECOVERY_TORSION");
    for (const bool torsion : {false, true}) {
        // Unset, both problems run. RECOVERY_TORSION=1 keeps only the torsion problem and 0 only
        // the rigid one.
        if (torsionOnly != nullptr && (std::atoi(torsionOnly) != 0) != torsion) {
            continue;
        }
        const Numerics::SearchProblem problem =
            torsion ? RecoveryProblem(pattern, true, 70.0) : RecoveryProblem(pattern, false);
        // Lets a long series be split over several processes: RECOVERY_FIRST=11 with
        // RECOVERY_SEEDS=10 runs seeds 11 to 20.
        const int first =
            std::getenv("RECOVERY_FIRST") ? std::atoi(std::getenv("RECOVERY_FIRST")) : 1;
        for (int seed = first; seed < first + std::atoi(seeds); ++seed) {
            SearchSettings settings;
            settings.seed = static_cast<std::uint64_t>(seed);
            Recorder recorder;
            const Numerics::SearchResult result =
                Numerics::RunStructureSearch(problem, settings, recorder);
            // A run that never got to 5 percent prints -1 trials. The cast is there because %lld
            // needs long long, and std::int64_t is plain long on some platforms.
            std::printf(
                "torsion %d seed %d: best Rwp %.3f, match %.3f A, trials to 5 %%: %lld\n",
                torsion ? 1 : 0, seed, result.best.rwp, MatchDistance(result.best.cartesian),
                static_cast<long long>(TrialsToReach(recorder, settings.trialsPerCycle, 5.0)));
        }
    }
}

}  // namespace
