#pragma once
#include "platform/di/Container.h"

// The school (a container singleton with nothing of its own yet).
class KLTSchool : public di::Injectable {};
