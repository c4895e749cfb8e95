#pragma once
// All tfw test-schema records.

#include <tfw/apidefinition.h>
#include <tfw/chart.h>
#include <tfw/descriptor.h>
#include <tfw/grouping.h>
#include <tfw/listrecords.h>
#include <tfw/readers.h>
#include <tfw/result.h>
#include <tfw/serializable.h>
#include <tfw/testinfo.h>
