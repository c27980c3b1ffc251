// Skin documents: a file holding the XML of a control tree and its styles, plainly or in the
// tagged form that begins with "SKIN".
#pragma once

namespace VCtrl {

class Ctrl;

// A root's skin loading: opens the file (either form), empties the style registry when asked,
// drops the hover, focus and capture controls and reads the element of "root" named
// "rootPanel" (of the target's class or an ancestor) into the target. False, with nothing
// read, when the file cannot be opened or deciphered or holds no such element.
bool LoadSkinDocument(Ctrl* target, const char* path, bool clearStyles);

}  // namespace VCtrl
