// Symmetry systems of the stand-in's crystals: one per crystal, their definitions, and the copies
// of the atoms that the display shows, computed afresh only when asked.
#include <gtest/gtest.h>

#include <cmath>

#include "documents_test_support.h"
#include "host/model_document.h"

namespace {

using Host::CModelDocument;
using ModelSymmetryTest = HostDocumentTest;

// Loads a crystal with two atoms and two operators, the identity and a twofold screw along b. The
// extra lines go in just before the closing "end", so a test can add settings to the same crystal.
QorComPtr<CModelDocument> Crystal(const char* extra = "") {
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    std::string text =
        std::string(
            "xsd 1\nperiodicity 3\ncell 7 8 9 90 100 90\nsymmetry x,y,z\n"
            "symmetry -x,y+1/2,-z\natom C 0.1 0.2 0.3 1 0\natom O 0.6 0.7 0.9 1 0\n") +
        extra + "end\n";
    EXPECT_EQ(model->FromText(text), S_OK) << QorResult::LastDescription();
    return model;
}

// The copy that -x,y+1/2,-z makes of a fractional position, brought into the cell.
std::array<double, 3> TwoFoldScrewImage(double x, double y, double z) {
    // Subtracting the floor brings negative values into the cell as well: -0.1 becomes 0.9. The
    // whole image of (0.1, 0.2, 0.3) is (0.9, 0.7, 0.7).
    auto into = [](double value) { return value - std::floor(value); };
    return {into(-x), into(y + 0.5), into(-z)};
}

TEST_F(ModelSymmetryTest, ACrystalHasOneSystemAndAMoleculeNone) {
    QorComPtr<CModelDocument> crystal = Crystal();
    ASSERT_EQ(crystal->SymmetrySystemCount(), 1);
    auto molecule = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    EXPECT_EQ(molecule->SymmetrySystemCount(), 0);
    // The system comes and goes with the periodicity of the same document, with no separate call
    // to add or remove it.
    molecule->SetPeriodicity(3);
    EXPECT_EQ(molecule->SymmetrySystemCount(), 1);
    molecule->SetPeriodicity(0);
    EXPECT_EQ(molecule->SymmetrySystemCount(), 0);

    IPKModelObject* system = crystal->SymmetrySystem(1);
    LONG status = -1;
    QorVariant definition;
    ASSERT_EQ(system->GetProperty(QorBSTR("SymmetryDefinition").Get(), &status, definition.Out()),
              S_OK);
    EXPECT_EQ(status, kPropertyDone);
    ASSERT_EQ(definition.Type(), VT_UNKNOWN);
    // The definition arrives as a plain IUnknown, so it has to be asked for the model object
    // interface before its properties can be read.
    QorComPtr<IPKModelObject> answered(definition.Get().punkVal, IID_IPKModelObject, true);
    QorVariant count;
    ASSERT_EQ(answered->GetProperty(QorBSTR("OperatorCount").Get(), &status, count.Out()), S_OK);
    // The identity counts as an operator, so the two symmetry lines of the text give 2.
    EXPECT_EQ(count.GetInteger(), 2);
    // The definition can be read but not replaced: the call succeeds and the status says refused.
    EXPECT_EQ(
        system->SetProperty(QorBSTR("SymmetryDefinition").Get(), &status, QorVariant::Int(1).Get()),
        S_OK);
    EXPECT_EQ(status, kPropertyRefused);
}

TEST_F(ModelSymmetryTest, TheDisplayShowsTheCopiesOfTheAtomsWhereTheyStoodWhenRegenerated) {
    QorComPtr<CModelDocument> crystal = Crystal();
    ASSERT_EQ(crystal->DisplayedCopies().size(), 2u);  // two atoms, one operator besides x,y,z
    // Atoms and operators are numbered from 1, while the list of copies is indexed from 0.
    EXPECT_EQ(crystal->DisplayedCopies()[1].atom, 2);
    EXPECT_EQ(crystal->DisplayedCopies()[1].symmetry, 2);
    EXPECT_EQ(crystal->DisplayedCopies()[1].position, TwoFoldScrewImage(0.6, 0.7, 0.9));

    LONG status = -1;
    ASSERT_EQ(crystal->AtomObject(1)->SetProperty(QorBSTR("Position").Get(), &status,
                                                  Host::PositionValue({0.45, 0.65, -0.2}).Get()),
              S_OK);
    // The atom has moved, but its copy still stands where the old position put it until the
    // display is regenerated.
    EXPECT_EQ(crystal->DisplayedCopies()[0].position, TwoFoldScrewImage(0.1, 0.2, 0.3));
    QorComPtr<IPKSymmetrySystem> system(static_cast<IPKModelObject*>(crystal->SymmetrySystem(1)),
                                        IID_IPKSymmetrySystem, true);
    ASSERT_EQ(system->RegenerateDisplay(), S_OK);
    // Neither loading the crystal nor writing the position is counted as a regeneration.
    EXPECT_EQ(crystal->DisplayRegenerations(), 1);
    // Works out to (0.55, 0.15, 0.2): y goes from 0.65 to 1.15 and is folded back by one cell.
    const std::array<double, 3> expected = TwoFoldScrewImage(0.45, 0.65, -0.2);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(crystal->DisplayedCopies()[0].position[i], expected[i], 1e-15);
    EXPECT_EQ(crystal->DisplayedCopies()[1].position, TwoFoldScrewImage(0.6, 0.7, 0.9));
}

TEST_F(ModelSymmetryTest, TheHostCanGiveASecondSystemOrOneWithoutDisplay) {
    QorComPtr<CModelDocument> crystal = Crystal("symmetrysystems 2\n");
    EXPECT_EQ(crystal->SymmetrySystemCount(), 2);
    // The count is written out when it was set in the text; the plain crystal on the next line
    // leaves it out.
    EXPECT_NE(crystal->ToText().find("symmetrysystems 2\n"), std::string::npos);
    EXPECT_EQ(Crystal()->ToText().find("symmetrysystems"), std::string::npos);
    EXPECT_EQ(Crystal("symmetrysystems 0\n")->SymmetrySystemCount(), 0);

    // Withdraws just the display interface. The system is still there and still answers as a model
    // object, so a client has to check for the interface.
    crystal->SetSymmetrySystemsAnswerDisplay(false);
    IPKModelObject* system = crystal->SymmetrySystem(1);
    QorComPtr<IPKSymmetrySystem> display;
    EXPECT_EQ(system->QueryInterface(IID_IPKSymmetrySystem, display.OutVoid()), E_NOINTERFACE);
    QorComPtr<IPKModelObject> object;
    EXPECT_EQ(system->QueryInterface(IID_IPKModelObject, object.OutVoid()), S_OK);
}

}  // namespace
