#include "app/model/DiagnosticExportError.h"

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

std::string DiagnosticFileError::errorDescription() const {
    switch (case_) {
    case Case::folderUnavailable:
        return "The diagnostic export folder could not be created.";
    case Case::folderNotPrivate:
        return "The diagnostic export folder is not private to this user; nothing was written.";
    case Case::writeFailed:
        return "The diagnostic file could not be written.";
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
