// The white-balance topic: raw development, fixed and automatic white
// balance, black-level operations and their auxiliary estimators.
#pragma once

#include "isp/white_balance/auxiliary_white_balance.h"
#include "isp/white_balance/bgr_auto_white_balance.h"
#include "isp/white_balance/bgr_black_level_fix.h"
#include "isp/white_balance/fixed_white_balance.h"
#include "isp/white_balance/raw_auto_white_balance.h"
#include "isp/white_balance/raw_black_level.h"
#include "isp/white_balance/raw_process.h"
#include "isp/white_balance/wb_ratios.h"
