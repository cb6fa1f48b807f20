// 3D model and trajectory documents of the stand-in host: the ".xsd" and ".xtd" formats, symmetry
// operators, the model faces and the trajectory object.
#include "host/model_document.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "documents_test_support.h"
#include "host/memory_stream.h"
#include "server/trajectory_writer.h"

namespace {

using Host::CModelDocument;
using Host::SymmetryOperator;

using ModelDocumentTest = HostDocumentTest;

// Takes ownership of the fresh document and fills it from a fixture. A failed load is recorded
// with the host's text but does not stop the test, and the document is returned even then.
QorComPtr<CModelDocument> Loaded(CModelDocument* fresh, const char* fixture) {
    auto document = QorComPtr<CModelDocument>::Adopt(fresh);
    EXPECT_EQ(document->Load(HostFixture(fixture)), S_OK) << QorResult::LastDescription();
    return document;
}

TEST_F(ModelDocumentTest, FixturesLoadAndSaveToTheSameText) {
    QorComPtr<CModelDocument> crystal = Loaded(Host::NewModelDocument(), "rutile_crystal.xsd");
    // The comparison is byte for byte, so the fixture must be kept exactly as ToText writes it,
    // down to spacing and number format.
    EXPECT_EQ(crystal->ToText(), ReadWholeFile(HostFixture("rutile_crystal.xsd")));
    EXPECT_EQ(crystal->Periodicity(), 3);
    EXPECT_EQ(crystal->Operators().size(), 16u);
    ASSERT_EQ(crystal->AtomCount(), 2);
    // Atoms are numbered from 1, so 2 is the last of the two.
    EXPECT_EQ(crystal->Atom(2).element, "O");
    EXPECT_DOUBLE_EQ(crystal->Atom(2).x, 0.3048);
    EXPECT_DOUBLE_EQ(crystal->Cell().c, 2.959);

    // The document starts with no frames, and loading replaces that with the file's ten and its
    // current frame, 3.
    QorComPtr<CModelDocument> trajectory =
        Loaded(Host::NewTrajectoryDocument(0), "ten_frame_trajectory.xtd");
    EXPECT_EQ(trajectory->ToText(), ReadWholeFile(HostFixture("ten_frame_trajectory.xtd")));
    ASSERT_TRUE(trajectory->IsTrajectory());
    EXPECT_EQ(trajectory->Trajectory()->FrameCount(), 10);
    EXPECT_EQ(trajectory->Trajectory()->CurrentFrame(), 3);
    EXPECT_EQ(trajectory->ProgId(), Host::kTrajectoryDocumentProgId);
}

TEST_F(ModelDocumentTest, SavedModelLoadsBackEqual) {
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    // The tab is there to show that a name with a control character survives being written as one
    // field of a text format.
    model->SetName("Cimetidine\ttrial");
    model->SetCell(Host::ModelCell{10.38, 18.82, 6.82, 90.0, 106.5, 90.0});
    // One third has no finite decimal form, so it comes back equal only if enough digits are
    // written. The check after loading therefore compares exactly and allows no rounding.
    model->AddAtom(Host::ModelAtom{"S", 0.125, -0.5, 1.0 / 3.0, 0.5, 0.0125});
    // Parse answers an optional; the stars are allowed because both triplets are valid.
    model->SetOperators(
        {*SymmetryOperator::Parse("x,y,z"), *SymmetryOperator::Parse("-x,y+1/2,-z+1/2")});
    std::string path = ::testing::TempDir() + "saved_model.xsd";
    ASSERT_EQ(model->Save(path), S_OK);

    auto reloaded = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    ASSERT_EQ(reloaded->Load(path), S_OK) << QorResult::LastDescription();
    EXPECT_EQ(reloaded->ToText(), model->ToText());
    EXPECT_EQ(reloaded->Atom(1).z, 1.0 / 3.0);
    // The identifier is stored in the file, so a saved document keeps it when loaded into a new
    // object.
    EXPECT_EQ(reloaded->Identifier(), model->Identifier());
    std::remove(path.c_str());
}

// Motion groups, torsion twisters with their monitors and the symmetry systems travel in the text
// and through the persistence stream, numbers bit for bit.
TEST_F(ModelDocumentTest, GroupsTwistersMonitorsAndSystemsTravelWithTheModel) {
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    model->SetPeriodicity(3);
    model->SetCell(Host::ModelCell{7.1, 9.3, 11.7, 90, 100, 90});
    for (double x : {0.1, 0.2, 0.3, 0.4, 1.0 / 3.0})
        model->AddAtom(Host::ModelAtom{"C", x, x / 7.0, -x, 1, 0});
    // Groups and twisters name atoms by number, so the atoms have to be added before them.
    model->AddMotionGroup({1, 2, 3});
    // The atoms are given in falling order on purpose: a group keeps the order it was given and
    // does not sort it.
    model->AddMotionGroup({5, 4});
    model->AddTorsionTwister(Host::TorsionAtoms{1, 2, 3, 4, {4, 5}}, false);
    model->AddTorsionTwister(Host::TorsionAtoms{4, 3, 2, 1, {1}}, true);
    // One call gives a count of 2, because a new model already has one system.
    model->AddSymmetrySystem();
    const std::string text = model->ToText();
    // In "twister 1 2 3 4 0 4 5" the first four numbers are the atoms a to d, 0 hides the monitor,
    // and 4 and 5 are the moving side. The second twister shows its monitor (1) and moves atom 1
    // alone, its own d.
    EXPECT_NE(text.find("\ngroup 5 4\ntwister 1 2 3 4 0 4 5\ntwister 4 3 2 1 1 1\n"
                        "symmetrysystems 2\n"),
              std::string::npos)
        << text;

    auto reloaded = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    ASSERT_EQ(reloaded->FromText(text), S_OK) << QorResult::LastDescription();
    EXPECT_EQ(reloaded->ToText(), text);
    ASSERT_EQ(reloaded->MotionGroupCount(), 2);
    EXPECT_EQ(reloaded->MotionGroup(2)->Atoms(), (std::vector<LONG>{5, 4}));
    EXPECT_FALSE(reloaded->TorsionTwister(1)->MonitorVisible());
    EXPECT_TRUE(reloaded->TorsionTwister(2)->MonitorVisible());
    EXPECT_EQ(reloaded->SymmetrySystemCount(), 2);
    // The fifth atom was given one third divided by 7, which must return as exactly one
    // twenty-first.
    EXPECT_EQ(reloaded->Atom(5).y, 1.0 / 21.0);

    auto stream = QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream("", true, "", false));
    QorComPtr<IHFPersistence> from(model->Unknown(), IID_IHFPersistence, true);
    auto copy = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    QorComPtr<IHFPersistence> into(copy->Unknown(), IID_IHFPersistence, true);
    ASSERT_EQ(stream->Open(3, QorVariant().Get()), S_OK);
    ASSERT_EQ(from->SaveTo(stream.Get(), QorVariant().Get(), QorVariant::Int(32768).Get()), S_OK);
    // Saving wrote from the start onwards, so the stream is put back to its first byte before the
    // copy reads it.
    ASSERT_EQ(stream->Seek(0, 0, nullptr), S_OK);
    ASSERT_EQ(into->LoadFrom(stream.Get(), QorVariant().Get(), QorVariant::Int(32768).Get()), S_OK);
    // Whatever stands ahead of the document line is left out of the comparison, and everything
    // from that line on must agree. Should the line be missing, substr throws and the test fails.
    EXPECT_EQ(copy->ToText().substr(copy->ToText().find("\ndocument")),
              text.substr(text.find("\ndocument")));
}

