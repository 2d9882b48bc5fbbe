/*
 * Checks the error codes and their texts, and the exception object that carries them. The throwing
 * macros take a code, with or without a message of their own, and the handlers read back the code,
 * message, source file and line. One test pins down that the exception stays outside the
 * std::exception hierarchy, so code that must catch it needs its own handler. Another compares the
 * text written to stderr character by character.
 */
#include "dspl/infra/DSPLException.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

using DSPL::DSPLErrorCode;
using DSPL::DSPLException;

TEST(DSPLException, CodesCarryTheirStandardMessages) {
    const struct {
        DSPLErrorCode code;
        int value;
        const char* text;
    } cases[] = {
        {DSPLErrorCode::Abort, 1, "Abort"},
        {DSPLErrorCode::UnexpectedSoftwareError, 10001, "unexpected software error"},
        {DSPLErrorCode::InvalidInputParameter, 10002, "invalid input parameter"},
        {DSPLErrorCode::MemoryAllocationError, 11001, "memory allocation error"},
        {DSPLErrorCode::DivideByZeroError, 12001, "divide-by-zero error"},
        {DSPLErrorCode::CubicHermiteInterpolationError, 12005, "CubicHermiteInterpolation error"},
        {DSPLErrorCode::ErrorOpeningFile, 13001, "error opening file"},
        {DSPLErrorCode::ErrorReadingFile, 13002, "error reading file"},
        {DSPLErrorCode::ErrorWritingFile, 13003, "error writing file"},
        {DSPLErrorCode::FileVersionError, 13004, "file version error"},
        {DSPLErrorCode::FileTypeError, 13005, "file type error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.code), c.value);
        EXPECT_STREQ(DSPL::DSPLErrorMessage(c.code), c.text);
    }
    // NoError has no text, so a caller must test the pointer before printing it.
    EXPECT_EQ(DSPL::DSPLErrorMessage(DSPLErrorCode::NoError), nullptr);
}

TEST(DSPLException, StdExceptionHandlerDoesNotCatchIt) {
    bool caughtAsStd = false;
    bool caughtAsDspl = false;
    try {
        // The inner handler is tried first. If DSPLException derived from std::exception it would
        // be taken there, and the outer handler would not run.
        try {
            DSPL_THROW(DSPLErrorCode::DivideByZeroError);
        } catch (const std::exception&) {
            caughtAsStd = true;
        }
    } catch (const DSPLException& e) {
        caughtAsDspl = true;
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::DivideByZeroError);
        EXPECT_STREQ(e.GetMessage(), "divide-by-zero error");
        // The recorded path may include directories that depend on the build, so the test looks
        // for the file name inside it.
        EXPECT_NE(std::string(e.GetSourceFile()).find("DSPLException_test.cpp"), std::string::npos);
        EXPECT_GT(e.GetLine(), 0);
    }
    EXPECT_FALSE(caughtAsStd);
    EXPECT_TRUE(caughtAsDspl);
}

TEST(DSPLException, DisplayErrorMessagePrintsThreeLines) {
    // Built directly instead of through the macro, so the file and line in the expected text are
    // fixed.
    const DSPLException e(DSPLErrorCode::MemoryAllocationError, "memory allocation error", "src/x/File.cpp", 42);
    testing::internal::CaptureStderr();
    e.displayErrorMessage();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nEXCEPTION: memory allocation error, DSPLErrorCode: 11001\nFile: src/x/File.cpp,  Line: 42\n");
}

TEST(DSPLException, SpecificMessageKeepsTheCode) {
    try {
        DSPL_THROW_MSG(DSPLErrorCode::InvalidInputParameter, "invalid bitmap height");
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::InvalidInputParameter);
        EXPECT_STREQ(e.GetMessage(), "invalid bitmap height");
    }
}
