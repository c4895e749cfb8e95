// Entry points that the scripted library exports but does not implement:
// each is logged and refuses the call.

#include "fake_internal.h"

using fakecl::record;
using fakecl::setError;

// The answer has two channels: the returned handle and errcode_ret for the reason. Neither
// properties nor device_type is compared with the topology, so a request for CL_DEVICE_TYPE_GPU
// (4) is refused even when a platform lists a device of type 4. pfn_notify and user_data are not
// kept, so no error report can arrive through them.
FAKECL_ENTRY cl_context clCreateContextFromType(
    const cl_context_properties* properties, cl_device_type device_type,
    void (*pfn_notify)(const char* errinfo, const void* private_info, size_t cb, void* user_data),
    void* user_data, cl_int* errcode_ret)
{
    // This literal is the text a test reads back from fakecl_calls, here as the line
    // "clCreateContextFromType\n". Nothing ties it to the function's name, so a stub that is
    // copied or renamed needs its string changed too, or the log names the wrong call.
    record("clCreateContextFromType");
    // A null handle does not say why the call failed, so the reason goes out through errcode_ret.
    // The value of CL_INVALID_OPERATION is -59, which is what a test should compare with when it
    // prints raw codes.
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// The handle is not looked at, so a context that the library did create gets the same refusal as
// null. Neither output is written: after the usual size query (null param_value, then allocate
// what param_value_size_ret says) a size the caller preset to 0 is still 0, and only the status
// shows that there is no answer.
FAKECL_ENTRY cl_int clGetContextInfo(cl_context context, cl_context_info param_name, size_t param_value_size,
                                     void* param_value, size_t* param_value_size_ret)
{
    record("clGetContextInfo");
    return CL_INVALID_OPERATION;
}

// No queue is made whatever the device or properties. As clCreateCommandQueueWithProperties
// refuses too, neither constructor here yields a handle, and a test that wants to reach the
// enqueue stubs has to pass null or an invented one. That works because they do not read their
// arguments.
FAKECL_ENTRY cl_command_queue clCreateCommandQueue(cl_context context, cl_device_id device,
                                                   cl_command_queue_properties properties,
                                                   cl_int* errcode_ret)
{
    record("clCreateCommandQueue");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// There is no reference count behind this call. The status must not be taken as a sign that the
// handle was valid or invalid, since it is the same for both.
FAKECL_ENTRY cl_int clRetainCommandQueue(cl_command_queue command_queue)
{
    record("clRetainCommandQueue");
    return CL_INVALID_OPERATION;
}

// Nothing is freed and no count drops. Cleanup code that treats a failed release as an error will
// see one here, though the log still shows that the release was attempted.
FAKECL_ENTRY cl_int clReleaseCommandQueue(cl_command_queue command_queue)
{
    record("clReleaseCommandQueue");
    return CL_INVALID_OPERATION;
}

// Refuses before any size check, so a buffer that is too small gets the same code as one that
// fits, and the caller's buffer keeps its old content.
FAKECL_ENTRY cl_int clGetCommandQueueInfo(cl_command_queue command_queue, cl_command_queue_info param_name,
                                          size_t param_value_size, void* param_value,
                                          size_t* param_value_size_ret)
{
    record("clGetCommandQueueInfo");
    return CL_INVALID_OPERATION;
}

// Memory objects that the library creates and counts are refused here as well, because memobj is
// not looked up. A test therefore cannot read an object's size, flags or reference count back
// through this call; fakecl_live_objects gives the number of objects still held.
FAKECL_ENTRY cl_int clGetMemObjectInfo(cl_mem memobj, cl_mem_info param_name, size_t param_value_size,
                                       void* param_value, size_t* param_value_size_ret)
{
    record("clGetMemObjectInfo");
    return CL_INVALID_OPERATION;
}

// An image handle gets no special treatment either: width, pitch and format queries all end in the
// same code, and param_value stays as the caller left it.
FAKECL_ENTRY cl_int clGetImageInfo(cl_mem image, cl_image_info param_name, size_t param_value_size,
                                   void* param_value, size_t* param_value_size_ret)
{
    record("clGetImageInfo");
    return CL_INVALID_OPERATION;
}

// The addressing and filter modes are not checked, so an invalid mode and a valid one both give
// null with CL_INVALID_OPERATION. A test cannot use this stub to tell whether the caller passed
// sensible modes.
FAKECL_ENTRY cl_sampler clCreateSampler(cl_context context, cl_bool normalized_coords,
                                        cl_addressing_mode addressing_mode, cl_filter_mode filter_mode,
                                        cl_int* errcode_ret)
{
    record("clCreateSampler");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// Since both sampler constructors here return null, a caller that gets this far has usually
// ignored an earlier failure. The log shows that order: the create name comes first, then
// clRetainSampler.
FAKECL_ENTRY cl_int clRetainSampler(cl_sampler sampler)
{
    record("clRetainSampler");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clReleaseSampler(cl_sampler sampler)
{
    record("clReleaseSampler");
    return CL_INVALID_OPERATION;
}

// No sampler state exists to report, so the result does not depend on param_name.
FAKECL_ENTRY cl_int clGetSamplerInfo(cl_sampler sampler, cl_sampler_info param_name, size_t param_value_size,
                                     void* param_value, size_t* param_value_size_ret)
{
    record("clGetSamplerInfo");
    return CL_INVALID_OPERATION;
}

// The sources are not read: strings and lengths are never dereferenced, so null pointers or a
// count that does not match the array cause no trouble inside the stub. The log holds the name of
// the call but none of the source text.
FAKECL_ENTRY cl_program clCreateProgramWithSource(cl_context context, cl_uint count, const char** strings,
                                                  const size_t* lengths, cl_int* errcode_ret)
{
    record("clCreateProgramWithSource");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// binary_status is left unwritten along with the binaries. A caller that reads its per-device
// entries after the null return sees its own earlier values, so errcode_ret has to be checked
// first.
FAKECL_ENTRY cl_program clCreateProgramWithBinary(cl_context context, cl_uint num_devices,
                                                  const cl_device_id* device_list, const size_t* lengths,
                                                  const unsigned char** binaries, cl_int* binary_status,
                                                  cl_int* errcode_ret)
{
    record("clCreateProgramWithBinary");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// Program handles do not come from this library's constructors in this group, so the call changes
// no ownership. The refusal is the same for a repeated retain as for the first one.
FAKECL_ENTRY cl_int clRetainProgram(cl_program program)
{
    record("clRetainProgram");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clReleaseProgram(cl_program program)
{
    record("clReleaseProgram");
    return CL_INVALID_OPERATION;
}

// The refusal comes back synchronously and pfn_notify is not called. Code that starts a build and
// then waits for the callback must look at the returned status first, otherwise it waits for a
// notification that will not come.
FAKECL_ENTRY cl_int clBuildProgram(cl_program program, cl_uint num_devices, const cl_device_id* device_list,
                                   const char* options,
                                   void (*pfn_notify)(cl_program program, void* user_data), void* user_data)
{
    // Only the name is passed on for logging. The options string is not, so a test can prove that
    // a build was tried but not which flags it was tried with.
    record("clBuildProgram");
    return CL_INVALID_OPERATION;
}

// Array queries such as the binaries of a program are refused like the plain ones, and the
// pointers inside param_value are not followed.
FAKECL_ENTRY cl_int clGetProgramInfo(cl_program program, cl_program_info param_name, size_t param_value_size,
                                     void* param_value, size_t* param_value_size_ret)
{
    record("clGetProgramInfo");
    return CL_INVALID_OPERATION;
}

// A failed clBuildProgram is often followed by a request for the build log. That request fails
// too, with the length left unwritten, so error reporting code has to cope with having no log
// text. In fakecl_calls the pair appears as "clBuildProgram\nclGetProgramBuildInfo\n".
FAKECL_ENTRY cl_int clGetProgramBuildInfo(cl_program program, cl_device_id device,
                                          cl_program_build_info param_name, size_t param_value_size,
                                          void* param_value, size_t* param_value_size_ret)
{
    record("clGetProgramBuildInfo");
    return CL_INVALID_OPERATION;
}

// kernel_name is not compared with anything, so an unknown kernel gives CL_INVALID_OPERATION here
// and not the name error that a real library would report.
FAKECL_ENTRY cl_kernel clCreateKernel(cl_program program, const char* kernel_name, cl_int* errcode_ret)
{
    record("clCreateKernel");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// Callers usually ask twice, first for the count and then for the handles. num_kernels_ret is not
// written in the first call, so a caller that skips the status check would size its array from
// whatever the variable held before.
FAKECL_ENTRY cl_int clCreateKernelsInProgram(cl_program program, cl_uint num_kernels, cl_kernel* kernels,
                                             cl_uint* num_kernels_ret)
{
    record("clCreateKernelsInProgram");
    return CL_INVALID_OPERATION;
}

// A kernel's reference count is not modelled, so a retain and release pair leaves two lines in the
// log and no other trace.
FAKECL_ENTRY cl_int clRetainKernel(cl_kernel kernel)
{
    record("clRetainKernel");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clReleaseKernel(cl_kernel kernel)
{
    record("clReleaseKernel");
    return CL_INVALID_OPERATION;
}

// arg_value is not copied and arg_index is not checked against a kernel. Setting the same argument
// twice, or setting one out of range, gives the same status and adds one more line to the log each
// time.
FAKECL_ENTRY cl_int clSetKernelArg(cl_kernel kernel, cl_uint arg_index, size_t arg_size,
                                   const void* arg_value)
{
    record("clSetKernelArg");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clGetKernelInfo(cl_kernel kernel, cl_kernel_info param_name, size_t param_value_size,
                                    void* param_value, size_t* param_value_size_ret)
{
    record("clGetKernelInfo");
    return CL_INVALID_OPERATION;
}

// Work-group limits of a kernel cannot be scripted through the topology, because this stub does
// not consult the device passed in. Code that picks a local size from the answer has to handle the
// failure path.
FAKECL_ENTRY cl_int clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device,
                                             cl_kernel_work_group_info param_name, size_t param_value_size,
                                             void* param_value, size_t* param_value_size_ret)
{
    record("clGetKernelWorkGroupInfo");
    return CL_INVALID_OPERATION;
}

// Returns at once without waiting, whatever num_events says. The status must not be read as "the
// events are complete": with two events in the list, neither has been looked at.
FAKECL_ENTRY cl_int clWaitForEvents(cl_uint num_events, const cl_event* event_list)
{
    record("clWaitForEvents");
    return CL_INVALID_OPERATION;
}

// A polling loop on the execution status gets no progress from this call, since param_value is not
// written. Such a loop must end on the error status, not on the value alone.
FAKECL_ENTRY cl_int clGetEventInfo(cl_event event, cl_event_info param_name, size_t param_value_size,
                                   void* param_value, size_t* param_value_size_ret)
{
    record("clGetEventInfo");
    return CL_INVALID_OPERATION;
}

// No event is counted. The enqueue stubs do not store anything in their event output either, so a
// caller should retain an event only after the enqueue call has succeeded.
FAKECL_ENTRY cl_int clRetainEvent(cl_event event)
{
    record("clRetainEvent");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clReleaseEvent(cl_event event)
{
    record("clReleaseEvent");
    return CL_INVALID_OPERATION;
}

// Start and end times are not written, so subtracting them after this call would use the caller's
// own initial values. With both preset to 0 the difference is 0, which looks like a very fast
// command unless the status is checked.
FAKECL_ENTRY cl_int clGetEventProfilingInfo(cl_event event, cl_profiling_info param_name,
                                            size_t param_value_size, void* param_value,
                                            size_t* param_value_size_ret)
{
    record("clGetEventProfilingInfo");
    return CL_INVALID_OPERATION;
}

// There is no queued work to submit: the enqueue stubs refuse their commands and keep nothing.
FAKECL_ENTRY cl_int clFlush(cl_command_queue command_queue)
{
    record("clFlush");
    return CL_INVALID_OPERATION;
}

// Unlike a successful finish, the return gives no promise about earlier commands. It is immediate
// and does not depend on what was enqueued before.
FAKECL_ENTRY cl_int clFinish(cl_command_queue command_queue)
{
    record("clFinish");
    return CL_INVALID_OPERATION;
}

// The pattern for the enqueue stubs: no data moves, the wait list is not waited on, and the event
// output is not written. ptr keeps its old bytes even when blocking_read is CL_TRUE, so a caller
// must not use the buffer, or wait on the event variable, unless the status is CL_SUCCESS.
FAKECL_ENTRY cl_int clEnqueueReadBuffer(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_read,
                                        size_t offset, size_t size, void* ptr,
                                        cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                        cl_event* event)
{
    record("clEnqueueReadBuffer");
    return CL_INVALID_OPERATION;
}

// ptr is not read, not even later, so the caller may reuse or free that memory as soon as the call
// returns, for a non-blocking write as well.
FAKECL_ENTRY cl_int clEnqueueWriteBuffer(cl_command_queue command_queue, cl_mem buffer,
                                         cl_bool blocking_write, size_t offset, size_t size, const void* ptr,
                                         cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                         cl_event* event)
{
    record("clEnqueueWriteBuffer");
    return CL_INVALID_OPERATION;
}

// Overlapping ranges or offsets past the end of a buffer are not detected. A test sees the same
// code for them as for a correct copy.
FAKECL_ENTRY cl_int clEnqueueCopyBuffer(cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_buffer,
                                        size_t src_offset, size_t dst_offset, size_t size,
                                        cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                        cl_event* event)
{
    record("clEnqueueCopyBuffer");
    return CL_INVALID_OPERATION;
}

// origin and region are not dereferenced, so the three-element arrays that OpenCL expects are not
// required here. Passing this stub is no proof that the caller's arrays are right.
FAKECL_ENTRY cl_int clEnqueueReadImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_read,
                                       const size_t* origin, const size_t* region, size_t row_pitch,
                                       size_t slice_pitch, void* ptr, cl_uint num_events_in_wait_list,
                                       const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueReadImage");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueWriteImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_write,
                                        const size_t* origin, const size_t* region, size_t input_row_pitch,
                                        size_t input_slice_pitch, const void* ptr,
                                        cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                        cl_event* event)
{
    record("clEnqueueWriteImage");
    return CL_INVALID_OPERATION;
}

// Both images may have different formats without changing the result, since no format is compared.
FAKECL_ENTRY cl_int clEnqueueCopyImage(cl_command_queue command_queue, cl_mem src_image, cl_mem dst_image,
                                       const size_t* src_origin, const size_t* dst_origin,
                                       const size_t* region, cl_uint num_events_in_wait_list,
                                       const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueCopyImage");
    return CL_INVALID_OPERATION;
}

// Copies between images and buffers have one stub per direction with nearly the same parameters.
// The logged name is what tells a test which direction the caller chose.
FAKECL_ENTRY cl_int clEnqueueCopyImageToBuffer(cl_command_queue command_queue, cl_mem src_image,
                                               cl_mem dst_buffer, const size_t* src_origin,
                                               const size_t* region, size_t dst_offset,
                                               cl_uint num_events_in_wait_list,
                                               const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueCopyImageToBuffer");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueCopyBufferToImage(cl_command_queue command_queue, cl_mem src_buffer,
                                               cl_mem dst_image, size_t src_offset, const size_t* dst_origin,
                                               const size_t* region, cl_uint num_events_in_wait_list,
                                               const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueCopyBufferToImage");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY void* clEnqueueMapBuffer(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_map,
                                      cl_map_flags map_flags, size_t offset, size_t size,
                                      cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                      cl_event* event, cl_int* errcode_ret)
{
    record("clEnqueueMapBuffer");
    return nullptr;
}

FAKECL_ENTRY void* clEnqueueMapImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_map,
                                     cl_map_flags map_flags, const size_t* origin, const size_t* region,
                                     size_t* image_row_pitch, size_t* image_slice_pitch,
                                     cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                     cl_event* event, cl_int* errcode_ret)
{
    record("clEnqueueMapImage");
    return nullptr;
}

// mapped_ptr is not touched or checked against an earlier mapping, so unmapping twice gives the
// same result twice.
FAKECL_ENTRY cl_int clEnqueueUnmapMemObject(cl_command_queue command_queue, cl_mem memobj, void* mapped_ptr,
                                            cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                            cl_event* event)
{
    record("clEnqueueUnmapMemObject");
    return CL_INVALID_OPERATION;
}

// No kernel runs and the sizes are not looked at. A global size of 100 with a local size of 64,
// which does not divide evenly, is refused with the same code as 128 with 64, so size errors in
// the caller cannot be found this way.
FAKECL_ENTRY cl_int clEnqueueNDRangeKernel(cl_command_queue command_queue, cl_kernel kernel, cl_uint work_dim,
                                           const size_t* global_work_offset, const size_t* global_work_size,
                                           const size_t* local_work_size, cl_uint num_events_in_wait_list,
                                           const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueNDRangeKernel");
    return CL_INVALID_OPERATION;
}

// user_func is not called, and args is neither copied nor released. Whatever args points to stays
// the caller's to free, since no later call will do it.
FAKECL_ENTRY cl_int clEnqueueNativeKernel(cl_command_queue command_queue, void (*user_func)(void*),
                                          void* args, size_t cb_args, cl_uint num_mem_objects,
                                          const cl_mem* mem_list, const void** args_mem_loc,
                                          cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                          cl_event* event)
{
    record("clEnqueueNativeKernel");
    return CL_INVALID_OPERATION;
}

// event is not written, so it must not be passed to clWaitForEvents or clReleaseEvent after this
// status.
FAKECL_ENTRY cl_int clEnqueueMarker(cl_command_queue command_queue, cl_event* event)
{
    record("clEnqueueMarker");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueWaitForEvents(cl_command_queue command_queue, cl_uint num_events,
                                           const cl_event* event_list)
{
    record("clEnqueueWaitForEvents");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueBarrier(cl_command_queue command_queue)
{
    record("clEnqueueBarrier");
    return CL_INVALID_OPERATION;
}

// One of the listed targets leaves this entry point out while exporting the rest of its group. A
// loader has to bind each function separately there: a missing clEnqueueTask must not make it drop
// the others.
FAKECL_ENTRY cl_int clEnqueueTask(cl_command_queue command_queue, cl_kernel kernel,
                                  cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                  cl_event* event)
{
    record("clEnqueueTask");
    return CL_INVALID_OPERATION;
}

// Takes no handle, so there is nothing a caller could pass that would change the answer.
// clUnloadPlatformCompiler below is the variant with a platform, and it refuses as well.
FAKECL_ENTRY cl_int clUnloadCompiler(void)
{
    record("clUnloadCompiler");
    return CL_INVALID_OPERATION;
}

// Null is also OpenCL's way of saying that an extension function is not available, so callers
// simply treat it as absent. That holds even for names that this library exports as symbols, such
// as clCreateFromEGLImageKHR: they can be found with dlsym but not through here. The log gets this
// function's own name, not func_name.
FAKECL_ENTRY void* clGetExtensionFunctionAddress(const char* func_name)
{
    record("clGetExtensionFunctionAddress");
    return nullptr;
}

// The parent buffer is neither checked nor retained, so a refused sub-buffer does not delay the
// release of its parent, and the count behind fakecl_live_objects does not grow.
FAKECL_ENTRY cl_mem clCreateSubBuffer(cl_mem buffer, cl_mem_flags flags,
                                      cl_buffer_create_type buffer_create_type,
                                      const void* buffer_create_info, cl_int* errcode_ret)
{
    record("clCreateSubBuffer");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// The callback is not stored, so releasing the memory object later will not run it on account of
// this call. Code that frees host memory in such a callback has to free it itself when
// registration fails.
FAKECL_ENTRY cl_int clSetMemObjectDestructorCallback(cl_mem memobj,
                                                     void (*pfn_notify)(cl_mem memobj, void* user_data),
                                                     void* user_data)
{
    record("clSetMemObjectDestructorCallback");
    return CL_INVALID_OPERATION;
}

// Without a user event there is nothing for clSetUserEventStatus to complete. A caller that would
// gate commands on it must stop at the null handle.
FAKECL_ENTRY cl_event clCreateUserEvent(cl_context context, cl_int* errcode_ret)
{
    record("clCreateUserEvent");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

FAKECL_ENTRY cl_int clSetUserEventStatus(cl_event event, cl_int execution_status)
{
    record("clSetUserEventStatus");
    return CL_INVALID_OPERATION;
}

// pfn_notify is neither called now nor kept for later. Anything reachable through user_data is
// still owned by the caller after the refusal.
FAKECL_ENTRY cl_int clSetEventCallback(cl_event event, cl_int command_exec_callback_type,
                                       void (*pfn_notify)(cl_event event, cl_int event_command_status,
                                                          void* user_data),
                                       void* user_data)
{
    record("clSetEventCallback");
    return CL_INVALID_OPERATION;
}

// The pitches are not validated or defaulted: a row pitch of 0, which OpenCL takes to mean tightly
// packed rows, is not turned into region[0] here.
FAKECL_ENTRY cl_int clEnqueueReadBufferRect(cl_command_queue command_queue, cl_mem buffer,
                                            cl_bool blocking_read, const size_t* buffer_origin,
                                            const size_t* host_origin, const size_t* region,
                                            size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                            size_t host_row_pitch, size_t host_slice_pitch, void* ptr,
                                            cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                            cl_event* event)
{
    record("clEnqueueReadBufferRect");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueWriteBufferRect(cl_command_queue command_queue, cl_mem buffer,
                                             cl_bool blocking_write, const size_t* buffer_origin,
                                             const size_t* host_origin, const size_t* region,
                                             size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                             size_t host_row_pitch, size_t host_slice_pitch, const void* ptr,
                                             cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                             cl_event* event)
{
    record("clEnqueueWriteBufferRect");
    return CL_INVALID_OPERATION;
}

// Source and destination have their own pitches, four in all. None is checked, so swapped pitch
// arguments go unnoticed.
FAKECL_ENTRY cl_int clEnqueueCopyBufferRect(cl_command_queue command_queue, cl_mem src_buffer,
                                            cl_mem dst_buffer, const size_t* src_origin,
                                            const size_t* dst_origin, const size_t* region,
                                            size_t src_row_pitch, size_t src_slice_pitch,
                                            size_t dst_row_pitch, size_t dst_slice_pitch,
                                            cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                            cl_event* event)
{
    record("clEnqueueCopyBufferRect");
    return CL_INVALID_OPERATION;
}

// in_device may be a device from the topology and is still refused. Neither out_devices nor
// num_devices_ret is written, so code that partitions a device must fall back to the whole one on
// the status, not on a count of 0.
FAKECL_ENTRY cl_int clCreateSubDevices(cl_device_id in_device, const cl_device_partition_property* properties,
                                       cl_uint num_devices, cl_device_id* out_devices,
                                       cl_uint* num_devices_ret)
{
    record("clCreateSubDevices");
    return CL_INVALID_OPERATION;
}

// Devices that clGetDeviceIDs returned are refused too, as the handle is not looked up. Code that
// retains its devices as a routine step sees an error from this library.
FAKECL_ENTRY cl_int clRetainDevice(cl_device_id device)
{
    record("clRetainDevice");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clReleaseDevice(cl_device_id device)
{
    record("clReleaseDevice");
    return CL_INVALID_OPERATION;
}

// image_format is not compared with the "image_formats" lists of the topology. A format that a
// device lists, such as the pair [4272, 4318], is therefore refused just like one that it does not
// list.
FAKECL_ENTRY cl_mem clCreateImage(cl_context context, cl_mem_flags flags, const cl_image_format* image_format,
                                  const cl_image_desc* image_desc, void* host_ptr, cl_int* errcode_ret)
{
    record("clCreateImage");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

FAKECL_ENTRY cl_program clCreateProgramWithBuiltInKernels(cl_context context, cl_uint num_devices,
                                                          const cl_device_id* device_list,
                                                          const char* kernel_names, cl_int* errcode_ret)
{
    record("clCreateProgramWithBuiltInKernels");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// Compiling and linking are separate steps that fail separately. This one reports through its
// return value and does not call pfn_notify, so a caller waiting for the callback must check the
// status first.
FAKECL_ENTRY cl_int clCompileProgram(cl_program program, cl_uint num_devices, const cl_device_id* device_list,
                                     const char* options, cl_uint num_input_headers,
                                     const cl_program* input_headers, const char** header_include_names,
                                     void (*pfn_notify)(cl_program program, void* user_data), void* user_data)
{
    record("clCompileProgram");
    return CL_INVALID_OPERATION;
}

// Unlike clCompileProgram, linking returns a new program, so the failure takes the null plus
// errcode_ret route. The input programs are not retained.
FAKECL_ENTRY cl_program clLinkProgram(cl_context context, cl_uint num_devices,
                                      const cl_device_id* device_list, const char* options,
                                      cl_uint num_input_programs, const cl_program* input_programs,
                                      void (*pfn_notify)(cl_program program, void* user_data),
                                      void* user_data, cl_int* errcode_ret)
{
    record("clLinkProgram");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

FAKECL_ENTRY cl_int clUnloadPlatformCompiler(cl_platform_id platform)
{
    record("clUnloadPlatformCompiler");
    return CL_INVALID_OPERATION;
}

// Argument names and types cannot be queried, so code that finds its arguments by name needs
// another way when this fails.
FAKECL_ENTRY cl_int clGetKernelArgInfo(cl_kernel kernel, cl_uint arg_indx, cl_kernel_arg_info param_name,
                                       size_t param_value_size, void* param_value,
                                       size_t* param_value_size_ret)
{
    record("clGetKernelArgInfo");
    return CL_INVALID_OPERATION;
}

// pattern is not read, and pattern_size is not checked against size. A 3-byte pattern and a 4-byte
// one get the same answer.
FAKECL_ENTRY cl_int clEnqueueFillBuffer(cl_command_queue command_queue, cl_mem buffer, const void* pattern,
                                        size_t pattern_size, size_t offset, size_t size,
                                        cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                        cl_event* event)
{
    record("clEnqueueFillBuffer");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueFillImage(cl_command_queue command_queue, cl_mem image, const void* fill_color,
                                       const size_t* origin, const size_t* region,
                                       cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                       cl_event* event)
{
    record("clEnqueueFillImage");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueMigrateMemObjects(cl_command_queue command_queue, cl_uint num_mem_objects,
                                               const cl_mem* mem_objects, cl_mem_migration_flags flags,
                                               cl_uint num_events_in_wait_list,
                                               const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueMigrateMemObjects");
    return CL_INVALID_OPERATION;
}

// This call and clEnqueueMarker are logged under different names, so a test can tell whether the
// caller took the newer or the older marker path.
FAKECL_ENTRY cl_int clEnqueueMarkerWithWaitList(cl_command_queue command_queue,
                                                cl_uint num_events_in_wait_list,
                                                const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueMarkerWithWaitList");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueBarrierWithWaitList(cl_command_queue command_queue,
                                                 cl_uint num_events_in_wait_list,
                                                 const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueBarrierWithWaitList");
    return CL_INVALID_OPERATION;
}

// platform is ignored, so the result is null for each platform of the topology. A caller cannot
// tell a platform without the extension from one that scripts it in its info.
FAKECL_ENTRY void* clGetExtensionFunctionAddressForPlatform(cl_platform_id platform, const char* func_name)
{
    record("clGetExtensionFunctionAddressForPlatform");
    return nullptr;
}

// properties is a zero-terminated list in OpenCL, but it is not walked here, so a missing
// terminator would go unnoticed.
FAKECL_ENTRY cl_command_queue clCreateCommandQueueWithProperties(cl_context context, cl_device_id device,
                                                                 const cl_queue_properties* properties,
                                                                 cl_int* errcode_ret)
{
    record("clCreateCommandQueueWithProperties");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

FAKECL_ENTRY cl_mem clCreatePipe(cl_context context, cl_mem_flags flags, cl_uint pipe_packet_size,
                                 cl_uint pipe_max_packets, const cl_pipe_properties* properties,
                                 cl_int* errcode_ret)
{
    record("clCreatePipe");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

FAKECL_ENTRY cl_int clGetPipeInfo(cl_mem pipe, cl_pipe_info param_name, size_t param_value_size,
                                  void* param_value, size_t* param_value_size_ret)
{
    record("clGetPipeInfo");
    return CL_INVALID_OPERATION;
}

// The signature has no errcode_ret, so null is the whole answer and the log is the one place that
// shows the call was made. No memory is reserved, hence nothing has to be given back with
// clSVMFree.
FAKECL_ENTRY void* clSVMAlloc(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment)
{
    record("clSVMAlloc");
    return nullptr;
}

// Returns nothing, so a caller cannot see that the call was refused; only the log line remains.
// svm_pointer is not freed or dereferenced, which makes null harmless here but also means that
// memory obtained elsewhere is not released.
FAKECL_ENTRY void clSVMFree(cl_context context, void* svm_pointer)
{
    record("clSVMFree");
}

FAKECL_ENTRY cl_sampler clCreateSamplerWithProperties(cl_context context,
                                                      const cl_sampler_properties* sampler_properties,
                                                      cl_int* errcode_ret)
{
    record("clCreateSamplerWithProperties");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

FAKECL_ENTRY cl_int clSetKernelArgSVMPointer(cl_kernel kernel, cl_uint arg_index, const void* arg_value)
{
    record("clSetKernelArgSVMPointer");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clSetKernelExecInfo(cl_kernel kernel, cl_kernel_exec_info param_name,
                                        size_t param_value_size, const void* param_value)
{
    record("clSetKernelExecInfo");
    return CL_INVALID_OPERATION;
}

// The pointers are not freed and pfn_free_func is not called, so ownership of the array's contents
// stays with the caller. Code that hands its cleanup to the callback must do that cleanup itself
// on this status.
FAKECL_ENTRY cl_int clEnqueueSVMFree(cl_command_queue command_queue, cl_uint num_svm_pointers,
                                     void* svm_pointers[],
                                     void (*pfn_free_func)(cl_command_queue queue, cl_uint num_svm_pointers,
                                                           void* svm_pointers[], void* user_data),
                                     void* user_data, cl_uint num_events_in_wait_list,
                                     const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueSVMFree");
    return CL_INVALID_OPERATION;
}

// dst_ptr keeps its content even with blocking_copy set to CL_TRUE.
FAKECL_ENTRY cl_int clEnqueueSVMMemcpy(cl_command_queue command_queue, cl_bool blocking_copy, void* dst_ptr,
                                       const void* src_ptr, size_t size, cl_uint num_events_in_wait_list,
                                       const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueSVMMemcpy");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueSVMMemFill(cl_command_queue command_queue, void* svm_ptr, const void* pattern,
                                        size_t pattern_size, size_t size, cl_uint num_events_in_wait_list,
                                        const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueSVMMemFill");
    return CL_INVALID_OPERATION;
}

// Mapping shared memory reports by status and returns no pointer, since the caller already has
// svm_ptr. The status is thus the one sign that host access was not granted.
FAKECL_ENTRY cl_int clEnqueueSVMMap(cl_command_queue command_queue, cl_bool blocking_map, cl_map_flags flags,
                                    void* svm_ptr, size_t size, cl_uint num_events_in_wait_list,
                                    const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueSVMMap");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueSVMUnmap(cl_command_queue command_queue, void* svm_ptr,
                                      cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                      cl_event* event)
{
    record("clEnqueueSVMUnmap");
    return CL_INVALID_OPERATION;
}

// bufobj is only a number here. No GL context is needed to call this stub, so interop code can be
// driven up to this point on a machine without a display.
FAKECL_ENTRY cl_mem clCreateFromGLBuffer(cl_context context, cl_mem_flags flags, cl_GLuint bufobj,
                                         cl_int* errcode_ret)
{
    record("clCreateFromGLBuffer");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

FAKECL_ENTRY cl_mem clCreateFromGLRenderbuffer(cl_context context, cl_mem_flags flags, cl_GLuint renderbuffer,
                                               cl_int* errcode_ret)
{
    record("clCreateFromGLRenderbuffer");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// Both outputs stay unwritten, so a caller must not use the object type or name after this status.
FAKECL_ENTRY cl_int clGetGLObjectInfo(cl_mem memobj, cl_gl_object_type* gl_object_type,
                                      cl_GLuint* gl_object_name)
{
    record("clGetGLObjectInfo");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clGetGLTextureInfo(cl_mem memobj, cl_gl_texture_info param_name, size_t param_value_size,
                                       void* param_value, size_t* param_value_size_ret)
{
    record("clGetGLTextureInfo");
    return CL_INVALID_OPERATION;
}

// Nothing is handed over between GL and OpenCL. The release stub that follows keeps no state about
// this call, so an unmatched release gets the same answer as a matched one.
FAKECL_ENTRY cl_int clEnqueueAcquireGLObjects(cl_command_queue command_queue, cl_uint num_objects,
                                              const cl_mem* mem_objects, cl_uint num_events_in_wait_list,
                                              const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueAcquireGLObjects");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueReleaseGLObjects(cl_command_queue command_queue, cl_uint num_objects,
                                              const cl_mem* mem_objects, cl_uint num_events_in_wait_list,
                                              const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueReleaseGLObjects");
    return CL_INVALID_OPERATION;
}

// The 2D and 3D variants and clCreateFromGLTexture share one parameter list, and target is not
// checked in any of them. Which name is logged is how a test finds out whether the caller used the
// dimension-specific functions or the common one.
FAKECL_ENTRY cl_mem clCreateFromGLTexture2D(cl_context context, cl_mem_flags flags, cl_GLenum target,
                                            cl_GLint miplevel, cl_GLuint texture, cl_int* errcode_ret)
{
    record("clCreateFromGLTexture2D");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

FAKECL_ENTRY cl_mem clCreateFromGLTexture3D(cl_context context, cl_mem_flags flags, cl_GLenum target,
                                            cl_GLint miplevel, cl_GLuint texture, cl_int* errcode_ret)
{
    record("clCreateFromGLTexture3D");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// A refusal with both outputs unwritten means the device tied to a GL context cannot be found this
// way. Code that looks for it must not read param_value as a device handle.
FAKECL_ENTRY cl_int clGetGLContextInfoKHR(const cl_context_properties* properties,
                                          cl_gl_context_info param_name, size_t param_value_size,
                                          void* param_value, size_t* param_value_size_ret)
{
    record("clGetGLContextInfoKHR");
    return CL_INVALID_OPERATION;
}

// A lookup by name does not compare parameter types, so the list here has to stay the same as the
// prototype that callers use. A mismatch would show up at run time as wrong arguments, not as a
// link error.
FAKECL_ENTRY cl_mem clCreateFromGLTexture(cl_context context, cl_mem_flags flags, cl_GLenum target,
                                          cl_GLint miplevel, cl_GLuint texture, cl_int* errcode_ret)
{
    record("clCreateFromGLTexture");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// The display and image handles are not dereferenced, so a test may pass arbitrary values without
// having EGL initialised.
FAKECL_ENTRY cl_mem clCreateFromEGLImageKHR(cl_context context, CLeglDisplayKHR egldisplay,
                                            CLeglImageKHR eglimage, cl_mem_flags flags,
                                            const cl_egl_image_properties_khr* properties,
                                            cl_int* errcode_ret)
{
    record("clCreateFromEGLImageKHR");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}

// No object is acquired, so work on the shared images must not start on this status. The event
// output is unwritten, as with the GL pair.
FAKECL_ENTRY cl_int clEnqueueAcquireEGLObjectsKHR(cl_command_queue command_queue, cl_uint num_objects,
                                                  const cl_mem* mem_objects, cl_uint num_events_in_wait_list,
                                                  const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueAcquireEGLObjectsKHR");
    return CL_INVALID_OPERATION;
}

FAKECL_ENTRY cl_int clEnqueueReleaseEGLObjectsKHR(cl_command_queue command_queue, cl_uint num_objects,
                                                  const cl_mem* mem_objects, cl_uint num_events_in_wait_list,
                                                  const cl_event* event_wait_list, cl_event* event)
{
    record("clEnqueueReleaseEGLObjectsKHR");
    return CL_INVALID_OPERATION;
}

// sync is neither waited on nor taken over, so the caller still has to destroy it. The failure is
// reported as null with -59, which keeps code that chains the event into a wait list from having a
// usable handle.
FAKECL_ENTRY cl_event clCreateEventFromEGLSyncKHR(cl_context context, CLeglSyncKHR sync,
                                                  CLeglDisplayKHR display, cl_int* errcode_ret)
{
    record("clCreateEventFromEGLSyncKHR");
    setError(errcode_ret, CL_INVALID_OPERATION);
    return nullptr;
}
