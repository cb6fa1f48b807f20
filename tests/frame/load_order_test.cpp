// The attach hook and the exports in the orders a host may call them, each case in a process of
// its own (the enabled flag and the type-information caches live as long as the process).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>

#include "wemu/wemu_types.h"

namespace {

struct ProbeRun {
    // Stays at -1 when the probe could not be started or did not end by a normal exit, so the
    // tests' check for 0 catches both.
    int exitCode = -1;
    std::map<std::string, long> seen;
};

ProbeRun RunProbe(const std::string& scenario) {
    ProbeRun run;
    // The quotes keep a path with spaces in one piece when the shell started by popen splits the
    // command.
    const std::string command = std::string("'") + QUARZEL_LOAD_ORDER_PROBE + "' " + scenario;
    FILE* output = popen(command.c_str(), "r");
    if (!output) return run;
    char line[256];
    while (std::fgets(line, sizeof line, output)) {
        std::string text(line);
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        // Values are read as decimal numbers. A line such as "error=some text" is kept under
        // "error" with the value 0; the nonzero exit code is what reports that failure.
        run.seen[text.substr(0, equals)] = std::strtol(text.c_str() + equals + 1, nullptr, 10);
    }
    // Called only after the output has been read to its end, so the probe is not cut off while it
    // is still printing.
    const int status = pclose(output);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(LoadOrder, AnExportBeforeTheAttachHookEnablesTheTableOnce) {
    ProbeRun run = RunProbe("export-before-attach");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.seen["exportStatus"], S_OK);
    EXPECT_EQ(run.seen["afterExport"], 1);
    // Still 1: the export already enabled the table, so the attach that follows must not enable it
    // again.
    EXPECT_EQ(run.seen["afterAttach"], 1);
    EXPECT_EQ(run.seen["secondExportStatus"], S_OK);
    EXPECT_EQ(run.seen["afterSecondExport"], 1);
}

TEST(LoadOrder, TheAttachHookWithAnotherReasonAnswersTrueAndEnablesNothing) {
    ProbeRun run = RunProbe("attach-other-reason");
    ASSERT_EQ(run.exitCode, 0);
    for (const char* reason : {"reason0", "reason2", "reason3"})
        EXPECT_EQ(run.seen[reason], TRUE) << reason;
    // Needed because operator[] inserts 0 for a missing key, and 0 is also the expected value:
    // without this check, a line never printed would pass.
    ASSERT_EQ(run.seen.count("enabled"), 1u);
    EXPECT_EQ(run.seen["enabled"], 0);
}

TEST(LoadOrder, TypeInformationBeforeRegistrationFailsWithoutCachingTheFailure) {
    ProbeRun run = RunProbe("typeinfo-before-registration");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.seen["createStatus"], S_OK);
    // The component is created without its type library, and only the question for type
    // information fails. The same object answers it after registration, which shows that the
    // failure was not remembered.
    EXPECT_EQ(run.seen["beforeRegistration"], E_FAIL);
    EXPECT_EQ(run.seen["nullBeforeRegistration"], 1);
    EXPECT_EQ(run.seen["registerStatus"], S_OK);
    EXPECT_EQ(run.seen["afterRegistration"], S_OK);
    EXPECT_EQ(run.seen["nullAfterRegistration"], 0);
}

}  // namespace
