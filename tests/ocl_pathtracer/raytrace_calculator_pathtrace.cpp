/*
 * Renders path-traced frames on one OpenCL device, on top of the base calculator's geometry,
 * intersection and scene buffers. The programs come first, then loadScene, then
 * createFrameBuffers, and only then renderFrame, which refuses to start while a buffer is absent.
 * A frame builds the sky's sampling tables, follows the samples bounce by bounce, folds the bounce
 * stacks, filters two of the accumulated images and composites them into the 8-bit output. The
 * stages talk only through shared device buffers, several of them reused within a frame, so the
 * order of launches on the in-order queue is what keeps the data right.
 */
#include <ocl_pathtracer/raytrace_calculator_pathtrace.h>

#include <ocl_pathtracer/pathtrace_resources.h>

#include <qx/cancel.h>
#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>

#include <zo/format.h>
#include <zo/log.h>

#include <memory>
#include <utility>

using qx::cl::Buffer;
using qx::cl::KernelArgs;
using qx::cl::WorkSize;

namespace {

// The seeds of every calculator of the process come from this one
// generator, in creation order; nothing reseeds it.
qx::SeedGenerator& seedGenerator()
{
    // Built on the first call, so it does not depend on the start-up order of other source files.
    static qx::SeedGenerator generator;
    return generator;
}

// Takes one step in the shared sequence, so how many words one calculator draws decides which
// words the next one gets.
uint32_t nextRandom()
{
    return seedGenerator().next();
}

// Hits farther than this many scene units count as the sky.
const uint32_t kFarDistance = 100;

std::vector<std::string> kernelFiles(std::initializer_list<const char*> names)
{
    std::vector<std::string> files;
    for (const char* name : names)
        files.push_back(std::string(RaytraceRHXCalculator::kKernelFolder) + name);
    return files;
}

// Takes the addresses of the members so that the members themselves become null. A second release
// then deletes nothing, and renderFrame's check sees the buffers as absent.
void deleteBuffers(const std::vector<Buffer**>& buffers)
{
    for (Buffer** buffer : buffers) {
        delete *buffer;
        *buffer = nullptr;
    }
}

} // namespace

RaytraceRHXCalculatorPathTrace::RaytraceRHXCalculatorPathTrace()
{
    // With 0 here the first renderFrame reaches index 1 in either mode, and 1 is the value that
    // clears the iterative accumulators.
    accumulationIndex = 0;
}

// The base's release methods are not virtual, so its destructor runs only its own versions. The
// sky buffers, frame buffers and four programs of this class have to go here.
RaytraceRHXCalculatorPathTrace::~RaytraceRHXCalculatorPathTrace()
{
    releaseSceneData();
    releaseFrameBuffers();
    releasePrograms();
}

