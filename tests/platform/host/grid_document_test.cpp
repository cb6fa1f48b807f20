// The stand-in grid document: sheets, typed cells, selection, bulk updates, the document root,
// the class registry and the ".xgd" round trip.
#include "host/grid_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host_log.h"
#include "host/memory_stream.h"
#include "qor/qor_types.h"

namespace {

// Exercises a grid document through its COM-style interfaces and the Host helper functions,
// checking results, error texts and logged calls. Every case works on its own fresh m_grid; many
// first call Fill, whose two-sheet content supplies the limits and values that later expectations
// quote, so changing Fill means updating those expectations. Failures are checked by status code
// and often also by the description left in QorResult. Persistence cases save m_grid and load the
// result into a second grid, through text, a file or a stream, then compare the two.
class GridDocumentTest : public ::testing::Test {
protected:
    // The call log is reached through static functions and outlives a single grid, so entries from
    // an earlier case would otherwise show up here. BulkUpdatesNestAndAreLogged compares the full
    // list of BeginUpdate entries and would fail on any leftover.
    void SetUp() override { Host::ResetObservations(); }
    void TearDown() override { Host::ResetObservations(); }

    // Uses EXPECT rather than ASSERT because a gtest ASSERT returns without a value and cannot
    // compile in a function that returns one. A failed lookup is therefore recorded, but the
    // caller carries on with whatever pointer came back. Indexes start at 1.
    QorComPtr<IPKGridSheet> Sheet(LONG index) {
        QorComPtr<IPKGridSheet> sheet;
        EXPECT_EQ(S_OK, m_grid->get_Sheet(index, sheet.Out()));
        return sheet;
    }
    QorVariant Cell(IPKGridSheet* sheet, LONG column, LONG row) {
        QorVariant value;
        EXPECT_EQ(S_OK, sheet->get_Cell(column, row, value.Out()));
        return value;
    }
    std::string Saved() {
        std::string text;
        EXPECT_EQ(S_OK, Host::SaveGridDocument(m_grid.Get(), &text));
        return text;
    }
    // Two sheets with every kind of cell, titles, formats, a laid-out column and a selection.
    void Fill() {
        // ASSERT leaves only Fill when it fails, so the calling test still continues with a partly
        // filled grid. Sheets, columns and rows are created before anything that addresses them,
        // since an index beyond the current count is refused.
        ASSERT_EQ(S_OK, m_grid->AddSheets(2));
        QorComPtr<IPKGridSheet> first = Sheet(1);
        ASSERT_EQ(S_OK, first->put_Name(QorBSTR("Summary").Get()));
        ASSERT_EQ(S_OK, first->put_ColumnCount(4));
        ASSERT_EQ(S_OK, first->put_ColumnTitle(1, QorBSTR("  #  ").Get()));
        // The tab and the quotes would break a naive line format, so this title checks that saving
        // escapes them and loading restores them.
        ASSERT_EQ(S_OK, first->put_ColumnTitle(4, QorBSTR("tab\there \"quoted\"").Get()));
        ASSERT_EQ(S_OK, first->AddRows(3));
        ASSERT_EQ(S_OK, first->put_Cell(1, 1, QorVariant::Text("line\nbreak\\").Get()));
        // 0.1 has no exact binary form, so it shows whether the saved text keeps enough digits to
        // give back the same double.
        ASSERT_EQ(S_OK, first->put_Cell(2, 1, QorVariant::Real(0.1).Get()));
        ASSERT_EQ(S_OK, first->put_Cell(3, 2, QorVariant::Int(-42).Get()));
        ASSERT_EQ(S_OK, first->put_Cell(4, 3, QorVariant::Boolean(true).Get()));
        // Formats and layout accept column index 0 as well as 1 to 4, whereas titles and cells
        // start at 1.
        ASSERT_EQ(S_OK, first->SetColumnFormat(0, 2));
        ASSERT_EQ(S_OK, first->SetColumnFormat(3, 4));
        ASSERT_EQ(S_OK, first->LayoutColumn(2));
        ASSERT_EQ(S_OK, m_grid->put_ActiveSheet(2));
        // Five mostly different values let a round trip notice swapped fields:
        // SaveAndLoadRoundTrip expects 2 in the second place and 4 in the fifth.
        ASSERT_EQ(S_OK, m_grid->SetSelection(1, 2, 3, 1, 4));
        ASSERT_EQ(S_OK, Host::SetGridDocumentIdentity(m_grid.Get(), "results", "doc-7"));
    }

