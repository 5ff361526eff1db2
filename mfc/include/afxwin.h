// Class-library header: everything lives in one internal header.
#pragma once

#include "mfccore.h"
