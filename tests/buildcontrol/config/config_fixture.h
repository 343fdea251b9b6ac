// The configuration applications' tests use the toolkit application fixture
// every template-main application shares.
#pragma once

#include "../../shared/toolkit_app_fixture.h"

namespace configtest = toolkittest;