// A text is accepted whole or not at all: each case breaks one rule and must leave no trace in the
// document it was read into.
TEST_F(ModelDocumentTest, MalformedTextIsRefusedAndTheDocumentStaysAsItWas) {
    struct Case {
        const char* name;
        bool trajectory;
        const char* text;
        const char* message;
    };
    const Case kCases[] = {
        {"trajectory header for a model", false, "xtd 1\nframes 1\nend\n",
         "line 1: expected the header 'xsd 1'"},
        {"model header for a trajectory", true, "xsd 1\nend\n",
         "line 1: expected the header 'xtd 1'"},
        {"frames in a model", false, "xsd 1\nframes 3\nend\n",
         "line 2: 'frames' belongs to a trajectory"},
        {"two trajectories in a model", false, "xsd 1\ntrajectory\ntrajectory\nend\n",
         "line 3: a model holds one trajectory"},
        {"another parent", false, "xsd 1\ntrajectory\nparent atom 3\nend\n",
         "line 3: a trajectory's parent is 'root'"},
        {"trajectory without frames", true, "xtd 1\nend\n",
         "line 2: a trajectory document needs 'frames'"},
        {"current frame past the last", true, "xtd 1\nframes 4\ncurrentframe 5\nend\n",
         "line 4: current frame 5 outside 1 to 4"},
        {"periodicity 4", false, "xsd 1\nperiodicity 4\nend\n", "line 2: periodicity is 0 to 3"},
        {"cell of five numbers", false, "xsd 1\ncell 1 2 3 90 90\nend\n",
         "line 2: 'cell' expects 6 fields, found 5"},
        {"cell with no volume", false, "xsd 1\ncell 1 1 1 150 150 150\nend\n",
         "line 2: the cell parameters make no cell"},
        {"operator of two rows", false, "xsd 1\nsymmetry x,y\nend\n",
         "line 2: 'x,y' is not a symmetry operator"},
        {"atom without U", false, "xsd 1\natom C 0 0 0 1\nend\n",
         "line 2: 'atom' expects 6 to 7 fields, found 5"},
        {"atom with a fractional ID", false, "xsd 1\natom C 0 0 0 1 0 2.5\nend\n",
         "line 2: '2.5' is not a whole number"},
        {"atom at infinity", false, "xsd 1\natom C inf 0 0 1 0\nend\n",
         "line 2: atom numbers must be finite"},
        {"truncated", false, "xsd 1\nperiodicity 3\n",
         "unexpected end of text after line 2, expected 'end'"},
        {"group of an atom not yet there", false,
         "xsd 1\natom C 0 0 0 1 0\ngroup 1 2\natom C 0 0 0 1 0\nend\n",
         "line 3: the model has no atom 2"},
        {"empty group", false, "xsd 1\natom C 0 0 0 1 0\ngroup\nend\n",
         "line 3: a motion group holds atoms"},
        {"twister without a moving side", false, "xsd 1\ntwister 1 2 3 4 1\nend\n",
         "line 2: a twister names a, b, c, d, its monitor (1 or 0) and its moving side"},
        {"twister whose moving side lacks d", false,
         "xsd 1\natom C 0 0 0 1 0\natom C 1 0 0 1 0\natom C 1 1 0 1 0\natom C 1 1 1 1 0\n"
         "twister 1 2 3 4 1 3\nend\n",
         "line 6: the moving side holds d and none of a, b and c"},
        {"monitor neither shown nor hidden", false,
         "xsd 1\natom C 0 0 0 1 0\natom C 1 0 0 1 0\natom C 1 1 0 1 0\natom C 1 1 1 1 0\n"
         "twister 1 2 3 4 2 4\nend\n",
         "line 6: a monitor is visible (1) or not (0)"},
        {"a negative count of systems", false, "xsd 1\nsymmetrysystems -1\nend\n",
         "line 2: a model has 0 to 16 symmetry systems"},
    };
    // The targets are loaded with real content, since an empty document could not show that a
    // failed read had wiped something.
    QorComPtr<CModelDocument> model = Loaded(Host::NewModelDocument(), "rutile_crystal.xsd");
    QorComPtr<CModelDocument> trajectory =
        Loaded(Host::NewTrajectoryDocument(0), "ten_frame_trajectory.xtd");
    const std::string modelBefore = model->ToText();
    const std::string trajectoryBefore = trajectory->ToText();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The same two documents serve all the cases, so a change that slipped in would also show
        // in the cases after it.
        CModelDocument* target = c.trajectory ? trajectory.Get() : model.Get();
        EXPECT_EQ(target->FromText(c.text), E_FAIL);
        EXPECT_EQ(QorResult::LastDescription(), c.message);
        EXPECT_EQ(target->ToText(), c.trajectory ? trajectoryBefore : modelBefore);
    }
}

