// The text helpers whose exact behaviour the plain formats depend on, by job: Unicode classes,
// trimming, splitting and case (unicode.h), the %q quoting (quote.h), and numbers read strictly
// and formatted with correct rounding (number.h).
#pragma once

#include "base/number.h"
#include "base/quote.h"
#include "base/unicode.h"
