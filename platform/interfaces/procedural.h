// The host's procedural document functions that the module calls: limits and intensities of a
// chart's pattern, atom counts, and the building of a crystal from a space group and a cell.
// Each returns 0 and sets its error output to 0 on success; on failure both carry one of the
// ProceduralError values (a planned fault gives kProceduralHostFault).
#pragma once

#include "wemu/wemu.h"

enum ProceduralError : LONG {
    kProceduralOk = 0,
    kProceduralBadArgument = 1,    // null or unsuitable object or output
    kProceduralNoData = 2,         // a pattern without points, a definition without a cell
    kProceduralUnknownSymbol = 3,  // a space group or setting not in the table
    kProceduralBadCell = 4,        // lengths, angles or volume that make no cell
    kProceduralHostFault = 5,
};

// The pattern of chartData: a graph, graph 1 of a chart, or graph 1 of chart 1 of a chart
// document. firstTwoTheta and lastTwoTheta are the first and last X, step their distance divided
// by (points - 1) (0 for one point), maxIntensity the largest Y and unused the smallest Y.
// Any output but error may be null.
LONG cvD_CHT_GetLimits(IUnknown* chartData, LONG* pointCount, double* firstTwoTheta,
                       double* lastTwoTheta, double* unused, double* maxIntensity, double* step,
                       LONG* error);
// The first n intensities of that pattern; n may not exceed its point count.
LONG cvD_CHT_GetYData(IUnknown* chartData, LONG n, double* y, LONG* error);

// The atoms that a scope (or a document, or one object) holds. The scope manager and the flag
// are accepted and not needed here.
LONG cvD_MOD_NumAtoms(IUnknown* scope, IUnknown* scopeManager, LONG flag, LONG* count, LONG* error);

// A symmetry system of the model that targetModel is, belongs to or covers.
LONG cvD_SYM_CreateSystem(IUnknown* targetModel, IUnknown** system, LONG* error);
// A symmetry definition of a space group. Symbols with or without blanks and underscores: "P 1"
// (or empty), "P 2", "P 2 2 2", "P 4", "P 3", "P 2 3", "R 3", "Pmmm", "Pma2", "Cmmm", "P21212",
// "P4_2/mnm". Settings: empty; "A-Unique", "B-Unique" (the default) or "C-Unique", which choose the
// unique axis of "P 2" and leave other groups alone; "Hexagonal" (the default) or "Rhombohedral"
// axes for "R 3".
LONG cvD_SYM_CreateDefinition(IUnknown* targetModel, const char* spaceGroup, const char* setting,
                              IUnknown** definition, LONG* error);
// Angles in radians.
LONG cvD_SGR_SetCellParameters(IUnknown* definition, double a, double b, double c, double alpha,
                               double beta, double gamma, LONG* error);
// Gives the system's model the definition's cell (angles in degrees), periodicity 3 and the
// group's operators; atoms the model holds stay as they are (an asymmetric unit). The two flags
// and the tolerance are accepted and not needed by this host.
LONG cvA_CRY_BuildCrystal(IUnknown* system, IUnknown* definition, LONG flag, double tolerance,
                          LONG options, LONG* error);
