// The figures-of-merit server component: a structure against an experimental pattern.
#pragma once

#include <vector>

#include "frame/component_glue.h"
#include "interfaces/pk_chart.h"

// Answers CalculateFOMs for a scope with three doubles, through its own interface or through
// dispatch. CPlainLogic supplies the interface map, type information and connection, but no
// state-change sink. Connecting an extension runs FinalActivation once the contained state is
// made, and disconnecting runs FinalDeactivation first.
class CPowderDiffractionServer
    : public CPlainLogic<IKTPowderDiffractionServer, IID_IKTPowderDiffractionServer> {
public:
    HRESULT FinalConstruct() override;
    HRESULT FinalActivation() override;
    HRESULT FinalDeactivation() override;
    HRESULT CalculateFOMs(IHFScope* scope, double* first, double* second, double* third) override;

protected:
    ~CPowderDiffractionServer() override = default;

private:
    void ValidateScope(IHFScope* scope);
    void ComputeFiguresOfMerit(IHFScope* scope, std::vector<double>& results);
    QorComPtr<IPKChart2dGraph> GetExperimentalPattern(IHFState* state);
    void ReadExperimentalLimits(IHFState* state, IPKChart2dGraph* graph);
};
