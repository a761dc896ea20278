// The manager type the input module creates: the Qt input manager.
#pragma once

#include "Input/private/qt/qtInputMgr.h"

namespace Kestrel {
namespace _priv {

class inputMgr : public qtInputMgr {};

}  // namespace _priv
}  // namespace Kestrel
