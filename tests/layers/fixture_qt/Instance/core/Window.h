#pragma once
// A core header that reaches for Qt: the layer check must refuse it.
#include <QWidget>