// Checks what is accepted and the one form in which an operator is written back: lower case, no
// spaces, the axes first and the translation last as a fraction.
TEST(SymmetryOperatorTest, TripletsReadInTheirUsualForms) {
    struct Case {
        const char* triplet;
        const char* canonical;  // null: refused
    };
    // "1/2-x" becomes "-x+1/2", and 0.5 becomes 1/2. A translation is brought into the range from
    // 0 up to 1: -1/2 + 1 and 3/2 - 1 both give 1/2. Two rows, four rows, a doubled sign, an empty
    // row, an unknown letter and a fifth as translation are refused.
    const Case kCases[] = {
        {"x,y,z", "x,y,z"},          {" -X + 1/2 , y+0.5 ,-z+1/2", "-x+1/2,y+1/2,-z+1/2"},
        {"1/2-x,y,z", "-x+1/2,y,z"}, {"-x+y,-x,z+1/3", "-x+y,-x,z+1/3"},
        {"x,y,z-1/2", "x,y,z+1/2"},  // translations are taken modulo a lattice vector
        {"x,y,z+3/2", "x,y,z+1/2"},  {"x,y", nullptr},
        {"x,y,z,x", nullptr},        {"x,x,z", nullptr},  // no inverse
        {"x+1/5,y,z", nullptr},      {"x++y,y,z", nullptr},
        {"x,y,", nullptr},           {"a,y,z", nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.triplet);
        std::optional<SymmetryOperator> parsed = SymmetryOperator::Parse(c.triplet);
        // Stops at the first case whose acceptance is wrong, so a parsed operator is compared only
        // where there is a text to compare it with.
        ASSERT_EQ(parsed.has_value(), c.canonical != nullptr);
        if (parsed) {
            EXPECT_EQ(parsed->ToText(), c.canonical);
        }
    }
}

