#pragma once
// Device work and program builds that end when the test says so, whatever
// the machine: a user event that a queue's later commands wait for, and
// the module's clBuildProgram held until the test lets it go (through the
// OpenCL table of qx/cl/loader.h). They stand for a kernel compile or a
// program build that takes seconds.

#include <qx/cl/loader.h>

#include <condition_variable>
#include <mutex>

namespace qcltest {

// The execution status of event (CL_COMPLETE once it has ended), or the
// query's error.
inline cl_int eventStatus(cl_event event)
{
    cl_int status = CL_QUEUED;
    const cl_int error =
        qx::cl::clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr);
    return error != CL_SUCCESS ? error : status;
}

// A closed user event of a context.
class Gate {
public:
    explicit Gate(cl_context context)
    {
        cl_int error = CL_SUCCESS;
        event_ = qx::cl::clCreateUserEvent(context, &error);
    }
    // Opens the gate when it is still closed, then releases it.
    ~Gate()
    {
        open();
        if (event_)
            qx::cl::clReleaseEvent(event_);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    bool valid() const { return event_ != nullptr; }
    // Every command that queue is given from now on waits until open.
    cl_int hold(cl_command_queue queue) const
    {
        const cl_int status = qx::cl::clEnqueueBarrierWithWaitList(queue, 1, &event_, nullptr);
        return status != CL_SUCCESS ? status : qx::cl::clFlush(queue);
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (event_ && !opened_)
            qx::cl::clSetUserEventStatus(event_, CL_COMPLETE);
        opened_ = true;
    }

private:
    cl_event event_ = nullptr;
    std::mutex mutex_;
    bool opened_ = false;
};

// While it lives, every clBuildProgram of the module waits until open, then
// builds; at its end it opens and puts the module's own call back. One at
// a time.
class HeldBuilds {
public:
    HeldBuilds() : real_(qx::cl::clBuildProgram)
    {
        active() = this;
        qx::cl::clBuildProgram = &held;
    }
    ~HeldBuilds()
    {
        open();
        // A build that reached the hold is let go first.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return inside_ == 0; });
        qx::cl::clBuildProgram = real_;
        active() = nullptr;
    }
    HeldBuilds(const HeldBuilds&) = delete;
    HeldBuilds& operator=(const HeldBuilds&) = delete;

    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            opened_ = true;
        }
        changed_.notify_all();
    }
    // How many builds have reached the hold so far.
    int reached() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reached_;
    }

private:
    static HeldBuilds*& active()
    {
        static HeldBuilds* current = nullptr;
        return current;
    }

    static cl_int CL_API_CALL held(cl_program program, cl_uint count, const cl_device_id* devices,
                                   const char* options, void(CL_CALLBACK* notify)(cl_program, void*),
                                   void* data)
    {
        HeldBuilds* self = active();
        {
            std::unique_lock<std::mutex> lock(self->mutex_);
            ++self->reached_;
            ++self->inside_;
            self->changed_.notify_all();
            self->changed_.wait(lock, [self] { return self->opened_; });
        }
        const cl_int status = self->real_(program, count, devices, options, notify, data);
        std::lock_guard<std::mutex> lock(self->mutex_);
        --self->inside_;
        self->changed_.notify_all();
        return status;
    }

    decltype(qx::cl::clBuildProgram) real_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool opened_ = false;
    int reached_ = 0;
    int inside_ = 0;
};

} // namespace qcltest
