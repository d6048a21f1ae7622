#pragma once
// The emulated machine in one include: scenario, controller, machine and platform.
#include "emulator/Controller.h"
#include "emulator/EmulatedPlatform.h"
#include "emulator/Machine.h"
#include "emulator/Scenario.h"
