// Study tables of the stand-in host and what fills them: the ".std" format, the rows a
// trajectory document's frames make through the host's utility, the array property that names
// the columns, and the values the frames of an ".xtd" hold.
#include "host/study_table_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "documents_test_support.h"
#include "host/chart_document.h"
#include "host/grid_document.h"
#include "host/in_memory_host.h"
#include "host/memory_stream.h"
#include "host/model_document.h"
#include "host/state_definitions.h"
#include "host/text_document.h"
#include "host/variant_data_dimension.h"
#include "interfaces/ruvex.h"

namespace {

using Host::CModelDocument;
using Host::CStudyTableDocument;

// A project with the ten-frame search imported as a document of it, and the analysis logic's
// state made from its definitions.
class StudyTableTest : public HostDocumentTest {
protected:
    // The order of the steps counts: the class registrations come before the base SetUp, the
    // folder is emptied before the host is made over it, and the fixture file is copied before
    // ImportDocument asks for it by name. A failed ASSERT here ends the setup and keeps the test
    // body from running, while TearDown still runs.
    void SetUp() override {
        // The classes the host registers replace one another: registered before the count, they
        // leave it as it was once the project is gone.
        Host::RegisterChartDocumentClasses();
        Host::RegisterModelDocumentClasses();
        Host::RegisterStudyTableDocumentClass();
        Host::RegisterMemoryStreamClass();
        Host::RegisterVariantDataDimensionClass();
        Host::RegisterGridDocumentClass();
        Host::RegisterTextDocumentClass();
        HostDocumentTest::SetUp();
        // The process id keeps test processes that run at the same time out of one another's
        // folders.
        m_folder = (std::filesystem::temp_directory_path() /
                    ("quarzel-studies-" + std::to_string(::getpid())))
                       .string();
        // A run that ended early may have left a folder under the same process id, so it is
        // emptied before use as well as in TearDown.
        std::filesystem::remove_all(m_folder);
        m_host = std::make_unique<Host::InMemoryHost>(m_folder);
        m_host->ContainerRoot()->get_DocumentManager(m_documents.Out());
        // The copy's file name without its extension becomes the document's name, which the tests
        // expect in the first column of every row as "Ten frame search".
        std::filesystem::copy_file(HostFixture("ten_frame_search.xtd"),
                                   m_host->DocumentsFolder() + "/Ten frame search.xtd");
        QorComPtr<IHFDocumentRoot> imported;
        ASSERT_EQ(m_documents->ImportDocument(0, QorBSTR("Ten frame search.xtd").Get(),
                                              QorVariant().Get(), QorVariant().Get(),
                                              QorVariant().Get(), imported.Out()),
                  S_OK)
            << QorResult::LastDescription();
        // The imported root is a local reference that ends with SetUp, so the document is kept
        // through a member for the tests to use.
        m_search = QorComPtr<CModelDocument>(
            dynamic_cast<CModelDocument*>(Host::DocumentOf(imported.Get())));
        ASSERT_EQ(m_host->Extension()->CreateState(QorBSTR("TRJAnalysis").Get(), m_state.Out()),
                  S_OK);
        // The table is made directly, not through the document manager. It starts without columns
        // or rows, which the refusal test relies on when it expects both counts to be 0.
        m_table = QorComPtr<CStudyTableDocument>::Adopt(Host::NewStudyTableDocument());
        // This comes last, so that what the setup itself caused is not among the observations a
        // test looks at.
        Host::ResetObservations();
    }
    // Everything goes in the reverse order of its making: the references before the host they came
    // from, the folder once the host no longer uses it, and the base TearDown last, when nothing
    // of the project is held any more.
    void TearDown() override {
        m_table.Release();
        m_state.Release();
        m_search.Release();
        m_documents.Release();
        m_host.reset();
        std::filesystem::remove_all(m_folder);
        HostDocumentTest::TearDown();
    }

