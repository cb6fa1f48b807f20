// The computing entries of the server library that have no implementation in this stand-in yet:
// each reports failure with a description that says so.
#include "server/server_library.h"

namespace {
// Gives the entries below one common ending: the text goes to Server::ReportFailure even when
// status is null, and the caller gets status 1. The output arrays are never written, so a caller
// has to look at the status before it reads them.
void NotAvailable(const char* entry, LONG* status) {
    Server::ReportFailure(std::string(entry) + " is not available in this server library.");
    if (status) *status = 1;
}
}  // namespace

void dcMain(IHFState*, IHFStateValues*, IUnknown*, IHFScopeManager*, IUnknown*, IUnknown*, IPKChart2d*, IUnknown*,
            IUnknown*, LONG* status) {
    NotAvailable("dcMain", status);
}
// There is no count to reset here, so the status alone tells the caller that the widths were not
// filled in.
void dcCalcFWHM(IHFState*, double*, double*, LONG, LONG* status) { NotAvailable("dcCalcFWHM", status); }
void dcCalculateFOMs(IHFState*, IHFStateValues*, IUnknown*, IHFScopeManager*, IUnknown*, IPKChart2dGraph*, double*,
                     LONG, LONG* count, LONG* status) {
    // With a count of 0, a caller that loops over the results without looking at the status reads
    // none of the unfilled array.
    if (count) *count = 0;
    NotAvailable("dcCalculateFOMs", status);
}
void Find_peak(double*, double*, LONG, double, double, double*, double*, LONG, LONG* found, LONG* status) {
    if (found) *found = 0;
    NotAvailable("Find_peak", status);
}
void Find_peak_parabola(double*, double*, LONG, LONG, double, double, double*, double*, LONG, LONG* found,
                        LONG* status) {
    if (found) *found = 0;
    NotAvailable("Find_peak_parabola", status);
}
void asgMain(IHFState*, IHFState*, IUnknown*, IHFScopeManager*, IUnknown**, LONG, IUnknown*, LONG* status) {
    NotAvailable("asgMain", status);
}