    // gtest constructs a new fixture object for each test, so this initializer gives every case an
    // empty grid, created before SetUp runs.
    QorComPtr<IPKGridDocument> m_grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
};

TEST_F(GridDocumentTest, NewGridHasNoSheetsAndSheetOneBecomesActive) {
    LONG count = -1;
    ASSERT_EQ(S_OK, m_grid->get_SheetCount(&count));
    EXPECT_EQ(0, count);
    QorComPtr<IPKGridSheet> active;
    EXPECT_EQ(E_FAIL, m_grid->get_ActiveSheet(active.Out()));

    ASSERT_EQ(S_OK, m_grid->AddSheets(2));
    ASSERT_EQ(S_OK, m_grid->get_ActiveSheet(active.Out()));
    // Compares addresses, so the grid must hand out the same sheet object each time instead of a
    // new wrapper per call.
    EXPECT_EQ(Sheet(1).Get(), active.Get());
    ASSERT_EQ(S_OK, Sheet(2)->put_Name(QorBSTR("Best").Get()));
    QorComPtr<IPKGridSheet> named;
    ASSERT_EQ(S_OK, m_grid->get_SheetByName(QorBSTR("Best").Get(), named.Out()));
    EXPECT_EQ(Sheet(2).Get(), named.Get());

    // Starts from 9 so that the zeros below prove GetSelection wrote all five outputs.
    LONG selection[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(S_OK, m_grid->GetSelection(&selection[0], &selection[1], &selection[2], &selection[3],
                                         &selection[4]));
    for (LONG value : selection) EXPECT_EQ(0, value);
}

TEST_F(GridDocumentTest, RowsAndSheetsAreAppendedAfterTheExistingOnes) {
    ASSERT_EQ(S_OK, m_grid->AddSheets(1));
    QorComPtr<IPKGridSheet> sheet = Sheet(1);
    ASSERT_EQ(S_OK, sheet->put_ColumnCount(2));
    ASSERT_EQ(S_OK, sheet->AddRows(1));
    ASSERT_EQ(S_OK, sheet->put_Cell(2, 1, QorVariant::Text("kept").Get()));
    ASSERT_EQ(S_OK, sheet->AddRows(2));
    LONG rows = 0;
    ASSERT_EQ(S_OK, sheet->get_RowCount(&rows));
    EXPECT_EQ(3, rows);
    EXPECT_EQ("kept", Cell(sheet.Get(), 2, 1).Text());
    // One row plus two makes three; the last appended row must be empty while the text in row 1
    // stays put.
    EXPECT_TRUE(Cell(sheet.Get(), 2, 3).IsEmpty());

    ASSERT_EQ(S_OK, m_grid->AddSheets(1));
    EXPECT_EQ(sheet.Get(), Sheet(1).Get());
    LONG count = 0;
    ASSERT_EQ(S_OK, m_grid->get_SheetCount(&count));
    EXPECT_EQ(2, count);
}

TEST_F(GridDocumentTest, CellsKeepTheirKinds) {
    Fill();
    QorComPtr<IPKGridSheet> sheet = Sheet(1);
    EXPECT_EQ("line\nbreak\\", Cell(sheet.Get(), 1, 1).Text());
    EXPECT_EQ(VT_R8, Cell(sheet.Get(), 2, 1).Type());
    EXPECT_DOUBLE_EQ(0.1, Cell(sheet.Get(), 2, 1).Double());
    EXPECT_EQ(-42, Cell(sheet.Get(), 3, 2).GetInteger());
    EXPECT_TRUE(Cell(sheet.Get(), 4, 3).Bool());
    EXPECT_TRUE(Cell(sheet.Get(), 1, 3).IsEmpty());

    QorVariant object = QorVariant::Unknown(m_grid.Get());
    // Cell (1, 1) exists, so the refusal can only come from the kind of value: a cell does not
    // take an object reference.
    EXPECT_EQ(E_INVALIDARG, sheet->put_Cell(1, 1, object.Get()));
}

TEST_F(GridDocumentTest, IndexesOutOfRangeFailWithAHostText) {
    Fill();
    QorComPtr<IPKGridSheet> sheet = Sheet(1);
    QorComPtr<IPKGridSheet> none;
    QorVariant value;
    QorBSTR title;
    struct Case {
        const char* name;
        // Wrapping the call delays it until the loop has cleared the last error. The lambdas
        // capture locals by reference, which works because they run before the test returns.
        std::function<HRESULT()> call;
        const char* text;
    };
    const Case kCases[] = {
        {"sheet 0", [&] { return m_grid->get_Sheet(0, none.Out()); },
         "Sheet 0 is out of range (1 to 2)."},
        {"sheet 3", [&] { return m_grid->get_Sheet(3, none.Out()); },
         "Sheet 3 is out of range (1 to 2)."},
        {"active sheet 5", [&] { return m_grid->put_ActiveSheet(5); },
         "Sheet 5 is out of range (1 to 2)."},
        {"unknown name", [&] { return m_grid->get_SheetByName(QorBSTR("x").Get(), none.Out()); },
         "The grid has no sheet named \"x\"."},
        {"column 5", [&] { return sheet->put_Cell(5, 1, QorVariant::Int(1).Get()); },
         "Column 5 is out of range (1 to 4)."},
        {"row 4", [&] { return sheet->get_Cell(1, 4, value.Out()); },
         "Row 4 is out of range (1 to 3)."},
        {"title 0", [&] { return sheet->get_ColumnTitle(0, title.Out()); },
         "Column 0 is out of range (1 to 4)."},
        {"format column 5", [&] { return sheet->SetColumnFormat(5, 2); },
         "Column index 5 is out of range (0 to 4)."},
        {"layout column -1", [&] { return sheet->LayoutColumn(-1); },
         "Column index -1 is out of range (0 to 4)."},
        {"negative rows", [&] { return sheet->AddRows(-1); },
         "Cannot add -1 rows to a sheet of 3 rows."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Without this, a call that returned E_INVALIDARG but set no error info could pass the
        // status check on the previous case's leftovers.
        QorResult::ClearLastError();
        EXPECT_EQ(E_INVALIDARG, c.call());
        EXPECT_EQ(E_INVALIDARG, QorResult::LastStatus());
        EXPECT_EQ(c.text, QorResult::LastDescription());
    }
}

TEST_F(GridDocumentTest, BulkUpdatesNestAndAreLogged) {
    QorComPtr<IHFBatchUpdate> batch(m_grid.Get(), IID_IHFBatchUpdate, true);
    // Ending at depth 0 is an error, so the depth cannot go negative.
    EXPECT_EQ(E_UNEXPECTED, batch->EndUpdate());
    EXPECT_EQ("The document is not being updated.", QorResult::LastDescription());
    ASSERT_EQ(S_OK, batch->BeginUpdate(VARIANT_TRUE));
    ASSERT_EQ(S_OK, batch->BeginUpdate(VARIANT_FALSE));
    EXPECT_EQ(2, Host::GridUpdateDepth(m_grid.Get()));
    ASSERT_EQ(S_OK, batch->EndUpdate());
    ASSERT_EQ(S_OK, batch->EndUpdate());
    EXPECT_EQ(0, Host::GridUpdateDepth(m_grid.Get()));
    // VARIANT_TRUE is -1, hence deferViews=-1, and the logged depth already counts the call being
    // logged. The extra parentheses keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ((std::vector<std::string>{"IHFBatchUpdate::BeginUpdate deferViews=-1 depth=1",
                                        "IHFBatchUpdate::BeginUpdate deferViews=0 depth=2"}),
              Host::CallLog::EntriesOf("IHFBatchUpdate::BeginUpdate"));
}