    // Each call fetches a new access, but all of them work on the one list in m_state, so a change
    // made through one is seen through the next. The checks are EXPECT because an ASSERT can't be
    // used in a function that returns a value.
    QorComPtr<IHFArrayPropertyAccess> List() {
        QorComPtr<IHFStateProperty> property;
        EXPECT_EQ(m_state->GetProperty(QorBSTR("PropertyList").Get(), property.Out()), S_OK);
        QorComPtr<IHFArrayPropertyAccess> access;
        EXPECT_EQ(property->get_ArrayAccess(access.Out()), S_OK);
        return access;
    }
    // Table and trajectory are taken as plain IUnknown, as the utility takes them, so a test can
    // hand over a document of the wrong kind. The container root is always the host's own; the
    // test of a null root calls the utility directly.
    HRESULT Insert(IUnknown* table, IUnknown* trajectory, IHFArrayPropertyAccess* names) {
        return Ruvex::Document::InsertTrajectory(table, trajectory, names, m_host->ContainerRoot());
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        // Columns are numbered from 1, so the loop includes ColumnCount() itself.
        for (LONG column = 1; column <= m_table->ColumnCount(); ++column)
            titles.push_back(m_table->ColumnTitle(column));
        return titles;
    }
    // A row as the log spells its cells.
    std::vector<std::string> Row(LONG row) const {
        std::vector<std::string> cells;
        // Cell takes the column first and the row second. In the spelled form a text is in quotes,
        // a number is bare and a cell without a value reads as empty, so the text "1" and the
        // number 1 stay distinct.
        for (LONG column = 1; column <= m_table->ColumnCount(); ++column)
            cells.push_back(Host::LoggedValue(m_table->Cell(column, row)));
        return cells;
    }

    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    QorComPtr<IHFDocumentManager> m_documents;
    QorComPtr<CModelDocument> m_search;
    QorComPtr<IHFState> m_state;
    QorComPtr<CStudyTableDocument> m_table;
};

using Cells = std::vector<std::string>;

// The insertion supplies the Document and Frame columns itself and then one column for each name
// in the list. The name at index n of a fresh table thus lands in column n + 2: "Rwp", the first,
// is column 3.
TEST_F(StudyTableTest, EveryFrameOfTheTrajectoryDocumentIsARowOfItsValues) {
    ASSERT_EQ(Insert(m_table->Unknown(), m_search->Unknown(), List().Get()), S_OK)
        << QorResult::LastDescription();
    EXPECT_EQ(Titles(),
              (Cells{"Document", "Frame", "Rwp", "Step Number", "Temperature", "Energy"}));
    ASSERT_EQ(m_table->RowCount(), 10);
    EXPECT_EQ(Row(1), (Cells{"\"Ten frame search\"", "1", "0.62", "100", "500", "-1205"}));
    // Frame 4 has no Energy in the document. Its cell stays empty instead of becoming 0, which
    // would pass for a real energy.
    EXPECT_EQ(Row(4), (Cells{"\"Ten frame search\"", "4", "0.44", "400", "425", "empty"}));
    EXPECT_EQ(Row(10), (Cells{"\"Ten frame search\"", "10", "0.333", "1000", "275", "-1250"}));

    // Another insertion appends its rows under the same columns; a name without a column adds
    // one, empty in the rows before.
    QorComPtr<IHFArrayPropertyAccess> names = List();
    // The list holds four names, so index 5 is one past its end and appends.
    ASSERT_EQ(names->put_Item(5, QorVariant::Text("Acceptance").Get()), S_OK);
    ASSERT_EQ(Insert(m_table->Unknown(), m_search->Unknown(), names.Get()), S_OK);
    // The six titles already there are matched and used again; only "Acceptance" is new, which
    // makes 6 + 1 = 7 columns.
    EXPECT_EQ(m_table->ColumnCount(), 7);
    EXPECT_EQ(m_table->ColumnTitle(7), "Acceptance");
    ASSERT_EQ(m_table->RowCount(), 20);
    // Row 1 was made before the seventh column existed and has been widened with an empty cell.
    EXPECT_EQ(Row(1).back(), "empty");
    // The first insertion made rows 1 to 10, so row 12 is frame 12 - 10 = 2 of the second. Its
    // last cell is empty too, since the frame holds no "Acceptance" value.
    EXPECT_EQ(Row(12),
              (Cells{"\"Ten frame search\"", "2", "0.55", "200", "475", "-1210", "empty"}));
    // The expected vector is built from a count and a value: two equal entries, one for each
    // insertion, naming the table and then the trajectory document.
    EXPECT_EQ(Host::CallLog::EntriesOf("Ruvex::Document::InsertTrajectory"),
              Cells(2, "Ruvex::Document::InsertTrajectory " + Host::Quote(m_table->Name()) +
                           " \"Ten frame search\""));

    // The table reads back from its file as it was.
    const std::string path = m_host->DocumentsFolder() + "/Studies.std";
    ASSERT_EQ(m_table->Save(path), S_OK);
    // Loading into a separate new table makes sure that what is compared comes from the file and
    // not from memory.
    auto reloaded = QorComPtr<CStudyTableDocument>::Adopt(Host::NewStudyTableDocument());
    ASSERT_EQ(reloaded->Load(path), S_OK) << QorResult::LastDescription();
    EXPECT_EQ(reloaded->ToText(), m_table->ToText());
    EXPECT_EQ(reloaded->Identifier(), m_table->Identifier());
    QorVariant cell;
    ASSERT_EQ(reloaded->get_Cell(3, 1, cell.Out()), S_OK);
    // The comparison is exact, so the file has to keep enough digits for 0.62 to read back as the
    // same double.
    EXPECT_EQ(cell.Double(), 0.62);
    QorBSTR title;
    // With 7 columns and 20 rows, column 8 and row 21 are the first positions out of range.
    EXPECT_EQ(reloaded->get_ColumnTitle(8, title.Out()), E_INVALIDARG);
    EXPECT_EQ(reloaded->get_Cell(1, 21, cell.Out()), E_INVALIDARG);
}

TEST_F(StudyTableTest, InsertTrajectoryRefusesWhatItCannotFill) {
    QorComPtr<IHFArrayPropertyAccess> names = List();
    // Both documents are made outside the project. The stray one has three frames and fails only
    // for want of a project; the other has no trajectory at all.
    auto stray = QorComPtr<CModelDocument>::Adopt(Host::NewTrajectoryDocument(3));
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    // The pointers are borrowed from the references above, which outlive the cases, so nothing
    // here is released.
    struct Case {
        const char* name;
        IUnknown* table;
        IUnknown* trajectory;
        IHFArrayPropertyAccess* names;
        IUnknown* root;
        HRESULT status;
    };
    IUnknown* root = m_host->ContainerRoot();
    // Each case spoils one argument and leaves the others valid, so the status can be put down to
    // that argument. A missing pointer gives E_POINTER; an object that is there but unfit gives
    // E_INVALIDARG.
    const Case kCases[] = {
        {"no table", nullptr, m_search->Unknown(), names.Get(), root, E_POINTER},
        {"no trajectory", m_table->Unknown(), nullptr, names.Get(), root, E_POINTER},
        {"no list", m_table->Unknown(), m_search->Unknown(), nullptr, root, E_POINTER},
        {"no container root", m_table->Unknown(), m_search->Unknown(), names.Get(), nullptr,
         E_POINTER},
        {"a model for the table", m_search->Unknown(), m_search->Unknown(), names.Get(), root,
         E_INVALIDARG},
        {"a model without trajectory", m_table->Unknown(), model->Unknown(), names.Get(), root,
         E_INVALIDARG},
        {"a trajectory of no project", m_table->Unknown(), stray->Unknown(), names.Get(), root,
         E_INVALIDARG},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ruvex::Document::InsertTrajectory(c.table, c.trajectory, c.names, c.root),
                  c.status);
        // The arguments have to be judged before the table is touched: not even the Document and
        // Frame columns may be left behind. All cases share one table, so a leftover would also
        // show in those that follow.
        EXPECT_EQ(m_table->RowCount(), 0);
        EXPECT_EQ(m_table->ColumnCount(), 0);
    }
    // The arguments of the next call are all valid, so the planned fault alone can explain its
    // failure. Its status and description must both come through to the caller.
    Host::PlanFault("Ruvex::Document::InsertTrajectory", E_ACCESSDENIED, "The table is locked.");
    EXPECT_EQ(Insert(m_table->Unknown(), m_search->Unknown(), names.Get()), E_ACCESSDENIED);
    EXPECT_EQ(QorResult::LastDescription(), "The table is locked.");
    EXPECT_EQ(m_table->RowCount(), 0);
}

