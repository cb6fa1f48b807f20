// The module's own dispatch interfaces, every one derived from the host's IHFLogic.
#pragma once

#include "frame/quarzel_ids.h"
#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"
#include "interfaces/hf_jobs.h"

// Declares the abstract interfaces through which the module's components are called. Methods are
// reached by their position in the virtual table, so adding, removing or reordering one changes
// the binary contract, and callers and implementations must be rebuilt together. Where a kIid is
// present, it ties the C++ type to the id used in interface queries. The protected destructors
// keep callers from deleting an object through an interface pointer; lifetime goes through
// reference counting. The document types are only declared here, which is enough for pointers.
struct IPKAtomistic3dDocument;
struct IPKChart2dDocument;

struct IKTPowderDiffraction : IHFLogic {
    static constexpr IID kIid = IID_IKTPowderDiffraction;
    virtual HRESULT CalculatePattern(IUnknown* scope, IUnknown* passThrough,
                                     IPKChart2dDocument* chartDocument, LONG unused,
                                     IUnknown* reflectionList, IUnknown* powderUtilities) = 0;
    // Both arrays are passed by the address of their pointer, so an implementation can supply the
    // array itself and not just its elements.
    virtual HRESULT CalculateFWHM(SAFEARRAY** twoTheta, SAFEARRAY** fwhm) = 0;

protected:
    ~IKTPowderDiffraction() = default;
};

struct IKTPowderDiffractionServer : IHFLogic {
    static constexpr IID kIid = IID_IKTPowderDiffractionServer;
    // The three results are told apart by position alone.
    virtual HRESULT CalculateFOMs(IHFScope* scope, double* first, double* second,
                                  double* third) = 0;

protected:
    ~IKTPowderDiffractionServer() = default;
};

struct IKTQuarzelStateHolder : IHFLogic {
    static constexpr IID kIid = IID_IKTQuarzelStateHolder;
    virtual HRESULT CheckAnomDispersion(LONG* flag) = 0;

protected:
    ~IKTQuarzelStateHolder() = default;
};

// Adds no method and no kIid; it is a step in the inheritance chain of IKTPowderIndexing.
struct IKTDiffractionJobContributor : IHFLogic {
protected:
    ~IKTDiffractionJobContributor() = default;
};

// Also empty, so the first method of IKTPowderIndexing directly follows those of IHFLogic. A
// method added here or in the base above would shift every slot of IKTPowderIndexing.
struct IKTDiffractionJobDefinition : IKTDiffractionJobContributor {
protected:
    ~IKTDiffractionJobDefinition() = default;
};

struct IKTPowderIndexing : IKTDiffractionJobDefinition {
    static constexpr IID kIid = IID_IKTPowderIndexing;
    virtual HRESULT ConfigureIndexingJob(IHFManagedJob* job, LONG flags) = 0;
    virtual HRESULT StartIndexingJob(IUnknown* scope) = 0;
    // The grid is handed out here in the same type that BuildCrystalFromSolution takes as its
    // input.
    virtual HRESULT GetSelectedSolution(IUnknown* item, IPKGridDocument** grid, LONG selectionFlag,
                                        LONG* solutionNumber) = 0;
    virtual HRESULT BuildCrystalFromSolution(IPKGridDocument* grid, IUnknown* targetModel,
                                             LONG symmetryFlag) = 0;
    virtual HRESULT AutomaticPeakSearch(IUnknown* containerRoot, IHFState* state,
                                        IUnknown* chartData, IPKChart2dDocument* chartDocument) = 0;
    virtual HRESULT DetermineSpaceGroup(IUnknown* scope, IUnknown* experimentalData,
                                        IUnknown* document) = 0;

protected:
    ~IKTPowderIndexing() = default;
};

struct IKTQuellan : IHFLogic {
    static constexpr IID kIid = IID_IKTQuellan;
    virtual HRESULT Solve(IUnknown* modelScope, IUnknown* experimentalGraph) = 0;

protected:
    ~IKTQuellan() = default;
};

// Apart from one LONG, every argument is a bare IUnknown, so the compiler accepts two swapped
// objects; the argument order has to be checked by hand.
struct IKTPowderRefinement : IHFLogic {
    static constexpr IID kIid = IID_IKTPowderRefinement;
    virtual HRESULT Refine(IUnknown* scope, IUnknown* experimentalData, IUnknown* third) = 0;
    virtual HRESULT Operation1(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                               IUnknown* a6, LONG a7) = 0;
    virtual HRESULT Operation2(IUnknown* a1, IUnknown* a2) = 0;
    // This method and the next two have identical signatures. Exchanging their declarations would
    // still compile but send existing callers to the wrong one.
    virtual HRESULT Operation3(IUnknown* a1, IUnknown* a2, IUnknown* a3) = 0;
    virtual HRESULT Operation4(IUnknown* a1, IUnknown* a2, IUnknown* a3) = 0;
    virtual HRESULT Operation5(IUnknown* a1, IUnknown* a2, IUnknown* a3) = 0;
    // Same signature as Operation7; Operation1 differs from both by its trailing LONG.
    virtual HRESULT Operation6(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                               IUnknown* a6) = 0;
    virtual HRESULT Operation7(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                               IUnknown* a6) = 0;

protected:
    ~IKTPowderRefinement() = default;
};

struct IKTPowderRefinementJobLauncher : IHFLogic {
    static constexpr IID kIid = IID_IKTPowderRefinementJobLauncher;
    virtual HRESULT Launch(IUnknown* scope, IUnknown* experimentalData) = 0;

protected:
    ~IKTPowderRefinementJobLauncher() = default;
};

struct IHFTRJAnalysis : IHFLogic {
    static constexpr IID kIid = IID_IHFTRJAnalysis;
    // The chart document comes back through the last parameter, and by COM's rule for out
    // parameters the caller releases it.
    virtual HRESULT Analyse(BSTR trajectoryPath, BSTR location,
                            IPKChart2dDocument** chartDocument) = 0;
    // Takes the arguments of Analyse with two numbers placed in front.
    virtual HRESULT AnalyseProperties(LONG x, LONG y, BSTR trajectoryPath, BSTR location,
                                      IPKChart2dDocument** chartDocument) = 0;
    // Both documents are passed in by the caller; unlike the two methods above, nothing is handed
    // out.
    virtual HRESULT CreateStudyTable(IPKStudyTableDocument* studyTable,
                                     IPKAtomistic3dDocument* trajectoryDocument) = 0;

protected:
    ~IHFTRJAnalysis() = default;
};

struct IKTDiffractionJobTemplate : IHFLogic {
    static constexpr IID kIid = IID_IKTDiffractionJobTemplate;
    // Has no out parameter: the name goes into the component's own state, under DaemonName.
    virtual HRESULT FillDaemonName() = 0;

protected:
    ~IKTDiffractionJobTemplate() = default;
};
