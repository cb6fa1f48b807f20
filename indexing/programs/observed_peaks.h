// The observed peaks of an indexing run: read into the script from the visible peak markers of a
// chart document or from the rows of a peak grid, sorted by position.
#pragma once

#include <cstdint>

#include "indexing/programs/indexing_script.h"
#include "wemu/wemu_types.h"

struct IHFDocumentRoot;
struct IPKChart2d;
struct IPKGridDocument;
struct IPKGridSheet;

// 1-based columns of a peak grid; 0 for a column the grid does not have.
struct PeakColumns {
    std::int32_t position = 0;
    std::int32_t intensity = 0;
    std::int32_t use = 0;
};

// Each fills the script's peaks, usedPeakCount, hasIntensities and maxUsedIntensity; a failure is
// raised.
void ReadPeaks(CIndexingScript& script, IHFDocumentRoot* document);
void ReadPeaksFromChart(CIndexingScript& script, IPKChart2d* chart);
void ReadPeaksFromGrid(CIndexingScript& script, IPKGridDocument* grid);

// Finds the position, intensity and use columns by the kind of each column's first non-blank
// cell, gives the sheet's row count and sets hasIntensities.
void ClassifyGridColumns(CIndexingScript& script, IPKGridSheet* sheet, PeakColumns& columns,
                         std::int32_t& rowCount);
// Reads one row (1-based) into the peak; a row without a position is not used.
void ReadGridRow(CIndexingScript& script, IPKGridSheet* sheet, std::int32_t row,
                 const PeakColumns& columns, PeakRow& peak);