TEST(SymmetryOperatorTest, CompositionAppliesTheSecondAfterTheFirst) {
    SymmetryOperator fourFold = *SymmetryOperator::Parse("-y,x,z+1/4");
    SymmetryOperator mirror = *SymmetryOperator::Parse("x,-y,z");
    // (x,y,z) -> (-y,x,z+1/4) -> (-y,-x,z+1/4)
    EXPECT_EQ(fourFold.Then(mirror).ToText(), "-y,-x,z+1/4");
    // The order matters: here (x,y,z) -> (x,-y,z) -> (y,x,z+1/4), so the first row has the
    // opposite sign from the one above.
    EXPECT_EQ(mirror.Then(fourFold).ToText(), "y,x,z+1/4");
}

TEST_F(ModelDocumentTest, ModelFaceRefusesWhatNoModelCanHold) {
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    // An angle of 190 degrees cannot belong to a cell.
    EXPECT_EQ(model->SetCell(5.0, 5.0, 5.0, 90.0, 90.0, 190.0), E_INVALIDARG);
    EXPECT_EQ(QorResult::LastDescription(), "The cell parameters make no cell.");
    EXPECT_EQ(model->put_Periodicity(2), S_OK);
    // The refused value must not replace the 2 set just before, which is read back at the end of
    // the test.
    EXPECT_EQ(model->put_Periodicity(-1), E_INVALIDARG);
    // Only a plain symbol is taken as an element; a charge added to it is refused.
    EXPECT_EQ(model->AddAtom(QorBSTR("Ti 4+").Get(), 0, 0, 0, 1, 0), E_INVALIDARG);
    EXPECT_EQ(model->AddSymmetryOperator(QorBSTR("x,y,w").Get()), E_INVALIDARG);
    EXPECT_EQ(QorResult::LastDescription(), "'x,y,w' is not a symmetry operator.");
    EXPECT_EQ(model->AddSymmetryOperator(QorBSTR("y,z,x").Get()), S_OK);

    EXPECT_EQ(model->AddAtom(QorBSTR("Ti").Get(), 0.5, 0.25, 0, 1, 0.01), S_OK);
    QorBSTR element;
    double x = 0, y = 0, z = 0, occupancy = 0, uIso = 0;
    EXPECT_EQ(model->GetAtom(1, element.Out(), &x, &y, &z, &occupancy, &uIso), S_OK);
    EXPECT_EQ(element.ToString(), "Ti");
    EXPECT_EQ(y, 0.25);
    // The model holds one atom: the refused "Ti 4+" added nothing, so number 2 does not exist.
    EXPECT_EQ(model->GetAtom(2, element.Out(), &x, &y, &z, &occupancy, &uIso), E_INVALIDARG);
    LONG periodicity = -1;
    EXPECT_EQ(model->get_Periodicity(&periodicity), S_OK);
    EXPECT_EQ(periodicity, 2);
    EXPECT_TRUE(Host::CallLog::Contains("IPKAtomistic3dDocument::AddAtom Ti 0.5 0.25 0 1 0.01"));
}