// "PropertyList" is a text array: its items read by index and change one at a time or whole, and
// every change reaches the state's sinks as a write of the property.
TEST_F(StudyTableTest, AnArrayPropertyIsReadAndChangedThroughItsAccess) {
    QorComPtr<IHFArrayPropertyAccess> names = List();
    LONG count = 0;
    ASSERT_EQ(names->get_Count(&count), S_OK);
    ASSERT_EQ(count, 4);
    std::vector<std::string> items;
    for (LONG index = 1; index <= count; ++index) {
        QorVariant item;
        ASSERT_EQ(names->get_Item(index, item.Out()), S_OK);
        items.push_back(item.Text());
    }
    EXPECT_EQ(items, (std::vector<std::string>{"Rwp", "Step Number", "Temperature", "Energy"}));
    QorVariant item;
    // Reading accepts 1 to 4 here, so 0 and 5 both fail. Writing reaches one further, since index
    // 5 appends, but 6 would leave a gap and is refused.
    EXPECT_EQ(names->get_Item(0, item.Out()), E_INVALIDARG);
    EXPECT_EQ(names->get_Item(5, item.Out()), E_INVALIDARG);
    EXPECT_EQ(names->put_Item(6, QorVariant::Text("Beyond").Get()), E_INVALIDARG);
    // The index is valid and the type is wrong: an item of a text array has to be a text.
    EXPECT_EQ(names->put_Item(1, QorVariant::Int(7).Get()), DISP_E_TYPEMISMATCH);
    // Writing to index 1 replaces an item and leaves the count at 4; writing to index 5 appends
    // and brings it to 5.
    ASSERT_EQ(names->put_Item(1, QorVariant::Text("R-factor").Get()), S_OK);
    ASSERT_EQ(names->put_Item(5, QorVariant::Text("Acceptance").Get()), S_OK);
    ASSERT_EQ(names->get_Count(&count), S_OK);
    EXPECT_EQ(count, 5);

    // The whole array as the property's value.
    QorComPtr<IHFStateProperty> property;
    // The property is fetched anew from the state, so finding the changes in its value shows that
    // they reached the state and not just the access object.
    ASSERT_EQ(m_state->GetProperty(QorBSTR("PropertyList").Get(), property.Out()), S_OK);
    QorVariant whole;
    ASSERT_EQ(property->get_Value(whole.Out()), S_OK);
    std::vector<std::string> texts;
    ASSERT_TRUE(Host::TextArrayItems(whole, &texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"R-factor", "Step Number", "Temperature", "Energy",
                                               "Acceptance"}));
    ASSERT_EQ(property->put_Value(Host::TextArrayValue({"Rwp"}).Get()), S_OK);
    // The access was obtained before the whole value was replaced, yet it reports the new count:
    // it reads the current list and keeps no copy of its own.
    ASSERT_EQ(names->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    // A single text is not accepted as an array of one item. The status also differs from that of
    // a wrongly typed item, which is DISP_E_TYPEMISMATCH.
    EXPECT_EQ(property->put_Value(QorVariant::Text("Rwp").Get()), E_INVALIDARG);

    // Only an array property has an array access.
    QorComPtr<IHFStateProperty> line;
    ASSERT_EQ(m_state->GetProperty(QorBSTR("LineStyle").Get(), line.Out()), S_OK);
    QorComPtr<IHFArrayPropertyAccess> none;
    EXPECT_EQ(line->get_ArrayAccess(none.Out()), E_NOINTERFACE);
    EXPECT_FALSE(none);
    // This property does have an array access, as List() relies on, so the refusal here comes from
    // the planned fault.
    Host::PlanFault("IHFStateProperty::get_ArrayAccess", E_FAIL, "The host refuses.");
    EXPECT_EQ(property->get_ArrayAccess(none.Out()), E_FAIL);
}

