// The end of a refinement job, once its results are complete: inside one operation of the host,
// the job's reports are pointed at the installed stylesheet and banner, its Rwp chart is linked to
// its trajectory, its trajectories are listed in a study table, its raw trajectory files are
// hidden and its results refreshed, in this order. A raised error ends the steps there.
#include <string>
#include <vector>

#include "frame/module_interfaces.h"
#include "frame/quarzel_event_handler.h"
#include "frame/quarzel_ids.h"
#include "interfaces/hf_managers.h"
#include "interfaces/jorvat.h"
#include "interfaces/pk_model.h"
#include "interfaces/pk_text.h"
#include "interfaces/ruvex.h"
#include "refinement/refinement_job_handler.h"
#include "refinement/report_links.h"

namespace {

// Given on import so that an ".htm" file opens as a text document; FixReportLinks needs the text
// interface to read and replace its content. The other imports here leave the type empty.
constexpr const char kReportDocumentType[] = "VORovodozar.TextDocument";
constexpr const char kStudyTableDocumentType[] = "VORovodozar.StudyTableDocument";
constexpr const char kRawTrajectoryExtension[] = ".trj";

// The host operation the steps run in; its texts are made once and kept.
const QorBSTR& OperationName() {
    static const QorBSTR name("Powder Refinement");
    return name;
}
const QorBSTR& OperationDescription() {
    static const QorBSTR description("Powder refinement");
    return description;
}

// Most callers append a search pattern directly to this text, so it has to end in a separator:
// "C:\Job\" gives "C:\Job\*.htm", whereas "C:\Job" would give "C:\Job*.htm", a search in the
// parent folder. Nothing here adds the separator.
std::string ResultsFolder(IHFManagedJob* job) {
    QorBSTR folder;
    CheckStatus(job->get_ResultsFolder(folder.Out()));
    return folder.ToString();
}

std::string JobPrefix(IHFManagedJob* job) {
    QorBSTR prefix;
    CheckStatus(job->get_JobPrefix(prefix.Out()));
    return prefix.ToString();
}

QorBSTR CombinePath(IHFDiskManager* disk, const QorBSTR& folder, const std::string& name) {
    QorBSTR path;
    CheckStatus(Qor::CheckNullDereference(disk)->CombinePath(folder.Get(), QorBSTR(name).Get(),
                                                             path.Out()));
    return path;
}

// The file opened as a document bound to it; null when it cannot be.
QorComPtr<IHFDocumentRoot> ImportQuietly(IHFDocumentManager* documents, const QorBSTR& path) {
    QorVariant empty;
    QorComPtr<IHFDocumentRoot> document;
    // Only a failed import is quiet; a missing document manager still raises. The pointer is
    // released on failure, so callers can rely on a null test alone, whatever the failed call left
    // in it.
    if (FAILED(Qor::CheckNullDereference(documents)->ImportDocument(
            0, path.Get(), empty.Get(), empty.Get(), empty.Get(), document.Out())))
        document.Release();
    return document;
}

}  // namespace

// The steps report failure by raising, and the guard turns that into the event's status. Without a
// job the first step returns quietly but the second raises, so the event then fails and the last
// three steps do not run.
HRESULT CPowderRefinementJobHandler::OnResultsReady() {
    return CaughtToResult(CLSID_PowderRefinementJobHandler, IID_IHFManagedJobEvents, [this] {
        // Held in a local so that the operation spans all the steps; it is released when the body
        // is left, by return or by a raised error.
        QorComPtr<IHFOperation> operation;
        CheckStatus(Qor::CheckNullDereference(Managers().ObtainOperationManager().Get())
                        ->BeginOperation(OperationName().Get(), OperationDescription().Get(), 3,
                                         operation.Out()));
        FixReportLinks();
        LinkRwpChartToTrajectory();
        BuildTrajectoryStudyTable();
        ProcessRawTrajectories();
        // The refresh goes last so that it comes after the study table has been saved and the raw
        // files hidden.
        RefreshJobResults();
        return S_OK;
    });
}

