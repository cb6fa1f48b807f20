// Objects the stand-in makes by class identifier for 3D models: the transform matrix that moves a
// motion group, and the factory of free-standing objects with the one kind it makes, "Point3d".
#include <cmath>

#include "host/host_log.h"
#include "host/model_document.h"

namespace Host {
namespace {

// A point of no model; its "Position" is Cartesian, in ångström.
class CPoint3dObject final : public WemuObject<IPKModelObject, IPKPoint3d>, public CModelPart {
public:
    // The null anchor ties the point to no document. AnswerWrite asks a model whether it refuses
    // writes only when there is one, so writes to a point go straight to the writer below.
    CPoint3dObject() : CModelPart(nullptr, "Point3d") {}

    HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) override {
        // AnswerRead answers "Type" itself, so the reader sees only the other names, and nullopt
        // from it becomes E_INVALIDARG.
        return AnswerRead(name, status, value,
                          [&](const std::string& property) -> std::optional<QorVariant> {
                              if (property == "Position") return PositionValue(m_position);
                              return std::nullopt;
                          });
    }
    HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) override {
        return AnswerWrite(name, status, value,
                           [&](const std::string& property, const QorVariant& given) {
                               if (property != "Position") return Written::Unknown;
                               std::optional<Numerics::Vector3> position = PositionIn(given);
                               // A value of the wrong form leaves the old position in place and
                               // gives S_OK with a refused status, while an unknown name fails the
                               // call itself.
                               if (!position) return Written::Refused;
                               m_position = *position;
                               return Written::Done;
                           });
    }
    HRESULT GetXYZ(double* x, double* y, double* z) override {
        HOST_ENTER("IPKPoint3d::GetXYZ");
        // All three pointers are checked before the first is written, so a failing call leaves the
        // caller's variables as they were.
        if (!x || !y || !z) return E_POINTER;
        *x = m_position[0], *y = m_position[1], *z = m_position[2];
        return S_OK;
    }
    HRESULT SetXYZ(double x, double y, double z) override {
        HOST_ENTER("IPKPoint3d::SetXYZ",
                   FormatNumber(x) + " " + FormatNumber(y) + " " + FormatNumber(z));
        // PositionIn sets the same condition for writes through SetProperty, so m_position is
        // finite whichever way it was set.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            return Refuse(E_INVALIDARG, "A point lies at finite coordinates.");
        m_position = {x, y, z};
        return S_OK;
    }

private:
    Numerics::Vector3 m_position{};
};

class CModelObjectFactory final : public WemuObject<IPKModelObjectFactory> {
public:
    HRESULT CreateObject(BSTR type, IPKModelObject** object) override {
        std::string kind = WemuExports::BstrToUtf8(type);
        HOST_ENTER("IPKModelObjectFactory::CreateObject", kind);
        // The result is cleared before the kind is compared, so a refused call hands back null and
        // not a stale pointer.
        if (!object) return E_POINTER;
        *object = nullptr;
        // The match is exact and case-sensitive: "point3d" is refused.
        if (kind != "Point3d")
            return Refuse(E_INVALIDARG, "The factory makes no object of type \"" + kind + "\".");
        *object = WemuNew<CPoint3dObject>();
        return S_OK;
    }
};

}  // namespace

HRESULT RegisterModelObjectClasses() {
    // Each creator lambda makes a new object per call, so matrices share no elements.
    HRESULT status = RegisterDocumentClass(
        CLSID_TransformMatrix, "PKModel3d.TransformMatrix", "PKModel3d.TransformMatrix.1",
        [] { return static_cast<IUnknown*>(WemuNew<CTransformMatrix>()); });
    // A failure here ends the registration before the factory's class is tried. If the second call
    // fails instead, the matrix class stays registered.
    if (FAILED(status)) return status;
    return RegisterDocumentClass(
        CLSID_ModelObjectFactory, "PKModel3d.ModelObjectFactory", "PKModel3d.ModelObjectFactory.1",
        [] { return static_cast<IUnknown*>(WemuNew<CModelObjectFactory>()); });
}

}  // namespace Host
