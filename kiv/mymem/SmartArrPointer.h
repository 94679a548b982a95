// Reference-counted owner of an array allocated with new[].
#ifndef KIV_MYMEM_SMARTARRPOINTER_H
#define KIV_MYMEM_SMARTARRPOINTER_H

#include <atomic>
#include <cassert>

// Shares one array among several handles and deletes it when the last lets go. The handles point
// to a common RefArrPtr, which holds the array and a count starting at 1; copying a handle raises
// the count, while SetNull, reassignment and destruction lower it. Whoever brings it to 0 deletes
// the RefArrPtr and with it the array.
template <typename T>
class RefArrPtr {
public:
    explicit RefArrPtr(T* data) : _data(data), _ref_counter(1) { assert(data != nullptr); }
    ~RefArrPtr()
    {
        assert(_ref_counter.load() == 0);
        delete[] _data;
    }
    void IncRef() { _ref_counter.fetch_add(1, std::memory_order_relaxed); }
    unsigned DecRef()
    {
        // Acquire-release order makes writes by threads that let go earlier visible to the one
        // that deletes.
        unsigned before = _ref_counter.fetch_sub(1, std::memory_order_acq_rel);
        assert(before != 0);
        return before - 1;
    }
    T* Data() const { return _data; }

    RefArrPtr(const RefArrPtr&) = delete;
    RefArrPtr& operator=(const RefArrPtr&) = delete;

private:
    T* _data;
    std::atomic<unsigned int> _ref_counter;
};

template <typename T>
class SmartArrPointer {
public:
    SmartArrPointer() : _ptrref(nullptr) {}
    SmartArrPointer(const SmartArrPointer& other) : _ptrref(other._ptrref)
    {
        if (_ptrref)
            _ptrref->IncRef();
    }
    ~SmartArrPointer() { SetNull(); }

    SmartArrPointer& operator=(const SmartArrPointer& other)
    {
        // Raised before SetNull, so that self-assignment cannot bring the count to 0.
        RefArrPtr<T>* ref = other._ptrref;
        if (ref)
            ref->IncRef();
        SetNull();
        _ptrref = ref;
        return *this;
    }
    // p must come from new[] and have no other owner, since a second counter would delete it
    // twice.
    SmartArrPointer& operator=(T* p)
    {
        SetNull();
        _ptrref = p ? new RefArrPtr<T>(p) : nullptr;
        return *this;
    }

    T* operator*() const { return _ptrref ? _ptrref->Data() : nullptr; }
    bool Null() const { return _ptrref == nullptr; }
    void SetNull()
    {
        RefArrPtr<T>* ref = _ptrref;
        _ptrref = nullptr;
        if (ref && ref->DecRef() == 0)
            delete ref;
    }

private:
    RefArrPtr<T>* _ptrref;
};

#endif
