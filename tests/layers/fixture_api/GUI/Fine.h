#pragma once
#include "Instance/core/Fine.h"
