#pragma once
// The path-tracing calculator that the ray-tracing test measures, one per
// OpenCL context. On top of the base calculator (queue, scene buffers,
// intersection kernels, per-frame geometry update) it builds four programs
// (path tracing, sky, surface data and output, guided filter), creates the
// five sky-distribution buffers with the scene and the thirty-four frame
// buffers with the frame (the random state seeded from a process-wide
// generator), and enqueues one whole frame per renderFrame call.
//
// Life: construct -> createPrograms -> the base's setters -> loadScene ->
// setWidth/setHeight -> createFrameBuffers -> frames (setCamera,
// uploadMatrices, setAccumulationIndex, renderFrame, finish, readOutput) ->
// releaseSceneData, releaseFrameBuffers, releasePrograms. loadScene and
// createFrameBuffers may run again: each releases what it made before. The
// releases skip what was never made, so they may run after any failure; the
// destructor runs them too.
//
// The frame: the geometry update; the accumulation index (progressive 1:
// one more, else 1); the sky map and its tables; the iterative clear when
// the index is 1; the frame clear; per sample random numbers, primary rays
// and bounceCount bounces (path cast, surface data, sky and shadow rays, the
// shadow cast on the first bounce only, the sky cast, sky light, the next
// ray, the bounce stacks); the stack folding from the top level down while
// the level is above the floor (1 when stackFloorFlag is 1, else 0); the
// accumulation; two guided-filter passes; compositing; tone mapping when on;
// the 8-bit output. Every argument of every kernel is bound again right
// before its enqueue; a failed binding or enqueue raises qx::cl::Exception.
//
// Errors: OpenCL failures raise qx::cl::Exception; a kernel missing from a
// program raises std::out_of_range naming it; a buffer count of 2^31 or
// more raises std::invalid_argument naming the buffer.

#include <ocl_pathtracer/raytrace_calculator.h>

#include <qx/cl/worksize.h>

#include <cstdint>
#include <string>
#include <vector>

class RaytraceRHXCalculatorPathTrace : public RaytraceRHXCalculator {
public:
    RaytraceRHXCalculatorPathTrace();
    ~RaytraceRHXCalculatorPathTrace();

    // The base programs, then this class's programs and kernels, then the
    // transposition kernel (chooseTransposeKernel). Programs of an earlier
    // call are released first.
    void createPrograms(uint32_t contextIndex, const std::vector<qx::cl::Context*>* contexts,
                        const std::string& readPath, const std::string& writePath, bool binary);
    // The global transposition on a CPU device (isCpu); otherwise the 16 x 16
    // kernel when it allows 256 work items, the 8 x 8 one when it allows 64,
    // else the global one. Logs "Transpose kernel is: ..." at severity 3.
    void chooseTransposeKernel();
    // The base's scene data, then the sky-distribution buffers.
    void loadScene();
    // The base's scene buffers, then the frame buffers with fresh seeds.
    void createFrameBuffers();
    // Enqueues one frame; the caller waits (finish) before reading back.
    // Without the programs, the scene or the frame buffers it enqueues
    // nothing and raises qx::cl::Exception. On a CPU device it waits for the
    // device before the frame, after the sky tables, each cast, each bounce,
    // the accumulation and each filter pass, and a cancelled test stops there
    // (qx::throwIfCancelled).
    void renderFrame();

    void releasePrograms();
    void releaseSceneData();
    void releaseFrameBuffers();

