// The diffraction state holder: owns the project's diffraction settings and keeps them consistent
// whenever one of them changes.
#pragma once

#include <string>

#include "frame/component_glue.h"

class CQuarzelStateHolder
    : public CStateFollowingLogic<IKTQuarzelStateHolder, CLSID_QuarzelStateHolder,
                                  IID_IKTQuarzelStateHolder> {
public:
    HRESULT OnStatePropertyChanged(IHFState* state, IHFStateProperty* property) override;
    HRESULT CheckAnomDispersion(LONG* flag) override;

    // The consistency rules; each raises its failure.
    void UpdateForRadiationType();
    void UpdateForXrayAnode();
    void UpdateWavelengths(std::string name);
    void UpdatePatternRange(std::string name);
    void UpdateMonochromator(std::string name);
    void UpdateTemperatureFactors(std::string name);

protected:
    ~CQuarzelStateHolder() override = default;

private:
    double ReadDouble(const std::string& name);
    void WriteDouble(const std::string& name, double value);
    std::string ReadLabel(const char* name);

    bool m_inHandler = false;
    QorBSTR m_previousAnode;
};

// Numeric functions of the rules, with the rules' own constants.
double BraggDSpacing(double theta, double wavelength);
double BraggAngle(double dSpacing, double wavelength);
double UToB(double u);
double BToU(double b);
double ElectronWavelengthFromEnergy(double energy);
double ElectronEnergyFromWavelength(double wavelength);