// The analysis logic's settings: the plotted properties by the names of the analysis, the line
// style and the list of a study table's columns.
TEST_F(StudyTableTest, TheAnalysisLogicHasItsStateDefinitions) {
    const Host::StateDefinition* analysis = Host::FindLogicState("TRJAnalysis");
    ASSERT_NE(analysis, nullptr);
    // The map holds pointers into the definition found above and copies nothing. Looking up by
    // name keeps the test independent of the order of the properties.
    std::map<std::string, const Host::PropertyDefinition*> byName;
    for (const Host::PropertyDefinition& property : *analysis) byName[property.name] = &property;
    for (const char* axis : {"xProperty", "yProperty"}) {
        SCOPED_TRACE(axis);
        const Host::PropertyDefinition& property = *byName.at(axis);
        ASSERT_EQ(property.kind, Host::PropertyKind::Enumeration);
        std::vector<std::string> labels;
        for (const Host::EnumLabel& label : property.labels) {
            // The value is compared before the label is appended, so the first label must have
            // value 1, the second 2 and so on, without gaps.
            EXPECT_EQ(label.value, static_cast<LONG>(labels.size()) + 1);
            labels.push_back(label.label);
        }
        // The positions differ from those in "PropertyList": "Frame Number" stands fourth here and
        // moves "Energy" to 5, while the list has "Energy" at 4. An axis value can't serve as an
        // index into the list.
        EXPECT_EQ(labels, (std::vector<std::string>{"Rwp", "Step Number", "Temperature",
                                                    "Frame Number", "Energy"}));
    }
    // By the labels above, 2 is "Step Number" and 1 is "Rwp", so the default plot shows Rwp
    // against the step number.
    EXPECT_EQ(byName.at("xProperty")->defaultValue.GetInteger(), 2);
    EXPECT_EQ(byName.at("yProperty")->defaultValue.GetInteger(), 1);
    ASSERT_EQ(byName.at("LineStyle")->labels.size(), 2u);
    EXPECT_EQ(byName.at("LineStyle")->labels[0].value, 1);
    EXPECT_EQ(byName.at("LineStyle")->labels[1].value, 2);
    EXPECT_EQ(byName.at("PropertyList")->kind, Host::PropertyKind::TextArray);
}

