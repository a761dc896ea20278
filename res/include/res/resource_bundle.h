// The program's compiled resource bundle (QML, pictures, font, update key) under "qrc:/".
#pragma once

namespace repair {

// Registers the bundle with Qt's resource system; it stays registered until UnregisterResourceBundle.
void RegisterResourceBundle();
void UnregisterResourceBundle();

}  // namespace repair