TEST_F(GridDocumentTest, CallsAreLoggedWithTheirArgumentsAndCanBeMadeToFail) {
    ASSERT_EQ(S_OK, m_grid->AddSheets(1));
    QorComPtr<IPKGridSheet> sheet = Sheet(1);
    ASSERT_EQ(S_OK, sheet->put_ColumnCount(3));
    ASSERT_EQ(S_OK, sheet->AddRows(1));
    ASSERT_EQ(S_OK, sheet->put_Cell(3, 1, QorVariant::Text("No Solutions").Get()));
    EXPECT_TRUE(
        Host::CallLog::Contains("IPKGridSheet::put_Cell column=3 row=1 value=\"No Solutions\""));

    // Counting starts when the fault is planned, so the AddRows above does not count: the next
    // call succeeds and the second one fails.
    Host::PlanFault("IPKGridSheet::AddRows", E_OUTOFMEMORY, "The host is out of rows.", 2);
    EXPECT_EQ(S_OK, sheet->AddRows(1));
    EXPECT_EQ(E_OUTOFMEMORY, sheet->AddRows(1));
    EXPECT_EQ("The host is out of rows.", QorResult::LastDescription());
    LONG rows = 0;
    ASSERT_EQ(S_OK, sheet->get_RowCount(&rows));
    // One original row plus one from the successful call; the failed call must add nothing.
    EXPECT_EQ(2, rows);
}

