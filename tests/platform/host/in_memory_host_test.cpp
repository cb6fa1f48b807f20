// The in-memory host's project folder and the installation it carries.
#include "host/in_memory_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "documents_test_support.h"
#include "host/chart_document.h"

namespace {

TEST(InMemoryHost, EveryInstallationHoldsTheChartTemplates) {
    std::string folder = (std::filesystem::temp_directory_path() /
                          ("quarzel-installation-" + std::to_string(::getpid())))
                             .string();
    std::filesystem::remove_all(folder);
    {
        Host::InMemoryHost host(folder);
        struct Template {
            const char* file;
            const char* title;  // null: any
            std::vector<std::string> graphs;
        };
        const Template kTemplates[] = {
            {"ExpData_Template.xcd", nullptr, {"Experimental"}},
            {"FinalData_Template.xcd", nullptr, {"Observed", "Calculated", "Difference"}},
            {"FinalRwpVsStep_Template.xcd", nullptr, {"Rwp"}},
            {"AuxVsStep_Template.xcd",
             "Cycle 1",
             {"Temperature", "Av Step Width", "Acceptance Ratio"}},
            {"RwpVsStep_Template.xcd", "Cycle 1", {"Rwp", "Best Rwp"}},
        };
        for (const Template& t : kTemplates) {
            SCOPED_TRACE(t.file);
            auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
            ASSERT_EQ(
                chart->Load(host.InstallationFolder() + "/Resources/Analytical/Quellan/" + t.file),
                S_OK)
                << QorResult::LastDescription();
            ASSERT_EQ(chart->ChartCount(), 1);
            if (t.title) EXPECT_EQ(chart->Chart(1)->Title(), t.title);
            std::vector<std::string> graphs;
            for (LONG g = 1; g <= chart->Chart(1)->GraphCount(); ++g)
                graphs.push_back(chart->Chart(1)->Graph(g)->Name());
            EXPECT_EQ(graphs, t.graphs);
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
