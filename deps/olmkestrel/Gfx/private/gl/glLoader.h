// The OpenGL function loader, free of GL headers so that Qt code can call it.
#pragma once

namespace Kestrel {
namespace _priv {

// Loads every entry point once the first context is current; 1 when the
// context offers OpenGL 3.3 or later.
int LoadGLFunctions();

}  // namespace _priv
}  // namespace Kestrel
