// The modules' programs: every looked-up kernel must exist (a missing one
// fails init with its name and leaks nothing), launches check their calls
// and name the module's source file, and the records are defined once, in
// rt_types.cl (built before every module file), with the sizes the host
// mirrors.

#include <qcltest/known_source.h>
#include <qcltest/cl_modules_support.h>

#include <qcltest/tempdir.h>
#include <qcltest/wait.h>
#include <qx/cl/program.h>
#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_Radix_INT.h>
#include <qx/cl_modules/RTM_Reduction_AABB.h>
#include <qx/cl_modules/RTM_Scan_INTSUM.h>
#include <qx/cl_modules/RTM_SegScan.h>

#include <zo/log.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>

namespace {

// Every module program is rt_types.cl followed by one of these.
const char* const kProgramFiles[] = {"rtm_scan_zeropadded_int.cl", "rtm_segscan_naive_int.cl",
                                     "rtm_segscan_naive_aabb.cl",  "rtm_radix_int2_s1.cl",
                                     "rtm_reduction_aabb.cl",      "rtm_bvhbuild.cl"};

// The numeric values index the init table in initModule and the name table in missingKernelName,
// so a new kind or a change of order has to be made in all three places.
enum class Kind { Scan, SegInt, SegBox, Radix, Reduction, Bvh };

// The module is a local, so it is destroyed on return and also when init throws. That is what lets
// a caller compare the context's reference count straight after a failed init.
template <typename M>
void initOne(qx::cl::Context* context, qx::cl::CommandQueue* queue, const std::string& readPath)
{
    M module;
    module.init(0, context, queue, readPath, readPath, rtmtest::kKernelFolder, false);
}

// Builds and drops one module of that kind; init may throw.
void initModule(Kind kind, qx::cl::Context* context, qx::cl::CommandQueue* queue, const std::string& readPath)
{
    using Init = void (*)(qx::cl::Context*, qx::cl::CommandQueue*, const std::string&);
    // One instance of initOne per Kind, in the order of the enum, because the enum value is the
    // index: Kind::Radix is 3 and picks RTM_Radix_INT.
    static const Init inits[] = {initOne<qx::RTM_Scan_INTSUM>,    initOne<qx::RTM_SegScan_INTSUM>,
                                 initOne<qx::RTM_SegScan_AABB>,   initOne<qx::RTM_Radix_INT>,
                                 initOne<qx::RTM_Reduction_AABB>, initOne<qx::RTM_BVHBuild>};
    inits[int(kind)](context, queue, readPath);
}

// The strings are literals, so a case can be copied into the parameter list and used long after
// missingKernels has returned. The file is relative to the kernel folder.
struct MissingKernel {
    Kind kind;
    const char* file;
    const char* kernel;
};

// GoogleTest finds this by argument lookup and prints a failing parameter as file:kernel instead
// of as raw bytes.
void PrintTo(const MissingKernel& c, std::ostream* os)
{
    *os << c.file << ":" << c.kernel;
}

class MissingKernelTest : public rtmtest::ModuleTest, public ::testing::WithParamInterface<MissingKernel> {};

// Every kernel a module looks up, launched or not, through the module that
// owns the program; the last cases reach a sub-module's program through its
// owner.
TEST_P(MissingKernelTest, InitFailsNamingTheKernelAndLeaksNothing)
{
    const MissingKernel& c = GetParam();
    plugtest::TempDir data;
    // All the program files go into the temporary folder, not just the edited one, because a
    // module such as the hierarchy builder also builds its sub-modules' programs from the same
    // read path.
    data.copyData(std::string(rtmtest::kKernelFolder) + "rt_types.cl");
    for (const char* file : kProgramFiles)
        data.copyData(std::string(rtmtest::kKernelFolder) + file);
    // The same relative path names the original that is read, the edited copy that is written, and
    // the tail of the expected message.
    const std::string path = std::string(rtmtest::kKernelFolder) + c.file;
    std::string text = qcltest::readFile(plugtest::dataReadPath() + path);
    // The opening bracket is part of the search so that a name which starts another one is not
    // mistaken for it: "radixScatter(" does not match "radixScatter16(".
    const std::string declaration = std::string("__kernel void ") + c.kernel + "(";
    const size_t at = text.find(declaration);
    ASSERT_NE(std::string::npos, at) << declaration;
    // The kernel is renamed, not removed, so the program still builds and the failure comes from
    // the lookup by name. For example scanBlockAdd_INT( becomes scanBlockAdd_INT_gone(.
    text.replace(at, declaration.size(), std::string("__kernel void ") + c.kernel + "_gone(");
    qcltest::writeKnownSource(data, path, text);

    // Taken before init, since programs hold a reference on their context for as long as they
    // live. One left behind by the failed init would show as a higher count below.
    const cl_uint references = fwtest::contextReferences(*context);
    try {
        initModule(c.kind, context.get(), queue.get(), data.path());
        // A non-fatal failure, so the reference count is still compared when init wrongly
        // succeeds.
        ADD_FAILURE() << "init did not fail";
    } catch (const std::out_of_range& e) {
        // The message lists both sources in build order, rt_types.cl first, each with the
        // temporary folder's path. It therefore also proves that the edited copies were the ones
        // read.
        EXPECT_EQ(std::string("OpenCL kernel '") + c.kernel + "' not found in the program built from " +
                      data.path() + rtmtest::kKernelFolder + "rt_types.cl, " + data.path() + path,
                  e.what());
    }
    EXPECT_EQ(references, fwtest::contextReferences(*context)) << "programs and kernels freed";
}

// Gives 33 cases: 29 kernels looked up by the module that owns the file, and 4 that reach a
// sub-module's file through an owner.
std::vector<MissingKernel> missingKernels()
{
    const char* scan[] = {"scanTraverse_INT", "scanBlockAdd_INT", "scanTraverseTask_INT"};
    const char* segInt[] = {"segscanTraverse_INT", "segscanBlockAdd_INT", "segscanTraverseTask_INT"};
    const char* segBox[] = {"segscanTraverse_AABB", "segscanBlockAdd_AABB", "segscanTraverseTask_AABB"};
    // scanBlockAdd_INT appears here and in the scan list because both program files declare a
    // kernel of that name. The file in the case decides which one is renamed.
    const char* radix[] = {"radixKeyWrite",  "radixOffsetCalc", "radixScatter", "radixBinning16",
                           "radixScatter16", "radixCount16",    "radixSplit16", "atomicTest",
                           "scanBlock_INT",  "scanBlockAdd_INT"};
    const char* reduction[] = {"reduction_AABB", "reductionTask_AABB"};
    const char* bvh[] = {"clearToOnes",         "calculateMortonPairs", "sortTrianglesWithMorton",
                         "writeMortonBorders",  "writeLeafNodes",       "buildBVHNodesKarras",
                         "buildBVHAABBsKarras", "buildBVHAABBsCollapse"};
    std::vector<MissingKernel> cases;
    for (const char* k : scan)
        cases.push_back({Kind::Scan, "rtm_scan_zeropadded_int.cl", k});
    for (const char* k : segInt)
        cases.push_back({Kind::SegInt, "rtm_segscan_naive_int.cl", k});
    for (const char* k : segBox)
        cases.push_back({Kind::SegBox, "rtm_segscan_naive_aabb.cl", k});
    for (const char* k : radix)
        cases.push_back({Kind::Radix, "rtm_radix_int2_s1.cl", k});
    for (const char* k : reduction)
        cases.push_back({Kind::Reduction, "rtm_reduction_aabb.cl", k});
    for (const char* k : bvh)
        cases.push_back({Kind::Bvh, "rtm_bvhbuild.cl", k});
    // Here the kind is the module that is initialised and the file belongs to a module inside it:
    // a radix init has to fail when the scan program lacks its kernel.
    cases.push_back({Kind::Radix, "rtm_scan_zeropadded_int.cl", "scanTraverseTask_INT"});
    cases.push_back({Kind::Bvh, "rtm_radix_int2_s1.cl", "scanBlock_INT"});
    cases.push_back({Kind::Bvh, "rtm_scan_zeropadded_int.cl", "scanBlockAdd_INT"});
    cases.push_back({Kind::Bvh, "rtm_segscan_naive_aabb.cl", "segscanTraverseTask_AABB"});
    return cases;
}

// GoogleTest needs unique names of letters, digits and underscores. The kind in front keeps equal
// kernel names apart, as in Scan_scanBlockAdd_INT, Radix_scanBlockAdd_INT and
// Bvh_scanBlockAdd_INT.
std::string missingKernelName(const ::testing::TestParamInfo<MissingKernel>& info)
{
    // Indexed by the enum value, so the order must follow Kind.
    static const char* const kinds[] = {"Scan", "SegInt", "SegBox", "Radix", "Reduction", "Bvh"};
    return std::string(kinds[int(info.param.kind)]) + "_" + info.param.kernel;
}

INSTANTIATE_TEST_SUITE_P(ClModules, MissingKernelTest, ::testing::ValuesIn(missingKernels()),
                         missingKernelName);

class ClModulesProgramTest : public rtmtest::ModuleTest {};

TEST_F(ClModulesProgramTest, AMissingProgramFileFailsInit)
{
    // Nothing is copied in, so even rt_types.cl is absent and init fails before there is any
    // source to build.
    plugtest::TempDir empty;
    const cl_uint references = fwtest::contextReferences(*context);
    try {
        initModule(Kind::Bvh, context.get(), queue.get(), empty.path());
        ADD_FAILURE() << "init did not fail";
    } catch (const qx::cl::Exception& e) {
        // A missing file raises qx::cl::Exception, while a missing kernel raises
        // std::out_of_range, so a caller can tell the two failures apart by type.
        EXPECT_STREQ("Can't find opencl source/binary files", e.text);
    }
    EXPECT_EQ(references, fwtest::contextReferences(*context));
}

// A kernel that takes other arguments than the host binds: the argument
// check of the launch raises, the log names the module's source file, and
// the module can still be released.
TEST_F(ClModulesProgramTest, AFailedLaunchNamesTheModulesSourceFile)
{
    // sourceFile is the host file expected after "file: " in the log. It need not resemble the
    // kernel file's name: the box scan's launch is reported from RTM_SegScan.cpp.
    struct Case {
        Kind kind;
        const char* file;
        const char* kernel;
        const char* sourceFile;
    };
    // SegInt has no row. The switch below has no case for it either, so a SegInt row would fall
    // into the default branch and run the hierarchy builder.
    const Case cases[] = {
        {Kind::Scan, "rtm_scan_zeropadded_int.cl", "scanTraverseTask_INT", "RTM_Scan_INTSUM.cpp"},
        {Kind::Reduction, "rtm_reduction_aabb.cl", "reductionTask_AABB", "RTM_Reduction_AABB.cpp"},
        {Kind::SegBox, "rtm_segscan_naive_aabb.cl", "segscanTraverseTask_AABB", "RTM_SegScan.cpp"},
        {Kind::Radix, "rtm_radix_int2_s1.cl", "radixOffsetCalc", "RTM_Radix_INT.cpp"},
        {Kind::Bvh, "rtm_bvhbuild.cl", "writeMortonBorders", "RTM_BVHBuild.cpp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        // A fresh folder for each case keeps the edits apart, so that exactly one kernel is wrong
        // at a time.
        plugtest::TempDir data;
        data.copyData(std::string(rtmtest::kKernelFolder) + "rt_types.cl");
        for (const char* file : kProgramFiles)
            data.copyData(std::string(rtmtest::kKernelFolder) + file);
        const std::string path = std::string(rtmtest::kKernelFolder) + c.file;
        std::string text = qcltest::readFile(plugtest::dataReadPath() + path);
        const std::string declaration = std::string("__kernel void ") + c.kernel + "(";
        const size_t at = text.find(declaration);
        ASSERT_NE(std::string::npos, at);
        text.replace(at, declaration.size(), std::string("__kernel void ") + c.kernel + "_old(");
        text += std::string("\n__kernel void ") + c.kernel + "(__global int* only) { only[0] = 0; }\n";
        qcltest::writeKnownSource(data, path, text);

        // Counted before the uploads, as buffers also hold references on the context. The inner
        // block then releases buffers and module before the count is compared.
        const cl_uint references = fwtest::contextReferences(*context);
        {
            auto ints = upload(std::vector<int32_t>(256, 0));
            auto boxes = upload(std::vector<qx::rt::AABB>(256));
            const std::string readPath = data.path();
            // The capture has to be open before the launch fails and must still be in scope when
            // its text is searched after the catch.
            zo::ScopedLogCapture capture;
            try {
                // Each branch declares its module in its own scope, so when run throws, unwinding
                // destroys the module before the handler starts. A release that failed after a bad
                // launch would show here.
                switch (c.kind) {
                case Kind::Scan: {
                    qx::RTM_Scan_INTSUM m;
                    m.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
                    m.allocate(10, 128);
                    m.setBuffers(ints.get(), nullptr, nullptr);
                    m.run();
                    break;
                }
                case Kind::Reduction: {
                    qx::RTM_Reduction_AABB m;
                    m.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
                    m.allocate(10, 128);
                    m.setBuffers(boxes.get(), boxes.get());
                    m.run();
                    break;
                }
                case Kind::SegBox: {
                    qx::RTM_SegScan_AABB m;
                    m.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
                    m.allocate(10, 128);
                    m.setBuffers(boxes.get(), ints.get());
                    m.run();
                    break;
                }
                case Kind::Radix: {
                    qx::RTM_Radix_INT m;
                    m.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
                    m.allocate(10, 128);
                    // The radix module takes the address of a buffer pointer, not the pointer
                    // itself, so the pointer needs a named variable that stays in scope through
                    // run.
                    qx::cl::Buffer* slot = ints.get();
                    m.setBuffers(&slot, nullptr);
                    m.run();
                    break;
                }
                // Stands for Kind::Bvh, the one remaining kind in the table.
                default: {
                    qx::RTM_BVHBuild m;
                    m.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
                    m.allocate(10, 128);
                    // One box buffer serves for all the buffer arguments, since the test looks at
                    // the failure and not at any result.
                    m.setBuffers(boxes.get(), 0, boxes.get(), boxes.get(), boxes.get(), boxes.get());
                    m.run();
                    break;
                }
                }
                ADD_FAILURE() << "the launch did not fail";
            } catch (const qx::cl::Exception& e) {
                EXPECT_STREQ("CL_INVALID_ARG_INDEX", e.text);
            }
            EXPECT_TRUE(capture.sink().containsPart(std::string("file: ") + c.sourceFile)) << c.sourceFile;
            // Shows that the queue still works after the refused launch, and drains commands
            // queued before it, whose references would otherwise keep the context's count up.
            EXPECT_EQ(CL_SUCCESS, queue->finish());
        }
        // The runtime drops the references its finished commands hold on the
        // context from its own threads, a moment after finish returns.
        qcltest::waitFor([&] { return fwtest::contextReferences(*context) == references; },
                         std::chrono::milliseconds(10000));
        // The wait's result is not used. If the ten seconds run out, this comparison fails and
        // prints both counts.
        EXPECT_EQ(references, fwtest::contextReferences(*context)) << "released after the failure";
    }
}

// The records are defined once: no module file defines a type or a record
// constant again (a second definition would not build after rt_types.cl).
TEST_F(ClModulesProgramTest, OnlyRtTypesDefinesTheRecords)
{
    const std::string folder = plugtest::dataReadPath() + rtmtest::kKernelFolder;
    const std::string types = qcltest::readFile(folder + "rt_types.cl");
    // The closing brace in "} AABB;" and "} Triangle;" matches the end of a definition and not a
    // mere use of the type.
    for (const char* name : {"} AABB;", "} Triangle;", "MortonPair;", "NodeRecord;", "#define NODE_LEAF"})
        EXPECT_NE(std::string::npos, types.find(name)) << name;
    for (const char* file : kProgramFiles) {
        const std::string text = qcltest::readFile(folder + file);
        // An empty text would pass both searches below, so it is ruled out first.
        ASSERT_FALSE(text.empty()) << file;
        // A plain text search, so the word typedef in a module file's comment would fail it too.
        EXPECT_EQ(std::string::npos, text.find("typedef")) << file;
        // The prefix is shorter than NODE_LEAF on purpose of scope: a second definition of another
        // NODE_ constant is caught as well.
        EXPECT_EQ(std::string::npos, text.find("#define NODE_")) << file;
    }
}

TEST_F(ClModulesProgramTest, TheDevicesRecordsHaveTheHostsSizes)
{
    const std::string types =
        qcltest::readFile(plugtest::dataReadPath() + rtmtest::kKernelFolder + "rt_types.cl");
    // Offsets are measured as well as sizes, because two records can have the same size with their
    // fields in different places. Each offset is the distance in bytes from a local record's start
    // to the field.
    const std::string probe = R"(
__kernel void recordSizes(__global int* out)
{
    Triangle t;
    AABB b;
    Hit h;
    CameraRecord c;
    PathState s;
    out[0] = (int)sizeof(AABB);
    out[1] = (int)sizeof(Triangle);
    out[2] = (int)sizeof(MortonPair);
    out[3] = (int)sizeof(NodeRecord);
    out[4] = (int)((char*)&b.hi - (char*)&b);
    out[5] = (int)((char*)&t.e1 - (char*)&t);
    out[6] = (int)((char*)&t.e2 - (char*)&t);
    out[7] = (int)sizeof(Ray);
    out[8] = (int)sizeof(Hit);
    out[9] = (int)((char*)&h.v - (char*)&h);
    out[10] = (int)sizeof(CameraRecord);
    out[11] = (int)((char*)&c.corners[3] - (char*)&c);
    out[12] = (int)sizeof(PathState);
    out[13] = (int)((char*)&s.pixel - (char*)&s);
    out[14] = (int)sizeof(Matrix);
    KdBox k;
    Material m;
    out[15] = (int)sizeof(KdBox);
    out[16] = (int)((char*)&k.leafCount - (char*)&k);
    out[17] = (int)sizeof(KdNode);
    out[18] = (int)sizeof(TexCoord);
    out[19] = (int)sizeof(Material);
    out[20] = (int)((char*)&m.normalMap - (char*)&m);
}
)";
    qx::cl::Program program(context.get(), "", {types, probe});
    // One int for each of out[0] to out[20]. A new entry in the probe needs this count, the
    // download's count and the expected list changed together.
    auto out = upload(std::vector<int32_t>(21, 0));
    qx::cl::KernelArgs args(program.kernel("recordSizes"));
    args << out.get();
    ASSERT_EQ(CL_SUCCESS, args.error());
    ASSERT_EQ(CL_SUCCESS, queue->enqueueKernelGlobal(args.kernel, qx::cl::WorkSize(1)));
    // The list follows the probe's indices. A corner is a 16-byte vector, so corners[3] lies 3 *
    // 16 = 48 bytes after the array's start; the device's Matrix is 16 floats of 4 bytes, hence
    // the literal 64.
    EXPECT_EQ((std::vector<int32_t>{int32_t(sizeof(qx::rt::AABB)),
                                    int32_t(sizeof(qx::rt::Triangle)),
                                    int32_t(sizeof(qx::rt::MortonPair)),
                                    int32_t(sizeof(qx::rt::NodeRecord)),
                                    int32_t(offsetof(qx::rt::AABB, maximum)),
                                    int32_t(offsetof(qx::rt::Triangle, e1)),
                                    int32_t(offsetof(qx::rt::Triangle, e2)),
                                    int32_t(sizeof(qx::rt::Ray)),
                                    int32_t(sizeof(qx::rt::Hit)),
                                    int32_t(offsetof(qx::rt::Hit, v)),
                                    int32_t(sizeof(qx::rt::CameraRecord)),
                                    int32_t(offsetof(qx::rt::CameraRecord, corners) + 3 * 16),
                                    int32_t(sizeof(qx::rt::PathState)),
                                    int32_t(offsetof(qx::rt::PathState, pixel)),
                                    64,
                                    int32_t(sizeof(qx::rt::KdBox)),
                                    int32_t(offsetof(qx::rt::KdBox, leafCount)),
                                    int32_t(sizeof(qx::rt::KdNode)),
                                    int32_t(sizeof(qx::rt::TexCoord)),
                                    int32_t(sizeof(qx::rt::Material)),
                                    int32_t(offsetof(qx::rt::Material, normalMap))}),
              download<int32_t>(out.get(), 21));
    // A program built from texts names no file when a kernel is missing.
    try {
        program.kernel("absent");
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("OpenCL kernel 'absent' not found in the program built from sources not read from files",
                     e.what());
    }
}

} // namespace
