// "dcInFile.dat": what the writer puts in comes back exactly, and text that is truncated or
// malformed is refused with a description.
#include "server/quellan_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Server::QuellanInput;

// Builds an input that fills every section of the format with values that are hard to carry
// through text: blanks, a backslash, a non-ASCII letter and percent signs in strings, fractions
// without a finite decimal form, and numbers near the limits of double. The values need not make
// sense as a crystal: gamma is 1/3 degree, and the input is read back all the same.
QuellanInput SampleInput() {
    QuellanInput input;
    input.trajectoryFile = "My Run\\Job 1 ü.trj";
    // Covers a whole number, a real, a boolean, a text and a variant that was never set. The text
    // holds blanks, so a reader that ended the value at the first blank would lose the rest.
    input.diffractionState = {{"RadiationType", QorVariant::Int(0)},
                              {"Wavelength1", QorVariant::Real(1.5405929)},
                              {"UseExpData", QorVariant::Boolean(true)},
                              {"ExpDocumentID", QorVariant::Text("{00000101-D0C5} 50% done")},
                              {"Unset", QorVariant()}};
    // An empty text has to come back as a text and not as the unset variant above; ExpectSameState
    // compares the kinds for that.
    input.solutionState = {{"WriteTrajectory", QorVariant::Boolean(false)},
                           {"DaemonName", QorVariant::Text("")}};
    input.refinementState = {{"MaxCycles", QorVariant::Int(-20)}};
    input.periodicity = 3;
    input.cell = {4.594, 4.594, 2.959, 90, 90, 1.0 / 3.0};
    input.symmetryOperators = {"x,y,z", "-y+1/2,x+1/2,z+1/2"};
    // The second atom is the hard one: a percent sign in the element name, a number that needs its
    // exponent, a zero with a sign, and 1/7, which needs all its digits.
    input.atoms = {{"Ti", 0, 0, 0, 1, 0.006},
                   {"O%1", 0.22, 1e-300, -0.0, 0.5, 1.0 / 7.0},
                   {"O", 0.1, 0.2, 0.3, 1, 0.01},
                   {"C", 0.4, 0.2, 0.3, 1, 0.01}};
    // Atom indices count from 0 here, while the text counts from 1: among the malformed cases a
    // group written as '1 3' is refused as atom 3 of 2.
    input.motionGroups = {{0, 1}, {2, 3}};
    // The four atoms a, b, c and d of the torsion, then the list of moving atoms, which here is d
    // alone.
    input.torsionTwisters = {{0, 1, 2, 3, {3}}};
    Numerics::PatternSettings settings;
    settings.lines = {{1.5405929, 1.0}, {1.5444274, 0.5}};
    settings.cagliotiV = -1.0 / 3.0;
    input.patternSettings = settings;
    input.twoTheta = {5.0, 5.02, 1.0 / 3.0, 1e300};
    // denorm_min is the smallest positive double. A reader that took underflow for an error or for
    // zero would fail on it.
    input.intensity = {12.5, -4e-7, 0.1, std::numeric_limits<double>::denorm_min()};
    return input;
}

// Compares two property lists in order. The kind is compared beside the text and the number, since
// a value that came back as another kind could still convert to the same ones. ASSERT leaves only
// this helper, so the calling test goes on to its other checks.
void ExpectSameState(const QuellanInput::StateProperties& read,
                     const QuellanInput::StateProperties& written) {
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(written[i].first);
        EXPECT_EQ(read[i].first, written[i].first);
        EXPECT_EQ(read[i].second.Type(), written[i].second.Type());
        EXPECT_EQ(read[i].second.Text(), written[i].second.Text());
        EXPECT_EQ(read[i].second.Double(), written[i].second.Double());
    }
}

