#include "result_records.h"
