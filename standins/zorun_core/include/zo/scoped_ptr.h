/*
 * Deletes the object it holds when it goes out of scope or is reset, while release hands that duty
 * to the caller. Dereferencing null is caught by ZO_REQUIRE.
 */
#pragma once
// Owning pointer of the runtime library; not copyable.

#include <zo/require.h>

#include <utility>

namespace zo {

template <typename T> class scoped_ptr {
public:
    explicit scoped_ptr(T* p = nullptr) : p_(p) {}
    ~scoped_ptr() { delete p_; }
    scoped_ptr(const scoped_ptr&) = delete;
    scoped_ptr& operator=(const scoped_ptr&) = delete;

    void reset(T* p = nullptr)
    {
        // Resetting to the pointer already held does nothing; deleting it would leave p_ dangling.
        if (p != p_) {
            T* old = p_;
            p_ = p;
            delete old;
        }
    }
    T* release()
    {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    T* get() const { return p_; }
    T& operator*() const
    {
        ZO_REQUIRE(p_ != nullptr);
        return *p_;
    }
    T* operator->() const
    {
        ZO_REQUIRE(p_ != nullptr);
        return p_;
    }
    explicit operator bool() const { return p_ != nullptr; }
    void swap(scoped_ptr& o) { std::swap(p_, o.p_); }

private:
    T* p_;
};

} // namespace zo
