// The one application object of the program.
#include "UpgradeApp.h"

CUpgradeApp theApp;
