// Scripts by program label, and the settings readers over the host's states.
#include <gtest/gtest.h>

#include "indexing/programs/indexing_script.h"
#include "indexing/programs/dicvol91_script.h"
#include "indexing/programs/ito15_script.h"
#include "indexing/programs/treor90_script.h"
#include "indexing/programs/vormix_script.h"
#include "qor/qor_result.h"

namespace {

TEST(IndexingScript, LabelsMakeTheirPrograms) {
    EXPECT_NE(dynamic_cast<CTreor90Script*>(CreateIndexingScript("TREOR90").get()), nullptr);
    EXPECT_NE(dynamic_cast<CDicvol91Script*>(CreateIndexingScript("DICVOL91").get()), nullptr);
    EXPECT_NE(dynamic_cast<CIto15Script*>(CreateIndexingScript("ITO15").get()), nullptr);
    EXPECT_NE(dynamic_cast<CVormixScript*>(CreateIndexingScript("Vormix").get()), nullptr);
}

TEST(IndexingScript, OtherLabelsAreRefused) {
    for (const char* label : {"treor90", "dicvol91", "ito15", "vormix", "VORMIX", "", "ITO15 "}) {
        SCOPED_TRACE(label);
        try {
            CreateIndexingScript(label);
            ADD_FAILURE() << "no error raised";
        } catch (const QorResult& error) {
            EXPECT_EQ(error.Status(), E_INVALIDARG);
            EXPECT_EQ(error.Message(), std::string("Unsupported indexing program <") + label + ">");
        }
    }
}

}  // namespace
