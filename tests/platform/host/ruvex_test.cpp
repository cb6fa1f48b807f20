// The host application's utilities: the chart update guard, the copy of a graph's data and the
// monitors of a model.
#include "interfaces/ruvex.h"

#include <gtest/gtest.h>

#include "documents_test_support.h"
#include "host/chart_document.h"
#include "host/model_document.h"

namespace {

using RuvexTest = HostDocumentTest;

TEST_F(RuvexTest, TheUpdateGuardEndsTheBatchOnEveryWayOut) {
    auto document = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    {
        Ruvex::Document::CChartUpdateGuard guard(document.Get());
        EXPECT_EQ(document->UpdateDepth(), 1);
    }
    EXPECT_EQ(document->UpdateDepth(), 0);
    try {
        Ruvex::Document::CChartUpdateGuard guard(document.Get());
        throw QorResult(E_ABORT, "a failing step");
    } catch (const QorResult& failure) {
        EXPECT_EQ(failure.Status(), E_ABORT);
    }
    EXPECT_EQ(document->UpdateDepth(), 0);

    Host::PlanFault("IPKChart2dDocument::BeginUpdate", E_ACCESSDENIED, "No updates now.");
    try {
        Ruvex::Document::CChartUpdateGuard guard(document.Get());
        ADD_FAILURE() << "the guard began an update the document refused";
    } catch (const QorResult& failure) {
        EXPECT_EQ(failure.Status(), E_ACCESSDENIED);
        EXPECT_EQ(failure.Message(), "No updates now.");
    }
    EXPECT_EQ(document->UpdateDepth(), 0);
    EXPECT_EQ(Host::CallLog::EntriesOf("IPKChart2dDocument::EndUpdate").size(), 2u);
}

TEST_F(RuvexTest, CopyChartDataCopiesPointsAndNumbersOnly) {
    auto document = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    Host::CChartGraph* source = document->Chart(1)->AddGraph();
    Host::CChartGraph* target = document->Chart(1)->AddGraph();
    source->SetPoints({10, 10.02, 10.04}, {100, 180, 250});
    source->SetPointNumbers({1, 2, 3});
    source->SetName("Experimental");
    target->SetPoints({1, 2, 3, 4, 5}, {5, 4, 3, 2, 1});
    target->SetName("Kept");
    ASSERT_EQ(Ruvex::Document::CopyChartData(source, target), S_OK);
    EXPECT_EQ(target->X(), source->X());
    EXPECT_EQ(target->Y(), source->Y());
    EXPECT_EQ(target->PointNumbers(), source->PointNumbers());
    EXPECT_EQ(target->Name(), "Kept");

    EXPECT_EQ(Ruvex::Document::CopyChartData(nullptr, target), E_POINTER);
    Host::PlanFault("IPKChart2dGraph::put_YValues", E_ACCESSDENIED, "Graph locked.");
    EXPECT_EQ(Ruvex::Document::CopyChartData(target, source), E_ACCESSDENIED);
    EXPECT_EQ(QorResult::LastDescription(), "Graph locked.");
}

TEST_F(RuvexTest, MonitorsOfTheTorsionTwistersAreShownOrHiddenAllAtOnce) {
    auto model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    for (double x : {0.1, 0.2, 0.3, 0.4}) model->AddAtom(Host::ModelAtom{"C", x, x * x, 0});
    model->AddTorsionTwister(Host::TorsionAtoms{1, 2, 3, 4, {4}}, true);
    model->AddTorsionTwister(Host::TorsionAtoms{4, 3, 2, 1, {1}}, false);
    using Ruvex::DataModel::EnsureMonitorVisibility;
    ASSERT_EQ(EnsureMonitorVisibility(model->Unknown(), false, "TorsionTwister", nullptr), S_OK);
    EXPECT_FALSE(model->TorsionTwister(1)->MonitorVisible());
    EXPECT_FALSE(model->TorsionTwister(2)->MonitorVisible());
    ASSERT_EQ(EnsureMonitorVisibility(model->Unknown(), true, "TorsionTwister", nullptr), S_OK);
    EXPECT_TRUE(model->TorsionTwister(2)->MonitorVisible());
    EXPECT_TRUE(
        Host::CallLog::Contains("Ruvex::DataModel::EnsureMonitorVisibility true TorsionTwister"));
    EXPECT_EQ(EnsureMonitorVisibility(model->Unknown(), true, "Distance", nullptr), E_INVALIDARG);
    auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    EXPECT_EQ(EnsureMonitorVisibility(chart->Unknown(), true, "TorsionTwister", nullptr),
              E_INVALIDARG);
}

}  // namespace
