/*
 * Maps error codes to fixed texts and prints a caught exception. DSPL_THROW looks the text up at
 * the throw site and the exception keeps only the pointer, so each text must outlive it, as string
 * literals do.
 */
#include "dspl/infra/DSPLException.h"

#include <iostream>

namespace DSPL {

const char* DSPLErrorMessage(DSPLErrorCode code) {
    switch (code) {
        case DSPLErrorCode::Abort: return "Abort";
        case DSPLErrorCode::UnexpectedSoftwareError: return "unexpected software error";
        case DSPLErrorCode::InvalidInputParameter: return "invalid input parameter";
        case DSPLErrorCode::MemoryAllocationError: return "memory allocation error";
        case DSPLErrorCode::DivideByZeroError: return "divide-by-zero error";
        case DSPLErrorCode::CubicHermiteInterpolationError: return "CubicHermiteInterpolation error";
        case DSPLErrorCode::ErrorOpeningFile: return "error opening file";
        case DSPLErrorCode::ErrorReadingFile: return "error reading file";
        case DSPLErrorCode::ErrorWritingFile: return "error writing file";
        case DSPLErrorCode::FileVersionError: return "file version error";
        case DSPLErrorCode::FileTypeError: return "file type error";
        // NoError leaves the switch and, like an unlisted value, ends at the null return.
        case DSPLErrorCode::NoError: break;
    }
    return nullptr;
}

void DSPLException::displayErrorMessage() const {
    std::cerr << std::endl;
    // Streaming a null char pointer is undefined, so a missing message prints as empty text.
    std::cerr << "EXCEPTION: " << (m_message ? m_message : "") << ", DSPLErrorCode: "
              << static_cast<std::int32_t>(m_errorCode) << std::endl;
    std::cerr << "File: " << (m_sourceFile ? m_sourceFile : "") << ",  Line: " << m_line << std::endl;
}

}  // namespace DSPL
