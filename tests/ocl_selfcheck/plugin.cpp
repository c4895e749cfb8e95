// The plug-in's only export: create_test_ocl_selfcheck. The diagnostic test
// reports to nobody: the factory returns the bare test class.

#include "diag_app.h"

#include <testfw/testbase.h>

TFW_DEFINE_TEST_FACTORY(ocl_selfcheck, new DiagApp)
