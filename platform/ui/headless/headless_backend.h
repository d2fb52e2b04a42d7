// Private to platform/ui: the one headless backend.
#pragma once

#include "platform/ui/backend.h"

UiBackend& TheHeadlessBackend();