void RaytraceRHXCalculatorPathTrace::createPrograms(uint32_t index,
                                                    const std::vector<qx::cl::Context*>* contexts,
                                                    const std::string& readPath, const std::string& writePath,
                                                    bool binary)
{
    // Tested before anything is released, so a null list leaves the existing programs usable.
    if (!contexts)
        throw qx::cl::Exception("The calculator needs the test's contexts", QX_SOURCE_FILE, __LINE__);
    releasePrograms();
    // Comes before the builds because they use the context member, and before
    // chooseTransposeKernel, which reads isCpu.
    RaytraceRHXCalculator::createPrograms(int32_t(index), *contexts, readPath, writePath, binary);
    // Each result goes straight into a member, so when a later build throws, the programs already
    // built are still found by releasePrograms.
    const auto build = [&](std::initializer_list<const char*> files) {
        // Held by the calculator's release list.
        return qx::cl::loadProgramSources(context, readPath, writePath, "", "", binary, kernelFiles(files),
                                          "")
            .release();
    };
    pathTraceProgram = build({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_pathtrace.cl"});
    filterSmallProgram = build({"rt_filtersmall.cl"});
    skyProgram = build({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_sky.cl"});
    zmtProgram = build({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_zmt.cl"});

    // The kernels are lookups into the programs and live no longer than they do. releasePrograms
    // leaves these pointers set, so test the program pointers, as renderFrame does, to learn
    // whether the kernels can be used.
    generateSkyMap = skyProgram->kernel("generateSkyMap");
    conditionalDensity = skyProgram->kernel("conditionalDensity");
    marginalDensity = skyProgram->kernel("marginalDensity");
    clearSkyColor = skyProgram->kernel("clearSkyColor");
    generateSkyRay = skyProgram->kernel("generateSkyRay");
    computeSkyColor = skyProgram->kernel("computeSkyColor");
    generateRandomNumber = pathTraceProgram->kernel("generateRandomNumber");
    clearAccumColorsIterative = pathTraceProgram->kernel("clearAccumColorsIterative");
    clearAccumColors = pathTraceProgram->kernel("clearAccumColors");
    generatePrimaryRays = pathTraceProgram->kernel("generatePrimaryRays");
    generateCosRay = pathTraceProgram->kernel("generateCosRay");
    clearBuffers = zmtProgram->kernel("clearBuffers");
    generateHitDataPrim = zmtProgram->kernel("generateHitDataPrim");
    generateHitData = zmtProgram->kernel("generateHitData");
    generateHitDataShadow = zmtProgram->kernel("generateHitDataShadow");
    convertToUChar = zmtProgram->kernel("convertToUChar");
    writeStack = pathTraceProgram->kernel("writeStack");
    upStack = pathTraceProgram->kernel("upStack");
    accumColors = pathTraceProgram->kernel("accumColors");
    guidedCreateInputData = filterSmallProgram->kernel("guidedCreateInputData");
    guidedFilterSAT = filterSmallProgram->kernel("guidedFilterSAT");
    guidedFilterTransposeLocal16x16 = filterSmallProgram->kernel("guidedFilterTransposeLocal16x16");
    guidedFilterTransposeLocal8x8 = filterSmallProgram->kernel("guidedFilterTransposeLocal8x8");
    guidedFilterTransposeGlobal = filterSmallProgram->kernel("guidedFilterTransposeGlobal");
    guidedFilter = filterSmallProgram->kernel("guidedFilter");
    guidedFilterComp = filterSmallProgram->kernel("guidedFilterComp");
    // Reads maxWorkGroupSize from both local transpose kernels, so it must follow their lookup.
    chooseTransposeKernel();
    composite = pathTraceProgram->kernel("composite");
    toneMapping = pathTraceProgram->kernel("toneMapping");
}

void RaytraceRHXCalculatorPathTrace::chooseTransposeKernel()
{
    const qx::TransposeChoice choice =
        qx::chooseTranspose(isCpu, guidedFilterTransposeLocal16x16->maxWorkGroupSize,
                            guidedFilterTransposeLocal8x8->maxWorkGroupSize);
    switch (choice.kernel) {
    case qx::TransposeKernel::Local16x16:
        transposeKernel = guidedFilterTransposeLocal16x16;
        break;
    case qx::TransposeKernel::Local8x8:
        transposeKernel = guidedFilterTransposeLocal8x8;
        break;
    case qx::TransposeKernel::Global:
        transposeKernel = guidedFilterTransposeGlobal;
        break;
    }
    // Kernel and local size come from one choice and are enqueued together; changing one without
    // the other breaks the pair.
    transposeLocalSize = choice.local;
    zo::log::Logger::log(zo::log::kInfo, zo::format::str("%s", choice.logText));
}

// loadScene pairs this list with qx::skyBufferSizes by position, so a new buffer needs its size at
// the same index there.
std::vector<Buffer**> RaytraceRHXCalculatorPathTrace::skyBuffers()
{
    return {&skyMap, &skyConditionalCdf, &skyRowIntegrals, &skyMarginalCdf, &skyMarginalFunc};
}

// Paired by position with qx::frameBufferSizes. The order follows that list and not the names, so
// sorting it would give buffers the wrong sizes: randomState, for instance, is entry 8 and takes
// sizes[8].
std::vector<Buffer**> RaytraceRHXCalculatorPathTrace::frameBuffers()
{
    return {&pathRays,       &pathRayFlags,  &skyRays,       &skyRayFlags,   &pathState,    &shadowRays,
            &primarySurface, &pixelFlags,    &randomState,   &randomNumbers, &hits,         &hitData,
            &sampleWeights,  &skyColour,     &lightAccum,    &bounceStackA,  &bounceStackB, &frameAccumA,
            &iterAccumD,     &frameAccumD,   &frameAccumB,   &frameAccumC,   &iterAccumC,   &iterAccumA,
            &iterAccumB,     &frameAccumE,   &filterOutput0, &filterOutput1, &iterAccumE,   &iterAccumF,
            &shadowMask,     &filterPlanesA, &filterPlanesB, &filterPlanesC};
}

void RaytraceRHXCalculatorPathTrace::loadScene()
{
    // loadSceneData releases only the base's own buffers. Without this call the sky buffers of an
    // earlier load would leak when their pointers are overwritten below.
    releaseSceneData();
    loadSceneData();
    // Uses the sky size set at this moment. renderFrame reads skyWidth and skyHeight afresh for
    // its launches, so a changed size needs another loadScene before the next frame.
    const std::vector<qx::BufferSize> sizes = qx::skyBufferSizes(skyWidth, skyHeight);
    const std::vector<Buffer**> members = skyBuffers();
    for (size_t k = 0; k < members.size(); ++k)
        *members[k] = new Buffer(context, CL_MEM_READ_WRITE, size_t(sizes[k].bytes), nullptr);
}

void RaytraceRHXCalculatorPathTrace::createFrameBuffers()
{
    releaseFrameBuffers();
    createSceneBuffers();
    // Sized for the current width, height and bounce count. renderFrame reads the same fields
    // again, so after raising one of them call this method before rendering.
    const std::vector<qx::BufferSize> sizes = qx::frameBufferSizes(width, height, renderSwitches.bounceCount);
    const std::vector<Buffer**> members = frameBuffers();
    for (size_t k = 0; k < members.size(); ++k) {
        // Compares addresses of members, not buffers. randomState alone needs starting contents;
        // the others are created without any.
        if (members[k] != &randomState) {
            *members[k] = new Buffer(context, CL_MEM_READ_WRITE, size_t(sizes[k].bytes), nullptr);
            continue;
        }
        // Two entries of two words per pixel, each entry two draws in order.
        std::vector<uint32_t> seeds(size_t(sizes[k].bytes / sizeof(uint32_t)));
        // Four words a pixel: a 4 x 2 frame draws 32. Creating the buffers again continues the
        // sequence, so the new seeds are not a repeat of the old.
        for (uint32_t& word : seeds)
            word = nextRandom();
        // CL_MEM_COPY_HOST_PTR copies the words during creation, so the vector may end with this
        // iteration.
        randomState = new Buffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, size_t(sizes[k].bytes),
                                 seeds.data());
    }
}

// Hides the base method of the same name and therefore calls it explicitly; otherwise the base's
// programs would stay.
void RaytraceRHXCalculatorPathTrace::releasePrograms()
{
    for (qx::cl::Program** program : {&pathTraceProgram, &filterSmallProgram, &skyProgram, &zmtProgram}) {
        delete *program;
        *program = nullptr;
    }
    RaytraceRHXCalculator::releasePrograms();
}

void RaytraceRHXCalculatorPathTrace::releaseSceneData()
{
    RaytraceRHXCalculator::releaseSceneData();
    deleteBuffers(skyBuffers());
}

// Undoes the whole of createFrameBuffers, including the base's frame-size and geometry buffers
// that createSceneBuffers made.
void RaytraceRHXCalculatorPathTrace::releaseFrameBuffers()
{
    releaseSceneBuffers();
    deleteBuffers(frameBuffers());
}

// Only enqueues, apart from the CPU waits: the caller uploads camera and matrices beforehand, and
// calls finish and readOutput afterwards to get the image. No events link the launches; the
// in-order queue makes each see the results of those before it.
void RaytraceRHXCalculatorPathTrace::renderFrame()
{
    // A missing buffer would reach the kernels as a null pointer.
    bool ready = pathTraceProgram && filterSmallProgram && skyProgram && zmtProgram && sceneData &&
                 bvhBuild && cameraBuffer && frameColorBuffer && outputBuffer;
    // Covers 5 sky and 34 frame buffers. A single null refuses the frame before anything is
    // enqueued or accumulationIndex moves.
    for (const std::vector<Buffer**>& members : {skyBuffers(), frameBuffers()})
        for (Buffer** member : members)
            ready = ready && *member;
    if (!ready)
        throw qx::cl::Exception("The frame needs the calculator's programs, scene and frame buffers first",
                                QX_SOURCE_FILE, __LINE__);
    // Both stay 0 as long as the frame goes on, since the check after each OR throws on the first
    // error; the code reported is therefore that error alone.
    cl_int argumentStatus = 0, enqueueStatus = 0;
    // Checked before the launch because an OpenCL kernel keeps its earlier arguments: one that
    // failed to bind could otherwise run with the value of a previous launch.
    const auto checked = [&](KernelArgs& args) {
        argumentStatus |= args.error();
        QX_CL_CHECK(argumentStatus);
    };
    const auto run = [&](KernelArgs& args, const WorkSize& global) {
        checked(args);
        enqueueStatus |= queue->enqueueKernelGlobal(args.kernel, global);
        QX_CL_CHECK(enqueueStatus);
    };
    const auto runLocal = [&](KernelArgs& args, const WorkSize& global, const WorkSize& local) {
        checked(args);
        enqueueStatus |= queue->enqueueKernel(args.kernel, global, local);
        QX_CL_CHECK(enqueueStatus);
    };
    // On a CPU device a frame takes seconds: there the frame waits for the
    // device after each of its stages, a wait that a cancel ends, and a
    // cancelled test stops at the next stage (qx::throwIfCancelled). The
    // wait leaves the profiled timeline to the frame's own finish.
    const auto stagePoint = [&] {
        if (!isCpu)
            return;
        QX_CL_CHECK(queue->wait());
        qx::throwIfCancelled();
    };
    const WorkSize frame{size_t(width), size_t(height)};
    // Finds the nearest hit over static and animated geometry. Both kernels write the same hits
    // buffer and replace an entry only by a nearer one, so the clear must come first. Each cast
    // discards the hits of the last, so their reader has to be enqueued before the next cast. It
    // also clears frameColorBuffer, so no cast may follow composite.
    const auto cast = [&](Buffer* flags, Buffer* rays) {
        KernelArgs clear(clearBuffers);
        clear << hits << frameColorBuffer;
        run(clear, frame);
        for (qx::cl::Kernel* kernel : {intersectKDEX, intersectBVH}) {
            setIntersectionArgs(kernel, flags, rays, hits);
            enqueueStatus |= queue->enqueueKernel(kernel, frame, kernel == intersectBVH ? wgsBVH : wgsKDEX);
            QX_CL_CHECK(enqueueStatus);
        }
        stagePoint();
    };
    // Refills the one randomNumbers buffer, so whatever uses the numbers must be enqueued before
    // the next call.
    const auto randomize = [&](Buffer* flags) {
        KernelArgs args(generateRandomNumber);
        args << flags << randomState << randomNumbers;
        run(args, frame);
    };

    // Placed ahead of all changes, so on a CPU a test already cancelled stops with the geometry
    // and accumulationIndex untouched.
    stagePoint();
    updateGeometry();
    // Progressive frames count 1, 2, 3 and so on; otherwise the index is 1 every frame, which
    // clears the history below each time. Turning progressive on after such a frame continues at
    // 2, keeping that frame as the first.
    accumulationIndex = renderSwitches.progressive == 1 ? accumulationIndex + 1 : 1;
    const int32_t stackFloor = renderSwitches.stackFloorFlag == 1 ? 1 : 0;

    // Three launches, each fed by the one before: the map, the densities within its rows, then the
    // density over the rows. A 512 x 256 map takes 131,072 work items, then 256, one per row, then
    // a single one.
    KernelArgs skyMapArgs(generateSkyMap);
    skyMapArgs << renderParamsBuffer << lightBuffer << skyMap;
    run(skyMapArgs, WorkSize(size_t(skyWidth), size_t(skyHeight)));
    KernelArgs rows(conditionalDensity);
    rows << skyWidth << skyMap << skyConditionalCdf << skyRowIntegrals;
    run(rows, WorkSize(size_t(skyHeight)));
    KernelArgs overRows(marginalDensity);
    overRows << skyHeight << skyRowIntegrals << skyMarginalCdf << skyMarginalFunc;
    run(overRows, WorkSize(1));
    stagePoint();

    if (accumulationIndex == 1) {
        KernelArgs clear(clearAccumColorsIterative);
        clear << iterAccumA << iterAccumB << iterAccumC << iterAccumD << pathRayFlags << pixelFlags
              << lightAccum << iterAccumE << iterAccumF;
        run(clear, frame);
    }
    // Cleared once a frame, outside the sample loop, so what one sample leaves is there for the
    // next. With no samples the filter and composite work on the cleared buffers.
    KernelArgs clearFrame(clearAccumColors);
    clearFrame << frameAccumA << frameAccumB << frameAccumC << frameAccumD << frameAccumE;
    run(clearFrame, frame);

    for (int32_t s = 0; s < renderSwitches.samplesPerFrame; ++s) {
        randomize(pathRayFlags);
        KernelArgs primary(generatePrimaryRays);
        primary << renderSwitchesBuffer << renderParamsBuffer << cameraBuffer << randomNumbers << pixelFlags
                << pathRayFlags << pathRays << pathState << primarySurface;
        run(primary, frame);

        const int32_t bounces = renderSwitches.bounceCount;
        for (int32_t b = 0; b < bounces; ++b) {
            cast(pathRayFlags, pathRays);
            KernelArgs surface(b == 0 ? generateHitDataPrim : generateHitData);
            surface << hits << triangles << points << normals << tangents << uvs << materials << matIds
                    << textureDiffuseMap << textureMaskMap << textureNormalMap << pathRayFlags << pathRays;
            // Arguments bind by position, so the extra buffer has to go in exactly here:
            // kFarDistance is argument 13 of generateHitData but 14 of generateHitDataPrim.
            if (b == 0)
                surface << primarySurface;
            surface << kFarDistance << hitData;
            run(surface, frame);
            // Goes ahead of the random numbers, the sky ray and the sky casts because all of them
            // take skyRayFlags.
            KernelArgs clearSky(clearSkyColor);
            clearSky << hitData << skyColour << skyRayFlags;
            run(clearSky, frame);
            randomize(skyRayFlags);
            KernelArgs skyRay(generateSkyRay);
            skyRay << skyWidth << skyHeight << lightBuffer << skyRayFlags << randomNumbers << skyMap
                   << skyConditionalCdf << skyRowIntegrals << skyMarginalCdf << skyMarginalFunc << hitData
                   << pathRays << shadowRays << skyRays << sampleWeights;
            run(skyRay, frame);
            // Only the first bounce yields the shadow mask, which the filter and composite use
            // later. This cast overwrites hits, which is harmless as the surface data already sits
            // in hitData.
            if (b == 0) {
                cast(skyRayFlags, shadowRays);
                KernelArgs shadow(generateHitDataShadow);
                shadow << hits << shadowMask;
                run(shadow, frame);
            }
            cast(skyRayFlags, skyRays);
            KernelArgs skyLight(computeSkyColor);
            // Must follow the cast of skyRays directly, as it reads that cast's hits. The faces go
            // in as -x, +x, +y, -y, +z, -z, the first two swapped against the array, so a plain
            // loop over skybox would bind them differently.
            skyLight << accumulationIndex << b << s << renderParamsBuffer << skyRays << sampleWeights
                     << hitData << hits << lightBuffer << pathRays << skybox[1] << skybox[0] << skybox[2]
                     << skybox[3] << skybox[4] << skybox[5] << skyColour << lightAccum;
            run(skyLight, frame);
            // The earlier numbers went into the sky ray; a new set keeps the next path direction
            // from reusing them.
            randomize(pathRayFlags);
            // The next bounce casts the pathRays this launch leaves, so it stands after
            // computeSkyColor, which still takes the current ones.
            KernelArgs cosRay(generateCosRay);
            cosRay << randomNumbers << pathRays << pathState << hitData << materials << sampleWeights
                   << pathRayFlags;
            run(cosRay, frame);
            KernelArgs stack(writeStack);
            stack << b << s << renderSwitchesBuffer << hitData << materials << pathRays << pathState
                  << sampleWeights << skyColour << lightAccum << lightBuffer << frameAccumE << iterAccumE
                  << iterAccumF << bounceStackA << bounceStackB;
            run(stack, frame);
            stagePoint();
        }
        // Folds from the deepest bounce towards the first, stopping above the floor. Four bounces
        // give k = 3, 2, 1 with floor 0 and k = 3, 2 with floor 1; a single bounce folds nothing.
        for (int32_t k = bounces - 1; k > stackFloor; --k) {
            KernelArgs fold(upStack);
            fold << k << bounceStackA << bounceStackB;
            run(fold, frame);
        }
        // Has to run before the next sample, whose writeStack launches reuse the same bounce
        // stacks.
        KernelArgs accumulate(accumColors);
        accumulate << renderSwitches.samplesPerFrame << lightAccum << pathRayFlags << bounceStackA
                   << bounceStackB << frameAccumB << frameAccumC << frameAccumD << frameAccumA << iterAccumE;
        run(accumulate, frame);
        stagePoint();
    }

    Buffer* const inputs[2] = {frameAccumB, frameAccumC};
    Buffer* const outputs[2] = {filterOutput0, filterOutput1};
    const int32_t w = width, h = height;
    // Running sums down the columns, transposed, then down the columns of
    // the transposed planes and back: summed-area tables in place.
    const auto summedAreaTable = [&](Buffer* planes) {
        // For 640 x 360 the first round sums 640 columns of 360 and turns the planes to 360 x 640;
        // the second sums 360 columns of 640 and turns them back. The result ends in planes, with
        // filterPlanesB as scratch, so filterPlanesB itself must not be passed in.
        for (const std::pair<int32_t, int32_t>& dims : {std::make_pair(w, h), std::make_pair(h, w)}) {
            const int32_t x = dims.first, y = dims.second;
            KernelArgs sums(guidedFilterSAT);
            sums << x << y << planes << filterPlanesB;
            // One work item per column and plane, each running down its whole column: 640 x 4,
            // then 360 x 4 in the example.
            run(sums, WorkSize(size_t(x), 4));
            KernelArgs turn(transposeKernel);
            turn << x << y << filterPlanesB << planes;
            runLocal(turn, WorkSize(size_t(x), size_t(y), 4), transposeLocalSize);
        }
    };
    // A guided filter takes box means twice, first of the input products and then of the
    // coefficients, hence two tables per pass. A summed-area table gives such a mean from four
    // corners whatever the box size. Both passes share the filter planes, so they cannot be
    // interleaved.
    for (int pass = 0; pass < 2; ++pass) {
        KernelArgs create(guidedCreateInputData);
        create << frameAccumE << inputs[pass] << shadowMask << filterPlanesA;
        run(create, frame);
        summedAreaTable(filterPlanesA);
        KernelArgs coefficients(guidedFilter);
        coefficients << filterPlanesA << filterPlanesC;
        run(coefficients, frame);
        summedAreaTable(filterPlanesC);
        KernelArgs comp(guidedFilterComp);
        comp << frameAccumE << inputs[pass] << filterPlanesC << shadowMask << outputs[pass];
        run(comp, frame);
        stagePoint();
    }

    KernelArgs compose(composite);
    compose << accumulationIndex << renderSwitchesBuffer << pixelFlags << frameAccumA << frameAccumD
            << iterAccumF << filterOutput0 << filterOutput1 << iterAccumD << iterAccumA << iterAccumB
            << iterAccumC << frameColorBuffer << shadowMask;
    run(compose, frame);
    // Works on frameColorBuffer before the conversion, which runs with or without it; placed
    // later, it would be too late for the 8-bit image.
    if (renderSwitches.toneMappingOn == 1) {
        KernelArgs tone(toneMapping);
        tone << frameAccumE << renderSwitchesBuffer << lightAccum << outputBuffer << frameColorBuffer;
        run(tone, frame);
    }
    KernelArgs convert(convertToUChar);
    convert << frameColorBuffer << outputBuffer;
    run(convert, frame);
}
