/*
 * Runs a self test against a recorder made for that one call and turns what was recorded into
 * GoogleTest expectations, or just into a case count.
 */
#include "support/SelfTest.h"

namespace oxv_test {

int ExpectSelfTestPasses(const std::string& name, const std::function<bool(DSPL::UnitTestRecorder&)>& selfTest) {
    DSPL::UnitTestRecorder recorder;
    const bool result = selfTest(recorder);
    EXPECT_TRUE(result) << name << " returned false";
    EXPECT_GT(recorder.GetNumberOfRecords(), 0) << name << " recorded no case";
    int index = 0;
    for (const DSPL::UnitTestRecord& record : recorder.GetRecords()) {
        // EXPECT lets the loop go on, so one run reports each failing case; the index counts
        // passing cases too, from 0.
        EXPECT_TRUE(record.bPass) << name << " case #" << index << " **FAILURE**: " << record.mainString << " :"
                                  << record.subString;
        ++index;
    }
    return recorder.GetNumberOfRecords();
}

int SelfTestRecordCount(const std::function<bool(DSPL::UnitTestRecorder&)>& selfTest) {
    DSPL::UnitTestRecorder recorder;
    selfTest(recorder);
    return recorder.GetNumberOfRecords();
}

}  // namespace oxv_test
