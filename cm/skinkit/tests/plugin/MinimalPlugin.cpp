#include "MinimalPlugin.h"