    // Owned buffers, null while absent; sizes in pathtrace_resources.h.
    qx::cl::Buffer* pathRays = nullptr;
    qx::cl::Buffer* pathRayFlags = nullptr;
    qx::cl::Buffer* skyRays = nullptr;
    qx::cl::Buffer* skyRayFlags = nullptr;
    qx::cl::Buffer* pathState = nullptr;
    qx::cl::Buffer* shadowRays = nullptr;
    qx::cl::Buffer* primarySurface = nullptr;
    qx::cl::Buffer* pixelFlags = nullptr;
    qx::cl::Buffer* randomState = nullptr;
    qx::cl::Buffer* randomNumbers = nullptr;
    qx::cl::Buffer* hits = nullptr;
    qx::cl::Buffer* hitData = nullptr;
    qx::cl::Buffer* sampleWeights = nullptr;
    qx::cl::Buffer* skyMap = nullptr;
    qx::cl::Buffer* skyConditionalCdf = nullptr;
    qx::cl::Buffer* skyRowIntegrals = nullptr;
    qx::cl::Buffer* skyMarginalCdf = nullptr;
    qx::cl::Buffer* skyMarginalFunc = nullptr;
    qx::cl::Buffer* skyColour = nullptr;
    qx::cl::Buffer* lightAccum = nullptr;
    qx::cl::Buffer* bounceStackA = nullptr;
    qx::cl::Buffer* bounceStackB = nullptr;
    qx::cl::Buffer* frameAccumA = nullptr;
    qx::cl::Buffer* iterAccumD = nullptr;
    qx::cl::Buffer* frameAccumD = nullptr;
    qx::cl::Buffer* frameAccumB = nullptr;
    qx::cl::Buffer* frameAccumC = nullptr;
    qx::cl::Buffer* iterAccumC = nullptr;
    qx::cl::Buffer* iterAccumA = nullptr;
    qx::cl::Buffer* iterAccumB = nullptr;
    qx::cl::Buffer* frameAccumE = nullptr;
    qx::cl::Buffer* filterOutput0 = nullptr;
    qx::cl::Buffer* filterOutput1 = nullptr;
    qx::cl::Buffer* iterAccumE = nullptr;
    qx::cl::Buffer* iterAccumF = nullptr;
    qx::cl::Buffer* shadowMask = nullptr;
    qx::cl::Buffer* filterPlanesA = nullptr;
    qx::cl::Buffer* filterPlanesB = nullptr;
    qx::cl::Buffer* filterPlanesC = nullptr;

    // Owned programs, null while not built.
    qx::cl::Program* pathTraceProgram = nullptr;
    qx::cl::Program* filterSmallProgram = nullptr;
    qx::cl::Program* skyProgram = nullptr;
    qx::cl::Program* zmtProgram = nullptr;

    // The local size of transposeKernel (the null range: the runtime's).
    qx::cl::WorkSize transposeLocalSize;

    // Lookups into the programs, valid from createPrograms to
    // releasePrograms.
    qx::cl::Kernel* generateSkyMap = nullptr;
    qx::cl::Kernel* conditionalDensity = nullptr;
    qx::cl::Kernel* marginalDensity = nullptr;
    qx::cl::Kernel* clearSkyColor = nullptr;
    qx::cl::Kernel* generateSkyRay = nullptr;
    qx::cl::Kernel* computeSkyColor = nullptr;
    qx::cl::Kernel* generateRandomNumber = nullptr;
    qx::cl::Kernel* clearAccumColorsIterative = nullptr;
    qx::cl::Kernel* clearAccumColors = nullptr;
    qx::cl::Kernel* clearBuffers = nullptr;
    qx::cl::Kernel* generatePrimaryRays = nullptr;
    qx::cl::Kernel* generateCosRay = nullptr;
    qx::cl::Kernel* generateHitDataShadow = nullptr;
    qx::cl::Kernel* generateHitDataPrim = nullptr;
    qx::cl::Kernel* generateHitData = nullptr;
    qx::cl::Kernel* writeStack = nullptr;
    qx::cl::Kernel* upStack = nullptr;
    qx::cl::Kernel* accumColors = nullptr;
    qx::cl::Kernel* guidedCreateInputData = nullptr;
    qx::cl::Kernel* guidedFilterSAT = nullptr;
    qx::cl::Kernel* transposeKernel = nullptr;
    qx::cl::Kernel* guidedFilterTransposeLocal16x16 = nullptr;
    qx::cl::Kernel* guidedFilterTransposeLocal8x8 = nullptr;
    qx::cl::Kernel* guidedFilterTransposeGlobal = nullptr;
    qx::cl::Kernel* guidedFilter = nullptr;
    qx::cl::Kernel* guidedFilterComp = nullptr;
    qx::cl::Kernel* composite = nullptr;
    qx::cl::Kernel* toneMapping = nullptr;
    qx::cl::Kernel* convertToUChar = nullptr;

private:
    // The members of a sizes table in its order.
    std::vector<qx::cl::Buffer**> skyBuffers();
    std::vector<qx::cl::Buffer**> frameBuffers();
};
