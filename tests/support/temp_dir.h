// Moved to textio/testing/real_files.h, where the unit tests reach it too.
#pragma once

#include "textio/testing/real_files.h"