// Follows one trajectory object through accepted, repeated and refused values, with a listener
// recording each change it is told of.
TEST_F(ModelDocumentTest, TrajectoryObjectKeepsItsFrameWithinRange) {
    auto document = QorComPtr<CModelDocument>::Adopt(Host::NewTrajectoryDocument(10));
    IPKModelObject* trajectory = document->Trajectory();
    std::vector<LONG> heard;
    document->Trajectory()->AddListener([&](LONG frame) { heard.push_back(frame); });
    // The status starts at -1 so that a call which never sets it is noticed.
    LONG status = -1;
    QorVariant frame;
    ASSERT_EQ(trajectory->GetProperty(QorBSTR("CurrentFrame").Get(), &status, frame.Out()), S_OK);
    EXPECT_EQ(status, kPropertyDone);
    EXPECT_EQ(frame.Type(), VT_I4);
    EXPECT_EQ(frame.GetInteger(), 1);

    // A value the property refuses is answered with status 1; an unknown property fails.
    struct Case {
        const char* property;
        QorVariant value;
        HRESULT status;
        LONG propertyStatus;
    };
    // The rows run in order on the same object. The first moves the frame from 1 to 7, and each
    // later one must leave it there. A frame given as text is refused even though "3" is within
    // range, and the frame count can be read but not set.
    const Case kCases[] = {
        {"CurrentFrame", QorVariant::Int(7), S_OK, kPropertyDone},
        {"CurrentFrame", QorVariant::Int(7), S_OK, kPropertyDone},  // unchanged: nobody is told
        {"CurrentFrame", QorVariant::Int(11), S_OK, kPropertyRefused},
        {"CurrentFrame", QorVariant::Int(0), S_OK, kPropertyRefused},
        {"CurrentFrame", QorVariant::Text("3"), S_OK, kPropertyRefused},
        {"FrameCount", QorVariant::Int(20), S_OK, kPropertyRefused},
        {"Frame", QorVariant::Int(2), E_INVALIDARG, kPropertyRefused},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(trajectory->SetProperty(QorBSTR(c.property).Get(), &status, c.value.Get()),
                  c.status);
        EXPECT_EQ(status, c.propertyStatus);
    }
    EXPECT_EQ(document->Trajectory()->CurrentFrame(), 7);
    // One entry for two requests of frame 7: listeners hear of changes, not of calls, and refused
    // values are not announced.
    EXPECT_EQ(heard, std::vector<LONG>{7});
    ASSERT_EQ(trajectory->GetProperty(QorBSTR("FrameCount").Get(), &status, frame.Out()), S_OK);
    EXPECT_EQ(frame.GetInteger(), 10);
    // An unknown name fails the call itself, unlike a refused value, where the call succeeds and
    // only the status tells. A caller has to look at both.
    EXPECT_EQ(trajectory->GetProperty(QorBSTR("Colour").Get(), &status, frame.Out()), E_INVALIDARG);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(Host::CallLog::Contains("IPKModelObject::SetProperty CurrentFrame i4:7"));
}

}  // namespace

