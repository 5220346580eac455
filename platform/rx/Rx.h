#pragma once
// Everything of the reactive signals module in one include.
#include "platform/rx/Disposable.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Notifications.h"
#include "platform/rx/Property.h"
#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"
