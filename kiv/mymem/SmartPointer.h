// Reference-counted owner of a single object; counts change atomically.
#ifndef KIV_MYMEM_SMARTPOINTER_H
#define KIV_MYMEM_SMARTPOINTER_H

#include <atomic>
#include <cassert>

// Keeps an object alive as long as a handle refers to it. Handles made by copying share one RefPtr
// with the object and its count, and the handle that brings the count to 0 deletes both. Handles
// built separately from the same raw pointer do not know of each other, so an object must be
// wrapped once and then passed on as a handle.
template <typename T>
class RefPtr {
public:
    explicit RefPtr(T* data) : _data(data), _ref_counter(1) { assert(data != nullptr); }
    ~RefPtr()
    {
        assert(_ref_counter.load() == 0);
        delete _data;
    }
    void IncRef()
    {
        unsigned before = _ref_counter.fetch_add(1, std::memory_order_relaxed);
        assert(before + 1 != 0);
        (void)before;
    }
    unsigned DecRef()
    {
        unsigned before = _ref_counter.fetch_sub(1, std::memory_order_acq_rel);
        assert(before != 0);
        return before - 1;
    }
    T* Data() const { return _data; }

    RefPtr(const RefPtr&) = delete;
    RefPtr& operator=(const RefPtr&) = delete;

private:
    T* _data;
    std::atomic<unsigned int> _ref_counter;
};

template <typename T>
class SmartPointer {
public:
    SmartPointer() : _ptrref(nullptr) {}
    // Implicit, so a raw pointer given where a SmartPointer is expected is taken over and later
    // deleted. Null makes an empty handle without a counter.
    SmartPointer(T* p) : _ptrref(p ? new RefPtr<T>(p) : nullptr) {}
    SmartPointer(const SmartPointer& other) : _ptrref(other._ptrref)
    {
        if (_ptrref)
            _ptrref->IncRef();
    }
    ~SmartPointer() { SetNull(); }

    SmartPointer& operator=(const SmartPointer& other)
    {
        // Raised before the old reference is dropped, in case both handles share this counter or
        // are the same one.
        RefPtr<T>* ref = other._ptrref;
        if (ref)
            ref->IncRef();
        SetNull();
        _ptrref = ref;
        return *this;
    }
    SmartPointer& operator=(T* p)
    {
        SetNull();
        _ptrref = p ? new RefPtr<T>(p) : nullptr;
        return *this;
    }

    T& operator*() const
    {
        assert(_ptrref);
        return *_ptrref->Data();
    }
    T* operator->() const
    {
        assert(_ptrref);
        return _ptrref->Data();
    }
    // Lends the pointer without changing the count; it is valid while some handle remains.
    operator T*() const { return _ptrref ? _ptrref->Data() : nullptr; }

    bool Null() const { return _ptrref == nullptr; }
    void SetNull()
    {
        // The handle is emptied before the delete, so a destructor that reaches it again finds
        // null.
        RefPtr<T>* ref = _ptrref;
        _ptrref = nullptr;
        if (ref && ref->DecRef() == 0)
            delete ref;
    }

private:
    RefPtr<T>* _ptrref;
};

#endif
