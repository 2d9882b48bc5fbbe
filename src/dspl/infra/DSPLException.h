#pragma once

#include <cstdint>

#include "dspl/infra/Export.h"

namespace DSPL {

enum class DSPLErrorCode : std::int32_t {
    NoError = 0,
    Abort = 1,
    UnexpectedSoftwareError = 10001,
    InvalidInputParameter = 10002,
    MemoryAllocationError = 11001,
    DivideByZeroError = 12001,
    CubicHermiteInterpolationError = 12005,
    ErrorOpeningFile = 13001,
    ErrorReadingFile = 13002,
    ErrorWritingFile = 13003,
    FileVersionError = 13004,
    FileTypeError = 13005,
};

// The standard message of each code (null for NoError and unknown codes).
DSPL_EXPORT const char* DSPLErrorMessage(DSPLErrorCode code);

// What the DSP library throws on a recoverable failure. A plain value class on purpose: it has
// no std::exception base, so handlers for std::exception do not catch it. It holds only the
// code and pointers to static texts, so copying owns nothing.
// Exported with its type information, so that a host catches what the library throws.
class DSPL_EXPORT DSPLException {
public:
    DSPLException(DSPLErrorCode code, const char* message, const char* sourceFile, std::int64_t line)
        : m_errorCode(code), m_message(message), m_sourceFile(sourceFile), m_line(line) {}

    DSPLErrorCode GetErrorCode() const { return m_errorCode; }
    const char* GetMessage() const { return m_message; }
    const char* GetSourceFile() const { return m_sourceFile; }
    std::int64_t GetLine() const { return m_line; }

    // Three lines on standard error: an empty line, the message with its code, the source position.
    void displayErrorMessage() const;

private:
    DSPLErrorCode m_errorCode;
    const char* m_message;
    const char* m_sourceFile;
    std::int64_t m_line;
};

}  // namespace DSPL

// Throws the code with its standard message from the current source position.
#define DSPL_THROW(code) \
    throw ::DSPL::DSPLException((code), ::DSPL::DSPLErrorMessage(code), __FILE__, __LINE__)
// Throws the code with a specific static message (the GLQ engine's 10002 texts).
#define DSPL_THROW_MSG(code, message) throw ::DSPL::DSPLException((code), (message), __FILE__, __LINE__)
