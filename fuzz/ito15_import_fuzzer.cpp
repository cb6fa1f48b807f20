// Fuzzes the ITO15 importer's parse entry with listings of the program's main output.
#include "fuzz/import_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzImport(kIto15ImporterTraits, data, size);
    return 0;
}
