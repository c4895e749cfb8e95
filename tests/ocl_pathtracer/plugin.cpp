// The plug-in's only export: create_test_ocl_pathtracer. The test reports to
// the result service, so the factory wraps it in Communitizer.

#include <ocl_pathtracer/raytrace_app.h>

#include <qx/communitizer.h>
#include <testfw/testbase.h>

TFW_DEFINE_TEST_FACTORY(ocl_pathtracer, new Communitizer<RaytraceRHX>)
