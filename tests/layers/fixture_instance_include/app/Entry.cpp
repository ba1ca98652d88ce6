// A program's entry makes the instance: accepted.
#include <Instance/core/InstanceData.h>
