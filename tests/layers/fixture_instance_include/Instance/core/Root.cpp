// The composition root makes the instance: accepted.
#include "Instance/core/InstanceData.h"