TEST(QuellanInput, WhatIsWrittenReadsBackExactly) {
    const QuellanInput written = SampleInput();
    std::string text = Server::WriteQuellanInput(written);
    QuellanInput read = Server::ReadQuellanInput(text);
    EXPECT_EQ(read.trajectoryFile, written.trajectoryFile);
    ExpectSameState(read.diffractionState, written.diffractionState);
    ExpectSameState(read.solutionState, written.solutionState);
    ExpectSameState(read.refinementState, written.refinementState);
    EXPECT_EQ(read.periodicity, 3);
    EXPECT_EQ(read.cell.gamma, 1.0 / 3.0);
    EXPECT_EQ(read.symmetryOperators, written.symmetryOperators);
    ASSERT_EQ(read.atoms.size(), 4u);
    EXPECT_EQ(read.motionGroups, written.motionGroups);
    ASSERT_EQ(read.torsionTwisters.size(), 1u);
    EXPECT_EQ(read.torsionTwisters[0].d, 3);
    EXPECT_EQ(read.torsionTwisters[0].moving, std::vector<long>{3});
    ASSERT_TRUE(read.patternSettings);
    EXPECT_EQ(read.patternSettings->cagliotiV, -1.0 / 3.0);
    ASSERT_EQ(read.patternSettings->lines.size(), 2u);
    EXPECT_EQ(read.patternSettings->lines[1].wavelength, 1.5444274);
    EXPECT_EQ(read.atoms[1].element, "O%1");
    EXPECT_EQ(read.atoms[1].y, 1e-300);
    // -0.0 and 0.0 compare equal, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(read.atoms[1].z));
    EXPECT_EQ(read.atoms[1].uIso, 1.0 / 7.0);
    EXPECT_EQ(read.twoTheta, written.twoTheta);
    EXPECT_EQ(read.intensity, written.intensity);
    // Writing what was read must give the same text. This also covers fields without a check of
    // their own above, such as the occupancies and the first three atoms of the twister.
    EXPECT_EQ(Server::WriteQuellanInput(read), text);

    // Without settings the file carries the reason in their place. This otherwise default input
    // also shows that an empty trajectory name and a pattern of no points are accepted.
    QuellanInput none;
    none.patternSettingsProblem = "Only X-ray patterns can be simulated";
    QuellanInput empty = Server::ReadQuellanInput(Server::WriteQuellanInput(none));
    EXPECT_EQ(empty.trajectoryFile, "");
    EXPECT_TRUE(empty.twoTheta.empty());
    EXPECT_FALSE(empty.patternSettings);
    EXPECT_EQ(empty.patternSettingsProblem, none.patternSettingsProblem);
}

TEST(QuellanInput, EveryShorterTextIsRefused) {
    std::string text = Server::WriteQuellanInput(SampleInput());
    // Lengths run from 0 to size - 2. A cut inside a number can leave another valid number, as
    // 12.5 cut to 12 would, so the closing 'end' line is what makes such cuts detectable.
    for (std::size_t length = 0; length + 1 < text.size(); ++length) {
        SCOPED_TRACE(length);
        try {
            Server::ReadQuellanInput(std::string_view(text).substr(0, length));
            // Reached only when nothing was thrown. ADD_FAILURE does not leave the loop, so each
            // length that was wrongly read is reported.
            ADD_FAILURE() << "a truncated input was read";
        } catch (const QorResult& failure) {
            EXPECT_EQ(failure.Status(), E_FAIL);
            EXPECT_FALSE(failure.Message().empty());
        }
    }
    // Only the last line break may go.
    EXPECT_NO_THROW(Server::ReadQuellanInput(text.substr(0, text.size() - 1)));
}