TEST_F(GridDocumentTest, DocumentRootAnswersItsProgIdNameAndIdentifier) {
    ASSERT_EQ(S_OK, Host::SetGridDocumentIdentity(m_grid.Get(), "results", "doc-7"));
    QorComPtr<IHFDocumentRoot> root(m_grid.Get(), IID_IHFDocumentRoot, true);
    QorBSTR text;
    ASSERT_EQ(S_OK, root->get_ProgID(text.Out()));
    EXPECT_EQ("VORovodozar.GridDocument.1", text.ToString());
    ASSERT_EQ(S_OK, root->get_Name(text.Out()));
    EXPECT_EQ("results", text.ToString());
    ASSERT_EQ(S_OK, root->get_Identifier(text.Out()));
    EXPECT_EQ("doc-7", text.ToString());
    QorComPtr<IHFScope> scope;
    EXPECT_EQ(E_NOTIMPL, root->get_ContentAsScope(scope.Out()));
}

TEST_F(GridDocumentTest, TheClassRegistryCreatesGridsByProgId) {
    ASSERT_EQ(S_OK, Host::RegisterGridDocumentClass());
    CLSID clsid{};
    ASSERT_EQ(S_OK, WemuExports::CLSIDFromProgIDUtf8("VORovodozar.GridDocument.1", &clsid));
    QorComPtr<IPKGridDocument> created;
    ASSERT_EQ(S_OK, WemuExports::CoCreateInstance(clsid, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                                  IID_IPKGridDocument, created.OutVoid()));
    LONG count = -1;
    ASSERT_EQ(S_OK, created->get_SheetCount(&count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, Host::GridUpdateDepth(created.Get()));
    // The registry holds the class object until it is revoked.
    EXPECT_EQ(S_OK, WemuExports::RevokeClassObject(Host::CLSID_GridDocument));
}

TEST_F(GridDocumentTest, SaveAndLoadRoundTrip) {
    Fill();
    std::string text = Saved();
    QorComPtr<IPKGridDocument> copy = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    ASSERT_EQ(S_OK, Host::LoadGridDocument(copy.Get(), text))
        << QorResult::LastDescription() << "\n"
        << text;
    std::string again;
    ASSERT_EQ(S_OK, Host::SaveGridDocument(copy.Get(), &again));
    // Equal text shows that loading dropped nothing the file holds. It cannot reveal something the
    // writer left out, which is why the values are also checked one by one below.
    EXPECT_EQ(text, again);

    QorComPtr<IPKGridSheet> sheet;
    ASSERT_EQ(S_OK, copy->get_Sheet(1, sheet.Out()));
    EXPECT_EQ("line\nbreak\\", Cell(sheet.Get(), 1, 1).Text());
    EXPECT_EQ(0.1, Cell(sheet.Get(), 2, 1).Double());  // shortest round-trip text: exact
    EXPECT_EQ(-42, Cell(sheet.Get(), 3, 2).GetInteger());
    EXPECT_EQ(VT_BOOL, Cell(sheet.Get(), 4, 3).Type());
    LONG format = 0;
    ASSERT_EQ(S_OK, sheet->GetColumnFormat(3, &format));
    EXPECT_EQ(4, format);
    QorBSTR title;
    ASSERT_EQ(S_OK, sheet->get_ColumnTitle(4, title.Out()));
    EXPECT_EQ("tab\there \"quoted\"", title.ToString());
    LONG selection[5] = {};
    ASSERT_EQ(S_OK, copy->GetSelection(&selection[0], &selection[1], &selection[2], &selection[3],
                                       &selection[4]));
    EXPECT_EQ(2, selection[1]);
    EXPECT_EQ(4, selection[4]);
}

TEST_F(GridDocumentTest, FileRoundTrip) {
    Fill();
    std::string path = ::testing::TempDir() + "grid_document_test.xgd";
    ASSERT_EQ(S_OK, Host::SaveGridDocumentFile(m_grid.Get(), path));
    QorComPtr<IPKGridDocument> copy = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    ASSERT_EQ(S_OK, Host::LoadGridDocumentFile(copy.Get(), path));
    // The printed text carries sheet names, titles and cells but no formats or selection, so this
    // compares content only.
    EXPECT_EQ(Host::GridDocumentAsText(m_grid.Get()), Host::GridDocumentAsText(copy.Get()));
    EXPECT_EQ(E_FAIL, Host::LoadGridDocumentFile(copy.Get(), path + ".missing"));
}

TEST_F(GridDocumentTest, MalformedTextFailsAndLeavesTheGridAsItWas) {
    Fill();
    std::string before = Saved();
    const std::string kHeader = "xgd 1\nactive 1\nsheet \"s\"\ncolumns 2\nrows 2\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case kCases[] = {
        {"empty", "", "Grid document: empty text."},
        {"blank lines only", "\n\n", "Grid document: empty text."},
        {"not a grid", "hello\n",
         "Grid document line 1: not a grid document (expected \"xgd 1\")."},
        {"truncated", kHeader + "cell 1 1 int 3\n",
         "Grid document line 6: truncated (no end line)."},
        {"cell outside the sheet", kHeader + "cell 3 1 int 3\nend\n",
         "Grid document line 6: 3 is out of range (1 to 2)."},
        {"unknown kind", kHeader + "cell 1 1 float 3\nend\n",
         "Grid document line 6: unknown cell kind \"float\"."},
        {"malformed real", kHeader + "cell 1 1 real 3.5x\nend\n",
         "Grid document line 6: malformed real \"3.5x\"."},
        {"unterminated text", kHeader + "cell 1 1 text \"abc\nend\n",
         "Grid document line 6: unterminated quoted text."},
        {"rows before columns", "xgd 1\nactive 1\nsheet \"s\"\nrows 2\nend\n",
         "Grid document line 4: \"rows\" must come once, after \"columns\"."},
        {"absurd row count", "xgd 1\nactive 1\nsheet \"s\"\ncolumns 2\nrows 999999999\nend\n",
         "Grid document line 5: 999999999 is out of range (0 to 1048576)."},
        {"active sheet missing", "xgd 1\nactive 2\nsheet \"s\"\ncolumns 1\nrows 0\nend\n",
         "Grid document line 6: active sheet out of range."},
        {"text after the end", kHeader + "end\ncell 1 1 int 3\n",
         "Grid document line 7: text after the end line."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(E_FAIL, Host::LoadGridDocument(m_grid.Get(), c.text));
        EXPECT_EQ(c.message, QorResult::LastDescription());
        // The same grid goes through every bad input, so a load that changed it before failing
        // would show up here. An active sheet beyond the last one is reported only at the end
        // line, after the sheets have been read.
        EXPECT_EQ(before, Saved());
    }
}

TEST_F(GridDocumentTest, PrintsEverySheetAsTabSeparatedText) {
    Fill();
    // Cells are printed raw, without the quoting of the saved form, so the line break in the first
    // cell splits its row. Empty cells still get their tabs: -42 in column 3 follows two, and true
    // in column 4 follows three.
    EXPECT_EQ(
        "[Summary]\n"
        "  #  \t\t\ttab\there \"quoted\"\n"
        "line\nbreak\\\t0.1\t\t\n"
        "\t\t-42\t\n"
        "\t\t\ttrue\n"
        "\n"
        "[Sheet2]\n"
        "\n",
        Host::GridDocumentAsText(m_grid.Get()));
}

}  // namespace

