// The live model of a structure-solution job: each model message shows the current trial
// structure in the target model (a copy of the reference model in the job's results folder). The
// target is re-loaded from an in-memory copy of the reference model, the message's moves are
// applied (translations and transformations of motion groups, angles of torsion twisters), the
// symmetry display is regenerated, the torsion monitors hidden, and the target is locked against
// the user until the next message. A plain object, owned by the job-events component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"
#include "interfaces/hf_jobs.h"
#include "interfaces/pk_model.h"
#include "qor/qor_types.h"
#include "solve/live_messages.h"

// The owner name the handler locks and unlocks the target model under.
extern const std::string ModelHandlerLockOwner;

// One move of a model message: the moved object (a motion group for kinds 1 and 2, a torsion
// twister for kind 3) and its values (3, 12 or 1).
struct UpdateRecord {
    UpdateKind kind = kNoUpdate;
    QorComPtr<IPKModelObject> object;
    std::vector<double> values;
};

class CQuellanModelHandler {
public:
    using ObjectList = std::vector<QorComPtr<IPKModelObject>>;

    // The container root from the root object (none when it does not answer one); the target and
    // reference paths from the job's items "TargetModel" and "ReferenceModel" (empty when the job
    // cannot give them). Nothing is raised.
    CQuellanModelHandler(IUnknown* rootObject, IHFManagedJob* job);
    CQuellanModelHandler(IUnknown* rootObject, const std::string& targetPath,
                         const std::string& referencePath);
    // Saves the target and closes the stream; a failure is dropped.
    virtual ~CQuellanModelHandler();
    CQuellanModelHandler(const CQuellanModelHandler&) = delete;
    CQuellanModelHandler& operator=(const CQuellanModelHandler&) = delete;

    // One live message; raises what its steps raise (the job-events component swallows it).
    void OnMessage(const std::string& message);
    // The target model re-loaded from the reference model and left unlocked; none when the host
    // does not have it loaded and create is false.
    QorComPtr<IPKAtomistic3dDocument> GetTargetDocument(bool create);
    void SetTorsionMonitorVisibility(IHFDocumentRoot* document, bool visible);
    // Saves the target model to its file and closes and drops the reference stream.
    void CloseModelHandler();
    void ClearFirstAttach() { m_firstAttach = false; }

    // Operations that nothing calls.
    QorComPtr<IHFFolderManager> GetFolderManager();
    QorComPtr<IPKPoint3d> CreatePoint3d();
    QorComPtr<IPKModelObject> GetSymmetryDefinition(IPKAtomistic3dDocument* model);
    QorComPtr<IPKVariantDataDimension> CreateVariantDataDimension();

    // For tests and the job-events component.
    const std::string& TargetPath() const { return m_targetPath; }
    const std::string& ReferencePath() const { return m_referencePath; }
    bool FirstAttach() const { return m_firstAttach; }
    bool HasReferenceStream() const { return static_cast<bool>(m_referenceStream); }

protected:
    // The steps of the operations above; open to a derived class (the tests call them one by
    // one).
    static void GetTransferItemPath(IHFManagedJob* job, const char* key, std::string& path);
    QorComPtr<IHFDocumentRoot> GetReferenceDocument();
    QorComPtr<IHFStream> GetReferenceStream();
    QorComPtr<IHFDocumentRoot> FindTargetDocument(bool create);
    QorComPtr<IHFDocumentRoot> CreateTargetModel();
    void ReloadFromReference(IHFDocumentRoot* document);
    void SaveTargetModel();
    void ApplyUpdates(const std::vector<UpdateRecord>& records);
    QorComPtr<IPKTransformMatrix> MakeTransformMatrix(const std::vector<double>& values);
    void TransformMovingPart(IPKModelObject* group, IPKTransformMatrix* matrix);
    void SetTorsionAngle(IPKModelObject* twister, double angle);
    void RegenerateStructureDisplay(IPKAtomistic3dDocument* model);
    QorComPtr<IPKModelObject> FindSymmetrySystem(IHFScope* scope);

    // The moves of a message and the objects they move (quellan_model_targets.cpp): every segment
    // is read and every object looked up before anything is moved.
    void ParseUpdateMessage(const std::string& message, IPKAtomistic3dDocument* model,
                            std::vector<UpdateRecord>& records);
    // The model's content normalised to its symmetry parents; may be none.
    QorComPtr<IHFScope> GetDocumentScope(IPKAtomistic3dDocument* model);
    void CollectTorsionTwisters(IHFScope* scope, ObjectList& list);
    void CollectMotionGroups(IHFScope* scope, ObjectList& list);
    static void ScopeToList(IHFScope* scope, ObjectList& list);
    // The object at the 1-based index; anything outside 1 to the count raises "Live update
    // message contains inconsistent object index".
    static QorComPtr<IPKModelObject> GetUpdateTarget(const ObjectList& list, std::int64_t index);

private:
    QorComPtr<IHFStream> m_referenceStream;
    QorComPtr<IHFContainerRoot> m_root;
    std::string m_targetPath;
    std::string m_referencePath;
    bool m_firstAttach = true;
};