TEST(QuellanInput, MalformedTextIsRefusedWithItsReason) {
    const std::string before =
        "dcInFile 1\ntrajectory\nstate QuarzelState 0\nstate Quellan 0\n"
        "state PowderRefinement 0\nperiodicity 3\ncell 1 1 1 90 90 90\nsymmetry 0\n";
    const std::string after = "groups 0\ntwisters 0\nsettings unusable none\n";
    const std::string head = before + "atoms 0\n" + after;
    const std::string twoAtoms = before + "atoms 2\nC 0 0 0 1 0\nO 0 0 0 1 0\n";
    // message is the whole text of the refusal with its line number, so a case also fails when the
    // right complaint is made about the wrong line.
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case kCases[] = {
        {"other format", "dcOutFile 1\n", "line 1: expected the header 'dcInFile 1'"},
        {"other version", "dcInFile 2\n", "line 1: expected the header 'dcInFile 1'"},
        {"states out of order", "dcInFile 1\ntrajectory\nstate Quellan 0\n",
         "line 3: expected the state 'QuarzelState', found 'Quellan'"},
        {"a count beyond the text", head + "pattern 1000000000\n1 2\nend\n",
         "line 13: 1000000000 lines announced, more than the 9 bytes left can hold"},
        {"a negative count", head + "pattern -1\nend\n", "line 13: a negative count -1"},
        {"a count that is no number", head + "pattern many\nend\n",
         "line 13: 'many' is not a whole number"},
        {"fewer points than announced", head + "pattern 2\n1 2\nend\n",
         "line 15: 'end' is not a number"},
        {"a point without intensity", head + "pattern 1\n1\nend\n", "line 14: '' is not a number"},
        {"a point of three numbers", head + "pattern 1\n1 2 3\nend\n",
         "line 14: '2 3' is not a number"},
        {"an atom of four numbers", before + "atoms 1\nC 0 0 0 1\n" + after + "pattern 0\nend\n",
         "line 10: 'C' expects 5 fields, found 4"},
        {"an operator with blanks",
         before.substr(0, before.size() - 11) + "symmetry 1\nx, y, z\natoms 0\n",
         "line 9: an operator is written without blanks"},
        {"a group of an atom the model lacks", twoAtoms + "groups 1\n1 3\n",
         "line 13: atom 3 of 2"},
        {"groups beyond the text", twoAtoms + "groups 99\n1\n",
         "line 12: 99 lines announced, more than the 3 bytes left can hold"},
        {"a twister without its moving atoms", twoAtoms + "groups 0\ntwisters 1\n1 2 1 2 2 1 2\n",
         "line 14: a twister is 'a b c d : moving atoms'"},
        {"a twister of three atoms", twoAtoms + "groups 0\ntwisters 1\n1 2 1 : 2 1\n",
         "line 14: a twister names four atoms before ':'"},
        {"emission lines beyond the text",
         before + "atoms 0\ngroups 0\ntwisters 0\nsettings 50 0 0 0 0 0 0\n1 1\n",
         "line 12: 50 lines announced, more than the 5 bytes left can hold"},
        {"periodicity 4",
         "dcInFile 1\ntrajectory\nstate QuarzelState 0\nstate Quellan 0\n"
         "state PowderRefinement 0\nperiodicity 4\n",
         "line 6: periodicity is 0 to 3"},
        {"a property value of no kind",
         "dcInFile 1\ntrajectory\nstate QuarzelState 1\nStepSize r9:0.02\n",
         "line 4: 'r9:0.02' is not a value"},
        {"no end", head + "pattern 0\n", "unexpected end of text after line 13, expected 'end'"},
        {"text after the end", head + "pattern 0\nend\nmore\n", "line 15: text after 'end'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            Server::ReadQuellanInput(c.text);
            ADD_FAILURE() << "the text was read";
        } catch (const QorResult& failure) {
            EXPECT_EQ(failure.Message(), c.message);
        }
    }
}

// Builds an output that has the optional search section. bestRwp and cost differ, so a reader or
// writer that exchanged them would be noticed.
Server::QuellanOutput SampleOutput() {
    Server::QuellanOutput output;
    // 17 significant digits, as many as a double can need to come back unchanged.
    output.bestRwp = 12.345678901234567;
    output.atoms = {{"Ti", {0, 0, 0}}, {"O%1", {1.0 / 3.0, -1e-300, 2.959}}};
    output.twoTheta = {5.0, 5.02, 5.04};
    output.observed = {12.5, 0.1, -4e-7};
    output.calculated = {11.75, 1.0 / 7.0, 0};
    Server::QuellanOutput::Search search;
    // 2^64 - 1, the largest seed that fits. A double holds only 53 bits exactly, so a seed that
    // passed through one would come back changed.
    search.seed = 18446744073709551615ULL;
    search.figureOfMerit = 2;
    search.cost = 16.345678901234567;
    search.closeContacts = 2;
    // One move is twelve numbers: nine of a rotation, here the identity, then three of a shift.
    search.moves = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, -1.0 / 3.0, 0}};
    search.angles = {-3.0, 1e-300};
    output.search = search;
    return output;
}

