#pragma once

// Why a diagnostic export produced no file: the export's own refusals, the diagnostic's encoding
// failure, or the file system. Each has a fixed sentence the validation panel shows as it is; a
// file system failure adds the operating system's reason to its sentence.

#include "core/depth/VisibleDepthDiagnostic.h"

#include <cstdint>
#include <string>
#include <variant>

namespace skelda {

enum class DiagnosticExportError : std::uint8_t {
    consentRequired, // the tester has not consented to the export
    noDiagnostic,    // no run has ended yet, so there is nothing to export
};

std::string errorDescription(DiagnosticExportError error);

// The export folder or the file could not be used. The operating system's error number travels in
// the value, and its description ends the text.
class DiagnosticFileError {
public:
    enum class Case : std::uint8_t {
        folderUnavailable, // the export folder could not be created or inspected
        folderNotPrivate,  // it is a symbolic link, not a folder, another user's, or open to others
        writeFailed,       // the file could not be written whole and moved into place
    };

    static DiagnosticFileError folderUnavailable(int systemError) {
        return {Case::folderUnavailable, systemError};
    }
    static DiagnosticFileError folderNotPrivate() { return {Case::folderNotPrivate, 0}; }
    static DiagnosticFileError writeFailed(int systemError) { return {Case::writeFailed, systemError}; }

    Case errorCase() const noexcept { return case_; }
    // errno of the failed call; 0 when none applies.
    int systemError() const noexcept { return systemError_; }
    std::string errorDescription() const;

    bool operator==(const DiagnosticFileError&) const = default;

private:
    DiagnosticFileError(Case c, int systemError) : case_(c), systemError_(systemError) {}

    Case case_;
    int systemError_;
};

// What prepareDiagnosticExport fails with.
class ExportError {
public:
    ExportError(DiagnosticExportError error) : error_(error) {}
    ExportError(VisibleDepthDiagnosticError error) : error_(error) {}
    ExportError(DiagnosticFileError error) : error_(error) {}

    const DiagnosticExportError* exportError() const noexcept {
        return std::get_if<DiagnosticExportError>(&error_);
    }
    const VisibleDepthDiagnosticError* diagnosticError() const noexcept {
        return std::get_if<VisibleDepthDiagnosticError>(&error_);
    }
    const DiagnosticFileError* fileError() const noexcept {
        return std::get_if<DiagnosticFileError>(&error_);
    }
    // The fixed sentence of whichever error it holds.
    std::string errorDescription() const;

    bool operator==(const ExportError&) const = default;

private:
    std::variant<DiagnosticExportError, VisibleDepthDiagnosticError, DiagnosticFileError> error_;
};

} // namespace skelda
