// The stand-in host's scope manager and its named scope processors.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace Host {

// Processors:
// - "Filter:DocumentRoot": a scope holding the one document that the scope covers or that the
//   object is or belongs to;
// - "Filter:Model3d!Trajectory": a scope holding the trajectory object among what the scope or
//   object stands for; S_FALSE with no scope when there is none (a document without one);
// - "UpTreeCoercion:Model3d!TreeRoot": a scope holding the tree root of the 3D model that the
//   scope or object belongs to;
// - "Filter:Model3d!Atom", "Filter:Model3d!MotionGroup", "Filter:Model3d!TorsionTwister": the
//   atoms, motion groups or torsion twisters among what the scope or object stands for, a tree
//   root standing for all of its model's, in the model's order (the order they were made in);
// - "Normalization:Model3d!SymmetryParent": the model's own objects among what the scope or
//   object stands for (a model stands for its content); the copies its symmetry displays are no
//   objects of a scope;
// - "UpTreeCoercion:Model3d!SymmetrySystem": the symmetry systems of the model the scope or object
//   belongs to (none for a model without one).
// - "DocumentRootCoercion:AtomisticModel3d": the atomistic model documents that the scope
//   belongs to or whose objects it holds, each once, in order of first appearance (none for a
//   chart's scope); a scope may hold objects of several documents.
// An unknown processor, an object of no document of this host, or a model processor on another
// document is E_INVALIDARG.
class CScopeManager final : public WemuObject<IHFScopeManager> {
public:
    HRESULT ProcessScope(IUnknown* scope, BSTR processor, IHFScope** result) override;

    // Host side. Normalization answers S_FALSE with no scope.
    void SetNormalizationGivesNone(bool none) { m_normalizationGivesNone = none; }
    // The results of the processor get, at the position (0 first; beyond the end: last), an
    // object that answers no IPKModelObject.
    void AddForeignObject(const std::string& processor, std::size_t position);
    void ClearForeignObjects() { m_foreign.clear(); }

private:
    std::vector<IUnknown*> WithForeignObjects(const std::string& processor,
                                              std::vector<IUnknown*> objects,
                                              std::vector<QorComPtr<IUnknown>>& made) const;

    bool m_normalizationGivesNone = false;
    std::vector<std::pair<std::string, std::size_t>> m_foreign;
};

CScopeManager* NewScopeManager();

}  // namespace Host