TEST(QuellanOutput, WhatIsWrittenReadsBackExactlyAndEveryShorterTextIsRefused) {
    const Server::QuellanOutput written = SampleOutput();
    const std::string text = Server::WriteQuellanOutput(written);
    Server::QuellanOutput read = Server::ReadQuellanOutput(text);
    EXPECT_EQ(read.bestRwp, written.bestRwp);
    ASSERT_EQ(read.atoms.size(), 2u);
    EXPECT_EQ(read.atoms[1].element, "O%1");
    EXPECT_EQ(read.atoms[1].cartesian, written.atoms[1].cartesian);
    EXPECT_EQ(read.twoTheta, written.twoTheta);
    EXPECT_EQ(read.observed, written.observed);
    EXPECT_EQ(read.calculated, written.calculated);
    ASSERT_TRUE(read.search);
    EXPECT_EQ(read.search->seed, written.search->seed);
    EXPECT_EQ(read.search->cost, written.search->cost);
    EXPECT_EQ(read.search->closeContacts, 2);
    EXPECT_EQ(read.search->moves, written.search->moves);
    EXPECT_EQ(read.search->angles, written.search->angles);
    // As for the input, the second writing covers what is not compared above, such as
    // figureOfMerit and the element of the first atom.
    EXPECT_EQ(Server::WriteQuellanOutput(read), text);
    // The search section may be absent, so a text cut just before it would look complete if the
    // 'end' line were not required. The loop stops before the length that drops only the last line
    // break.
    for (std::size_t length = 0; length + 1 < text.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_THROW(Server::ReadQuellanOutput(std::string_view(text).substr(0, length)),
                     QorResult);
    }
}

TEST(QuellanOutput, MalformedTextIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // The first field of a line names it in the message and is not counted: '5 1' has 1 of the 2
    // fields after the 5, and a move of eleven numbers is '1' with 10 of 11. 18446744073709551616
    // is 2^64, one above the largest seed. The only move line given has 24 characters with its
    // break, reported as 25, too few for the 5 announced. nan and inf count as numbers for the
    // standard C parsers, so they need a refusal of their own, 'not a finite number'.
    const Case kCases[] = {
        {"the input's header", "dcInFile 1\n", "line 1: expected the header 'dcOutFile 1'"},
        {"an Rwp that is not finite", "dcOutFile 1\nrwp nan\n",
         "line 2: 'nan' is not a finite number"},
        {"a position that is not finite", "dcOutFile 1\nrwp 1\natoms 1\nC 0 inf 0\n",
         "line 4: 'inf' is not a finite number"},
        {"a position of two numbers", "dcOutFile 1\nrwp 1\natoms 1\nC 0 0\npattern 0\nend\n",
         "line 4: 'C' expects 3 fields, found 2"},
        {"more atoms than the text can hold", "dcOutFile 1\nrwp 1\natoms 99\nC 0 0 0\n",
         "line 3: 99 lines announced, more than the 9 bytes left can hold"},
        {"a point without its calculated value",
         "dcOutFile 1\nrwp 1\natoms 0\npattern 1\n5 1\nend\n",
         "line 5: '5' expects 2 fields, found 1"},
        {"a calculated value that is not finite",
         "dcOutFile 1\nrwp 1\natoms 0\npattern 1\n5 1 -inf\nend\n",
         "line 5: '-inf' is not a finite number"},
        {"text after the end", "dcOutFile 1\nrwp 1\natoms 0\npattern 0\nend\nmore\n",
         "line 6: text after 'end'"},
        {"another line in place of the end", "dcOutFile 1\nrwp 1\natoms 0\npattern 0\nmore\n",
         "line 5: expected 'end', found 'more'"},
        {"a seed beyond 64 bits",
         "dcOutFile 1\nrwp 1\natoms 0\npattern 0\nsearch 18446744073709551616 0 1 -1\n",
         "line 5: '18446744073709551616' is not a seed"},
        {"moves beyond the text",
         "dcOutFile 1\nrwp 1\natoms 0\npattern 0\nsearch 1 0 1 -1\nmoves 5\n1 0 0 0 1 0 0 0 1 0 0 "
         "0\n",
         "line 6: 5 lines announced, more than the 25 bytes left can hold"},
        {"a move of eleven numbers",
         "dcOutFile 1\nrwp 1\natoms 0\npattern 0\nsearch 1 0 1 -1\nmoves 1\n1 0 0 0 1 0 0 0 1 0 "
         "0\ntorsions 0\nend\n",
         "line 7: '1' expects 11 fields, found 10"},
        {"a torsion that is not finite",
         "dcOutFile 1\nrwp 1\natoms 0\npattern 0\nsearch 1 0 1 -1\nmoves 0\ntorsions 1\nnan\nend\n",
         "line 8: 'nan' is not a finite number"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            Server::ReadQuellanOutput(c.text);
            ADD_FAILURE() << "read";
        } catch (const QorResult& failure) {
            EXPECT_EQ(failure.Status(), E_FAIL);
            // The entries build their descriptions from these texts by putting the file's path in
            // front, so the wording here reaches the caller.
            EXPECT_EQ(failure.Message(), c.message);
        }
    }
}

}  // namespace