namespace {

// Reads a property that must exist. The call has to succeed and the status has to match, and both
// failures name the property.
QorVariant Property(IPKModelObject* object, const char* name, LONG expectedStatus = kPropertyDone) {
    LONG status = -1;
    QorVariant value;
    EXPECT_EQ(object->GetProperty(QorBSTR(name).Get(), &status, value.Out()), S_OK) << name;
    EXPECT_EQ(status, expectedStatus) << name;
    return value;
}

// Hands the status back for the test to judge, since a refused value still answers S_OK. It does
// not suit unknown properties, whose call fails; the tests call SetProperty directly for those.
LONG Set(IPKModelObject* object, const char* name, const QorVariant& value) {
    LONG status = -1;
    EXPECT_EQ(object->SetProperty(QorBSTR(name).Get(), &status, value.Get()), S_OK) << name;
    return status;
}

TEST_F(ModelDocumentTest, AtomsAnswerTheirNumbersAndTheirPlace) {
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    // No ID is given, so the atom starts with 0.
    model->AddAtom({"O", 0.22, 0.22, 0, 0.5, 0.007});
    // The object is a live view of the atom, not a copy: the ID set through it appears in the
    // model at once.
    IPKModelObject* atom = model->AtomObject(1);
    EXPECT_EQ(Property(atom, "ID").GetInteger(), 0);
    EXPECT_EQ(Set(atom, "ID", QorVariant::Int(12)), kPropertyDone);
    EXPECT_EQ(model->Atom(1).id, 12);
    // The type counts as well as the content: "12" as text is not converted to a number.
    EXPECT_EQ(Set(atom, "ID", QorVariant::Text("12")), kPropertyRefused);
    EXPECT_EQ(Set(atom, "ElementSymbol", QorVariant::Text("Ti 4+")), kPropertyRefused);
    // The position is read as an array of three numbers, and a single number is refused for it.
    EXPECT_EQ(Set(atom, "Position", QorVariant::Real(0.0)), kPropertyRefused);
    EXPECT_EQ(Property(atom, "Occupancy").Double(), 0.5);
    EXPECT_EQ(Property(atom, "UIso").Double(), 0.007);
    QorVariant position = Property(atom, "Position");
    ASSERT_EQ(position.Type(), VT_ARRAY | VT_R8);
    // Points into the array that position owns, so it must not be used after that variable is gone
    // or changed. The order is x, y, z.
    const auto* xyz = static_cast<const double*>(position.Get().parray->pvData);
    EXPECT_EQ(WemuExports::SafeArrayCount(position.Get().parray), 3u);
    EXPECT_EQ(xyz[0], 0.22);
    EXPECT_EQ(xyz[2], 0.0);
    LONG status = -1;
    EXPECT_EQ(atom->SetProperty(QorBSTR("Colour").Get(), &status, QorVariant::Int(1).Get()),
              E_INVALIDARG);
    EXPECT_EQ(status, kPropertyRefused);
}

TEST_F(ModelDocumentTest, AModelMakesOneTrajectoryUnderItsTreeRoot) {
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    QorComPtr<IPKModelObject> root, trajectory, other;
    ASSERT_EQ(model->get_TreeRoot(root.Out()), S_OK);
    EXPECT_EQ(Property(root.Get(), "Type").Text(), "TreeRoot");
    // S_FALSE is a success code, so a caller testing only for failure would miss it. The empty
    // pointer is the sign that nothing was made.
    EXPECT_EQ(model->CreateObject(QorBSTR("MotionGroup").Get(), other.Out()), S_FALSE);
    EXPECT_FALSE(other);
    ASSERT_EQ(model->CreateObject(QorBSTR("Trajectory").Get(), trajectory.Out()), S_OK);
    // The second request is refused, because a model holds at most one trajectory.
    EXPECT_EQ(model->CreateObject(QorBSTR("Trajectory").Get(), other.Out()), E_INVALIDARG);
    EXPECT_EQ(model->ProgId(), Host::kModelDocumentProgId);  // still an atomistic document

    auto elsewhere = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    // A parent has to be the root of the trajectory's own model. The root of another document is
    // refused and the parent stays empty. The cast picks the one face whose pointer stands for the
    // root.
    EXPECT_EQ(Set(trajectory.Get(), "Parent",
                  QorVariant::Unknown(static_cast<IPKModelObject*>(elsewhere->TreeRoot()))),
              kPropertyRefused);
    EXPECT_TRUE(Property(trajectory.Get(), "Parent").IsEmpty());
    EXPECT_EQ(Set(trajectory.Get(), "Parent", QorVariant::Unknown(root.Get())), kPropertyDone);
    EXPECT_EQ(Set(trajectory.Get(), "TrajectoryType", QorVariant::Text("trj")), kPropertyDone);
    // The refused number leaves the "trj" set just before in place, and that is what the reloaded
    // model shows.
    EXPECT_EQ(Set(trajectory.Get(), "TrajectoryType", QorVariant::Int(1)), kPropertyRefused);

    // Saved as ".xsd" text and read back, the trajectory keeps its parent, type and frames.
    model->AddAtom({"Ti", 0, 0, 0, 1, 0.006, 1});
    auto reloaded = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    ASSERT_EQ(reloaded->FromText(model->ToText()), S_OK) << QorResult::LastDescription();
    EXPECT_EQ(reloaded->ToText(), model->ToText());
    ASSERT_TRUE(reloaded->Trajectory());
    QorVariant parent = Property(reloaded->Trajectory(), "Parent");
    ASSERT_EQ(parent.Type(), VT_UNKNOWN);
    // Pointers are compared, so both sides must come from the same face of the root. The parent is
    // rebuilt as the new model's root, not as a link to the old one.
    EXPECT_EQ(parent.Get().punkVal, static_cast<IPKModelObject*>(reloaded->TreeRoot()));
    EXPECT_EQ(Property(reloaded->Trajectory(), "TrajectoryType").Text(), "trj");
    EXPECT_EQ(reloaded->Atom(1).id, 1);
}

// A launch's ".xtd" (a model with a "trj" trajectory of no frames) takes the frames and values of
// the search's ".trj" of the same name; frames the file saved itself come first.
TEST_F(ModelDocumentTest, ATrajectoryFileBesideGivesTheFramesTheModelDidNotSave) {
    // The process id keeps runs at the same time from sharing the folder.
    const std::string folder = ::testing::TempDir() + "quarzel-xtd-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    // Makes the text of a model whose trajectory has the given type and number of frames. Each of
    // these frames carries an Rwp of 7.5 times its number, so two frames give 7.5 and 15, values
    // the trajectory file does not contain. Without frames the current frame is 0, otherwise 1.
    auto launchModel = [](const char* type, LONG ownFrames) {
        auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
        QorComPtr<IPKModelObject> trajectory;
        EXPECT_EQ(model->CreateObject(QorBSTR("Trajectory").Get(), trajectory.Out()), S_OK);
        Set(trajectory.Get(), "TrajectoryType", QorVariant::Text(type));
        model->Trajectory()->SetFrames(ownFrames, ownFrames > 0 ? 1 : 0);
        for (LONG frame = 1; frame <= ownFrames; ++frame)
            model->Trajectory()->SetFrameValue(frame, "Rwp", 7.5 * frame);
        return model->ToText();
    };
    {
        // The file is closed and the writer gone before any model looks for it, so the frames are
        // complete on disk.
        Server::TrajectoryWriter writer(folder + "/Job1.trj", {"search", 1, "", ""});
        // Frames 1 to 3 get the step numbers 10, 20 and 30, the temperatures 300, 150 and 100, the
        // energies -2, -4 and -6, and the Rwp values 39, 38 and 37. Each has one atom while the
        // launch model has none, and the frames are taken all the same.
        for (int k = 1; k <= 3; ++k) {
            Server::TrajectoryFrame frame;
            frame.stepNumber = 10 * k;
            frame.temperature = 300.0 / k;
            frame.energy = -2.0 * k;
            frame.rwp = 40.0 - k;
            frame.x = {0.5 * k};
            frame.y = {0.0};
            frame.z = {1.0};
            writer.WriteFrame(frame);
        }
        writer.Close();
    }
    // The temporary stream closes at the end of the statement, which puts the text on disk before
    // it is read.
    std::ofstream(folder + "/Bad.trj", std::ios::binary) << "not a trajectory";
    struct Case {
        const char* name;
        const char* file;
        const char* type;
        LONG ownFrames;
        LONG frames;
        std::vector<double> rwp;
    };
    // The file is looked for under the model's name: "Job1.xtd" finds "Job1.trj", and "Job2.xtd"
    // finds nothing. A missing or unreadable file does not fail the load; the trajectory just
    // stays without frames.
    const Case kCases[] = {
        {"the search's frames", "Job1.xtd", "trj", 0, 3, {39, 38, 37}},
        {"its own frames first", "Job1.xtd", "trj", 2, 2, {7.5, 15}},
        {"another kind of trajectory", "Job1.xtd", "xtd", 0, 0, {}},
        {"no trajectory file", "Job2.xtd", "trj", 0, 0, {}},
        {"a file that does not read", "Bad.xtd", "trj", 0, 0, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.file;
        // The cases named "Job1.xtd" overwrite each other's model, while the ".trj" beside it
        // stays the same for all of them.
        std::ofstream(path, std::ios::binary) << launchModel(c.type, c.ownFrames);
        auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
        ASSERT_EQ(model->Load(path), S_OK) << QorResult::LastDescription();
        ASSERT_TRUE(model->Trajectory());
        Host::CTrajectoryObject* trajectory = model->Trajectory();
        EXPECT_EQ(trajectory->FrameCount(), c.frames);
        std::vector<double> rwp;
        // A frame without the value is recorded as -1, so a gap shows up in the comparison instead
        // of shifting the list.
        for (LONG frame = 1; frame <= trajectory->FrameCount(); ++frame)
            rwp.push_back(trajectory->FrameValue(frame, "Rwp").value_or(-1));
        EXPECT_EQ(rwp, c.rwp);
        if (c.ownFrames > 0) {
            // A model with its own frames takes nothing from the file, not even values its frames
            // lack.
            EXPECT_FALSE(trajectory->FrameValue(1, "Temperature"));
        }
        // Only the first case ends with three frames, so the checks below are for the search's
        // frames alone.
        if (c.frames != 3) continue;
        // The model was saved with current frame 0, and taking the frames moves it to the first.
        EXPECT_EQ(trajectory->CurrentFrame(), 1);
        for (LONG frame = 1; frame <= 3; ++frame) {
            EXPECT_EQ(Set(trajectory, "CurrentFrame", QorVariant::Int(frame)), kPropertyDone);
            EXPECT_EQ(*trajectory->FrameValue(frame, "Step Number"), 10.0 * frame);
            EXPECT_EQ(*trajectory->FrameValue(frame, "Temperature"), 300.0 / frame);
            EXPECT_EQ(*trajectory->FrameValue(frame, "Energy"), -2.0 * frame);
        }
        // The range follows the frames taken from the file, so 4 lies just past the last one.
        EXPECT_EQ(Set(trajectory, "CurrentFrame", QorVariant::Int(4)), kPropertyRefused);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
