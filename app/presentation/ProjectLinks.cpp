/*
 * Hands out link addresses fixed at compile time; both macros must be string literals.
 */
#include "app/presentation/ProjectLinks.h"

#include "ProjectLinksConfig.h"

namespace skelda {

QString ProjectLinks::explainer() {
    return QStringLiteral(SKELDA_EXPLAINER_URL);
}

QString ProjectLinks::feedback() {
    return QStringLiteral(SKELDA_FEEDBACK_URL);
}

} // namespace skelda