namespace {

TEST_F(GridDocumentTest, AGridIsCopiedThroughAStream) {
    Fill();
    ASSERT_EQ(Host::RegisterMemoryStreamClass(), S_OK);
    QorComPtr<IHFStream> stream;
    ASSERT_EQ(WemuExports::CoCreateInstance(Host::CLSID_HFMemoryStream, nullptr, 21, IID_IHFStream,
                                            stream.OutVoid()),
              S_OK);
    ASSERT_EQ(stream->Open(3, QorVariant().Get()), S_OK);
    QorComPtr<IHFPersistence> from(m_grid.Get(), IID_IHFPersistence, true);
    ASSERT_EQ(from->SaveTo(stream.Get(), QorVariant().Get(), QorVariant().Get()), S_OK);

    auto copy = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    // Differs from the "doc-7" that Fill gives the source, so the identifier check below can tell
    // that loading content leaves the target's own identity alone.
    ASSERT_EQ(Host::SetGridDocumentIdentity(copy.Get(), "Copy", "copy-1"), S_OK);
    QorComPtr<IHFPersistence> into(copy.Get(), IID_IHFPersistence, true);
    // The test does not reposition the stream after SaveTo, so it relies on these two calls to
    // find the content from where the stream stands.
    ASSERT_EQ(into->LoadFrom(stream.Get(), QorVariant().Get(), QorVariant().Get()), S_OK)
        << QorResult::LastDescription();
    EXPECT_EQ(Host::GridDocumentAsText(copy.Get()), Host::GridDocumentAsText(m_grid.Get()));
    QorBSTR identifier;
    QorComPtr<IHFDocumentRoot> root(copy.Get(), IID_IHFDocumentRoot, true);
    ASSERT_EQ(root->get_Identifier(identifier.Out()), S_OK);
    EXPECT_EQ(identifier.ToString(), "copy-1");

    // InitNew empties a grid that has content. Load names no stream, and straight after InitNew it
    // must fail, even though LoadFrom succeeded on this object earlier.
    ASSERT_EQ(into->InitNew(), S_OK);
    LONG sheets = -1;
    ASSERT_EQ(copy->get_SheetCount(&sheets), S_OK);
    EXPECT_EQ(sheets, 0);
    EXPECT_EQ(into->Load(QorVariant().Get()), E_UNEXPECTED);
    stream.Release();
    WemuExports::RevokeClassObject(Host::CLSID_HFMemoryStream);
}

}  // namespace