// Each report is opened as a text document, its text is copied out and rewritten in memory, and
// only then is the document cleared, refilled and saved. Reports handled before an early end keep
// their changes, since each is saved within its own turn of the loop.
void CPowderRefinementJobHandler::FixReportLinks() {
    if (!m_job) return;
    const std::string folder = ResultsFolder(m_job.Get());
    QorComPtr<IHFDiskManager> disk = Managers().ObtainDiskManager();
    QorComPtr<IHFFolderManager> folders = Managers().ObtainFolderManager();
    QorBSTR installation;
    // The link targets are built from the installed core folder: a core folder "C:\App" gives
    // "C:\App\Graphics\corlog.css" and "C:\App\Graphics\reportbanner.gif".
    CheckStatus(Qor::CheckNullDereference(folders.Get())->get_CoreFolder(installation.Out()));
    const QorBSTR graphics = CombinePath(disk.Get(), installation, "Graphics");
    const QorBSTR stylesheet = CombinePath(disk.Get(), graphics, "corlog.css");
    const QorBSTR banner = CombinePath(disk.Get(), graphics, "reportbanner.gif");

    QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
    std::vector<std::string> reports;
    Jorvat::ListFiles(folder + "*" + ".htm", reports, root.Get());
    QorComPtr<IHFDocumentManager> documents = Managers().ObtainDocumentManager();
    const QorVariant reportType = QorVariant::Text(kReportDocumentType);
    for (const std::string& path : reports) {
        QorVariant empty;
        QorComPtr<IHFDocumentRoot> document;
        // Unlike ImportQuietly, a report that cannot be opened raises, which also ends the steps
        // that would follow this one.
        CheckStatus(Qor::CheckNullDereference(documents.Get())
                        ->ImportDocument(0, QorBSTR(path).Get(), reportType.Get(), empty.Get(),
                                         empty.Get(), document.Out()),
                    E_UNEXPECTED, "Unable to import document.");
        QorComPtr<IPKTextDocument> report(document.Get(), IID_IPKTextDocument, true);
        QorBSTR read;
        CheckStatus(report->get_Text(read.Out()));
        // The rewriting works on this copy, so the document itself is unchanged if the links are
        // not found.
        std::u16string text = read.ToWide();
        // A report without both links ends the pass: it and the later ones stay as they are.
        if (!RewriteReportLinks(text, stylesheet.ToWide(), banner.ToWide())) return;
        // Clearing waits until the rewriting has succeeded; done earlier, it would leave a report
        // without both links empty in memory.
        CheckStatus(report->Clear());
        // The string is allocated with its explicit length, counted in UTF-16 units and not in
        // bytes, so a null character inside the text does not cut it short. Adopt hands the
        // allocation to the wrapper, which then frees it.
        QorBSTR written = QorBSTR::Adopt(
            WemuExports::SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size())));
        CheckStatus(report->put_Text(written.Get()));
        // A report rewritten in memory but not on disk would be reported as fixed.
        CheckStatus(Ruvex::Document::SaveDocument(document.Get(), root.Get()));
    }
}

// With the prefix "Job1" the two files are "Job1 E vs Rwp.xcd" and "Job1.xtd" in the results
// folder. A missing job or an unreadable folder or prefix raises, but a file that cannot be opened
// only ends this step.
void CPowderRefinementJobHandler::LinkRwpChartToTrajectory() {
    IHFManagedJob* job = Qor::CheckNullDereference(m_job.Get());
    QorBSTR folder;
    CheckStatus(job->get_ResultsFolder(folder.Out()), E_UNEXPECTED,
                "Unable to find results folder.");
    QorBSTR prefix;
    CheckStatus(job->get_JobPrefix(prefix.Out()), E_UNEXPECTED, "Unable to get job prefix.");
    QorComPtr<IHFDiskManager> disk = Managers().ObtainDiskManager();
    QorComPtr<IHFDocumentManager> documents = Managers().ObtainDocumentManager();

    const QorBSTR chartPath = CombinePath(disk.Get(), folder, prefix.ToString() + " E vs Rwp.xcd");
    QorComPtr<IHFDocumentRoot> chart = ImportQuietly(documents.Get(), chartPath);
    // Both documents are needed for the link; without either one there is nothing to register, and
    // the later steps still run.
    if (!chart) return;
    const QorBSTR trajectoryPath = CombinePath(disk.Get(), folder, prefix.ToString() + ".xtd");
    QorComPtr<IHFDocumentRoot> trajectory = ImportQuietly(documents.Get(), trajectoryPath);
    if (!trajectory) return;
    RegisterQuarzelEventHandler(ContainerRoot(true), chart, trajectory);
}

