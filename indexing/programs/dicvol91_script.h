// The DICVOL91 program's files and the writer of its input file.
#pragma once

#include "indexing/programs/indexing_script.h"

class CDicvol91Script : public CIndexingScript {
public:
    HRESULT GetFileName(std::string& name, std::int32_t kind) override;
    HRESULT GetImporterProgID(std::string& progId) override;
    HRESULT WriteInputFile(std::ostream& out) override;
};
