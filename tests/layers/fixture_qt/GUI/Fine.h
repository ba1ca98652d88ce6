#pragma once
// The GUI layer may include Qt and the core.
#include <QWidget>

#include "Instance/core/Window.h"
