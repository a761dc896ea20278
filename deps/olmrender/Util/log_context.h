// The context every render-library log line opens with: the qualified name
// of the operation that writes it.
#pragma once

#include "llog/llog.h"

#define OLMRENDER_LOG(level, cls) LLOG(level) << "olmrender::" #cls "::" << __func__ << ": "