// The values of a trajectory's frames live in its ".xtd" text.
TEST_F(StudyTableTest, FrameValuesAreKeptInTheTrajectoryText) {
    // The text must match the fixture exactly, so order, spacing and the spelling of numbers all
    // have to survive reading and writing.
    EXPECT_EQ(m_search->ToText(), ReadWholeFile(HostFixture("ten_frame_search.xtd")));
    const Host::CTrajectoryObject& frames = *m_search->Trajectory();
    EXPECT_EQ(frames.FrameValue(3, "Step Number"), 300.0);
    // A frame without the value and a frame beyond the ten both give no value, so a caller can't
    // tell the two apart by the result.
    EXPECT_EQ(frames.FrameValue(4, "Energy"), std::nullopt);
    EXPECT_EQ(frames.FrameValue(11, "Rwp"), std::nullopt);
    // With two frames, 1 and 2 are the valid numbers; 3 and 0 are the nearest ones outside and are
    // refused with false. The value 0.125 is exact in binary, so rounding plays no part in the
    // comparison.
    auto written = QorComPtr<CModelDocument>::Adopt(Host::NewTrajectoryDocument(2));
    EXPECT_TRUE(written->Trajectory()->SetFrameValue(2, "Rwp", 0.125));
    EXPECT_FALSE(written->Trajectory()->SetFrameValue(3, "Rwp", 0.5));
    EXPECT_FALSE(written->Trajectory()->SetFrameValue(0, "Rwp", 0.5));
    // The document starts with no frames, so both the frame count and the value have to come from
    // the text.
    auto reloaded = QorComPtr<CModelDocument>::Adopt(Host::NewTrajectoryDocument(0));
    ASSERT_EQ(reloaded->FromText(written->ToText()), S_OK);
    EXPECT_EQ(reloaded->Trajectory()->FrameValue(2, "Rwp"), 0.125);

    struct Case {
        const char* text;
        const char* message;
    };
    const Case kCases[] = {
        {"xtd 1\nframes 2\nvalue 3 Rwp 0.5\nend\n",
         "line 4: a value of frame 3 beyond the 2 frames"},
        {"xtd 1\nframes 2\nvalue 0 Rwp 0.5\nend\n", "line 3: a frame is numbered from 1"},
        {"xtd 1\nframes 2\nvalue 1 Rwp\nend\n", "line 3: 'value' expects 3 fields, found 2"},
        {"xtd 1\nframes 2\nvalue 1 Rwp low\nend\n", nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reloaded->FromText(c.text), E_FAIL);
        if (c.message) {
            EXPECT_EQ(QorResult::LastDescription(), c.message);
        }
        // The document still holds the value from the good text before the loop, so a failed read
        // must leave the old content in place.
        EXPECT_EQ(reloaded->Trajectory()->FrameValue(2, "Rwp"), 0.125);
    }
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    // Values belong to the frames of a trajectory, so a document made as a plain model refuses the
    // line.
    EXPECT_EQ(model->FromText("xsd 1\nvalue 1 Rwp 0.5\nend\n"), E_FAIL);
}

