#include "service_records.h"
