#include "app/model/DiagnosticExportError.h"

#include <cstring>
#include <string_view>

namespace skelda {

std::string errorDescription(DiagnosticExportError error) {
    switch (error) {
    case DiagnosticExportError::consentRequired:
        return "Explicit export consent is required.";
    case DiagnosticExportError::noDiagnostic:
        return "Complete or cancel a validation run before exporting.";
    }
    return {};
}

namespace {

// The fixed sentence, then the operating system's own reason ("No space left on device") when
// there is one: the tester can act on a full or read-only disk only if the screen names it.
// glibc's untranslated description keeps the line in the screen's one language.
std::string withSystemReason(std::string_view sentence, int systemError) {
    const char* reason = systemError > 0 ? ::strerrordesc_np(systemError) : nullptr;
    if (reason == nullptr) {
        return std::string(sentence) + '.';
    }
    return std::string(sentence) + ": " + reason + '.';
}

} // namespace

std::string DiagnosticFileError::errorDescription() const {
    switch (case_) {
    case Case::folderUnavailable:
        return withSystemReason("The diagnostic export folder could not be created", systemError_);
    case Case::folderNotPrivate:
        return "The diagnostic export folder is not private to this user; nothing was written.";
    case Case::writeFailed:
        return withSystemReason("The diagnostic file could not be written", systemError_);
    }
    return {};
}

std::string ExportError::errorDescription() const {
    return std::visit(
        [](const auto& error) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>, DiagnosticExportError>) {
                return skelda::errorDescription(error);
            } else {
                return error.errorDescription();
            }
        },
        error_);
}

} // namespace skelda
