#pragma once

// Screen readers name the masked pairing token field. Qt Quick hides the Accessible.name of any
// item in the password-edit state (it guards against reading a password out as a name), so a
// masked field reaches AT-SPI nameless. Fields that declare `accessibleFieldName`
// (InstrumentInputModifier) get this interface instead: the same as Qt Quick's, with that name.
// The field's value stays Qt's masked one; only the name is added.

namespace skelda {

// Installs the interface factory once per process. Call after QtQuick's own factory exists (the
// QtQuick module registers it on first import): the factory installed last is asked first.
void installMaskedFieldAccessible();

} // namespace skelda
