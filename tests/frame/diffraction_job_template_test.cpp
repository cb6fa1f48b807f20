// The job template of indexing jobs: "DaemonName" filled from the default server's gateway once,
// never replaced, and activation that survives a host without a usable default server.
#include <gtest/gtest.h>

#include <string>

#include "frame/module_interfaces.h"
#include "host/host_log.h"
#include "support/loaded_module.h"

namespace {

// Reads the name back through the host's state values, independently of the job template, so the
// tests see what was really stored.
std::string DaemonNameOf(Host::InMemoryHost& host) {
    QorComPtr<IHFStateValues> values = host.StateValues("DiffJobTemplate");
    char* text = nullptr;
    EXPECT_EQ(Qor::CheckNullDereference(values.Get())->GetString(u"DaemonName", &text), S_OK);
    // A null string counts as an empty name. The text is copied before it is freed, since the
    // caller owns the buffer that GetString hands out.
    std::string name = text ? text : "";
    WemuExports::CoTaskMemFree(text);
    return name;
}

// Sets the name only and leaves the other fields at their defaults; the cases without a gateway or
// without a name start from this and switch one flag off.
Host::DefaultServer Gateway(const std::string& name) {
    Host::DefaultServer server;
    server.gatewayName = name;
    return server;
}

class JobTemplate : public ::testing::Test {
protected:
    void SetUp() override { Host::ResetObservations(); }

    Host::InMemoryHost& Host() { return m_project.Host(); }
    // Asking the host for the logic is what activates the job template, and activation fills the
    // name. Servers and faults must therefore be set up before this call.
    QorComPtr<IHFLogic> Activate() { return Host().Logic("DiffJobTemplate"); }
    std::string DaemonName() { return DaemonNameOf(Host()); }
    // Runs the filling step directly on an already activated template, which shows its status;
    // activation itself drops that status.
    static HRESULT FillAgain(const QorComPtr<IHFLogic>& logic) {
        QorComPtr<IKTDiffractionJobTemplate> jobTemplate(logic.Get(), IID_IKTDiffractionJobTemplate,
                                                         true);
        return jobTemplate->FillDaemonName();
    }

    TestProject m_project;
};

TEST_F(JobTemplate, ActivationFillsAnEmptyDaemonNameFromTheDefaultServersGateway) {
    Host().SetDefaultServer("PowderIndexing", Gateway("gw"));
    ASSERT_TRUE(Activate());
    EXPECT_EQ(DaemonName(), "gw");
    EXPECT_TRUE(
        Host::CallLog::Contains("IHFDisconnectedServerManager::GetDefaultServer PowderIndexing"));
}

TEST_F(JobTemplate, AnExistingNameIsNeverReplacedAndNoServerIsAsked) {
    Host().SetDefaultServer("PowderIndexing", Gateway("gw"));
    QorComPtr<IHFLogic> logic = Activate();
    ASSERT_TRUE(logic);
    // A different gateway from the one used at activation makes a replacement visible: if the step
    // filled the name again, it would read "gw2" and not "gw".
    Host().SetDefaultServer("PowderIndexing", Gateway("gw2"));
    Host::ResetObservations();
    EXPECT_EQ(FillAgain(logic), S_OK);
    EXPECT_EQ(DaemonName(), "gw");

    // A name that no gateway supplied must be kept as well, so the rule depends on the name being
    // present and not on where it came from.
    ASSERT_EQ(Host().StateValues("DiffJobTemplate")->SetString(u"DaemonName", "srv1"), S_OK);
    // Clears the log just before the step, because activation did ask for the server and its
    // entries would fail the check below.
    Host::ResetObservations();
    EXPECT_EQ(FillAgain(logic), S_OK);
    EXPECT_EQ(DaemonName(), "srv1");
    for (const char* server :
         {"IHFContainerRoot::get_DisconnectedServerManager",
          "IHFDisconnectedServerManager::", "IHFServerEntry::", "IHFGateway::"})
        EXPECT_TRUE(Host::CallLog::EntriesOf(server).empty()) << server;
}

TEST(JobTemplateWithoutServer, WithoutAUsableServerActivationSucceedsAndTheNameStaysEmpty) {
    struct Case {
        const char* name;
        bool hasServer;
        Host::DefaultServer server;
        // The host call to make fail, or null for a case whose failure comes from the server's own
        // setup.
        const char* fault;
        HRESULT status;
        // In the rows without a fault, this and the status are only expected values, produced by
        // the host itself. In the last row they are also what the planned fault is told to answer.
        const char* hostText;
    };
    // The name stays "gw" although the gateway is switched off, so each case lacks exactly one
    // thing.
    Host::DefaultServer noGateway = Gateway("gw");
    noGateway.hasGateway = false;
    Host::DefaultServer noName = Gateway("gw");
    noName.hasName = false;
    const Case kCases[] = {
        {"no default server", false, {}, nullptr, E_FAIL, "No default server for PowderIndexing."},
        {"no gateway", true, noGateway, nullptr, E_FAIL, "The server has no gateway."},
        {"no gateway name", true, noName, nullptr, E_FAIL, "The gateway has no name."},
        {"the name cannot be stored", true, Gateway("gw"), "IHFStateValues::SetString",
         E_ACCESSDENIED, "The state is read-only."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new project for each case, since a name filled or a server set in one would change the
        // outcome of the next.
        TestProject project;
        if (c.hasServer)
            project.Host().SetDefaultServer("PowderIndexing", c.server);
        else
            project.Host().RemoveDefaultServer("PowderIndexing");
        if (c.fault) Host::PlanFault(c.fault, c.status, c.hostText);
        ASSERT_TRUE(project.Host().Logic("DiffJobTemplate"));
        // The step's failure is dropped by the activation; the host's failure stays recorded.
        EXPECT_EQ(QorResult::LastStatus(), c.status);
        EXPECT_EQ(QorResult::LastDescription(), c.hostText);
        // Comes after the recorded status and text are read and before the next case, which must
        // not inherit the fault.
        Host::ClearFaults();
        EXPECT_EQ(DaemonNameOf(project.Host()), "");
    }
}

}  // namespace
