#include "support/SelfTest.h"

#include <gtest/gtest.h>

namespace oxv_test {

void ExpectSelfTestPasses(const std::string& name, const std::function<bool(DSPL::UnitTestRecorder&)>& selfTest) {
    DSPL::UnitTestRecorder recorder;
    const bool result = selfTest(recorder);
    EXPECT_TRUE(result) << name << " returned false";
    EXPECT_GT(recorder.GetNumberOfRecords(), 0) << name << " recorded no case";
    int index = 0;
    for (const DSPL::UnitTestRecord& record : recorder.GetRecords()) {
        EXPECT_TRUE(record.bPass) << name << " case #" << index << " **FAILURE**: " << record.mainString << " :"
                                  << record.subString;
        ++index;
    }
}

}  // namespace oxv_test
