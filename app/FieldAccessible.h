#pragma once

// What a screen reader reads of the endpoint and token fields. Fields that declare
// `accessibleFieldName` (InstrumentInputModifier) get this accessibility interface: Qt Quick's,
// with three corrections.
// - The name: Qt Quick 6.4 hides the Accessible.name of any item in the password-edit state, so a
//   masked field would reach AT-SPI nameless; this one is named by that property.
// - The text: Qt Quick hands a masked field's plain text to the text interface, and to the events
//   that report a change of it (emptying the token field would send the whole token); both read a
//   masked field as the screen shows it instead, so the token never reaches the bus.
// - The value on focus: Qt's text interface finds no line in a single-line field (Orca, reading
//   the line at the caret, then speaks nothing of the value), and Qt Quick describes the field by
//   its placeholder even while it holds a text (Orca speaks the description after the value).
//   Here the field's one line is its whole text, and the placeholder describes it only while it
//   is empty.

namespace skelda {

// Installs the interface factory and the filter of text change events once per process. Call after QtQuick's
// own factory exists (the QtQuick module registers it on first import): the factory installed last is asked
// first.
void installFieldAccessible();

} // namespace skelda
