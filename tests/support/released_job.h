// What a test of a job played to its end checks that the job let go of: the live stand-in and
// module objects counted before and after, the job's handlers, and the documents of its results
// folder, none of them locked or inside an update.
#pragma once

#include <gtest/gtest.h>

#include "host/document_manager.h"
#include "host/in_memory_host.h"
#include "host/job_manager.h"
#include "qor/qor_unknown.h"
#include "wemu/wemu_object.h"

namespace released_job {

struct LiveObjects {
    long platform = WemuExports::PlatformObjectCount();
    long module = CQorUnknown::LiveObjectCount();
};

inline void ExpectSameLiveObjects(const LiveObjects& before, const LiveObjects& after) {
    EXPECT_EQ(after.platform, before.platform) << "stand-in objects left alive";
    EXPECT_EQ(after.module, before.module) << "module objects left alive";
}

// The job is detached: no handler is kept, and every open document of its results is free.
inline void ExpectJobLetGo(Host::InMemoryHost& host, const Host::CManagedJob& job) {
    EXPECT_TRUE(job.Handlers().empty());
    QorComPtr<IHFDocumentManager> documents;
    ASSERT_EQ(host.ContainerRoot()->get_DocumentManager(documents.Out()), S_OK);
    for (const Host::ResultFile& file : job.FolderFiles()) {
        QorComPtr<IHFDocumentInfo> info;
        if (FAILED(documents->FindDocument(QorBSTR(file.path).Get(), info.Out())) || !info)
            continue;
        QorComPtr<IHFDocumentRoot> content;
        ASSERT_EQ(info->get_Content(QorVariant().Get(), content.Out()), S_OK) << file.path;
        Host::CDocumentBase* document = Host::DocumentOf(content.Get());
        ASSERT_TRUE(document) << file.path;
        EXPECT_EQ(document->UpdateDepth(), 0) << file.path;
        EXPECT_TRUE(document->LockOwners().empty()) << file.path;
    }
}

}  // namespace released_job
