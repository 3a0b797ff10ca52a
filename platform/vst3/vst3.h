// The whole VST3 binary interface in one include, for the framework and the test host.
#pragma once
#include "component.h"
#include "controller.h"
#include "events.h"
#include "factory.h"
#include "funknown.h"
#include "host.h"
#include "processor.h"
#include "run_loop.h"
#include "stream.h"
#include "types.h"
#include "view.h"
