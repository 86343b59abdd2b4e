#pragma once

// Screen readers name the masked pairing token field and never read the token. Qt Quick 6.4 hides
// the Accessible.name of any item in the password-edit state, so a masked field reaches AT-SPI
// nameless, yet its text interface hands out the plain text typed into it. Fields that declare
// `accessibleFieldName` (InstrumentInputModifier) get this interface instead: Qt Quick's, named by
// that property, and reading a masked field as the screen shows it (its display text).

namespace skelda {

// Installs the interface factory once per process. Call after QtQuick's own factory exists (the
// QtQuick module registers it on first import): the factory installed last is asked first.
void installMaskedFieldAccessible();

} // namespace skelda