TEST_F(StudyTableTest, MalformedTablesAreRefusedAndTheTableStaysAsItWas) {
    // A good table comes first, so that each failed read below has something it could damage.
    ASSERT_EQ(m_table->FromText("std 1\ndocument Kept\ncolumn A\nrow i4:1\nend\n"), S_OK);
    struct Case {
        const char* text;
        const char* message;
    };
    // Several of these texts fail only after valid lines, such as a column or a whole row, have
    // been read. What was read up to the error must not reach the table. In the file all columns
    // come before the first row, unlike an insertion, which may add a column to a table that has
    // rows.
    const Case kCases[] = {
        {"xcd 1\nend\n", "line 1: expected the header 'std 1'"},
        {"std 1\ncolumn A\nrow i4:1 i4:2\nend\n", "line 3: 'row' expects 1 fields, found 2"},
        {"std 1\ncolumn A\nrow bool:true\nend\n",
         "line 3: a cell holds a text, a number or nothing"},
        {"std 1\ncolumn A\nrow empty\ncolumn B\nend\n", "line 4: a column after the first row"},
        {"std 1\ncolumn A\n", "unexpected end of text after line 2, expected 'end'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(m_table->FromText(c.text), E_FAIL);
        EXPECT_EQ(QorResult::LastDescription(), c.message);
        // Name and cell are checked after each case, as a partial read could replace one and leave
        // the other.
        EXPECT_EQ(m_table->Name(), "Kept");
        EXPECT_EQ(Host::LoggedValue(m_table->Cell(1, 1)), "1");
    }
}

}  // namespace