// One table, named after the job's prefix, gathers all the ".xtd" trajectories of the results
// folder. It is created first, then filled one trajectory at a time through the "TRJAnalysis"
// logic, and saved once at the end.
void CPowderRefinementJobHandler::BuildTrajectoryStudyTable() {
    if (!m_job) return;
    const std::string folder = ResultsFolder(m_job.Get());
    QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
    std::vector<std::string> trajectories;
    Jorvat::ListFiles(folder + "*" + ".xtd", trajectories, root.Get());
    // Tested before the table is created, so a job without trajectories does not get an empty
    // table.
    if (trajectories.empty()) return;

    QorComPtr<IHFDocumentManager> documents = Ruvex::Container::GetDocumentManager(root.Get());
    const std::string prefix = JobPrefix(m_job.Get());
    // The new document is placed by a project-relative address, while the file search above uses
    // the disk path; the two forms are not interchangeable here.
    const std::string address = Ruvex::Document::RelativeFileURL(folder, root.Get());
    QorComPtr<IHFDocumentRoot> table;
    QorVariant name = QorVariant::Text(prefix);
    CheckStatus(Qor::CheckNullDereference(documents.Get())
                    ->CreateDocumentInFolder(QorBSTR(kStudyTableDocumentType).Get(),
                                             QorBSTR(address).Get(), 0, name.Get(), table.Out()));
    if (!table) return;
    QorComPtr<IPKStudyTableDocument> studyTable(table.Get(), IID_IPKStudyTableDocument, true);

    QorComPtr<IHFLogic> logic =
        Ruvex::Container::GetLogic("TRJAnalysis", GetQuarzelExtension(root.Get()).Get());
    if (!logic) return;
    QorComPtr<IHFTRJAnalysis> analysis(logic.Get(), IID_IHFTRJAnalysis, true);
    for (const std::string& path : trajectories) {
        QorComPtr<IHFDocumentRoot> document = ImportQuietly(documents.Get(), QorBSTR(path));
        // One trajectory that cannot be opened is passed over, so it does not cost the table the
        // remaining ones.
        if (!document) continue;
        QorComPtr<IPKAtomistic3dDocument> trajectory(document.Get(), IID_IPKAtomistic3dDocument,
                                                     true);
        if (!trajectory) continue;
        // What one trajectory adds is the analysis' affair: the table takes the others still.
        analysis->CreateStudyTable(studyTable.Get(), trajectory.Get());
    }
    // A table filled but not on disk would be reported as made.
    CheckStatus(Ruvex::Document::SaveDocument(table.Get(), root.Get()));
}

// Only ".trj" files are touched; the ".xtd" trajectories the user works with stay visible. Files
// are hidden and not deleted, so they remain in the results folder.
void CPowderRefinementJobHandler::ProcessRawTrajectories() {
    if (!m_job) return;
    const std::string folder = ResultsFolder(m_job.Get());
    QorComPtr<IHFDiskManager> disk = Managers().ObtainDiskManager();
    std::vector<std::string> raw;
    Jorvat::ListFiles(folder + "*" + kRawTrajectoryExtension, raw, ContainerRoot(true).Get());
    // A file left visible is shown to the user, and nothing is lost: its status is not read.
    for (const std::string& path : raw)
        Qor::CheckNullDereference(disk.Get())->SetHidden(QorBSTR(path).Get(), VARIANT_TRUE);
}

// The refresh has two passes: one over every result kind that shows nothing, then one over
// structures, trajectories and the job's own chart that follows the job's setting. Structure files
// match both passes, so the second is where the setting reaches them.
void CPowderRefinementJobHandler::RefreshJobResults() {
    if (!m_job) return;
    const std::string folder = ResultsFolder(m_job.Get());
    VARIANT_BOOL showResults = VARIANT_FALSE;
    CheckStatus(m_job->get_ShowResults(&showResults));
    // Only the exact value VARIANT_TRUE, which is -1, counts as a request to show; a plain 1 reads
    // as false here.
    const bool show = showResults == VARIANT_TRUE;
    QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
    Jorvat::RefreshProject(root.Get());
    for (const char* kind : kResultKinds)
        Jorvat::RefreshResults(folder + "*" + kind, false, true, root.Get());
    const std::string prefix = JobPrefix(m_job.Get());
    Jorvat::RefreshResults(folder + "*.xsd", show, true, root.Get());
    Jorvat::RefreshResults(folder + "*.xtd", show, true, root.Get());
    // The prefix must stand directly before the extension: with "Job1", the file "Job1.xcd"
    // matches but "Job1 E vs Rwp.xcd" does not, so that chart is refreshed by the first pass
    // alone.
    Jorvat::RefreshResults(folder + "*" + prefix + ".xcd", show, true, root.Get());
}

// Failure raises, and each of the two lookups has its own message, so the error tells whether the
// module manager or the extension was missing.
QorComPtr<IHFExtension> GetQuarzelExtension(IHFContainerRoot* containerRoot) {
    QorComPtr<IHFModuleManager> modules;
    CheckStatus(Qor::CheckNullDereference(containerRoot)->get_ModuleManager(modules.Out()), E_FAIL,
                "Failed to get Module Manager");
    QorComPtr<IHFExtension> extension;
    CheckStatus(modules->GetExtension(QorBSTR("KTXQuarzel.Extension").Get(), extension.Out()),
                E_FAIL, "Failed to get Extension");
    return extension;
}
