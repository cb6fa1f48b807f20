// The sixteen rows of the component table and their create functions.
#pragma once

#include "qor/qor_unknown.h"

// Publishes a fixed-size table of factory rows together with one create function per component,
// each handing its object out as a CQorUnknown and reporting an HRESULT. The constant is the
// array's bound, so a new component changes the count, the rows and the declarations together.
constexpr int kComponentCount = 16;
extern const CQorFactoryData ComponentTable[kComponentCount];

HRESULT CreatePowderDiffraction(CQorUnknown** out);
HRESULT CreatePowderRefinement(CQorUnknown** out);
// Built on CreateGuarded, which clears the output before constructing, so a failed construction
// leaves null there.
HRESULT CreateQuarzelStateHolder(CQorUnknown** out);
HRESULT CreatePowderIndexing(CQorUnknown** out);
HRESULT CreateQuellanExe(CQorUnknown** out);
HRESULT CreateQuellanJobInstance(CQorUnknown** out);
HRESULT CreateQuarzelTreor90Import(CQorUnknown** out);
HRESULT CreateQuarzelDicvol91Import(CQorUnknown** out);
HRESULT CreateQuarzelIto15Import(CQorUnknown** out);
HRESULT CreateQuarzelVormixImport(CQorUnknown** out);
HRESULT CreateDiffractionJobTemplate(CQorUnknown** out);
HRESULT CreateTRJAnalysis(CQorUnknown** out);
HRESULT CreateQuarzelEventHandler(CQorUnknown** out);
HRESULT CreatePowderDiffractionServer(CQorUnknown** out);
HRESULT CreatePowderRefinementJobLauncher(CQorUnknown** out);
HRESULT CreatePowderRefinementJobHandler(CQorUnknown** out);
