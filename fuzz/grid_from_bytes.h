// Grids built from the fuzzer's bytes, as a user types or pastes them or a program leaves them:
// any number of sheets of typed cells, column titles, an active sheet and a selection.
#pragma once

#include <string>

#include "fuzz/fuzz_check.h"
#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"

namespace fuzz {

// Bytes that begin with "xgd" are a saved grid (".xgd" text, as the fixtures are) and are loaded
// whole; a text the loader refuses gives an empty grid. Any other bytes are the compact form,
// every byte sequence a grid:
//   sheet count (byte % 5), then per sheet: name (a text), column count (byte % 16), row count
//   (byte % 13), one title per column (texts), one cell per row and column (kind byte % 8:
//   empty, text, real from 8 raw bytes, real from a table of telling values, 32-bit integer,
//   small integer, boolean, single-precision real); then the active sheet (byte, 0 keeps the
//   first) and the five selection values (signed bytes).
// A text is a byte below the size of the token table (a telling cell text: numbers, system names,
// Vormix titles, yes/no words), or else that many raw bytes (byte minus the table size, % 24).
// The compact form leaves the cursor after the grid, for the caller's own bytes.
QorComPtr<IPKGridDocument> GridFromBytes(ByteCursor& bytes);

// A failure that the stand-in grid itself answered to a reader (a sheet, row or column out of
// range, a grid without sheets): the reader passes the host's status and text on, as it should.
bool IsGridRefusal(HRESULT status, const std::string& message);

// The grid's whole content (sheets, cells, titles, active sheet, selection) as text: two equal
// snapshots mean that a reader changed nothing.
std::string GridSnapshot(IPKGridDocument* grid);

// One run of a grid target: the host's observations of the last run cleared, the grid made from
// the bytes, and its content noted, so that the run can check at its end that the readers left
// the grid as it was.
class GridRun {
public:
    GridRun(const std::uint8_t* data, std::size_t size);

    ByteCursor& Bytes() { return m_bytes; }
    IPKGridDocument* Grid() const { return m_grid.Get(); }
    // Clears the planned fault, then checks the grid.
    void CheckUnchanged() const;

private:
    ByteCursor m_bytes;
    QorComPtr<IPKGridDocument> m_grid;
    std::string m_before;
};

}  // namespace fuzz
